// The tree part of the window benchmark (window_tick_bench.mjs --tree): a generated folder of
// three folders ("part0" to "part2") of a third of the files each, in the real window.
//
// Before each action the page is let settle: ten frames in a row within 50 ms of each other, so
// the views have drawn what the last change asked for, and then its renderer's threads quiet
// (under 50 ms of CPU in half a second). Every action is timed in the page from the click until
// the page runs its next task ("task": the next input would be handled then) and until the frame
// after it has been drawn ("frame").
// In order:
//   1. the root is ticked with its folders closed, and every count arrives (the token cache is
//      empty): the time from the click to the last count, both read in the page, compared with
//      the same batches through vantrel-headless;
//   2. Expand All with every file selected;
//   3. with every folder open, a file in the middle of the tree (scrolled into view) is unticked
//      and ticked again;
//   4. the expanded tree is scrolled from top to bottom in steps, one step per frame: the
//      longest and the mean frame and the frames of 50 ms or more; then again with the treemap's
//      tiles not displayed, which shows the tree's own cost apart from the tiles';
//   5. with every folder open, "part0" is unticked, then ticked again with its rows in view and
//      every count waited for (counting while open);
//   6. Collapse All;
//   7. with only the root open, "part0" is unticked, then ticked again and every count waited
//      for (counting while closed). The core's token cache keeps only the last 1000 files
//      counted, so both counting runs count nearly every file again.
// Each counting run is followed by where its time went: when the first call went out, the sum of
// the calls' times from sending to the answer in the page, the page's time between an answer
// and the next call, and the CPU time of the core (its main thread apart), the page's main
// thread and its other threads (renderer, compositor) from the click to the last count.
//
// Right after the root tick's counts, the page sends the same batches again straight through its
// bridge, one call at a time, with nothing merged or drawn (most of them miss the token cache,
// which keeps the last 1000 files): the route's own cost in the window, which the root tick's
// time is also compared with, apart from the page's work of showing the counts.
//
// With BENCH_HIDE_TILES=1 the treemap's tiles are not displayed throughout (a style sheet added
// from the benchmark), which shows the tree's own costs apart from the page-wide cost of many
// tiles. BENCH_STYLE adds the style sheet it holds, to try a change of style without a build;
// BENCH_SCRIPT runs the script it holds in the page once the folder is open, likewise.
// BENCH_WINDOW=WxH sizes the window (by default the program's own 1200 x 800). BENCH_ROUNDS=N
// runs the whole benchmark N times, each in a process and X server of its own, and ends with the
// median and range of the figures that vary most from run to run under a software renderer.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Driver, freePort } from "../tests/e2e/webdriver.mjs";
import { AppSession, makeDataHome } from "../tests/e2e/e2e_support.mjs";
import { READ_STATS, countThroughHeadless, makeLargeWorkspace } from "../tests/e2e/large_workspace.mjs";
import { cpuSince, cpuTimes } from "./process_cpu.mjs";

const PARTS = 3;
/** The page's renderer is quiet when its threads use less than QUIET_CPU_MS in QUIET_SPAN_MS. */
const QUIET_SPAN_MS = 500;
const QUIET_CPU_MS = 50;

// Runs `find` (a script body that returns an element) in the page, clicks the element and
// answers {task, frame, state (the element's aria-checked), rows (rows drawn after the frame)}.
const timedClick = (find) => `const done = arguments[arguments.length - 1];
  const pane = document.querySelector("[data-testid=tree-pane]");
  const target = (() => { ${find} })();
  if (!target) { done({ error: "no target" }); return; }
  const t0 = performance.now();
  window.__clickedAt = t0;
  target.click();
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const task = performance.now() - t0;
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => done({ task, frame: performance.now() - t0,
        state: target.getAttribute("aria-checked"), rows: pane.querySelectorAll(".file-row").length });
      after.port2.postMessage(0);
    });
  };
  ch.port2.postMessage(0);`;

// Waits in the page until the statistics line reads `n` files with no count pending, and answers
// the time since the last timed click. The page is watched from inside (a mutation observer), not
// polled by script calls: each call runs on the page's main thread between the answers it measures.
const COUNTED_SINCE_CLICK = `const [n, done] = arguments;
  const isDone = () => {
    const stats = document.querySelector("[data-testid=selection-stats]");
    return stats !== null && stats.textContent.startsWith(n + " files selected") && stats.querySelector("[role=status]") === null;
  };
  const finish = () => done({ ms: performance.now() - window.__clickedAt });
  if (isDone()) { finish(); return; }
  const observer = new MutationObserver(() => {
    if (!isDone()) return;
    observer.disconnect();
    finish();
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });`;

const boxNamed = (name) => `return pane.querySelector('[role=checkbox][aria-label="${name}"]');`;
const button = (label) => `return document.querySelector('button[aria-label="${label}"]');`;

// Scrolls the tree pane so that its middle is in view, and answers the first file row's box in
// view after two frames.
const MIDDLE_FILE = `const done = arguments[arguments.length - 1];
  const pane = document.querySelector("[data-testid=tree-pane]");
  pane.scrollTop = pane.scrollHeight / 2;
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const top = pane.getBoundingClientRect().top;
    const row = [...pane.querySelectorAll(".file-row")].find((r) => !r.querySelector("button") && r.getBoundingClientRect().top > top);
    done(row ? row.querySelector("[role=checkbox]").getAttribute("aria-label") : null);
  }));`;

// Scrolls the pane from the top in steps of `step` px, one step per frame, until the bottom, 400
// steps or 20 s; answers the longest and the mean time between frames, the number of steps and
// the number of frames of 50 ms or more.
const SCROLL_FRAMES = `const [step, done] = arguments;
  const pane = document.querySelector("[data-testid=tree-pane]");
  pane.scrollTop = 0;
  const frames = [];
  let last = null;
  const first = performance.now();
  const next = (t) => {
    if (last !== null) frames.push(t - last);
    last = t;
    if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1 || frames.length >= 400 || t - first > 20000) {
      // No frame at all (a pane that did not scroll) answers zeros: infinities do not pass as JSON.
      done({ max: Math.max(0, ...frames), mean: frames.reduce((a, b) => a + b, 0) / Math.max(1, frames.length), steps: frames.length,
        over: frames.filter((f) => f >= 50).length });
      return;
    }
    pane.scrollTop += step;
    requestAnimationFrame(next);
  };
  requestAnimationFrame(next);`;

// Answers the longest gap between ten frames in a row.
const FRAME_GAPS = `const done = arguments[arguments.length - 1];
  const gaps = [];
  let last = null;
  const next = (t) => {
    if (last !== null) gaps.push(t - last);
    last = t;
    if (gaps.length < 10) requestAnimationFrame(next);
    else done(Math.max(...gaps));
  };
  requestAnimationFrame(next);`;

/** Waits, until the time `end` (performance.now()), for ten frames in a row under 50 ms apart. */
export async function framesInTime(s, end) {
  while (performance.now() < end && (await s.req("POST", "/execute/async", { script: FRAME_GAPS, args: [] })) >= 50);
}

// Adds (and removes) a style sheet that takes the treemap's tiles out of display.
const HIDE_TILES = `const sheet = new CSSStyleSheet();
  sheet.replaceSync("[data-testid=treemap-square] { display: none; }");
  window.__hideTiles = sheet;
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];`;
const SHOW_TILES = `document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== window.__hideTiles);`;

// Sends the batches given through the page's bridge, one call at a time, and answers the time.
const ROUTE_ONLY = `const [batches, done] = arguments;
  const ipc = window.__VANTREL_IPC__;
  const t0 = performance.now();
  (async () => {
    for (const filePaths of batches) await ipc.invoke("calculate_tokens_for_files", { filePaths });
    done(performance.now() - t0);
  })().catch((e) => done({ error: String(e) }));`;

const SCROLL_TOP = `const done = arguments[arguments.length - 1];
  document.querySelector("[data-testid=tree-pane]").scrollTop = 0;
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

export async function treeBench(binary, requested, limitMs) {
  const per = Math.floor(requested / PARTS);
  const files = per * PARTS;
  const root = mkdtempSync(join(tmpdir(), "vantrel-tree-bench-"));
  const workspace = join(root, "tree");
  for (let k = 0; k < PARTS; k++) makeLargeWorkspace(workspace, per, `part${k}`);
  const data = makeDataHome(root, [workspace]);
  const driver = new Driver(await freePort(), { ...process.env, XDG_DATA_HOME: data, NO_COLOR: "1", VANTREL_LOG: "off" }, true);
  const r = {};
  const scrollOnly = process.env.BENCH_SCROLL_ONLY === "1";
  try {
    await driver.ready();
    const s = await AppSession.start(driver, binary, root);
    if (process.env.BENCH_WINDOW) {
      const [width, height] = process.env.BENCH_WINDOW.split("x").map(Number);
      await s.req("POST", "/window/rect", { width, height });
      console.log(`window of ${width} x ${height}`);
    }
    try {
      await s.req("POST", "/timeouts", { script: limitMs });
      // The page has settled when its frames come in time and its renderer has gone quiet: the
      // renderer's threads go on drawing what the last action changed for a second or more after
      // the frames are back in time, and an action timed meanwhile shares the cores with them.
      const settle = async () => {
        const end = performance.now() + 60_000;
        await framesInTime(s, end);
        while (performance.now() < end) {
          const before = cpuTimes();
          await new Promise((res) => setTimeout(res, QUIET_SPAN_MS));
          if (cpuTimes()["page other"] - before["page other"] < QUIET_CPU_MS) break;
        }
      };
      const click = async (what, find) => {
        await settle();
        const answer = await s.req("POST", "/execute/async", { script: timedClick(find), args: [] });
        if (answer.error) throw new Error(`${what}: ${answer.error}`);
        return answer;
      };
      // Every count of the last timed click: its time from the click, or an error naming the
      // statistics line as it read at the limit.
      const counted = async (n) => {
        try {
          return await s.req("POST", "/execute/async", { script: COUNTED_SINCE_CLICK, args: [n] });
        } catch (e) {
          const stats = await s.run(READ_STATS);
          throw new Error(`${n} files not counted after ${limitMs / 1000} s (${e.message}); the statistics line read "${stats?.text}"`);
        }
      };

      const ms = (v) => `${v.toFixed(0)} ms`;
      const act = (what, a, goal = "") =>
        console.log(`${what.padEnd(40)}${ms(a.task).padStart(9)}${ms(a.frame).padStart(10)}   box ${String(a.state).padEnd(6)} rows ${String(a.rows).padStart(6)}   ${goal}`);
      console.log(`real window, tree of ${files} files in ${PARTS} folders of ${per}; times from the click: next task, next frame`);

      await s.openRecent(workspace);
      if (process.env.BENCH_HIDE_TILES === "1") {
        console.log("the treemap's tiles are not displayed");
        await s.run(HIDE_TILES);
      }
      if (process.env.BENCH_STYLE) {
        console.log(`with the style added: ${process.env.BENCH_STYLE}`);
        await s.run(`const sheet = new CSSStyleSheet();
          sheet.replaceSync(arguments[0]);
          document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];`, [process.env.BENCH_STYLE]);
      }
      if (process.env.BENCH_SCRIPT) {
        console.log(`with the script run: ${process.env.BENCH_SCRIPT}`);
        await s.run(process.env.BENCH_SCRIPT);
      }
      // Ticks a box and waits for every count; answers the time and the run's counting calls.
      const countingRun = async (what, box) => {
        await settle();
        const cpu = cpuTimes();
        act(what, await click(what, box));
        const count = await counted(files);
        const used = cpuSince(cpu);
        const clickedAt = await s.run("return window.__clickedAt;");
        const calls = (await s.recorded()).filter((c) => c.cmd === "calculate_tokens_for_files" && c.sent >= clickedAt);
        const sum = (f) => ms(calls.reduce((a, c, i) => a + f(c, i), 0));
        console.log(`  ${calls.length} calls: the first ${ms(calls[0].sent - clickedAt)} after the click, out ${sum((c) => c.answered - c.sent)}, ` +
          `between ${sum((c, i) => (i > 0 ? c.sent - calls[i - 1].answered : 0))}; CPU: ${used}`);
        return { ...count, calls };
      };
      await s.recordCalls();
      r.rootCount = await countingRun("root tick, folders closed", "return pane.querySelector('[role=checkbox]');");
      r.batches = r.rootCount.calls.filter((c) => c.rejection === undefined).map((c) => c.args.filePaths);
      console.log(`every count of the root tick: ${ms(r.rootCount.ms)} from the click`);
      await settle();
      const routeCpu = cpuTimes();
      r.route = await s.req("POST", "/execute/async", { script: ROUTE_ONLY, args: [r.batches] });
      if (typeof r.route !== "number") throw new Error(`the batches sent alone: ${r.route.error}`);
      console.log(`the same batches sent alone from the page: ${ms(r.route)}; root tick/that ${(r.rootCount.ms / r.route).toFixed(2)}; CPU: ${cpuSince(routeCpu)}`);

      // The open workspace shows its root open: the button collapses first.
      await click("collapse", button("Collapse All Folders"));
      act("Expand All", await click("Expand All", button("Expand All Folders")), "(goal <= 500 ms)");

      const name = await s.req("POST", "/execute/async", { script: MIDDLE_FILE, args: [] });
      act("file untick, every folder open", await click("file untick", boxNamed(name)), "(goal <= 250 ms)");
      act("file tick, every folder open", await click("file tick", boxNamed(name)), "(goal <= 250 ms)");
      await counted(files);

      await settle();
      const scroll = await s.req("POST", "/execute/async", { script: SCROLL_FRAMES, args: [200] });
      r.scroll = scroll;
      console.log(`scrolling the expanded tree, ${scroll.steps} frames of 200 px: longest frame ${ms(scroll.max)}, mean ${ms(scroll.mean)}, ${scroll.over} of 50 ms or more (goal < 50 ms)`);
      await s.req("POST", "/execute/async", { script: SCROLL_TOP, args: [] });
      if (process.env.BENCH_HIDE_TILES !== "1") {
        // The same scroll with the treemap's tiles not displayed: the tree's own cost.
        await s.run(HIDE_TILES);
        await settle();
        const bare = await s.req("POST", "/execute/async", { script: SCROLL_FRAMES, args: [200] });
        console.log(`the same without the treemap's tiles, ${bare.steps} frames: longest frame ${ms(bare.max)}, mean ${ms(bare.mean)}, ${bare.over} of 50 ms or more`);
        await s.run(SHOW_TILES);
        await s.req("POST", "/execute/async", { script: SCROLL_TOP, args: [] });
      }
      if (scrollOnly) return;

      act(`untick of part0 (${per} files), open`, await click("part0 untick, open", boxNamed("part0")), "(goal <= 300 ms)");
      r.countOpen = await countingRun("tick of part0, open", boxNamed("part0"));

      act("Collapse All", await click("Collapse All", button("Collapse All Folders")), "(goal <= 500 ms)");
      await click("root open", "return pane.querySelector('.file-row button');");
      act("untick of part0, closed", await click("part0 untick, closed", boxNamed("part0")), "(goal <= 300 ms)");
      r.countClosed = await countingRun("tick of part0, closed", boxNamed("part0"));
      console.log(`counting part0 again: rows open ${ms(r.countOpen.ms)}, closed ${ms(r.countClosed.ms)}, open/closed ${(r.countOpen.ms / r.countClosed.ms).toFixed(2)} (goal <= 1.1)`);
    } finally {
      await s.end();
    }
  } finally {
    driver.stop();
    if (scrollOnly) rmSync(root, { recursive: true, force: true });
  }
  if (scrollOnly) return;
  const headless = await countThroughHeadless(join(dirname(binary), "vantrel-headless"), r.batches);
  rmSync(root, { recursive: true, force: true });

  console.log(`the root tick's ${r.batches.length} batches through the headless route: ${headless.ms.toFixed(0)} ms; window/headless ${(r.rootCount.ms / headless.ms).toFixed(2)} (goal <= 2); sent alone from the page/headless ${(r.route / headless.ms).toFixed(2)}`);
  return { ratio: r.rootCount.ms / headless.ms, routeRatio: r.route / headless.ms, openClosed: r.countOpen.ms / r.countClosed.ms, scrollOver: r.scroll.over };
}
