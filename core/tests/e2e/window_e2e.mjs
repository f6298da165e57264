// Tests of the real window: the `vantrel` program under Xvfb, driven by WebKitWebDriver.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node window_e2e.mjs <path/to/vantrel> <artefact dir>
//
// Plain fetch against the driver, no packages. Each test gets a fresh program (a new WebDriver
// session) with its own data folder; screenshots go to the artefact folder. Exits with status 1
// when a test fails.
import { execFileSync, spawn } from "node:child_process";
import { appendFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync, renameSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { assert, assertEq, makeDataHome, makeWorkspace, pressKey, runTests, windowsTitled } from "./e2e_support.mjs";
import { ELEMENT, sleep } from "./webdriver.mjs";
import { topBarProblems } from "../../../page/e2e/topBar.mjs";
import { READ_STATS, TILES_DRAWN, countThroughHeadless, formatTokens, makeLargeWorkspace, makeRepositoryFolder } from "./large_workspace.mjs";

const [binaryArg, outArg] = process.argv.slice(2);
if (!binaryArg || !outArg) {
  console.error("usage: node window_e2e.mjs <vantrel binary> <artefact dir>");
  process.exit(2);
}
const BINARY = resolve(binaryArg);
const OUT = resolve(outArg);
mkdirSync(OUT, { recursive: true });

const tests = [];
const test = (name, fn, options = {}) => tests.push({ name, fn, ...options });

test("window opens at 1200 x 800 titled Vantrel", async (s) => {
  await s.loaded();
  const ids = windowsTitled("^Vantrel$");
  assertEq(ids.length, 1, "windows titled Vantrel");
  const geometry = execFileSync("xdotool", ["getwindowgeometry", ids[0]]).toString();
  assert(/Geometry: 1200x800/.test(geometry), `window geometry: ${geometry}`);
  const rect = await s.req("GET", "/window/rect");
  assertEq([rect.width, rect.height], [1200, 800], "window rect");
});

test("the welcome screen appears after the settings gate", async (s) => {
  await s.welcome();
  const text = await s.req("GET", `/element/${(await s.find("body"))[0]}/text`);
  assert(text.includes("Open a folder to start"), `welcome text missing: ${text}`);
  assert(!text.includes("Loading settings"), "still behind the settings gate");
  // The logo comes from the asset table like every other asset.
  const logo = await s.waitFor("the logo", () => s.run("const i = document.querySelector('img[src=\"/logo.png\"]'); return i && i.complete ? { w: i.naturalWidth } : null;"));
  assert(logo.w > 0, `the logo did not load: ${JSON.stringify(logo)}`);
  await s.screenshot("welcome.png");
});

test("get_application_settings answers the defaults", async (s) => {
  await s.welcome();
  const answer = await s.invoke("get_application_settings", {});
  assertEq(answer, { ok: true, value: { schemaVersion: 1, appVersion: "0.1.0", treeOption: "include" } }, "settings");
});

test("facility answers: version, events, store", async (s, ctx) => {
  await s.loaded();
  assertEq(await s.invoke("plugin:app|version", {}), { ok: true, value: "0.1.6" }, "version");
  const rid = await s.invoke("plugin:store|load", { path: "workspaces.json" });
  assert(rid.ok && typeof rid.value === "number", `store load: ${JSON.stringify(rid)}`);
  assertEq(await s.invoke("plugin:store|load", { path: "workspaces.json" }), rid, "same store for the same name");
  assertEq(await s.invoke("plugin:store|get", { rid: rid.value, key: "absent" }), { ok: true, value: [null, false] }, "absent key");
  assertEq(await s.invoke("plugin:store|set", { rid: rid.value, key: "k", value: [1, "two"] }), { ok: true, value: null }, "set");
  assertEq(await s.invoke("plugin:store|get", { rid: rid.value, key: "k" }), { ok: true, value: [[1, "two"], true] }, "get");
  // The store writes itself shortly after a set, into the data folder.
  const file = join(ctx.data, "com.vantrel.app", "workspaces.json");
  await s.waitFor("the store file", () => existsSync(file) && JSON.parse(readFileSync(file, "utf8")).k !== undefined, 5000);
  assertEq(JSON.parse(readFileSync(file, "utf8")).k, [1, "two"], "stored value");
  for (const bad of ["../x", "/etc/x", "a/b"]) {
    const refused = await s.invoke("plugin:store|load", { path: bad });
    assert(!refused.ok && typeof refused.rejection === "string", `store name ${bad} accepted: ${JSON.stringify(refused)}`);
  }
  // An event emitted through the facility reaches a listener once, and not after unlisten.
  const got = await s.req("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      const ipc = window.__VANTREL_IPC__; const seen = [];
      const handler = ipc.transformCallback((e) => seen.push(e));
      ipc.invoke("plugin:event|listen", { event: "probe-event", target: { kind: "Any" }, handler }).then(async (eventId) => {
        await ipc.invoke("plugin:event|emit", { event: "probe-event", payload: { n: 1 } });
        await new Promise((r) => setTimeout(r, 200));
        await ipc.invoke("plugin:event|unlisten", { event: "probe-event", eventId });
        await ipc.invoke("plugin:event|emit", { event: "probe-event", payload: { n: 2 } });
        await new Promise((r) => setTimeout(r, 200));
        done({ eventId, seen });
      }, (error) => done({ error }));`,
    args: [],
  });
  assertEq(got.seen, [{ event: "probe-event", id: got.eventId, payload: { n: 1 } }], "events seen");
});

// Starts a page call that shows a native dialog, answers the dialog with a key and returns the
// call's answer.
async function answerDialog(s, cmd, args, key) {
  await s.run(`window.__dialogAnswer = undefined;
    window.__VANTREL_IPC__.invoke(arguments[0], arguments[1]).then(
      (value) => { window.__dialogAnswer = { ok: true, value }; },
      (rejection) => { window.__dialogAnswer = { ok: false, rejection }; });`, [cmd, args]);
  const dialog = await s.waitFor("the dialog", () => windowsTitled("^Vantrel question$|^Vantrel note$")[0], 10000);
  pressKey(dialog, key);
  return s.waitFor("the dialog's answer", () => s.run("return window.__dialogAnswer;"), 10000);
}

test("dialogs: confirm answers true or false, message answers once closed, alert returns at once", async (s) => {
  await s.loaded();
  assertEq(await answerDialog(s, "plugin:dialog|confirm", { message: "Go?", title: "Vantrel question" }, "Return"),
    { ok: true, value: true }, "confirm with Enter");
  assertEq(await answerDialog(s, "plugin:dialog|confirm", { message: "Go?", title: "Vantrel question" }, "Escape"),
    { ok: true, value: false }, "confirm with Escape");
  assertEq(await answerDialog(s, "plugin:dialog|message", { message: "Done.", title: "Vantrel note" }, "Return"),
    { ok: true, value: null }, "message");
  const t = await s.run("const t0 = performance.now(); alert('hello'); return performance.now() - t0;");
  assert(t < 1000, `alert blocked the page for ${t} ms`);
  const alertBox = await s.waitFor("the alert box", () => windowsTitled("^Vantrel$").length === 2);
  assert(alertBox, "no message box for alert");
});

test("link clicks reach the URL opener only for outside http, https, mailto and tel links", async (s) => {
  await s.loaded();
  await s.recordCalls(["plugin:opener|open_url"]);
  // Each case: a link (href, target), where the click lands, and the click's button and keys.
  const cases = [
    { name: "new window, https", href: "https://example.org/a?b=1", target: "_blank", opens: "https://example.org/a?b=1" },
    { name: "same window", href: "https://example.org/", opens: null },
    { name: "same window with control", href: "https://example.org/c", init: { ctrlKey: true }, opens: "https://example.org/c" },
    { name: "same window with shift", href: "http://example.org/s", init: { shiftKey: true }, opens: "http://example.org/s" },
    { name: "command key held", href: "https://example.org/", target: "_blank", init: { metaKey: true }, opens: null },
    { name: "option key held", href: "https://example.org/", target: "_blank", init: { altKey: true }, opens: null },
    { name: "middle button", href: "https://example.org/", target: "_blank", init: { button: 1 }, opens: null },
    { name: "already prevented", href: "https://example.org/", target: "_blank", prevent: true, opens: null },
    { name: "inside the link", href: "mailto:dev@example.org", target: "_blank", inner: true, opens: "mailto:dev@example.org" },
    { name: "tel", href: "tel:+15550100", target: "_blank", opens: "tel:+15550100" },
    { name: "own origin", href: "/index.html", target: "_blank", opens: null },
    { name: "file scheme", href: "file:///etc/passwd", target: "_blank", opens: null },
    { name: "javascript scheme", href: "javascript:void(0)", target: "_blank", opens: null },
    { name: "no address", href: null, target: "_blank", opens: null },
  ];
  const results = await s.run(`return arguments[0].map((c) => {
      const link = document.createElement("a");
      if (c.href !== null) link.setAttribute("href", c.href);
      if (c.target) link.target = c.target;
      const inner = link.appendChild(document.createElement("span"));
      inner.textContent = c.name;
      if (c.prevent) link.addEventListener("click", (e) => e.preventDefault());
      document.body.appendChild(link);
      // Synthetic clicks never navigate; a cancelled one tells that the opener took it.
      const before = window.__calls.length;
      const notCancelled = (c.inner ? inner : link).dispatchEvent(
        new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...(c.init || {}) }));
      link.remove();
      const sent = window.__calls.slice(before).filter((call) => call.cmd === "plugin:opener|open_url");
      return { name: c.name, opened: sent.length ? sent.map((call) => call.args.url).join(" ") : null,
               taken: !notCancelled && !c.prevent };
    });`, [cases]);
  for (const [i, c] of cases.entries()) {
    assertEq(results[i], { name: c.name, opened: c.opens, taken: c.opens !== null }, `click "${c.name}"`);
  }
});

test("calls outside the capability and unknown names are refused", async (s) => {
  await s.loaded();
  for (const cmd of ["plugin:fs|write_file", "plugin:shell|execute", "plugin:process|kill"]) {
    const answer = await s.invoke(cmd, {});
    assert(!answer.ok && /not allowed/.test(answer.rejection), `${cmd}: ${JSON.stringify(answer)}`);
  }
  const unknown = await s.invoke("no_such_command", {});
  assert(!unknown.ok && /not found/.test(unknown.rejection), `unknown name: ${JSON.stringify(unknown)}`);
  const badArgs = await s.invoke("plugin:app|version", [1, 2]);
  assert(!badArgs.ok && typeof badArgs.rejection === "string", `array args: ${JSON.stringify(badArgs)}`);
});

test("raw page calls: arguments that nest too deeply or are not an object get the command table's answer", async (s) => {
  await s.loaded();
  // Messages posted straight to the message handler, past the page runtime's own JSON writer.
  const answers = await s.req("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      const handler = window.webkit.messageHandlers.vantrel;
      const deep = '{"dirPath":' + "[".repeat(100000) + "]".repeat(100000) + "}";
      const post = (text) => handler.postMessage(text).then((t) => JSON.parse(t), (e) => ({ thrown: String(e) }));
      Promise.all([
        post('{"cmd":"open_workspace","args":' + deep + '}'),
        post('{"cmd":"close_workspace","args":' + deep + '}'),
        post('{"cmd":"plugin:store|load","args":' + deep + '}'),
        post('{"cmd":"get_file_tree","args":[1,2]}'),
        post('{"cmd":"calculate_file_tokens","args":"/etc/hostname"}'),
        post('{"cmd":"stop_watching_command","args":7}'),
        post('{"cmd":"get_application_settings","args":[]}'),
      ]).then(done, (e) => done({ error: String(e) }));`,
    args: [],
  });
  assertEq(answers, [
    { ok: false, value: 'invalid argument "dirPath" of command "open_workspace": the arguments are nested deeper than 256 levels' },
    { ok: true, value: null },
    { ok: false, value: "invalid args for command plugin:store|load: nested deeper than 256 levels" },
    { ok: false, value: 'invalid argument "dirPath" of command "get_file_tree": the arguments are not a JSON object' },
    { ok: false, value: 'invalid argument "filePath" of command "calculate_file_tokens": the arguments are not a JSON object' },
    { ok: true, value: null },
    { ok: true, value: { schemaVersion: 1, appVersion: "0.1.0", treeOption: "include" } },
  ], "answers");
  // The program lives on and serves the next call.
  assertEq(await s.invoke("plugin:app|version", {}), { ok: true, value: "0.1.6" }, "version afterwards");
});

test("the window stays on the application's page: navigations elsewhere, about:blank included, are refused", async (s) => {
  await s.loaded();
  for (const target of ["about:blank", "https://example.com/", "vantrel://localhost.example/"]) {
    await s.run(`setTimeout(() => { location.href = ${JSON.stringify(target)}; }, 0); return null;`);
    await sleep(300);
    const href = await s.run("return location.href;");
    assert(href.startsWith("vantrel://localhost/"), `navigated to ${target}: now at ${href}`);
  }
  // The page is still the application's, and its calls are served.
  assertEq(await s.invoke("plugin:app|version", {}), { ok: true, value: "0.1.6" }, "version afterwards");
});

test("an inline script injected into the page is blocked by the policy", async (s) => {
  await s.loaded();
  const result = await s.req("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const el = document.createElement("script");
      el.textContent = "window.__inlineRan = true;";
      document.head.appendChild(el);
      let evalRan = false;
      try { eval("1"); evalRan = true; } catch {}
      setTimeout(() => done({ ran: window.__inlineRan === true, evalRan, violations }), 100);`,
    args: [],
  });
  assertEq(result.ran, false, "inline script ran");
  // The policy as served: twelve directives, with the hashes of the three injected scripts and
  // of the start page's one inline block added to the script sources; assets typed by extension.
  const served = await s.req("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      const js = document.querySelector("script[type=module]").getAttribute("src");
      Promise.all([fetch("/index.html"), fetch(js), fetch("/no-such-asset")]).then(
        ([page, script, missing]) => done({ csp: page.headers.get("content-security-policy"),
          html: page.headers.get("content-type"), js: script.headers.get("content-type"), missing: missing.status }),
        (e) => done({ failed: String(e) }));`,
    args: [],
  });
  const directives = served.csp.split("; ").map((d) => d.replace(/;$/, "").split(" ")[0]);
  assertEq(directives, ["default-src", "script-src", "style-src", "img-src", "connect-src", "object-src", "frame-src",
    "child-src", "form-action", "base-uri", "frame-ancestors", "upgrade-insecure-requests"], "directives");
  const scriptSrc = served.csp.split("; ").find((d) => d.startsWith("script-src"));
  assertEq((scriptSrc.match(/'sha256-[A-Za-z0-9+/=]+'/g) || []).length, 4, `script-src hashes in ${scriptSrc}`);
  assertEq([served.html, served.js, served.missing], ["text/html; charset=utf-8", "text/javascript; charset=utf-8", 404], "served types");
  assertEq(result.evalRan, false, "eval ran");
  assert(result.violations.some((v) => v.startsWith("script-src")), `violations: ${JSON.stringify(result.violations)}`);
});

test("a recent folder opened through open_workspace shows its tree, and an export reaches the clipboard",
  async (s, ctx) => {
    await s.openRecent(ctx.workspace);
    await s.waitFor("the tree's files", () => s.run("return [...document.querySelectorAll('.file-row')].some((r) => r.textContent.includes('README.md'));"));
    const rows = await s.run("return [...document.querySelectorAll('.file-row')].map((r) => r.textContent);");
    assert(rows.some((r) => r.includes("src")) && !rows.some((r) => r.includes("ignored.txt")), `tree rows: ${rows}`);
    await s.screenshot("workspace.png");

    const file = join(ctx.workspace, "README.md");
    const copied = await s.invoke("copy_files_with_tree_to_clipboard", {
      dirPath: ctx.workspace, selectedFilePaths: [file], treeOption: "include-only-selected" });
    assertEq(copied, { ok: true, value: null }, "copy answer");
    const clip = execFileSync("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000 }).toString();
    assert(clip.includes("<file_map>") && clip.includes("# Sample") && clip.includes(file), `clipboard: ${clip}`);

    // A file created on disk reaches the page as a change event, and the page shows it.
    const added = join(ctx.workspace, "added.txt");
    writeFileSync(added, "new\n");
    try {
      await s.waitFor("the new file in the tree", () =>
        s.run("return [...document.querySelectorAll('.file-row')].some((r) => r.textContent.includes('added.txt'));"), 10000);
    } finally {
      rmSync(added, { force: true });
    }
  });

test("at 800 x 600 with the sidebar at 50 % the top bar keeps its items whole; the settings radios read as radios",
  async (s, ctx) => {
    await s.req("POST", "/window/rect", { width: 800, height: 600 });
    await s.openRecent(ctx.workspace);
    // Drag the sidebar's handle to the window's right edge: the split stops it at 50 %.
    const handle = await s.waitFor("the sidebar's handle", async () => (await s.find("[role=separator]"))[0]);
    await s.req("POST", "/actions", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: handle }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerMove", origin: "viewport", x: 400, y: 300, duration: 100 },
          { type: "pointerMove", origin: "viewport", x: 795, y: 300, duration: 100 },
          { type: "pointerUp", button: 0 },
        ],
      }],
    });
    const share = await s.run("return document.querySelector('#sidebar').getBoundingClientRect().width / window.innerWidth;");
    assert(Math.abs(share - 0.5) < 0.01, `the sidebar takes ${share} of the width`);
    assertEq(await s.run(`return (${topBarProblems})();`), [], "top bar problems");
    await s.screenshot("workspace-800x600-sidebar50.png");

    await s.clickText("button", "Settings");
    await s.waitFor("the version badge", () => s.findByText("[role=dialog] span", "v0.1.6"));
    const radios = await s.run(`return [...document.querySelectorAll("[role=dialog] input[type=radio]")].map((el) => {
        const style = getComputedStyle(el);
        return { checked: el.checked, ring: style.borderTopColor, ringWidth: style.borderTopWidth, fill: style.backgroundColor };
      });`);
    const on = radios.filter((r) => r.checked);
    const off = radios.filter((r) => !r.checked);
    assert(on.length === 1 && off.length === 2 && off.every((r) => r.ringWidth === "2px"), `radios: ${JSON.stringify(radios)}`);
    assert(on[0].ring !== off[0].ring && on[0].fill !== off[0].fill, `checked and unchecked radios look alike: ${JSON.stringify(radios)}`);
    await s.screenshot("settings.png");
  });

// Holds back the page's first "open_workspace" answer until `window.__releaseFirstOpen()`, records
// the folder of every open sent (`window.__opens`), and records every change of the page after
// which the sidebar's folder line, the tree's root and the top bar name different folders
// (`window.__mismatches`). The hook sits on the page's message channel, so the program is unchanged.
const HOLD_FIRST_OPEN = `const handler = window.webkit.messageHandlers.vantrel;
  const send = handler.postMessage.bind(handler);
  window.__opens = [];
  window.__mismatches = [];
  handler.postMessage = (message) => {
    const call = JSON.parse(message);
    const answer = send(message);
    if (call.cmd !== "open_workspace") return answer;
    window.__opens.push(call.args.dirPath);
    if (window.__opens.length > 1) return answer;
    return new Promise((resolve, reject) => { window.__releaseFirstOpen = () => answer.then(resolve, reject); });
  };
  new MutationObserver(() => {
    const line = document.querySelector("[data-testid=sidebar-content] div[title]");
    if (!line) return;
    const root = document.querySelector("[data-testid=tree-pane] .file-row [title]");
    const bar = document.querySelector("#main header [data-testid=workspace-name] [title]");
    if ((root && root.title !== line.title) || (bar && bar.title !== line.title)) {
      window.__mismatches.push([line.title, root && root.title, bar && bar.title]);
    }
  }).observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });`;

// Run with a recent list of three folders of their own (see main).
const queueTests = [{
  name: "two recent folders clicked while the first open waits: the last click wins and the views agree throughout",
  fn: async (s, ctx) => {
    const [alpha, beta, gamma] = ctx.folders;
    await s.welcome();
    const entry = (folder) => s.waitFor(`the recent entry ${folder}`, async () => (await s.find(`button[title="${folder}"]`))[0]);
    const [a, b, c] = [await entry(alpha), await entry(beta), await entry(gamma)];
    await s.run(HOLD_FIRST_OPEN);
    await s.click(a);
    await s.waitFor("the first open", () => s.run("return window.__opens.length === 1 && !!window.__releaseFirstOpen;"));
    await s.click(b);
    await s.click(c);
    await sleep(300);
    assertEq(await s.run("return window.__opens;"), [alpha], "opens sent while the first waits");
    await s.run("window.__releaseFirstOpen();");
    await s.waitFor("the last folder's tree", () => s.run(`return document.querySelector("[data-testid=sidebar-content] div[title]")?.title === arguments[0]
        && [...document.querySelectorAll(".file-row")].some((r) => r.textContent.includes("gamma.txt"));`, [gamma]));
    await sleep(300);
    assertEq(await s.run("return window.__opens;"), [alpha, gamma], "opens sent");
    assertEq(await s.run("return window.__mismatches;"), [], "moments when the views named different folders");
    const rows = await s.run("return [...document.querySelectorAll('.file-row')].map((r) => r.textContent);");
    assert(!rows.some((r) => r.includes("alpha.txt") || r.includes("beta.txt")), `tree rows: ${rows}`);
  },
}];

// Page-side: `arguments[0]` tiles drawn and no animation running.
const TILES_STILL = `const drawn = (() => { ${TILES_DRAWN} })();
  return drawn === arguments[0] && document.getAnimations().length === 0;`;
// The real pointer: moved to a point of the window, and a click there.
const pointer = (s, actions) =>
  s.req("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
const pointerTo = (s, x, y) => pointer(s, [{ type: "pointerMove", duration: 0, origin: "viewport", x, y }]);
const clickAt = (s, x, y) => pointer(s, [
  { type: "pointerMove", duration: 0, origin: "viewport", x, y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
]);
// Page-side: the tile `arguments[0]` of the canvas or the first after it of 3 px or more each
// way, as [path, x, y] with a point in whole pixels inside it.
const TILE_POINT = `const tiles = document.querySelector("[data-testid=treemap-square] canvas").tileLookup.tiles();
  const t = tiles.slice(arguments[0]).find(([, , , w, h]) => w >= 3 && h >= 3);
  return t && [t[0], Math.round(t[1] + t[3] / 2), Math.round(t[2] + t[4] / 2)];`;
// Page-side: the path in the treemap's hover box, or null.
const HOVERED = `const box = [...document.querySelectorAll("[role=tooltip]")].find((b) => b.closest("section[aria-label='Token Size Treemap']"));
  return box ? box.lastElementChild.textContent : null;`;

// Ticking the root of a repository-sized folder: every file is sent once, in batches of 25 with
// one call outstanding, every count arrives, and the total is the one the headless route gives
// for the same batches. The window stays responsive meanwhile (it answers these polls).
const LARGE_FILES = 10_000;
const large = makeLargeWorkspace(mkdtempSync(join(tmpdir(), "vantrel-e2e-large-")), LARGE_FILES);
test("ticking the root of a 10 000-file folder counts every file to the headless route's total; a tile drawn in a later frame deselects its file", async (s) => {
  await s.openRecent(large);
  await s.recordCalls();
  await s.click((await s.find("[data-testid=tree-pane] [role=checkbox]"))[0]);
  let last = null;
  const done = await s.waitFor("every count", async () => {
    await sleep(250); // polls now and then: each poll waits for the page's main thread
    last = await s.run(READ_STATS);
    return last && last.text.startsWith(`${LARGE_FILES} files selected`) && !last.counting ? last : null;
  }, 120_000).catch((e) => {
    throw new Error(`${e.message}; the statistics line read ${JSON.stringify(last)}`);
  });
  const batches = (await s.recorded()).filter((c) => c.cmd === "calculate_tokens_for_files").map((c) => c.args.filePaths);
  const sent = batches.flat();
  assertEq(sent.length, LARGE_FILES, "paths sent");
  assertEq(new Set(sent).size, LARGE_FILES, "distinct paths sent");
  assert(batches.every((b) => b.length <= 25), `a batch of more than 25: ${batches.map((b) => b.length)}`);
  const { counts } = await countThroughHeadless(join(dirname(BINARY), "vantrel-headless"), batches);
  const total = Object.values(counts).reduce((a, b) => a + b, 0);
  assertEq(Object.keys(counts).length, LARGE_FILES, "counts through the headless route");
  assertEq(done.text, `${LARGE_FILES} files selected, ${formatTokens(total)} tokens`, "statistics line");
  // The tiles are redrawn at a bounded rate: the picture waits for the last redraw to settle.
  await s.waitFor("every tile, still", () => s.run(TILES_STILL, [LARGE_FILES]), 30_000);
  await s.screenshot("tick-10k.png");

  // A tile drawn in a later frame takes the pointer like the first ones: a click on it opens its
  // popover, which names its file, and Deselect takes the file out of the selection and the treemap.
  const [path, x, y] = await s.run(TILE_POINT, [1000]);
  const name = basename(path);
  await clickAt(s, x, y);
  await s.waitFor("the tile's popover", () => s.run(`const p = document.querySelector("[data-radix-popper-content-wrapper]");
    return p !== null && p.textContent.startsWith(arguments[0]) && p.textContent.endsWith("tokensDeselect");`, [name]));
  await s.clickText("[data-radix-popper-content-wrapper] button", "Deselect");
  await s.waitFor("one file fewer", async () => (await s.run(READ_STATS))?.text.startsWith(`${LARGE_FILES - 1} files selected`)
    && (await s.run(TILES_DRAWN)) === LARGE_FILES - 1);
}, { recent: [large] });

// A folder shaped like a real repository for the tests below: 10,000 files, three large ones and
// more than 200 extensions (the 9,797 files of the large folder above, three large files and one
// file of each of 200 extensions of their own).
const VARIED_FILES = 10_000;
function makeVariedWorkspace(root) {
  const ws = makeLargeWorkspace(root, VARIED_FILES - 203);
  mkdirSync(join(ws, "big"));
  const line = "export const answer = compute(source.split(\"\\n\").map((l) => l.trim()).filter(Boolean));\n";
  for (let i = 0; i < 3; i++) writeFileSync(join(ws, "big", `large${i}.ts`), line.repeat(2000 * (i + 1)));
  mkdirSync(join(ws, "kinds"));
  for (let i = 0; i < 200; i++) writeFileSync(join(ws, "kinds", `sample${i}.k${i}`), `sample ${i} of kind k${i}\n`);
  return ws;
}
const varied = makeVariedWorkspace(mkdtempSync(join(tmpdir(), "vantrel-e2e-varied-")));

// Ticks the tree's root and waits until every file of the folder has its count; gives the line.
async function tickRootAndCount(s, files) {
  await s.click((await s.find("[data-testid=tree-pane] [role=checkbox]"))[0]);
  let last = null;
  return s.waitFor("every count", async () => {
    await sleep(250);
    last = await s.run(READ_STATS);
    return last && last.text.startsWith(`${files} files selected`) && !last.counting ? last : null;
  }, 120_000).catch((e) => {
    throw new Error(`${e.message}; the statistics line read ${JSON.stringify(last)}`);
  });
}

// The X pointer's position of an element's centre: the window's place on the screen plus the
// element's place in the page, which fills the window.
async function screenCentre(s, id) {
  const r = await s.run(`const r = arguments[0].getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [{ [ELEMENT]: id }]);
  const geometry = execFileSync("xdotool", ["getwindowgeometry", windowsTitled("^Vantrel$")[0]]).toString();
  const [, wx, wy] = /Position: (-?\d+),(-?\d+)/.exec(geometry);
  return { x: Number(wx) + Math.round(r.x), y: Number(wy) + Math.round(r.y) };
}

// Clicks the element's centre with the X pointer, as a user does: the click goes through the
// window's own hit testing, where an overlay scrollbar may take it.
async function realClick(s, id) {
  const { x, y } = await screenCentre(s, id);
  execFileSync("xdotool", ["mousemove", "--sync", String(x), String(y)]);
  await sleep(150);
  execFileSync("xdotool", ["click", "1"]);
}

test("a summary Deselect button takes a real click at its centre, next to the list's overlay scrollbar", async (s) => {
  await s.openRecent(varied);
  await tickRootAndCount(s, VARIED_FILES);
  const scrolls = await s.run(`const box = document.querySelector("[data-testid=summary-rows]").parentElement;
    return box.scrollHeight > box.clientHeight;`);
  assert(scrolls, "the summary's list does not scroll, so it shows no scrollbar");
  // A file row's button and a header row's button, each at the list's right edge.
  const buttons = await s.run(`return [...document.querySelectorAll("[data-testid=summary-rows] li button")]
    .map((b) => b.getAttribute("aria-label")).slice(0, 4);`);
  const file = buttons.find((l) => !l.endsWith("/"));
  assert(file, `no file row among ${buttons}`);
  const fileButton = (await s.find(`[data-testid=summary-rows] button[aria-label="${file}"]`))[0];
  await realClick(s, fileButton);
  await s.waitFor("one file fewer", async () => (await s.run(READ_STATS))?.text.startsWith(`${VARIED_FILES - 1} files selected`), 5000)
    .catch((e) => { throw new Error(`${e.message}: the click at the centre of "${file}" did nothing`); });
  // The header of the first group: its files leave together.
  const header = buttons.find((l) => l.endsWith("/"));
  const groupSize = await s.run(`const li = [...document.querySelectorAll("[data-testid=summary-rows] li")];
    const i = li.findIndex((row) => row.querySelector("button")?.getAttribute("aria-label") === arguments[0]);
    let n = 0; for (let k = i + 1; k < li.length && !li[k].querySelector("button").getAttribute("aria-label").endsWith("/"); k++) n++;
    return n;`, [header]);
  await realClick(s, (await s.find(`[data-testid=summary-rows] button[aria-label="${header}"]`))[0]);
  await s.waitFor("the group's files gone", async () =>
    (await s.run(READ_STATS))?.text.startsWith(`${VARIED_FILES - 1 - groupSize} files selected`), 5000)
    .catch((e) => { throw new Error(`${e.message}: the click at the centre of "${header}" did nothing`); });
  await s.screenshot("summary-deselect.png");
}, { recent: [varied] });

test("a ticked file that grows gets its new count, and the total follows within 2 s of the change event", async (s) => {
  await s.openRecent(varied);
  await s.recordCalls();
  await tickRootAndCount(s, VARIED_FILES);
  const batches = (await s.recorded()).filter((c) => c.cmd === "calculate_tokens_for_files").map((c) => c.args.filePaths);
  const headless = join(dirname(BINARY), "vantrel-headless");
  const before = (await countThroughHeadless(headless, batches)).counts;
  // The selection's first file heads the summary's list, so its row is drawn.
  const file = batches[0][0];
  const rowText = () => s.run(`return document.querySelector('[data-testid=summary-rows] li[data-key="' + arguments[0] + '"]')?.textContent;`, [file]);
  assert((await rowText())?.includes(formatTokens(before[file])), `the row of ${file} reads ${await rowText()}`);
  // The page notes when the change event arrives (its console line) and each statistics line.
  await s.run(`window.__eventAt = null; window.__lines = [];
    const log = console.log;
    console.log = (...args) => {
      if (args[0] === "Files changed event received:" && window.__eventAt === null) window.__eventAt = performance.now();
      return log.apply(console, args);
    };
    const stats = document.querySelector("[data-testid=selection-stats]");
    new MutationObserver(() => window.__lines.push([performance.now(), stats.textContent, stats.querySelector("[role=status]") !== null]))
      .observe(stats, { childList: true, subtree: true, characterData: true });`);
  const lines = readFileSync(file, "utf8").split("\n").slice(0, 5).join("\n");
  appendFileSync(file, `${lines}\n`.repeat(100)); // 500 lines more
  const after = (await countThroughHeadless(headless, [[file]])).counts[file];
  assert(after > before[file], `the file did not grow: ${before[file]} -> ${after}`);
  const total = Object.values(before).reduce((a, b) => a + b, 0) - before[file] + after;
  const expected = `${VARIED_FILES} files selected, ${formatTokens(total)} tokens`;
  let last = null;
  await s.waitFor("the new total", async () => {
    last = await s.run(READ_STATS);
    return last.text === expected && !last.counting;
  }, 15_000).catch((e) => { throw new Error(`${e.message}: expected "${expected}", read ${JSON.stringify(last)}`); });
  assert((await rowText())?.includes(formatTokens(after)), `the row of ${file} reads ${await rowText()}, not ${formatTokens(after)}`);
  const { eventAt, shownAt } = await s.run(`const done = window.__lines.find(([, text, counting]) => text === arguments[0] && !counting);
    return { eventAt: window.__eventAt, shownAt: done ? done[0] : null };`, [expected]);
  assert(eventAt !== null && shownAt !== null, `no change event or no final line: ${eventAt}, ${shownAt}`);
  const ms = Math.round(shownAt - eventAt);
  console.log(`     change event to the new total: ${ms} ms`);
  assert(ms <= 2000, `the total followed ${ms} ms after the change event`);
}, { recent: [varied] });

// Serves `text` as the X clipboard from a separate process until another owner takes it.
function ownClipboard(text) {
  const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(text);
  return owner;
}
const readClipboard = () => {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000, maxBuffer: 64 << 20 }).toString();
  } catch (e) {
    return { failed: String(e.stderr ?? e.message).trim() };
  }
};

// The text that "copy_files_with_tree_to_clipboard" places on the clipboard, through the harness.
async function exportThroughHeadless(headless, args) {
  const out = execFileSync(headless, [], {
    input: `${JSON.stringify({ id: 1, cmd: "copy_files_with_tree_to_clipboard", args })}\n`,
    maxBuffer: 64 << 20, stdio: ["pipe", "pipe", "ignore"],
  }).toString();
  return out.split("\n").filter(Boolean).map((l) => JSON.parse(l)).find((m) => m.clipboard !== undefined)?.clipboard;
}

test("Ctrl+C with nothing selected puts the export on the clipboard; with the button disabled the clipboard keeps its text; selected text copies as usual", async (s) => {
  await s.openRecent(varied);
  await s.recordCalls();
  const window = windowsTitled("^Vantrel$")[0];
  const owner = ownClipboard("held before\n");
  try {
    await s.waitFor("the clipboard's first text", () => readClipboard() === "held before\n", 5000);
    // Nothing is ticked: the button is disabled, and the key leaves the clipboard as it was.
    assert(await s.run(`return [...document.querySelectorAll("header button")].find((b) => b.textContent.includes("Export")).disabled;`),
      "the export button is enabled with nothing selected");
    pressKey(window, "ctrl+c");
    await sleep(1000);
    assertEq(readClipboard(), "held before\n", "the clipboard after Ctrl+C with the button disabled");

    // A folder of 200 files ticked: the key exports as the button does.
    await s.click((await s.find(`[data-testid=tree-pane] [role=checkbox][aria-label="kinds"]`))[0]);
    await s.waitFor("the counts", async () => {
      const line = await s.run(READ_STATS);
      return line.text.startsWith("200 files selected") && !line.counting;
    }, 30_000);
    pressKey(window, "ctrl+c");
    await s.waitFor("the export's end", () => s.run(`return document.querySelector("[data-testid=export-status]").dataset.status === "success";`), 10_000);
    const sent = (await s.recorded()).filter((c) => c.cmd === "copy_files_with_tree_to_clipboard");
    assertEq(sent.length, 1, "exports sent");
    assertEq([sent[0].args.dirPath, sent[0].args.selectedFilePaths.length, sent[0].args.treeOption], [varied, 200, "include"], "the export sent");
    const exported = await exportThroughHeadless(join(dirname(BINARY), "vantrel-headless"), sent[0].args);
    const clip = readClipboard();
    assert(typeof clip === "string" && clip === exported,
      `the clipboard (${typeof clip === "string" ? `${clip.length} characters` : JSON.stringify(clip)}) is not the export (${exported?.length} characters)`);

    // Everything deselected: the button is disabled again, and the key keeps the export there.
    await s.click((await s.find(`[data-testid=tree-pane] [role=checkbox][aria-label="kinds"]`))[0]);
    await s.waitFor("the empty selection", async () => (await s.run(READ_STATS)).text.startsWith("0 files selected"));
    pressKey(window, "ctrl+c");
    await sleep(1000);
    assert(readClipboard() === exported, "Ctrl+C with the button disabled changed the clipboard");

    // Selected text is copied as usual.
    await s.run(`const name = document.querySelector("[data-testid=workspace-name] span");
      const range = document.createRange(); range.selectNodeContents(name);
      getSelection().removeAllRanges(); getSelection().addRange(range);`);
    pressKey(window, "ctrl+c");
    await s.waitFor("the selected text on the clipboard", () => readClipboard() === basename(varied), 5000)
      .catch((e) => { throw new Error(`${e.message}: the clipboard holds ${JSON.stringify(readClipboard()).slice(0, 200)}`); });
    assertEq((await s.recorded()).filter((c) => c.cmd === "copy_files_with_tree_to_clipboard").length, 1, "exports sent");
  } finally {
    owner.kill();
  }
}, { recent: [varied] });
// The treemap of a 10 000-file folder with a few large files and 200 extensions, after ticking
// its root: while counts arrive the panel draws what is counted and never says that nothing is
// selected; then every tile covers at least 0.8x its file's share of the square, a sampled tile of
// 3 px or more is the element under its own centre, every legend chip can be reached, and at
// 800 x 600 the square keeps a third of the panel's height.
const TREEMAP_FILES = 10_000;
const treemapFolder = makeRepositoryFolder(dirname(large), {
  name: "treemap", files: TREEMAP_FILES, extensions: 200, large: [6000, 4000, 2500, 1500, 1000],
});
// Page-side: every tile's place (path, rectangle) and the square's rectangle.
const READ_TILES = `const square = document.querySelector("[data-testid=treemap-square]");
  const b = square.getBoundingClientRect();
  return { square: [b.left, b.top, b.width, b.height], tiles: square.querySelector("canvas").tileLookup.tiles() };`;
// Page-side: of every `step`-th tile of 3 px or more each way, those whose centre is not on the
// canvas (something covers it) or not on the tile there.
const TILES_NOT_UNDER_CENTRE = `const step = arguments[0];
  const canvas = document.querySelector("[data-testid=treemap-square] canvas");
  const tiles = canvas.tileLookup.tiles();
  let sampled = 0;
  const covered = [];
  for (let i = 0; i < tiles.length; i += step) {
    const [path, left, top, width, height] = tiles[i];
    if (width < 3 || height < 3) continue;
    sampled++;
    const x = left + width / 2;
    const y = top + height / 2;
    const under = document.elementFromPoint(x, y);
    const at = under === canvas ? canvas.tileLookup.pathAt(x, y) : under && under.tagName;
    if (at !== path) covered.push([path, width, height, at]);
  }
  return { sampled, covered };`;
// Moves the real pointer onto tiles from the largest to the smallest of 3 px or more (by their
// place in tile order, `shares` of the count) and answers those whose hover box named another file.
async function hoverMismatches(s, shares) {
  const count = await s.run(TILES_DRAWN);
  const wrong = [];
  for (const share of shares) {
    const tile = await s.run(TILE_POINT, [Math.floor(share * count)]);
    if (!tile) continue;
    const [path, x, y] = tile;
    await pointerTo(s, x, y);
    let hovered = null;
    await s.waitFor(`the hover box of ${path}`, async () => (hovered = await s.run(HOVERED)) === path, 2000).catch(() => {});
    if (hovered !== path) wrong.push([path, x, y, hovered]);
  }
  return wrong;
}
const POINTER_SHARES = [0, 0.001, 0.01, 0.05, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97];
// Page-side: the statistics line, whether a count is pending, the tiles drawn, and whether the
// treemap's panel says that nothing is selected.
const READ_COUNTING_PANEL = `const stats = document.querySelector("[data-testid=selection-stats]");
  if (!stats) return null;
  const panel = document.querySelector("section[aria-label='Token Size Treemap']");
  return { text: stats.textContent, counting: stats.querySelector("[role=status]") !== null,
    tiles: (() => { ${TILES_DRAWN} })(),
    empty: panel.textContent.includes("No files selected or token data available") };`;
// Page-side: the heights of the treemap's panel, its square and its legend.
const READ_PANEL = `const panel = document.querySelector("section[aria-label='Token Size Treemap']").getBoundingClientRect();
  const square = document.querySelector("[data-testid=treemap-square]")?.getBoundingClientRect();
  const legend = document.querySelector("[data-testid=treemap-legend]").getBoundingClientRect();
  return { panel: panel.height, square: square ? square.height : 0, legend: legend.height };`;
test("the treemap of 10 000 files with 200 extensions shows the shares, takes the pointer on the tile under it, and keeps its square at 800 x 600", async (s) => {
  await s.openRecent(treemapFolder.folder);
  await s.click((await s.find("[data-testid=tree-pane] [role=checkbox]"))[0]);
  const ticked = performance.now();
  let firstTiles = null;
  const claims = [];
  let last = null;
  await s.waitFor("every count", async () => {
    await sleep(250);
    last = await s.run(READ_COUNTING_PANEL);
    if (last && last.tiles > 0 && firstTiles === null) firstTiles = performance.now() - ticked;
    if (last && last.counting && last.empty) claims.push(last.text);
    return last && last.text.startsWith(`${TREEMAP_FILES} files selected`) && !last.counting ? last : null;
  }, 120_000).catch((e) => {
    throw new Error(`${e.message}; the statistics line read ${JSON.stringify(last)}`);
  });
  const counted = performance.now() - ticked;
  await s.waitFor("every tile, still", () => s.run(TILES_STILL, [TREEMAP_FILES]), 30_000);
  await s.screenshot("treemap-10k.png");

  // Each file's tile against its share, with the counts of the headless route for the same paths.
  const batches = [];
  for (let i = 0; i < treemapFolder.paths.length; i += 25) batches.push(treemapFolder.paths.slice(i, i + 25));
  const { counts } = await countThroughHeadless(join(dirname(BINARY), "vantrel-headless"), batches);
  const total = Object.values(counts).reduce((a, b) => a + b, 0);
  const { square, tiles } = await s.run(READ_TILES);
  const squareArea = square[2] * square[3];
  const coverage = new Map(tiles.map(([path, , , w, h]) => [path, (w * h) / squareArea / (counts[path] / total)]));
  const largest = treemapFolder.large.map((p) => ({ file: p.split("/").pop(), share: counts[p] / total, coverage: coverage.get(p) }));
  const least = Math.min(...coverage.values());
  const centres = await s.run(TILES_NOT_UNDER_CENTRE, [20]);
  // The real pointer on tiles large and small: the hover box names the tile's file.
  const hovers = await hoverMismatches(s, POINTER_SHARES);
  console.log(`     10k: first tiles ${firstTiles === null ? "none" : `${Math.round(firstTiles)} ms`} after the tick, counted in ${Math.round(counted)} ms; square ${square[2]}px;`
    + ` largest tiles ${largest.map((l) => `${(l.share * 100).toFixed(2)}% x${l.coverage?.toFixed(3)}`).join(", ")}; least coverage x${least.toFixed(3)};`
    + ` ${centres.sampled - centres.covered.length} of ${centres.sampled} sampled tiles under their centre`);
  assertEq(claims, [], "moments when the panel said nothing was selected while counts arrived");
  assert(firstTiles !== null && firstTiles < counted, `no tile before the last count (first tiles ${firstTiles} ms, counted ${counted} ms)`);
  for (const l of largest) assert(l.coverage >= 0.8, `a largest file's tile covers ${l.coverage}x its share: ${JSON.stringify(l)}`);
  assert(least >= 0.8, `a tile covers ${least}x its share`);
  assert(centres.sampled > 100, `only ${centres.sampled} tiles sampled`);
  assertEq(centres.covered.slice(0, 5), [], `sampled tiles not under their own centre (${centres.covered.length})`);
  assertEq(hovers, [], "tiles whose hover box named another file under the real pointer");

  // Every chip can be reached: the last one, scrolled into view, opens its popover.
  const chips = await s.run(`return [...document.querySelectorAll("[data-testid=treemap-legend] button")].map((b) => b.textContent);`);
  assertEq(chips.length, 200, "legend chips");
  const lastChip = (await s.find("[data-testid=treemap-legend] button")).at(-1);
  await s.run("arguments[0].scrollIntoView({ block: 'nearest' });", [{ [ELEMENT]: lastChip }]);
  await s.click(lastChip);
  await s.waitFor("the last chip's popover", () => s.findByText("[data-radix-popper-content-wrapper] button", `Deselect all (${chips.at(-1)})`));

  // At 800 x 600 the square keeps a third of the panel, and its tiles still take the pointer.
  await s.req("POST", "/window/rect", { width: 800, height: 600 });
  const small = await s.waitFor("the panel at 800 x 600", async () => {
    await sleep(300);
    const p = await s.run(READ_PANEL);
    return p.panel < 500 ? p : null;
  });
  const smallCentres = await s.run(TILES_NOT_UNDER_CENTRE, [1]);
  const smallHovers = await hoverMismatches(s, POINTER_SHARES);
  await s.screenshot("treemap-10k-800x600.png");
  console.log(`     800x600: panel ${small.panel}px, square ${small.square}px, legend ${small.legend}px;`
    + ` ${smallCentres.sampled - smallCentres.covered.length} of ${smallCentres.sampled} sampled tiles under their centre`);
  assert(small.square >= small.panel / 3, `the square is ${small.square}px of a ${small.panel}px panel`);
  assertEq(smallCentres.covered.slice(0, 5), [], `sampled tiles not under their own centre at 800 x 600 (${smallCentres.covered.length})`);
  assertEq(smallHovers, [], "tiles whose hover box named another file under the real pointer at 800 x 600");
}, { recent: [treemapFolder.folder] });
// Every folder of a repository-sized folder open: the tree stays usable. A file deep in the open
// tree, scrolled into view, ticks with a real click; its box, its count and the total follow,
// the count being the one the headless route gives.
test("Expand All on a 10 000-file folder, then a file deep in the open tree ticks and shows its count and the total", async (s) => {
  await s.openRecent(large);
  // The open folder shows its root open: the button collapses everything first.
  await s.click((await s.find('button[aria-label="Collapse All Folders"]'))[0]);
  await s.click(await s.waitFor("the expand button", async () => (await s.find('button[aria-label="Expand All Folders"]'))[0]));
  const index = 7777; // pkg17/mod4 holds file7777.tsx (see makeLargeWorkspace)
  const name = `file${index}.tsx`;
  const path = join(large, `pkg${index % 40}`, `mod${Math.floor(index / 40) % 10}`, name);
  const box = `[data-testid=tree-pane] [role=checkbox][aria-label="${name}"]`;
  // Scrolls a screen at a time until the file's row is drawn, then brings it to the middle.
  await s.waitFor("the deep file's row", () => s.run(`const pane = document.querySelector("[data-testid=tree-pane]");
    const el = document.querySelector(arguments[0]);
    if (el) { el.scrollIntoView({ block: "center" }); return true; }
    pane.scrollTop += pane.clientHeight;
    return false;`, [box]), 60_000);
  const depth = await s.run(`return document.querySelector(arguments[0]).closest("[data-level]").getAttribute("data-level");`, [box]);
  assertEq(depth, "3", "the file's level");
  await s.click(await s.waitFor("the file's box", async () => (await s.find(box))[0]));
  const { counts } = await countThroughHeadless(join(dirname(BINARY), "vantrel-headless"), [[path]]);
  const count = counts[path];
  assert(count > 0, `the headless count of ${path}: ${count}`);
  const row = await s.waitFor("the file's count", () => s.run(`const row = document.querySelector(arguments[0])?.closest(".file-row");
    return row && row.textContent.endsWith(" tokens") ? { text: row.textContent, checked: row.querySelector("[role=checkbox]").getAttribute("aria-checked") } : null;`, [box]), 30_000);
  assertEq(row, { text: `${name}${count} tokens`, checked: "true" }, "the file's row");
  const stats = await s.waitFor("the total", async () => {
    const st = await s.run(READ_STATS);
    return st && !st.counting ? st : null;
  });
  assertEq(stats.text, `1 files selected, ${formatTokens(count)} tokens`, "statistics line");
  await s.screenshot("tree-expanded-10k.png");
}, { recent: [large] });

// A repository-like folder whose ticked files are renamed and moved on disk: the watcher reports a
// rename as a modification of both names, and the files inside a moved folder get no event of
// their own, so only the reloaded tree tells the page that they are gone.
const movingRoot = mkdtempSync(join(tmpdir(), "vantrel-e2e-moving-"));
const moving = join(movingRoot, "repo");
const MOVING_FILES = {
  "README.md": "# Flask\n\nA lightweight web application framework.\n",
  "pyproject.toml": "[project]\nname = \"flask\"\nversion = \"3.1.0\"\n",
  "src/cli.py": "import click\n\n@click.group()\ndef cli():\n    pass\n",
  "src/flask/__init__.py": "from .app import Flask as Flask\n",
  "src/flask/app.py": "class Flask:\n    def __init__(self, import_name):\n        self.import_name = import_name\n".repeat(3),
  "src/flask/helpers.py": "def url_for(endpoint, **values):\n    return endpoint\n",
  "docs/index.rst": "Welcome to Flask\n================\n",
  "docs/api.rst": "API\n===\n\n.. module:: flask\n",
  "docs/deep/tutorial.rst": "Tutorial\n========\n\nStep one.\n",
  "examples/hello/app.py": "from flask import Flask\napp = Flask(__name__)\n",
  "examples/hello/README.md": "Run it with flask run.\n",
};
for (const [rel, text] of Object.entries(MOVING_FILES)) {
  mkdirSync(dirname(join(moving, rel)), { recursive: true });
  writeFileSync(join(moving, rel), text);
}
test("files renamed or moved away leave the selection with the reload after their change batch; the total follows", async (s) => {
  await s.openRecent(moving);
  await s.click((await s.find("[data-testid=tree-pane] [role=checkbox]"))[0]);
  const all = Object.keys(MOVING_FILES);
  const { counts } = await countThroughHeadless(join(dirname(BINARY), "vantrel-headless"), [all.map((f) => join(moving, f))]);
  const total = (files) => files.reduce((sum, f) => sum + counts[join(moving, f)], 0);
  const settled = (text) => s.waitFor(`the statistics line "${text}"`, async () => {
    const st = await s.run(READ_STATS);
    return st && st.text === text && !st.counting;
  }, 15_000).catch(async (e) => {
    throw new Error(`${e.message}; it reads ${JSON.stringify(await s.run(READ_STATS))}`);
  });
  await settled(`${all.length} files selected, ${formatTokens(total(all))} tokens`);
  await s.recordCalls();

  // A file renamed in place, a folder moved out of the workspace, a folder renamed.
  renameSync(join(moving, "src/flask/app.py"), join(moving, "src/flask/app_renamed.py"));
  renameSync(join(moving, "docs"), join(movingRoot, "docs-outside"));
  renameSync(join(moving, "examples"), join(moving, "examples_moved"));
  const kept = all.filter((f) => f !== "src/flask/app.py" && !f.startsWith("docs/") && !f.startsWith("examples/"));
  await settled(`${kept.length} files selected, ${formatTokens(total(kept))} tokens`);
  const opens = (await s.recorded()).filter((c) => c.cmd === "open_workspace");
  assert(opens.length >= 1, "no reload after the change batch");

  // The summary no longer names the files moved away; the folder under its new name is not ticked.
  const summary = await s.run(`return document.querySelector("[data-testid=summary-rows]").textContent;`);
  for (const gone of ["docs/", "examples/", "app.py", "index.rst"]) assert(!summary.includes(gone), `the summary still names ${gone}: ${summary}`);
  const boxes = await s.run(`return Object.fromEntries([...document.querySelectorAll("[data-testid=tree-pane] [role=checkbox]")]
    .map((b) => [b.getAttribute("aria-label"), b.getAttribute("aria-checked")]));`);
  assertEq([boxes.repo, boxes.examples_moved, boxes.docs], ["mixed", "false", undefined], "the boxes of the root, examples_moved and docs");
  await s.screenshot("moved-away.png");
}, { recent: [moving] });

// Ending the program with SIGTERM closes it like closing the window: status 0, stores written.
async function sigtermTest(root) {
  const data = makeDataHome(mkdtempSync(join(root, "sig-")), null);
  const child = spawn(BINARY, [], { env: { ...process.env, XDG_DATA_HOME: data, VANTREL_LOG: "off" }, stdio: "ignore" });
  const exited = new Promise((res) => child.on("exit", (code, signal) => res({ code, signal })));
  // The set-up hook opens the token cache's store when the window appears.
  const cache = join(data, "com.vantrel.app", "cache.dat");
  await new Promise((res) => setTimeout(res, 3000));
  child.kill("SIGTERM");
  const end = await exited;
  assertEq(end, { code: 0, signal: null }, "exit");
  assert(existsSync(cache), "cache.dat was not written at exit");
}

// Runs every test in its own session; returns the number of failures.
async function main() {
  const root = mkdtempSync(join(tmpdir(), "vantrel-e2e-"));
  const workspace = makeWorkspace(root);
  let failures = await runTests(tests, { binaryFor: () => BINARY, out: OUT, root, recent: [workspace], context: { workspace } });
  const folders = ["alpha", "beta", "gamma"].map((name) => {
    const folder = join(root, name);
    mkdirSync(folder);
    writeFileSync(join(folder, `${name}.txt`), `${name}\n`);
    return folder;
  });
  failures += await runTests(queueTests, { binaryFor: () => BINARY, out: OUT, root, recent: folders, context: { folders }, label: "queue" });
  const only = process.env.E2E_ONLY;
  if (!only || "SIGTERM".includes(only)) {
    try {
      await sigtermTest(root);
      console.log("ok   SIGTERM ends the program like closing its window");
    } catch (e) {
      failures++;
      console.log(`FAIL SIGTERM ends the program like closing its window\n     ${e.message}`);
    }
  }
  rmSync(root, { recursive: true, force: true });
  rmSync(dirname(large), { recursive: true, force: true });
  rmSync(movingRoot, { recursive: true, force: true });
  rmSync(dirname(varied), { recursive: true, force: true });
  console.log(`${failures === 0 ? "all passed" : `${failures} failed`}; screenshots in ${OUT}`);
  process.exit(failures === 0 ? 0 : 1);
}

await main();
