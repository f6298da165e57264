import { describe, expect, it } from "vitest";
import { entry, file } from "../../testing/trees";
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
