// A minimal WebDriver client for WebKitWebDriver (plain fetch, no packages), shared by the window
// tests and the window benchmark.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:net";

export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once("error", rej);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

export async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, rej) => (timer = setTimeout(() => rej(new Error(`timed out: ${what}`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export class Driver {
  // `quiet` drops the output of the driver and of the programs it starts.
  constructor(port, env, quiet = false) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", quiet ? "ignore" : "inherit"], env });
  }
  async request(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const j = await r.json();
    if (j.value && j.value.error) throw new Error(`${method} ${path}: ${j.value.error}: ${j.value.message}`);
    return j.value;
  }
  async ready() {
    for (let i = 0; i < 100; i++) {
      try {
        const s = await this.request("GET", "/status");
        if (s.ready) return;
      } catch {}
      await sleep(50);
    }
    throw new Error("WebKitWebDriver did not start");
  }
  stop() {
    this.proc.kill();
  }
}

export class Session {
  static async start(driver, binary) {
    const s = new Session();
    s.driver = driver;
    s.started = performance.now();
    const created = await withTimeout(
      driver.request("POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
      }),
      30000,
      "session creation",
    );
    s.path = `/session/${created.sessionId}`;
    return s;
  }
  req(method, path, body) {
    return this.driver.request(method, this.path + path, body);
  }
  async find(css) {
    const found = await this.req("POST", "/elements", { using: "css selector", value: css });
    return found.map((e) => e[ELEMENT]);
  }
  async findByText(css, text) {
    const ids = await this.find(css);
    for (const id of ids) {
      if ((await this.req("GET", `/element/${id}/text`)).includes(text)) return id;
    }
    return null;
  }
  async waitFor(what, fn, ms = 15000) {
    const end = performance.now() + ms;
    let last;
    while (performance.now() < end) {
      try {
        const v = await fn();
        if (v) return v;
      } catch (e) {
        last = e;
      }
      await sleep(50);
    }
    throw new Error(`timed out waiting for ${what}${last ? ` (${last.message})` : ""}`);
  }
  click(id) {
    return this.req("POST", `/element/${id}/click`, {});
  }
  run(script, args = []) {
    return this.req("POST", "/execute/sync", { script, args });
  }
  // Calls window.__VANTREL_IPC__.invoke in the page: {ok: true, value} or {ok: false, rejection}.
  invoke(cmd, args) {
    return this.req("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        window.__VANTREL_IPC__.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: true, value }), (rejection) => done({ ok: false, rejection }));`,
      args: [cmd, args],
    });
  }
  async screenshot(file) {
    const png = Buffer.from(await this.req("GET", "/screenshot"), "base64");
    writeFileSync(file, png);
  }
  // The page has loaded and the shell's runtime is in place.
  async loaded() {
    return this.waitFor("the page", () =>
      this.run("return document.readyState === 'complete' && typeof window.__VANTREL_IPC__ === 'object';"));
  }
  async end() {
    try {
      await withTimeout(this.driver.request("DELETE", this.path), 10000, "session end");
    } catch (e) {
      console.error(`  (ending the session: ${e.message})`);
    }
  }
}

