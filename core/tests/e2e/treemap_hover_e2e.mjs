// Window tests of the treemap's hover box: the real `vantrel` program under Xvfb, driven by
// WebKitWebDriver, the real pointer moved onto tiles at the square's edges.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node treemap_hover_e2e.mjs <path/to/vantrel> <artefact dir>
//
// Exits with status 1 when a test fails; screenshots go to the artefact folder.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { assert, assertEq, runTests } from "./e2e_support.mjs";
import { READ_STATS, TILES_DRAWN } from "./large_workspace.mjs";
import { sleep } from "./webdriver.mjs";

const [binaryArg, outArg] = process.argv.slice(2);
if (!binaryArg || !outArg) {
  console.error("usage: node treemap_hover_e2e.mjs <vantrel binary> <artefact dir>");
  process.exit(2);
}
const BINARY = resolve(binaryArg);
const OUT = resolve(outArg);
mkdirSync(OUT, { recursive: true });

// A folder of a few files of different sizes, with long names, so that the hover box is at its
// widest and its name wraps: the tiles are large enough to be entered at the square's very edges.
function makeFolder(root) {
  const folder = join(root, "hover-box-workspace-with-a-long-name");
  const dir = join(folder, "src", "components", "deeply", "nested");
  mkdirSync(dir, { recursive: true });
  const line = "export const value = compute(input.map((item) => item.size * 2));\n";
  [40, 25, 15, 10, 6, 4].forEach((lines, i) =>
    writeFileSync(join(dir, `a_rather_long_component_file_name_number_${i}.tsx`), line.repeat(lines)));
  return { folder, files: 6 };
}

// The real pointer moved to a point of the viewport.
const pointerTo = (s, x, y) => s.req("POST", "/actions", {
  actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, origin: "viewport", x, y }] }],
});

// Page-side: the treemap square's rectangle and the viewport's size.
const READ_SQUARE = `const r = document.querySelector("[data-testid=treemap-square]").getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };`;
// Page-side: the treemap's hover box (its rectangle and text), or null.
const READ_HOVER_BOX = `const box = [...document.querySelectorAll("[role=tooltip]")].find((b) => b.closest("section[aria-label='Token Size Treemap']"));
  if (!box) return null;
  const r = box.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: box.textContent };`;

// Moves the pointer off the square (so that the next move enters a tile afresh), then to (x, y),
// and answers the hover box shown.
async function hoverAt(s, x, y) {
  await pointerTo(s, 2, 2);
  await s.waitFor("no hover box", async () => (await s.run(READ_HOVER_BOX)) === null, 5000);
  await pointerTo(s, x, y);
  return s.waitFor(`the hover box for (${x}, ${y})`, () => s.run(READ_HOVER_BOX), 5000);
}

const tests = [];
const test = (name, fn, options = {}) => tests.push({ name, fn, ...options });

const root = mkdtempSync(join(tmpdir(), "vantrel-e2e-hover-"));
const sample = makeFolder(root);

for (const [width, height] of [[800, 600], [1920, 1080]]) {
  test(`at ${width} x ${height} the hover box stays wholly inside the window at the square's bottom edge, right edge and bottom-right corner`, async (s) => {
    await s.req("POST", "/window/rect", { width, height });
    await s.openRecent(sample.folder);
    await s.click((await s.find("[data-testid=tree-pane] [role=checkbox]"))[0]);
    await s.waitFor("every count and tile", async () => {
      const stats = await s.run(READ_STATS);
      return stats && stats.text.startsWith(`${sample.files} files selected`) && !stats.counting && (await s.run(TILES_DRAWN)) === sample.files;
    }, 30_000);
    await sleep(500); // the tiles' transitions end
    const sq = await s.run(READ_SQUARE);
    assertEq([sq.width, sq.height], [width, height], "the viewport");

    // Where the box fits, it stands 10 px right of and below the entry point.
    const x0 = Math.round(sq.left + 20);
    const y0 = Math.round(sq.top + 20);
    const first = await hoverAt(s, x0, y0);
    assertEq([Math.round(first.left), Math.round(first.top)], [x0 + 10, y0 + 10], "the box's place where it fits");

    const edges = {
      "bottom edge": [sq.left + (sq.right - sq.left) / 2, sq.bottom - 3],
      "right edge": [sq.right - 3, sq.top + (sq.bottom - sq.top) / 2],
      "bottom-right corner": [sq.right - 3, sq.bottom - 3],
    };
    const outside = [];
    for (const [where, [x, y]] of Object.entries(edges)) {
      const box = await hoverAt(s, Math.round(x), Math.round(y));
      assert(box.text.includes("Tokens: ~") && box.text.includes("% of Total: "), `the hover box at the ${where} reads ${box.text}`);
      if (box.left < 0 || box.top < 0 || box.right > sq.width || box.bottom > sq.height) outside.push({ where, box });
      if (where === "bottom-right corner") await s.screenshot(`treemap-hover-${width}x${height}.png`);
    }
    assertEq(outside, [], `hover boxes not wholly inside the ${width} x ${height} window`);
  }, { recent: [sample.folder] });
}

const failures = await runTests(tests, { binaryFor: () => BINARY, out: OUT, root, recent: [sample.folder], label: "hover" });
rmSync(root, { recursive: true, force: true });
console.log(`${failures === 0 ? "all passed" : `${failures} failed`}; screenshots in ${OUT}`);
process.exit(failures === 0 ? 0 : 1);
