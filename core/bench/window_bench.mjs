// Window benchmark: start-up time and resident memory of `vantrel` side by side with a minimal
// WebKitGTK program (minimal_webview) under the same Xvfb and the same WebDriver path.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node window_bench.mjs <vantrel> <minimal_webview> [runs] [files]
//
// Start-up: from the session request (the driver spawns the program) until the page's
// "Open Folder" button is found and answers a click-free query, i.e. the welcome screen is
// interactive. Memory: VmRSS of the program's own process and of its web process, after the
// welcome screen, and for vantrel also with a workspace of `files` files opened through the page
// (when the command table is wired). Prints medians and the ratios to the minimal program.
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, Session, freePort, sleep } from "../tests/e2e/webdriver.mjs";

const [vantrel, minimal, runsArg, filesArg] = process.argv.slice(2);
if (!vantrel || !minimal) {
  console.error("usage: node window_bench.mjs <vantrel> <minimal_webview> [runs] [files]");
  process.exit(2);
}
const RUNS = Number(runsArg ?? 5);
const FILES = Number(filesArg ?? 20000);

function children(pid) {
  const out = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const list = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (list) out.push(...list.split(/\s+/).map(Number));
    }
  } catch {}
  return out;
}
function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}
function rssKb(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
// The program the driver started, and its web process.
function processes(driver) {
  const app = children(driver.proc.pid)[0];
  const web = children(app).find((p) => comm(p).startsWith("WebKitWebProces"));
  return { app, web };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function makeWorkspace(root, files) {
  const ws = join(root, "big");
  for (let i = 0; i < files; i++) {
    const dir = join(ws, `d${i % 50}`, `s${i % 7}`);
    if (i < 350) mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `f${i}.txt`), `file ${i}\n`);
  }
  return ws;
}

async function measure(binary, data, workspace) {
  const driver = new Driver(await freePort(), { ...process.env, XDG_DATA_HOME: data, NO_COLOR: "1", VANTREL_LOG: "off" }, true);
  await driver.ready();
  const t0 = performance.now();
  const s = await Session.start(driver, binary);
  try {
    await s.waitFor("the welcome screen", () => s.findByText("button", "Open Folder"), 30000);
    const startup = performance.now() - t0;
    await sleep(1000);
    const { app, web } = processes(driver);
    const result = { startup, appKb: rssKb(app), webKb: rssKb(web) };
    if (workspace) {
      const entry = (await s.find(`button[title="${workspace}"]`))[0];
      if (entry) {
        await s.click(entry);
        await s.waitFor("the tree", async () => (await s.find(".file-row")).length > 0, 60000);
        await sleep(1500);
        result.appWsKb = rssKb(app);
        result.webWsKb = rssKb(web);
      }
    }
    return result;
  } finally {
    await s.end();
    driver.stop();
  }
}

const root = mkdtempSync(join(tmpdir(), "vantrel-window-bench-"));
const workspace = makeWorkspace(root, FILES);
const data = join(root, "data");
mkdirSync(join(data, "com.vantrel.app"), { recursive: true });
writeFileSync(join(data, "com.vantrel.app", "workspaces.json"), JSON.stringify({ recent: [{ name: workspace, path: workspace }] }));

const results = { vantrel: [], minimal: [] };
for (let i = 0; i < RUNS; i++) {
  results.minimal.push(await measure(resolve(minimal), data, null));
  results.vantrel.push(await measure(resolve(vantrel), data, workspace));
}
rmSync(root, { recursive: true, force: true });

const mb = (kb) => (kb / 1024).toFixed(1);
const pick = (name, key) => median(results[name].map((r) => r[key] ?? 0));
const ms = (name) => pick(name, "startup");
console.log(`runs: ${RUNS}, workspace: ${FILES} files`);
console.log(`start-up to an interactive welcome screen: vantrel ${ms("vantrel").toFixed(0)} ms, minimal ${ms("minimal").toFixed(0)} ms, ratio ${(ms("vantrel") / ms("minimal")).toFixed(2)} (goal <= 1.5)`);
console.log(`RSS at the welcome screen: vantrel ${mb(pick("vantrel", "appKb"))} MB + web ${mb(pick("vantrel", "webKb"))} MB; minimal ${mb(pick("minimal", "appKb"))} MB + web ${mb(pick("minimal", "webKb"))} MB`);
if (results.vantrel.some((r) => r.appWsKb)) {
  const diff = pick("vantrel", "appWsKb") - pick("minimal", "appKb");
  console.log(`RSS with the workspace open: vantrel ${mb(pick("vantrel", "appWsKb"))} MB + web ${mb(pick("vantrel", "webWsKb"))} MB; program over the minimal one: ${mb(diff)} MB (goal <= 50)`);
} else {
  console.log("RSS with the workspace open: not measured (the page could not open the workspace)");
}
