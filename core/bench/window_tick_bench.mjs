// Window benchmark: ticking the root of a generated 10 000-file folder in the real window, or
// (with --tree) working in the tree of a generated 30 000-file folder.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node window_tick_bench.mjs <vantrel> [files] [limit seconds]
//   xvfb-run -a -s "-screen 0 1280x1024x24" node window_tick_bench.mjs <vantrel> --tree [files] [limit seconds]
//
// The root tick:
// Prints, for the real window: the tick (from the click on the root's box until the page runs
// its next task, so the next input would be handled), the longest wait of a script call into the
// page while the counts arrive (the page is polled without pause), and the time until every
// count has arrived; then the longest wait of a script call until the treemap holds a tile for
// every file and a second more has passed (the full draw of the tiles, once the counts are in,
// is part of what a script call may wait for), and when every tile was in; next to them the
// time that the same batches, replayed one call at a time through vantrel-headless (beside the
// program) with an empty token cache, take. Both routes start with an empty token cache.
//
// The tree (--tree, see window_tree_bench.mjs): the folder holds three folders of a third of the files
// each; the root is ticked and counted, then Expand All, ticks while every folder is open, the
// untick of a third, scrolling, and counting a third with its rows open and closed are timed.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { Driver } from "../tests/e2e/webdriver.mjs";
import { AppSession, makeDataHome } from "../tests/e2e/e2e_support.mjs";
import { READ_STATS, TILES_DRAWN, countThroughHeadless, makeLargeWorkspace } from "../tests/e2e/large_workspace.mjs";
import { freePort } from "../tests/e2e/webdriver.mjs";

import { START_LAG_RECORDER, STOP_LAG_RECORDER, treemapLag } from "./treemap_lag.mjs";
import { treeBench } from "./window_tree_bench.mjs";

const args = process.argv.slice(2);
const tree = args[1] === "--tree";
if (tree) args.splice(1, 1);
const [binaryArg, filesArg, limitArg] = args;
if (!binaryArg) {
  console.error("usage: node window_tick_bench.mjs <vantrel> [--tree] [files] [limit seconds]");
  process.exit(2);
}
const BINARY = resolve(binaryArg);
// BENCH_ROUNDS=N runs the benchmark N times, each in a process and X server of its own (in one X
// server, the rounds after the first mostly came out two to three times slower, their renderer
// threads using several times the CPU), and ends with `summary` of the rounds' results.
const rounds = Number(process.env.BENCH_ROUNDS ?? 1);
const spread = (results, key, digits) => {
  const v = results.map((x) => x[key]).filter((x) => typeof x === "number").sort((a, b) => a - b);
  if (v.length === 0) return "none";
  const mid = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return `median ${mid.toFixed(digits)} (${v[0].toFixed(digits)} to ${v[v.length - 1].toFixed(digits)})`;
};
function runRounds(summary) {
  const results = [];
  const resultFile = join(mkdtempSync(join(tmpdir(), "vantrel-rounds-")), "result.json");
  for (let round = 1; round <= rounds; round++) {
    console.log(`--- round ${round} of ${rounds}`);
    rmSync(resultFile, { force: true });
    const run = spawnSync("xvfb-run", ["-a", "-s", "-screen 0 1920x1080x24", process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
      stdio: ["ignore", "inherit", "inherit"],
      env: { ...process.env, BENCH_ROUNDS: "1", BENCH_RESULT: resultFile },
    });
    if (run.status !== 0) {
      console.log(`round ${round} stopped (exit ${run.status})`);
      continue;
    }
    const result = existsSync(resultFile) ? JSON.parse(readFileSync(resultFile, "utf8")) : null;
    if (result) results.push(result);
  }
  rmSync(dirname(resultFile), { recursive: true, force: true });
  if (results.length > 0) console.log(`over ${results.length} rounds: ${summary(results)}`);
  process.exit(0);
}
if (rounds > 1) {
  runRounds((results) => tree
    ? `window/headless ${spread(results, "ratio", 2)} (goal <= 2), the batches sent alone from the page ${spread(results, "routeRatio", 2)}; open/closed ${spread(results, "openClosed", 2)} (goal <= 1.1); scroll frames of 50 ms or more ${spread(results, "scrollOver", 0)} (goal 0)`
    : `every count after ${spread(results, "doneMs", 0)} ms; longest script call while counting ${spread(results, "longestCall", 0)} ms (goal <= 250); `
      + `the treemap behind the statistics line at most ${spread(results, "maxLagMs", 0)} ms, ${spread(results, "redraws", 0)} redraws; `
      + `longest script call until every tile is drawn ${spread(results, "longestDraw", 0)} ms`);
}
if (tree) {
  const result = await treeBench(BINARY, Number(filesArg ?? 30_000), Number(limitArg ?? 600) * 1000);
  if (process.env.BENCH_RESULT) writeFileSync(process.env.BENCH_RESULT, JSON.stringify(result ?? null));
  process.exit(0);
}
const FILES = Number(filesArg ?? 10_000);
const LIMIT_MS = Number(limitArg ?? 300) * 1000;

const root = mkdtempSync(join(tmpdir(), "vantrel-tick-bench-"));
const workspace = makeLargeWorkspace(root, FILES);
const data = makeDataHome(root, [workspace]);
const driver = new Driver(await freePort(), { ...process.env, XDG_DATA_HOME: data, NO_COLOR: "1", VANTREL_LOG: "off" }, true);
let result;
try {
  await driver.ready();
  const s = await AppSession.start(driver, BINARY, root);
  try {
    if (process.env.BENCH_WINDOW) {
      const [width, height] = process.env.BENCH_WINDOW.split("x").map(Number);
      await s.req("POST", "/window/rect", { width, height });
    }
    await s.openRecent(workspace);
    await s.recordCalls();
    await s.run(START_LAG_RECORDER);
    const t0 = performance.now();
    const tick = await s.req("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        const box = document.querySelector("[data-testid=tree-pane] [role=checkbox]");
        const t0 = performance.now();
        box.click();
        const ch = new MessageChannel();
        ch.port1.onmessage = () => done({ ms: performance.now() - t0, state: box.getAttribute("aria-checked"), at: t0 });
        ch.port2.postMessage(0);`,
      args: [],
    });
    let longestCall = 0;
    let doneMs = null;
    let stats = null;
    while (performance.now() - t0 < LIMIT_MS) {
      const c0 = performance.now();
      stats = await s.run(READ_STATS);
      longestCall = Math.max(longestCall, performance.now() - c0);
      if (stats && stats.text.startsWith(`${FILES} files selected`) && !stats.counting) {
        doneMs = performance.now() - t0;
        break;
      }
    }
    // The treemap draws every tile once the last count is in: keep polling through that draw.
    let longestDraw = longestCall;
    let drawnMs = null;
    while (doneMs !== null && performance.now() - t0 < LIMIT_MS) {
      const c0 = performance.now();
      const tiles = await s.run(TILES_DRAWN);
      longestDraw = Math.max(longestDraw, performance.now() - c0);
      if (tiles === FILES) {
        // The frames that draw the last tiles are still to come, and drawing a frame takes the
        // page's thread: the page is polled for a second more.
        drawnMs = performance.now() - t0;
        const settled = performance.now() + 1000;
        while (performance.now() < settled) {
          const p0 = performance.now();
          await s.run(TILES_DRAWN);
          longestDraw = Math.max(longestDraw, performance.now() - p0);
        }
        break;
      }
    }
    const lag = treemapLag(await s.run(STOP_LAG_RECORDER), tick.at);
    const calls = (await s.recorded()).filter((c) => c.cmd === "calculate_tokens_for_files");
    for (const c of calls.filter((c) => c.rejection !== undefined)) console.log(`a counting call was refused: ${JSON.stringify(c.rejection)}`);
    const batches = calls.filter((c) => c.rejection === undefined).map((c) => c.args.filePaths);
    result = { tick, longestCall, doneMs, longestDraw, drawnMs, stats, batches, lag };
  } finally {
    await s.end();
  }
} finally {
  driver.stop();
}
const headless = await countThroughHeadless(join(dirname(BINARY), "vantrel-headless"), result.batches);
rmSync(root, { recursive: true, force: true });

const ms = (v) => `${v.toFixed(0)} ms`;
const windowSize = process.env.BENCH_WINDOW ? `${process.env.BENCH_WINDOW.replace("x", " x ")} window` : "the program's own window size";
console.log(`real window (${windowSize}), ${FILES} files, ${result.batches.length} batches of at most 25`);
console.log(`tick answers after ${ms(result.tick.ms)} (box ${result.tick.state}; goal <= 500 ms)`);
console.log(`longest script call into the page while counting: ${ms(result.longestCall)} (goal <= 250 ms)`);
console.log(result.doneMs === null
  ? `every count: not arrived after ${LIMIT_MS / 1000} s; the statistics line read "${result.stats?.text}"`
  : `every count arrived after ${ms(result.doneMs)}; the same batches through the headless route: ${ms(headless.ms)}, ratio ${(result.doneMs / headless.ms).toFixed(1)} (goal <= 3)`);
if (result.doneMs !== null) {
  console.log(result.drawnMs === null
    ? `the treemap did not show ${FILES} tiles within ${LIMIT_MS / 1000} s`
    : `longest script call into the page until every tile is drawn and a second more: ${ms(result.longestDraw)} (goal <= 250 ms); every tile in after ${ms(result.drawnMs)}`);
}
const { lag } = result;
console.log(`the treemap behind the statistics line while counting: at most ${ms(lag.maxLagMs)} (goal <= 1000 ms), ${lag.redraws} redraws; `
  + (lag.caughtUpMs === null ? "its tiles never showed the last total" : `its tiles showed the last total ${ms(lag.caughtUpMs - lag.lastCountMs)} after the line`));
if (process.env.BENCH_RESULT) {
  writeFileSync(process.env.BENCH_RESULT, JSON.stringify({
    doneMs: result.doneMs, longestCall: result.longestCall, longestDraw: result.longestDraw, drawnMs: result.drawnMs,
    maxLagMs: lag.maxLagMs, redraws: lag.redraws, headlessMs: headless.ms,
  }));
}
