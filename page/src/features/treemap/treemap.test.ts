import { describe, expect, it } from "vitest";
import { dir, entry, file } from "../../testing/trees";
import type { SelectedFileEntry } from "../tree/selection";
import {
  DEFAULT_COLOR,
  buildTreemapItems,
  deselectExtension,
  extensionColor,
  extensionKey,
  layoutTreemap,
  legendChips,
  MIN_TILE_SIZE,
  TILE_COLOR_CSS,
  tileFloor,
  tileColorClass,
  type TreemapItem,
  type TreemapTile,
} from "./treemap";

const items = (sizes: number[]) =>
  sizes.map((size, i) => ({ name: `f${i}`, path: `/f${i}`, size }) as TreemapItem);
const round = (n: number) => Math.round(n * 100) / 100;
const rects = (sizes: number[]) => layoutTreemap(items(sizes)).map((t) => [t.x, t.y, t.width, t.height].map(round));

describe("layoutTreemap", () => {
  it.each([
    [[50, 30, 20], [[0, 0, 100, 50], [0, 50, 60, 50], [60, 50, 40, 50]]],
    [[40, 35, 25], [[0, 0, 53.33, 75], [53.33, 0, 46.67, 75], [0, 75, 100, 25]]],
    [[100], [[0, 0, 100, 100]]],
    [[], []],
  ])("%j", (sizes, expected) => expect(rects(sizes)).toEqual(expected));

  it("covers the square exactly, in item order of first group first", () => {
    const tiles = layoutTreemap(items([30, 20, 15, 10, 10, 5, 5, 3, 1, 1]));
    const area = tiles.reduce((s, t) => s + t.width * t.height, 0);
    expect(area).toBeCloseTo(10_000, 6);
    expect(tiles.map((t) => t.item.name)).toHaveLength(10);
  });
});

describe("items", () => {
  it("gives the worked example for 500, 300 and 200 tokens", () => {
    const list = [entry(file("/p/c.ts"), 200), entry(file("/p/a.ts"), 500), entry(file("/p/b.ts"), 300)];
    const tiles = layoutTreemap(buildTreemapItems(list, 1000));
    expect(tiles.map((t) => [t.item.name, t.x, t.y, round(t.width), t.height])).toEqual([
      ["a.ts", 0, 0, 100, 50],
      ["b.ts", 0, 50, 60, 50],
      ["c.ts", 60, 50, 40, 50],
    ]);
  });

  it("floors tiny shares at 0.1 and leaves out files at 0 or pending", () => {
    const list = [entry(file("/p/big.ts"), 99_990), entry(file("/p/tiny.ts"), 10), entry(file("/p/zero.ts"), 0), entry(file("/p/wait.ts"))];
    const built = buildTreemapItems(list, 100_000);
    expect(built.map((i) => [i.name, i.size])).toEqual([["big.ts", 99.99], ["tiny.ts", 0.1]]);
    expect(built[1]!.percentage).toBeCloseTo(0.0001);
    expect(buildTreemapItems(list, 0)).toEqual([]);
  });
});

describe("the tiles' floor", () => {
  // Tokens per file: `n` files of `each` tokens after the `large` ones.
  const files = (large: number[], n: number, each: number) =>
    [...large, ...Array.from({ length: n }, () => each)].map((count, i) => entry(file(`/p/f${i}.ts`), count));
  const built = (list: ReturnType<typeof files>) => buildTreemapItems(list, list.reduce((s, e) => s + e.tokenCount!, 0));
  // Each item's part of the square, as a multiple of its share.
  const coverage = (items: TreemapItem[]) => {
    const sum = items.reduce((s, i) => s + i.size, 0);
    return items.map((i) => i.size / sum / i.percentage);
  };

  it.each([
    ["the worked example", [50, 30, 20], MIN_TILE_SIZE],
    ["one tiny file among a few", [99.99, 0.01], MIN_TILE_SIZE],
    ["a hundred tiny files, whose floors take less than a tenth", [95, ...Array(100).fill(0.05)], MIN_TILE_SIZE],
    ["10 000 equal files: the floor at which their floors take a tenth", Array(10_000).fill(0.01), 0.01 + 100 / 9 / 10_000],
  ])("%s", (_, sizes, floor) => expect(tileFloor(sizes)).toBeCloseTo(floor, 9));

  it.each([
    ["a 50 % file among 9 999 small ones", [50_000], 9_999, 5],
    ["ten large files among 10 000 small ones", [30_000, 20_000, 9_000, 5_000, 3_000, 2_000, 1_000, 800, 600, 400], 10_000, 7],
    ["2 443 files, one of 16.6 %", [16_600], 2_442, 34],
  ])("%s: every tile covers at least nine tenths of its share, the floor is below 0.1", (_, large, n, each) => {
    const items = built(files(large, n, each));
    expect(items).toHaveLength(large.length + n);
    expect(Math.min(...coverage(items))).toBeGreaterThanOrEqual(0.9 - 1e-9);
    expect(items.at(-1)!.size).toBeLessThan(MIN_TILE_SIZE);
    // The layout gives each file the area of its size: the largest file's tile shows its share.
    const [first] = layoutTreemap(items);
    expect((first!.width * first!.height) / 10_000 / items[0]!.percentage).toBeGreaterThanOrEqual(0.9 - 1e-9);
  });

  it("keeps 0.1 for the smallest files where the floors cost the others little, and equal sizes keep the list order", () => {
    const list = [entry(file("/p/b.ts"), 1), entry(file("/p/big.ts"), 99_997), entry(file("/p/a.ts"), 2)];
    expect(buildTreemapItems(list, 100_000).map((i) => [i.name, i.size])).toEqual([["big.ts", 99.997], ["b.ts", 0.1], ["a.ts", 0.1]]);
  });
});

describe("extension colours, keys and the legend", () => {
  it.each([
    ["main.ts", ".ts", "0.623 0.214 259.815"],
    ["A.TS", ".ts", "0.623 0.214 259.815"],
    ["Makefile", "(no extension)", "0.707 0.022 261.325"],
    ["c", "(no extension)", "0.551 0.027 264.364"],
    [".gitignore", ".gitignore", "0.707 0.022 261.325"],
    ["archive.tar.gz", ".gz", "0.707 0.022 261.325"],
    ["trailing.", "(no extension)", "0.707 0.022 261.325"],
    ["lib.rs", ".rs", "0.837 0.128 66.29"],
    ["constructor", "(no extension)", "0.707 0.022 261.325"],
  ])("%s: key %s, colour from oklch(%s)", (name, key, from) => {
    expect(extensionKey(name)).toBe(key);
    expect(extensionColor(name)).toContain(`oklch(${from})`);
    expect(extensionColor(name)).toMatch(/^linear-gradient\(to bottom right in oklab, /);
  });

  it("paints each colour through a class of its own whose rule holds that gradient", () => {
    const rules = new Map([...TILE_COLOR_CSS.matchAll(/\.([\w-]+) \{ background-image: ([^;]+); \}/g)].map((m) => [m[1], m[2]]));
    const names = ["a.js", "a.jsx", "a.ts", "a.tsx", "a.css", "a.scss", "a.html", "a.json", "a.md", "a.py", "a.rs"]
      .concat(["a.go", "a.java", "a.rb", "a.php", "c", "a.cpp", "a.h", "a.swift", "a.kt", "Makefile", "a.txt"]);
    for (const name of names) expect(rules.get(tileColorClass(extensionColor(name)))).toBe(extensionColor(name));
    const colours = new Set(names.map(extensionColor));
    expect(new Set([...colours].map(tileColorClass)).size).toBe(colours.size);
  });

  it("orders chips by the user's collation, not by code points; (no extension) takes the default grey", () => {
    const list = [entry(file("/p/c"), 5), entry(file("/p/b.f"), 3), entry(file("/p/a.éa"), 9), entry(file("/p/x.E"), 1)];
    const keys = legendChips(buildTreemapItems(list, 18)).map((c) => c.key);
    expect(keys.filter((k) => k.startsWith("."))).toEqual([".e", ".éa", ".f"]);
    expect(keys).toEqual([...keys].sort(new Intl.Collator(undefined).compare));
    const chips = legendChips(buildTreemapItems([entry(file("/p/c"), 5)], 5));
    expect(chips).toEqual([{ key: "(no extension)", color: DEFAULT_COLOR }]);
  });

  it("deselects every entry of a key, counted or not", () => {
    const list = [entry(file("/p/a.ts"), 5), entry(file("/p/b.TS")), entry(file("/p/c.md"), 0)];
    expect(deselectExtension(list, ".ts").map((e) => e.name)).toEqual(["c.md"]);
  });
});

// The items and layout as first written (objects sorted by comparison, every range summed where
// it is split): the faster ones must give the same items, in the same order, and the same
// rectangles to the last bit.
function referenceItems(list: readonly SelectedFileEntry[], totalTokens: number): TreemapItem[] {
  if (list.length === 0 || totalTokens <= 0) return [];
  const items: TreemapItem[] = [];
  for (const e of list) {
    if (e.is_directory || e.tokenCount === undefined || e.tokenCount <= 0) continue;
    const percentage = e.tokenCount / totalTokens;
    items.push({ name: e.name, path: e.path, tokenCount: e.tokenCount, percentage, size: percentage * 100, color: extensionColor(e.name), file: e });
  }
  const floor = tileFloor(items.map((item) => item.size));
  for (const item of items) item.size = Math.max(item.size, floor);
  return items.sort((a, b) => b.size - a.size);
}

function referenceLayout(items: readonly TreemapItem[]): TreemapTile[] {
  const tiles: TreemapTile[] = [];
  const place = (from: number, to: number, x: number, y: number, w: number, h: number) => {
    if (to <= from) return;
    if (to - from === 1) {
      tiles.push({ item: items[from]!, x, y, width: w, height: h });
      return;
    }
    let total = 0;
    for (let i = from; i < to; i++) total += items[i]!.size;
    let running = 0;
    let k = from;
    for (; k < to; k++) {
      running += items[k]!.size;
      if (running >= total / 2) break;
    }
    if (k >= to - 1) k = to - 2;
    let first = 0;
    for (let i = from; i <= k; i++) first += items[i]!.size;
    const q = first / total;
    if (w > h) {
      place(from, k + 1, x, y, w * q, h);
      place(k + 1, to, x + w * q, y, w - w * q, h);
    } else {
      place(from, k + 1, x, y, w, h * q);
      place(k + 1, to, x, y + h * q, w, h - h * q);
    }
  };
  place(0, items.length, 0, 0, 100, 100);
  return tiles;
}

describe("items and layout against the first algorithm", () => {
  // A deterministic generator, so that a failing case can be run again.
  const random = (seed: number) => () => {
    seed = (Math.imul(seed ^ (seed >>> 15), 0x2c1b3c6d) + 0x6d2b79f5) | 0;
    return ((seed ^ (seed >>> 12)) >>> 0) / 2 ** 32;
  };
  const names = ["a.ts", "b.TSX", "Makefile", "c.md", "d.", ".env", "e.tar.gz", "f.py", "g.h"];
  // `n` entries: counts drawn by `count` (undefined: still counting), a folder entry now and then.
  const selection = (seed: number, n: number, count: (r: () => number) => number | undefined) => {
    const r = random(seed);
    const list: SelectedFileEntry[] = [];
    for (let i = 0; i < n; i++) {
      const path = `/w/d${i % 17}/${i}-${names[i % names.length]}`;
      if (r() < 0.01) list.push({ ...dir(`/w/dir${i}`, []), isLoading: false });
      else list.push(entry(file(path), count(r)));
    }
    return list;
  };
  const cases: [string, number, number, (r: () => number) => number | undefined][] = [
    ["a few files of varied counts", 1, 7, (r) => 1 + Math.floor(r() * 5000)],
    ["many ties among few counts", 2, 600, (r) => [1, 2, 3, 50, 50, 1000][Math.floor(r() * 6)]],
    ["thousands of small files around one large one", 3, 5000, (r) => (r() < 0.001 ? 2_000_000 : 1 + Math.floor(r() * 40))],
    ["zeros and files still counting among them", 4, 2000, (r) => (r() < 0.1 ? 0 : r() < 0.1 ? undefined : Math.floor(r() * 900))],
    ["counts that are not whole", 5, 800, (r) => r() * 1000],
    ["counts too large to pack", 6, 300, (r) => 2 ** 41 + Math.floor(r() * 1000)],
    ["20 000 files, as on a large repository", 7, 20_000, (r) => Math.floor(50 + r() * r() * 8000)],
  ];
  it.each(cases)("%s", (_, seed, n, count) => {
    const list = selection(seed, n, count);
    const sum = list.reduce((s, e) => s + (e.is_directory ? 0 : (e.tokenCount ?? 0)), 0);
    // The total as counted, and one that does not match the list (counts still arriving).
    for (const total of [sum, sum * 1.5 + 7]) {
      const expected = referenceItems(list, total);
      const items = buildTreemapItems(list, total);
      expect(items).toEqual(expected);
      const tiles = layoutTreemap(items);
      expect(tiles).toEqual(referenceLayout(expected));
    }
    // Each file left out in turn, as an untick does, for a few of the files.
    for (const at of [0, Math.floor(n / 2), n - 1]) {
      const rest = list.filter((_, i) => i !== at);
      const total = rest.reduce((s, e) => s + (e.is_directory ? 0 : (e.tokenCount ?? 0)), 0);
      expect(layoutTreemap(buildTreemapItems(rest, total))).toEqual(referenceLayout(referenceItems(rest, total)));
    }
  });

  it("lays out unsorted items as before", () => {
    const unsorted = [3, 40, 1, 1, 25, 0.5, 9].map((size, i) => ({ name: `f${i}`, path: `/f${i}`, size }) as TreemapItem);
    expect(layoutTreemap(unsorted)).toEqual(referenceLayout(unsorted));
  });
});
