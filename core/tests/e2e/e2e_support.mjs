// What the window tests share: assertions, the sample workspace and data folder, the session of
// one test with what the tests know of the page, native dialogs found and answered with xdotool,
// and the runner that gives each test a fresh program.
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, Session, freePort } from "./webdriver.mjs";

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

// JSON with object keys sorted, so that key order does not matter in comparisons.
function canonical(value) {
  return JSON.stringify(value, (_, v) =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v);
}

export function assertEq(actual, expected, what) {
  const a = canonical(actual), e = canonical(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

// A small workspace: a folder tree with an ignored file.
export function makeWorkspace(root) {
  const ws = join(root, "workspace");
  mkdirSync(join(ws, "src"), { recursive: true });
  writeFileSync(join(ws, ".gitignore"), "ignored.txt\n");
  writeFileSync(join(ws, "ignored.txt"), "never shown\n");
  writeFileSync(join(ws, "README.md"), "# Sample\n");
  writeFileSync(join(ws, "src", "main.rs"), "fn main() {\n    println!(\"héllo\");\n}\n");
  return ws;
}

// A data folder whose recent-folder list names the given folders.
export function makeDataHome(root, recent) {
  const data = join(root, "data");
  mkdirSync(join(data, "com.vantrel.app"), { recursive: true });
  if (recent) {
    writeFileSync(join(data, "com.vantrel.app", "workspaces.json"),
      JSON.stringify({ recent: recent.map((p) => ({ name: p, path: p })) }, null, 2));
  }
  return data;
}

// The visible top-level windows whose title matches `pattern` (a regular expression).
export function windowsTitled(pattern) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", pattern]).toString().trim().split("\n");
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

// Focuses a native window and presses a key in it ("Return" accepts a question, "Escape" declines).
export function pressKey(windowId, key) {
  execFileSync("xdotool", ["windowfocus", "--sync", windowId]);
  execFileSync("xdotool", ["key", "--clearmodifiers", key]);
}

// The session of one test: the WebDriver client plus what the tests know of the page.
export class AppSession extends Session {
  static async start(driver, binary, out) {
    const s = Object.setPrototypeOf(await Session.start(driver, binary), AppSession.prototype);
    s.out = out;
    return s;
  }
  async welcome() {
    return this.waitFor("the welcome screen", () => this.findByText("button", "Open Folder"));
  }
  // Waits until the page's fonts are loaded and two frames have been drawn, so that the picture
  // shows what the tests just found in the page, then saves it.
  async screenshot(name) {
    await this.req("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`,
      args: [],
    });
    return super.screenshot(join(this.out, name));
  }
  // Opens `folder` from the welcome screen's recent list and waits for its tree.
  async openRecent(folder) {
    await this.welcome();
    const entry = await this.waitFor("the recent folder", async () => (await this.find(`button[title="${folder}"]`))[0]);
    await this.click(entry);
    await this.waitFor("the tree", () => this.run("return document.querySelectorAll('.file-row').length > 0;"));
  }
  // Records the page's calls to the shell ({cmd, args, `sent` and `answered` in the page's
  // performance.now() milliseconds, and `rejection` when the call was refused}) from now on,
  // read back with `recorded`.
  // Calls named in `swallow` are recorded but not sent; they answer null.
  recordCalls(swallow = []) {
    return this.run(`const handler = window.webkit.messageHandlers.vantrel;
      const send = handler.postMessage.bind(handler);
      const swallow = new Set(arguments[0]);
      window.__calls = [];
      handler.postMessage = (message) => {
        const call = JSON.parse(message);
        call.sent = performance.now();
        window.__calls.push(call);
        if (swallow.has(call.cmd)) return Promise.resolve(JSON.stringify({ ok: true, value: null }));
        return send(message).then((text) => {
          call.answered = performance.now();
          const answer = JSON.parse(text);
          if (!answer.ok) call.rejection = answer.value;
          return text;
        });
      };`, [swallow]);
  }
  recorded() {
    return this.run("return window.__calls;");
  }
  async clickText(css, text) {
    const id = await this.waitFor(`the ${css} "${text}"`, () => this.findByText(css, text));
    await this.click(id);
  }
}

// Runs each test with a fresh program in its own WebDriver session, with its own data folder
// (whose recent list names the test's own `recent`, else `recent`) and its own folder `caseRoot`; a failing test leaves a
// screenshot named after `label`. `binaryFor(caseRoot)` names the program to start; the test
// receives the session and `context` with `data` and `caseRoot` added. Returns the number of failures.
export async function runTests(tests, { binaryFor, out, root, recent, env = {}, context = {}, label = "window" }) {
  let failures = 0;
  const only = process.env.E2E_ONLY;
  for (const [index, t] of tests.entries()) {
    if (only && !t.name.includes(only)) continue;
    const caseRoot = mkdtempSync(join(root, "case-"));
    const data = makeDataHome(caseRoot, t.recent ?? recent);
    const port = await freePort();
    // Under Xvfb the GPU painter of WebKit's Skia runs on Mesa's software GL, whose driver now and
    // then crashes the page's process while thousands of tiles are painted; the CPU painter draws
    // the same page without it.
    const driver = new Driver(port, {
      ...process.env, XDG_DATA_HOME: data, NO_COLOR: "1", GSETTINGS_BACKEND: "memory", WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", ...env,
    });
    let session;
    try {
      await driver.ready();
      session = await AppSession.start(driver, binaryFor(caseRoot), out);
      await t.fn(session, { ...context, data, caseRoot });
      console.log(`ok   ${t.name}`);
    } catch (e) {
      failures++;
      console.log(`FAIL ${t.name}\n     ${e.message}`);
      if (session) {
        try {
          await session.screenshot(`failure-${label}-${index}.png`);
        } catch {}
      }
    } finally {
      if (session) await session.end();
      driver.stop();
    }
  }
  return failures;
}
