// Page benchmark: ticking the root of a large repository in Chromium against a fake shell.
// For 10 000 and 100 000 files (a synthetic tree, counts answered after 2 ms) it prints:
//   tick            from the click on the root's box until the page runs its next task (the
//                   next input would be handled then), and whether the box showed its new state;
//   full counting   from the click until the last count is shown (no spinner, exact total);
//   longest task    the longest main-thread task after the tick has answered until the treemap
//                   shows every tile, while the counts arrive and the tiles are drawn (Long
//                   Tasks API, which reports tasks over 50 ms), and apart from it the task of
//                   the click itself;
// and the 100k/10k ratios (goal: at most 12). A size that does not finish within the limit
// prints how far it got. Then, with every file selected and counted, the tree's own actions,
// each once the page has settled (drawn what the last change asked for), from the click until
// the page runs its next task and until the frame after it is drawn:
//   Expand All      every folder opened (after a Collapse All);
//   untick, tick    a file in the middle of the open tree (scrolled into view), with every
//                   other file selected;
//   Collapse All    every folder closed again.
//
//   npm run bench:page [-- <limit seconds per size>]
//
// BENCH_SIZES=10000 or BENCH_SIZES=100000 runs that size alone (both by default).
//
// With BENCH_PROFILE=<folder> set, a CPU profile of each size from the click to the end is
// written there (<files>.cpuprofile, readable by Chromium's DevTools), and one of the tree's
// actions (<files>-tree.cpuprofile).
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";
import { CHROMIUM_ARGS, serve } from "../e2e/serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
// BENCH_DIST=<folder> measures the page built there (another revision) instead of ../dist.
const dist = process.env.BENCH_DIST ?? join(repo, "dist");
const harness = join(repo, "build/page-bench/harness/harness.js");
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const LIMIT_S = Number(process.argv[2] ?? 300);
const PROFILE_DIR = process.env.BENCH_PROFILE;
const BATCH = 25;
const SIZES = (process.env.BENCH_SIZES ?? "10000,100000").split(",").map(Number);

const formatTokens = (n) => `~${(Math.abs(n) / 1000).toFixed(2)}k`;

async function measure(browser, url, topFolders) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript((cfg) => {
    window.__BENCH_CONFIG__ = cfg;
  }, { root: "/bench/repo", topFolders, delayMs: 2 });
  await context.addInitScript({ path: harness });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  try {
    await page.goto(url);
    await page.getByRole("button", { name: "Open Folder" }).click({ timeout: 60_000 });
    await page.locator("[data-testid=tree-pane] .file-row").first().waitFor({ timeout: 120_000 });
    const { files, total } = await page.evaluate(() => ({ files: window.__BENCH__.files, total: window.__BENCH__.total }));
    const expected = `${files} files selected, ${formatTokens(total)} tokens`;
    await page.waitForTimeout(500);
    const cdp = PROFILE_DIR ? await context.newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 500 });
      await cdp.send("Profiler.start");
    }

    const tick = await page.evaluate(async () => {
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask" });
      const box = document.querySelector("[data-testid=tree-pane] [role=checkbox]");
      const t0 = performance.now();
      window.__tickStart = t0;
      box.click();
      await new Promise((r) => {
        const ch = new MessageChannel();
        ch.port1.onmessage = r;
        ch.port2.postMessage(0);
      });
      window.__tickEnd = performance.now();
      return { ms: window.__tickEnd - t0, state: box.getAttribute("aria-checked") };
    });

    let done = null;
    try {
      const handle = await page.waitForFunction(
        (text) => {
          const stats = document.querySelector("[data-testid=selection-stats]");
          if (!stats || !stats.textContent.includes(text) || stats.querySelector("[role=status]")) return false;
          return performance.now() - window.__tickStart;
        },
        expected,
        { polling: "raf", timeout: LIMIT_S * 1000 },
      );
      done = await handle.jsonValue();
    } catch {
      // Not finished within the limit: report the progress below.
    }
    // The treemap draws every tile once the last count is in: that draw is part of the run.
    if (done !== null) {
      await page.waitForFunction(
        // The tiles are buttons on a small selection, drawn into a canvas (which says how many) on a large one.
        (files) => {
          const square = document.querySelector("[data-testid=treemap-square]");
          const drawn = square?.querySelector("canvas")?.dataset.tiles;
          return (drawn === undefined ? square?.querySelectorAll("button").length : Number(drawn)) === files;
        },
        files,
        { polling: "raf", timeout: LIMIT_S * 1000 },
      ).catch(() => {});
    }
    await page.waitForTimeout(300);
    if (cdp) {
      const { profile } = await cdp.send("Profiler.stop");
      mkdirSync(PROFILE_DIR, { recursive: true });
      writeFileSync(join(PROFILE_DIR, `${files}.cpuprofile`), JSON.stringify(profile));
    }
    const tree = done === null ? null : await treeActions(page, cdp, files);
    const after = await page.evaluate(() => ({
      calls: window.__BENCH__.countingCalls(),
      clickTask: Math.max(0, ...window.__longTasks.filter((t) => t.start >= window.__tickStart - 1 && t.start < window.__tickEnd).map((t) => t.duration)),
      longest: Math.max(0, ...window.__longTasks.filter((t) => t.start >= window.__tickEnd).map((t) => t.duration)),
      stats: document.querySelector("[data-testid=selection-stats]")?.textContent ?? "",
    }));
    return { files, tick, done, tree, expectedCalls: Math.ceil(files / BATCH), ...after, errors };
  } finally {
    await context.close();
  }
}

// Clicks the element that the selector `find` names, once the page has settled; answers the time until the page's
// next task and until the frame after it has been drawn, the element's aria-checked after it,
// and the rows drawn.
async function timedClick(page, find) {
  // The page first settles: ten frames in a row within 50 ms of each other (at most 60 s).
  await page.evaluate(async () => {
    const end = performance.now() + 60_000;
    for (;;) {
      let last = await new Promise((r) => requestAnimationFrame(r));
      let longest = 0;
      for (let i = 0; i < 10; i++) {
        const t = await new Promise((r) => requestAnimationFrame(r));
        longest = Math.max(longest, t - last);
        last = t;
      }
      if (longest < 50 || performance.now() > end) return;
    }
  });
  return page.evaluate(async (body) => {
    const pane = document.querySelector("[data-testid=tree-pane]");
    const target = document.querySelector(body);
    if (!target) throw new Error(`nothing to click: ${body}`);
    const t0 = performance.now();
    target.click();
    const nextTask = () => new Promise((r) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = r;
      ch.port2.postMessage(0);
    });
    await nextTask();
    const task = performance.now() - t0;
    await new Promise((r) => requestAnimationFrame(r));
    await nextTask();
    return { task, frame: performance.now() - t0, state: target.getAttribute("aria-checked"), rows: pane.querySelectorAll(".file-row").length };
  }, find);
}

const button = (label) => `button[aria-label="${label}"]`;

async function treeActions(page, cdp, files) {
  if (cdp) await cdp.send("Profiler.start");
  await timedClick(page, button("Collapse All Folders"));
  const expand = await timedClick(page, button("Expand All Folders"));
  const name = await page.evaluate(async () => {
    const pane = document.querySelector("[data-testid=tree-pane]");
    pane.scrollTop = pane.scrollHeight / 2;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const top = pane.getBoundingClientRect().top;
    const row = [...pane.querySelectorAll(".file-row")].find((r) => !r.querySelector("button") && r.getBoundingClientRect().top > top);
    return row.querySelector("[role=checkbox]").getAttribute("aria-label");
  });
  const box = `[data-testid=tree-pane] [role=checkbox][aria-label="${name}"]`;
  const untick = await timedClick(page, box);
  const tick = await timedClick(page, box);
  await page.waitForFunction(
    (n) => {
      const stats = document.querySelector("[data-testid=selection-stats]");
      return stats && stats.textContent.startsWith(`${n} files selected`) && !stats.querySelector("[role=status]");
    },
    files,
    { polling: "raf", timeout: LIMIT_S * 1000 },
  );
  const collapse = await timedClick(page, button("Collapse All Folders"));
  if (cdp) {
    const { profile } = await cdp.send("Profiler.stop");
    writeFileSync(join(PROFILE_DIR, `${files}-tree.cpuprofile`), JSON.stringify(profile));
  }
  return { expand, untick, tick, collapse };
}

async function main() {
  if (!existsSync(join(dist, "index.html"))) throw new Error("dist/index.html is missing: run npm run build first");
  if (!existsSync(harness)) throw new Error(`${harness} is missing: run the bench through npm run bench:page`);
  const server = await serve(dist);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const results = [];
  try {
    // The synthetic tree holds 100 files per top folder.
    for (const files of SIZES) results.push(await measure(browser, url, files / 100));
  } finally {
    await browser.close();
    server.close();
  }
  const rev = (() => {
    try {
      return execFileSync("git", ["rev-parse", "--short", "HEAD"], { cwd: repo }).toString().trim();
    } catch {
      return "?";
    }
  })();
  const ms = (v) => (v === null ? "-" : `${v.toFixed(0)} ms`);
  console.log(`\npage benchmark at ${rev}: Chromium ${execFileSync(CHROMIUM, ["--version"]).toString().trim()}, fake shell answering after 2 ms, limit ${LIMIT_S} s per size`);
  console.log(`${"files".padEnd(8)}${"tick".padStart(10)}${"box".padStart(7)}${"full counting".padStart(16)}${"longest task".padStart(15)}${"click's task".padStart(15)}${"calls".padStart(14)}`);
  for (const r of results) {
    const task = (v) => (v === 0 ? "< 50 ms" : ms(v));
    console.log(
      `${String(r.files).padEnd(8)}${ms(r.tick.ms).padStart(10)}${String(r.tick.state).padStart(7)}${(r.done === null ? `over ${LIMIT_S} s` : ms(r.done)).padStart(16)}${task(r.longest).padStart(15)}${task(r.clickTask).padStart(15)}${`${r.calls}/${r.expectedCalls}`.padStart(14)}`,
    );
    if (r.done === null) console.log(`        not finished; the statistics line read "${r.stats}"`);
    if (r.errors.length) console.log(`        page errors: ${r.errors.join("; ")}`);
  }
  console.log(`\ntree actions with every file selected and counted: next task / next frame, rows drawn after`);
  console.log(`${"files".padEnd(8)}${"Expand All".padStart(24)}${"untick".padStart(16)}${"tick".padStart(16)}${"Collapse All".padStart(24)}`);
  for (const r of results) {
    if (!r.tree) continue;
    const cell = (a, w, rows = true) => `${a.task.toFixed(0)}/${a.frame.toFixed(0)} ms${rows ? ` ${a.rows}` : ""}`.padStart(w);
    const t = r.tree;
    console.log(`${String(r.files).padEnd(8)}${cell(t.expand, 24)}${cell(t.untick, 16, false)}${cell(t.tick, 16, false)}${cell(t.collapse, 24)}`);
  }
  console.log("goals at 100k: Expand All within 1 s; a tick within 250 ms");
  const a = results.find((r) => r.files === 10000) ?? { tick: { ms: null }, done: null };
  const b = results.find((r) => r.files === 100000) ?? { tick: { ms: null }, done: null };
  const ratio = (x, y) => (x === null || y === null ? "-" : `${(y / x).toFixed(1)}x`);
  console.log(`100k/10k: tick ${ratio(a.tick.ms, b.tick.ms)}, full counting ${ratio(a.done, b.done)} (goal: at most 12x)`);
  console.log("goals at 10k: longest task at most 100 ms; the tick at most 500 ms\n");
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
