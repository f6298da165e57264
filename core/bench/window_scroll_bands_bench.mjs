// Blank bands while the open tree is scrolled fast with the mouse wheel, in the real window.
//
//   node core/bench/window_scroll_bands_bench.mjs <vantrel> [<vantrel> ...]
//
// Needs Xvfb and xdotool (both installed by scripts/setup.sh); each run starts an X server of its
// own through xvfb-run, so the command is not itself run under one.
//
// A generated folder of three folders of a third of the files each (30 000 files by default, the
// layout of the tree benchmark: about 31 300 rows with every folder open) is opened, every folder
// is opened with Expand All, and once the page has settled the wheel is turned down over the tree
// pane by xdotool (`click --repeat N --delay 1000/rate 5`) while the screen is grabbed again and
// again. A grab is a read of the framebuffer file that Xvfb keeps with -fbdir, not a request to
// the X server, so grabbing neither waits for the server nor holds it up. In each grab, the
// tallest band of the tree pane with no row drawn is measured: the longest run of pixel lines that
// are one colour across the pane (every drawn row has ink in its box, icon and name, so between
// two drawn rows such a run is only the few pixels between them). The scrollbar's strip at the
// pane's right edge is left out.
//
// Prints, per run, the number of grabs, how many show a band taller than one row (20 px), the
// tallest band, the 99th percentile and the wheel's distance per notch, and writes the grab with
// the tallest band, cut to the pane, as a PNG into BANDS_OUT (a temporary folder by default).
// With several programs (builds to compare) the runs take turns, program after program in each
// round, and the end shows each program's median and range of the figures.
//
// BANDS_RATE: notches a second (60); BANDS_NOTCHES: notches a run (600); BANDS_ROUNDS: rounds
// (1); BANDS_SCREEN: the X screen (1920x1080); BANDS_WINDOW: the window (by default the whole
// screen, placed at its top left corner); BANDS_FILES: files (30000); BANDS_SELECT=1 ticks the
// root first and waits for every count, so the treemap holds a tile per file while the tree
// scrolls; BANDS_SCRIPT runs the script it holds in the page once every folder is open, to try a
// change without a build; BANDS_SAMPLES=N also writes every Nth grab of the pane (bands-<i>.png).
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import { Driver, freePort, sleep } from "../tests/e2e/webdriver.mjs";
import { AppSession, makeDataHome } from "../tests/e2e/e2e_support.mjs";
import { READ_STATS, makeLargeWorkspace } from "../tests/e2e/large_workspace.mjs";
import { framesInTime } from "./window_tree_bench.mjs";

const PARTS = 3;
const ROW_PX = 20;
/** The pane's right strip where the overlay scrollbar is drawn while the pane scrolls. */
const SCROLLBAR_PX = 16;
/** The pane's top padding above its first row. */
const PANE_TOP_PAD_PX = 8;
/** The columns left and right of the pointer's place that its image may cover. */
const POINTER_LEFT_PX = 12;
const POINTER_RIGHT_PX = 32;
/** The pause between two grabs, which leaves the cores to the program. */
const GRAB_PAUSE_MS = 8;

const RATE = Number(process.env.BANDS_RATE ?? 60);
const NOTCHES = Number(process.env.BANDS_NOTCHES ?? 600);
const FILES = Number(process.env.BANDS_FILES ?? 30_000);
const SCREEN = process.env.BANDS_SCREEN ?? "1920x1080";
const SAMPLES = Number(process.env.BANDS_SAMPLES ?? 0);

const PANE = `const r = document.querySelector("[data-testid=tree-pane]").getBoundingClientRect();
  const pane = document.querySelector("[data-testid=tree-pane]");
  return { left: r.left, top: r.top, width: r.width, height: r.height, scrollTop: pane.scrollTop,
    rows: pane.querySelectorAll(".file-row").length, dpr: window.devicePixelRatio };`;

// Records, from now on, the time of every frame of the page and every scroll step of the tree pane.
const RECORD_FRAMES = `const pane = document.querySelector("[data-testid=tree-pane]");
  const rec = { frames: [], steps: [], top: pane.scrollTop, on: true };
  window.__bands = rec;
  const frame = (t) => { rec.frames.push(t); if (rec.on) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  pane.addEventListener("scroll", () => { rec.steps.push(pane.scrollTop - rec.top); rec.top = pane.scrollTop; }, { passive: true });`;
// Stops the recording; answers the page's frames (count, median and longest gap) and the pane's
// scroll steps as the page saw them (count, median and longest).
const READ_FRAMES = `const rec = window.__bands;
  rec.on = false;
  const gaps = rec.frames.slice(1).map((t, i) => t - rec.frames[i]).sort((a, b) => a - b);
  const steps = rec.steps.map(Math.abs).sort((a, b) => a - b);
  const mid = (xs) => (xs.length ? xs[xs.length >> 1] : 0);
  return { frames: rec.frames.length, frameMedian: mid(gaps), frameMax: gaps.at(-1) ?? 0,
    steps: steps.length, stepMedian: mid(steps), stepMax: steps.at(-1) ?? 0 };`;

const clickButton = (label) => `document.querySelector('button[aria-label="${label}"]').click();`;

/**
 * The X server's screen, read from the framebuffer file that Xvfb keeps with -fbdir (an XWD
 * image that the server draws into): a grab is one read of the file, with no request to the
 * server, so grabbing neither waits for the server nor holds it up.
 */
class Framebuffer {
  constructor(file) {
    this.fd = openSync(file, "r");
    const head = Buffer.alloc(100);
    readSync(this.fd, head, 0, 100, 0);
    const u32 = (i) => head.readUInt32BE(i * 4);
    const bitsPerPixel = u32(11);
    if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`${file}: ${bitsPerPixel} bits per pixel, 24 or 32 expected`);
    this.width = u32(4);
    this.height = u32(5);
    this.lsbFirst = u32(7) === 0;
    this.bytesPerPixel = bitsPerPixel / 8;
    this.bytesPerLine = u32(12);
    this.offset = u32(0) + u32(19) * 12;
    this.data = Buffer.alloc(this.bytesPerLine * this.height);
  }
  /** Reads the screen as it is now; answers an image that stays valid until the next grab. */
  grab() {
    readSync(this.fd, this.data, 0, this.data.length, this.offset);
    return this;
  }
  /** A copy of the last grab that the next grab leaves as it is. */
  keep() {
    return { ...this, data: Buffer.from(this.data) };
  }
}

/** The pixel at (x, y) as 0xRRGGBB (a 24-bit Xvfb screen holds red in the high byte). */
function pixel(img, x, y) {
  const i = y * img.bytesPerLine + x * img.bytesPerPixel;
  const d = img.data;
  // The low three bytes of the pixel hold blue, green and red.
  if (img.lsbFirst) return d[i] | (d[i + 1] << 8) | (d[i + 2] << 16);
  const o = i + img.bytesPerPixel - 3;
  return d[o + 2] | (d[o + 1] << 8) | (d[o] << 16);
}

/**
 * The tallest run of lines of the region that are one colour from `x0` to `x1` (exclusive),
 * leaving out the columns from `skip0` to `skip1`, where the pointer stands: Xvfb draws the
 * pointer into its framebuffer, and it would cut a blank pane in two.
 */
function tallestBlankBand(img, x0, x1, y0, y1, skip0 = x1, skip1 = x1) {
  let run = 0;
  let tallest = 0;
  for (let y = y0; y < y1; y++) {
    const first = pixel(img, x0, y);
    let uniform = true;
    for (let x = x0 + 1; x < x1 && uniform; x++) {
      if (x === skip0) x = skip1;
      if (x < x1) uniform = pixel(img, x, y) === first;
    }
    run = uniform ? run + 1 : 0;
    if (run > tallest) tallest = run;
  }
  return tallest;
}

/** Writes the region of the grab as an RGB PNG. */
function writePng(file, img, x0, x1, y0, y1) {
  const w = x1 - x0;
  const h = y1 - y0;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    for (let x = 0; x < w; x++) {
      const p = pixel(img, x0 + x, y0 + y);
      raw[row + 1 + x * 3] = p >> 16;
      raw[row + 2 + x * 3] = (p >> 8) & 0xff;
      raw[row + 3 + x * 3] = p & 0xff;
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b) => {
    let c = 0xffffffff;
    for (const byte of b) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, "ascii"), body]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(typed));
    return Buffer.concat([len, typed, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  writeFileSync(file, Buffer.concat([signature, chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]));
}

const percentile = (sorted, p) => (sorted.length === 0 ? 0 : sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]);

/** One run in the current X server, whose framebuffer file is `fbFile`; answers the figures. */
async function run(binary, fbFile) {
  const per = Math.floor(FILES / PARTS);
  const root = mkdtempSync(join(tmpdir(), "vantrel-bands-"));
  const out = process.env.BANDS_OUT ?? mkdtempSync(join(tmpdir(), "vantrel-bands-out-"));
  mkdirSync(out, { recursive: true });
  const workspace = join(root, "tree");
  for (let k = 0; k < PARTS; k++) makeLargeWorkspace(workspace, per, `part${k}`);
  const data = makeDataHome(root, [workspace]);
  const driver = new Driver(await freePort(), { ...process.env, XDG_DATA_HOME: data, NO_COLOR: "1", VANTREL_LOG: "off" }, true);
  const fb = new Framebuffer(fbFile);
  try {
    await driver.ready();
    const s = await AppSession.start(driver, binary, out);
    try {
      const [width, height] = (process.env.BANDS_WINDOW ?? `${fb.width}x${fb.height}`).split("x").map(Number);
      await s.req("POST", "/window/rect", { x: 0, y: 0, width, height });
      const rect = await s.req("GET", "/window/rect");
      await s.req("POST", "/timeouts", { script: 600_000 });
      await s.openRecent(workspace);
      if (process.env.BANDS_SELECT === "1") {
        await s.run("document.querySelector('[data-testid=tree-pane] [role=checkbox]').click();");
        await s.waitFor("every count", async () => {
          const stats = await s.run(READ_STATS);
          return stats && stats.text.startsWith(`${per * PARTS} files selected`) && !stats.counting;
        }, 600_000);
      }
      // The open workspace shows its root open: the button collapses first.
      await s.run(clickButton("Collapse All Folders"));
      await s.run(clickButton("Expand All Folders"));
      if (process.env.BANDS_SCRIPT) await s.run(process.env.BANDS_SCRIPT);
      const settle = async () => {
        const end = performance.now() + 60_000;
        await framesInTime(s, end);
        await sleep(1000);
      };
      await settle();
      const pane = await s.run(PANE);
      if (pane.dpr !== 1) throw new Error(`device pixel ratio ${pane.dpr}: the pane's place on the screen is worked out for 1`);
      const x0 = Math.ceil(rect.x + pane.left);
      const x1 = Math.floor(rect.x + pane.left + pane.width) - SCROLLBAR_PX;
      const y0 = Math.ceil(rect.y + pane.top) + PANE_TOP_PAD_PX;
      const y1 = Math.floor(rect.y + pane.top + pane.height);
      const tag = basename(binary);
      console.log(`${tag}: window ${rect.width} x ${rect.height}; tree pane ${pane.width.toFixed(0)} x ${pane.height.toFixed(0)} px, ` +
        `${pane.rows} rows drawn; ${NOTCHES} notches at ${RATE} a second`);

      const still = fb.grab();
      writePng(join(out, "bands-still.png"), still, x0, x1 + SCROLLBAR_PX, y0 - PANE_TOP_PAD_PX, y1);
      const stillBand = tallestBlankBand(still, x0, x1, y0, y1);
      if (stillBand > ROW_PX) throw new Error(`the pane at rest already shows a band of ${stillBand} px: is it where the page says?`);

      const pointerX = Math.round((x0 + x1) / 2);
      execFileSync("xdotool", ["mousemove", String(pointerX), String(Math.round((y0 + y1) / 2))]);
      await sleep(200);
      await s.run(RECORD_FRAMES);
      const wheel = spawn("xdotool", ["click", "--repeat", String(NOTCHES), "--delay", String(Math.round(1000 / RATE)), "5"], { stdio: "ignore" });
      let turning = true;
      wheel.on("close", () => (turning = false));
      const t0 = performance.now();
      const bands = [];
      let worst = { band: -1 };
      while (turning) {
        const band = tallestBlankBand(fb.grab(), x0, x1, y0, y1, pointerX - POINTER_LEFT_PX, pointerX + POINTER_RIGHT_PX);
        bands.push(band);
        if (band > worst.band) worst = { band, img: fb.keep(), at: performance.now() - t0 };
        if (SAMPLES > 0 && bands.length % SAMPLES === 0) writePng(join(out, `bands-${bands.length}.png`), fb, x0, x1 + SCROLLBAR_PX, y0 - PANE_TOP_PAD_PX, y1);
        await sleep(GRAB_PAUSE_MS);
      }
      const seconds = (performance.now() - t0) / 1000;
      const page = await s.run(READ_FRAMES);
      await settle();
      const after = await s.run(PANE);
      if (worst.img) writePng(join(out, "bands-worst.png"), worst.img, x0, x1 + SCROLLBAR_PX, y0 - PANE_TOP_PAD_PX, y1);

      const sorted = [...bands].sort((a, b) => a - b);
      const over = bands.filter((b) => b > ROW_PX).length;
      const perNotch = (after.scrollTop - pane.scrollTop) / NOTCHES;
      const result = {
        grabs: bands.length, over, tallest: sorted.at(-1) ?? 0, p99: percentile(sorted, 99), pxPerNotch: perNotch,
        frameMedian: Math.round(page.frameMedian), frameMax: Math.round(page.frameMax), stepMedian: page.stepMedian, stepMax: page.stepMax,
      };
      console.log(`${tag}: ${bands.length} grabs in ${seconds.toFixed(1)} s; ${over} with a band taller than a row (${ROW_PX} px); ` +
        `tallest ${result.tallest} px (at ${(worst.at / 1000).toFixed(1)} s), 99th percentile ${result.p99} px; ` +
        `the wheel moved ${perNotch.toFixed(0)} px a notch; the tallest band's grab: ${out}/bands-worst.png`);
      console.log(`${tag}: the page drew ${page.frames} frames, ${page.frameMedian.toFixed(0)} ms apart in the median, ${page.frameMax.toFixed(0)} ms at the longest; ` +
        `it saw ${page.steps} scroll steps, ${page.stepMedian.toFixed(0)} px in the median, ${page.stepMax.toFixed(0)} px at the longest`);
      return result;
    } finally {
      await s.end();
    }
  } finally {
    driver.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const args = process.argv.slice(2);
if (args[0] === "--run") {
  // One run, inside the X server that the parent started: [--run, program, framebuffer, result file].
  const [, binary, fbFile, resultFile] = args;
  writeFileSync(resultFile, JSON.stringify(await run(binary, fbFile)));
  process.exit(0);
}
if (args.length === 0) {
  console.error("usage: node window_scroll_bands_bench.mjs <vantrel> [<vantrel> ...]");
  process.exit(2);
}
const binaries = args.map((a) => resolve(a));
const rounds = Number(process.env.BANDS_ROUNDS ?? 1);
const work = mkdtempSync(join("/dev/shm", "vantrel-bands-"));
const results = binaries.map(() => []);
try {
  for (let round = 1; round <= rounds; round++) {
    for (const [i, binary] of binaries.entries()) {
      if (rounds > 1) console.log(`--- round ${round} of ${rounds}: ${binary}`);
      const fbdir = join(work, `fb-${round}-${i}`);
      mkdirSync(fbdir);
      const resultFile = join(work, "result.json");
      rmSync(resultFile, { force: true });
      const child = spawnSync(
        "xvfb-run",
        ["-a", "-s", `-screen 0 ${SCREEN}x24 -fbdir ${fbdir}`, process.execPath, fileURLToPath(import.meta.url), "--run", binary, join(fbdir, "Xvfb_screen0"), resultFile],
        { stdio: ["ignore", "inherit", "inherit"] },
      );
      rmSync(fbdir, { recursive: true, force: true });
      if (child.status !== 0 || !existsSync(resultFile)) throw new Error(`the run of ${binary} failed (status ${child.status})`);
      results[i].push(JSON.parse(readFileSync(resultFile, "utf8")));
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
if (rounds > 1 || binaries.length > 1) {
  console.log(`--- ${rounds} round(s), ${RATE} notches a second; median [range] per program`);
  for (const [i, binary] of binaries.entries()) {
    const fig = (key) => {
      const xs = results[i].map((r) => r[key]);
      return `${median(xs)} [${Math.min(...xs)}-${Math.max(...xs)}]`;
    };
    console.log(`${binary}: grabs with a band over a row ${fig("over")} of ${fig("grabs")}; tallest band ${fig("tallest")} px; 99th percentile ${fig("p99")} px; ` +
      `the page's frames ${fig("frameMedian")} ms apart, ${fig("frameMax")} ms at the longest; its scroll steps ${fig("stepMedian")} px, ${fig("stepMax")} px at the longest`);
  }
}
