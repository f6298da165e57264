// Treemap items, their layout by recursive bisection, and the extension colours and keys.

import type { SelectedFileEntry } from "../tree/selection";
import type { Oklch } from "./tileColors";

export interface TreemapItem {
  name: string;
  path: string;
  tokenCount: number;
  /** The file's share of the total, as a fraction. */
  percentage: number;
  /** The share times 100, at least the tiles' floor (`tileFloor`) so the smallest files keep a visible tile. */
  size: number;
  color: string;
  file: SelectedFileEntry;
}

export interface TreemapTile {
  item: TreemapItem;
  x: number;
  y: number;
  width: number;
  height: number;
}

export const MIN_TILE_SIZE = 0.1;

/**
 * The most of the square that the floors may take from the shares together: with it, every tile
 * covers at least nine tenths of its share of the square.
 */
export const FLOOR_PART = 0.1;
export const NO_EXTENSION = "(no extension)";

const gradient = (from: Oklch, to: Oklch) =>
  `linear-gradient(to bottom right in oklab, oklch(${from.join(" ")}), oklch(${to.join(" ")}))`;

const BLUE_TS: [Oklch, Oklch] = [[0.623, 0.214, 259.815], [0.488, 0.243, 264.376]];
const GREY_C: [Oklch, Oklch] = [[0.551, 0.027, 264.364], [0.373, 0.034, 259.733]];
const LIGHT_ORANGE: [Oklch, Oklch] = [[0.837, 0.128, 66.29], [0.705, 0.213, 47.604]];

const COLOR_TABLE: Record<string, [Oklch, Oklch]> = {
  js: [[0.905, 0.182, 98.111], [0.795, 0.184, 86.047]],
  jsx: [[0.865, 0.127, 207.078], [0.715, 0.143, 215.221]],
  ts: BLUE_TS,
  tsx: [[0.789, 0.154, 211.53], [0.609, 0.126, 221.723]],
  css: [[0.546, 0.245, 262.881], [0.424, 0.199, 265.638]],
  scss: [[0.718, 0.202, 349.761], [0.592, 0.249, 0.584]],
  html: [[0.705, 0.213, 47.604], [0.553, 0.195, 38.402]],
  json: [[0.373, 0.034, 259.733], [0.21, 0.034, 264.665]],
  md: [[0.488, 0.243, 264.376], [0.379, 0.146, 265.522]],
  py: BLUE_TS,
  rs: LIGHT_ORANGE,
  go: [[0.707, 0.165, 254.624], [0.546, 0.245, 262.881]],
  java: [[0.666, 0.179, 58.318], [0.473, 0.137, 46.201]],
  rb: [[0.637, 0.237, 25.331], [0.505, 0.213, 27.518]],
  php: [[0.627, 0.265, 303.9], [0.496, 0.265, 301.924]],
  c: GREY_C,
  cpp: [[0.656, 0.241, 354.308], [0.525, 0.223, 3.958]],
  h: GREY_C,
  swift: LIGHT_ORANGE,
  kt: [[0.827, 0.119, 306.383], [0.627, 0.265, 303.9]],
};

const DEFAULT_ENDS: [Oklch, Oklch] = [[0.707, 0.022, 261.325], [0.446, 0.03, 256.802]];
export const DEFAULT_COLOR = gradient(...DEFAULT_ENDS);

// The gradient text of each table key, made once: items are rebuilt on every merge of counts.
const GRADIENTS = new Map(Object.entries(COLOR_TABLE).map(([key, [from, to]]) => [key, gradient(from, to)]));

/** The OKLCH ends of every tile colour, by its gradient text: what a canvas draws the tile with. */
export const TILE_GRADIENT_ENDS: ReadonlyMap<string, readonly [Oklch, Oklch]> = new Map([
  ...Object.values(COLOR_TABLE).map(([from, to]) => [gradient(from, to), [from, to]] as const),
  [DEFAULT_COLOR, DEFAULT_ENDS] as const,
]);

/**
 * Every tile colour, each drawn through its own class: thousands of tiles that share one class
 * share one parsed gradient, where the same text written into each tile's style is parsed and
 * painted as a gradient of its own per tile.
 */
const TILE_COLORS = [...new Set([...GRADIENTS.values(), DEFAULT_COLOR])];
const TILE_COLOR_CLASSES = new Map(TILE_COLORS.map((color, i) => [color, `treemap-color-${i}`]));

/** The class that paints a tile in `color`, one of `extensionColor`'s gradients. */
export function tileColorClass(color: string): string {
  return TILE_COLOR_CLASSES.get(color) ?? TILE_COLOR_CLASSES.get(DEFAULT_COLOR)!;
}

/** The rules of the tile colour classes. */
export const TILE_COLOR_CSS = TILE_COLORS.map((color) => `.${tileColorClass(color)} { background-image: ${color}; }`).join("\n");

/** The tile colour of a file name, by the lower-cased text after its last "." (or the whole name). */
export function extensionColor(name: string): string {
  const dot = name.lastIndexOf(".");
  const key = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return GRADIENTS.get(key) ?? DEFAULT_COLOR;
}

/** The legend key: "." + the lower-cased last part after a ".", or "(no extension)". */
export function extensionKey(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 || dot === name.length - 1 ? NO_EXTENSION : `.${name.slice(dot + 1).toLowerCase()}`;
}

/**
 * The least size of a tile among tiles of `sizes` (shares times 100): `MIN_TILE_SIZE` while raising
 * the smaller sizes to it takes at most `FLOOR_PART` of the square, otherwise the floor at which
 * it takes exactly that part. A few small files among large ones keep a thin visible tile; among
 * thousands of small files the floors would otherwise take most of the square and shrink the
 * large files' tiles far below their shares.
 */
export function tileFloor(sizes: readonly number[]): number {
  return floorOf(sizes, () => [...sizes].sort((a, b) => a - b));
}

/**
 * `tileFloor` of `sizes` (in list order, which the sums follow), with `ascending` giving the
 * same sizes in ascending order when the floors take more than their part.
 */
function floorOf(sizes: ArrayLike<number>, ascending: () => ArrayLike<number>): number {
  let sum = 0;
  let raised = 0;
  for (let i = 0; i < sizes.length; i++) {
    const s = sizes[i]!;
    sum += s;
    if (s < MIN_TILE_SIZE) raised += MIN_TILE_SIZE - s;
  }
  // The floors may add `budget` to the sizes' sum: then they take `FLOOR_PART` of the whole.
  const budget = (sum * FLOOR_PART) / (1 - FLOOR_PART);
  if (raised <= budget) return MIN_TILE_SIZE;
  // Raising the k smallest sizes to f adds k·f minus their sum: solve for the k at which f falls
  // between the k-th and the next size.
  const up = ascending();
  let below = 0;
  for (let k = 1; k <= up.length; k++) {
    below += up[k - 1]!;
    const floor = (budget + below) / k;
    if (k === up.length || floor <= up[k]!) return Math.min(floor, MIN_TILE_SIZE);
  }
  return MIN_TILE_SIZE;
}

function counted(e: SelectedFileEntry): boolean {
  return !e.is_directory && e.tokenCount !== undefined && e.tokenCount > 0;
}

function newItem(e: SelectedFileEntry, totalTokens: number): TreemapItem {
  const percentage = e.tokenCount! / totalTokens;
  return {
    name: e.name,
    path: e.path,
    tokenCount: e.tokenCount!,
    percentage,
    size: percentage * 100,
    color: extensionColor(e.name),
    file: e,
  };
}

/** Counts up to this are sorted through packed keys (see `buildTreemapItems`). */
const PACKED_COUNT_LIMIT = 2 ** 40;

/**
 * Items for the counted files above 0, largest first; equal sizes keep the list order.
 *
 * A large selection is sorted once, natively, as numbers: each file's key packs its count
 * (largest first) above its place in the list. With whole counts below `PACKED_COUNT_LIMIT` the
 * shares of two different counts differ, so this is the order of the sizes with ties in list
 * order; the floor takes the sizes ascending from the same order, and the files raised to the
 * floor, equal from then on, are put back in list order. Sorting objects by a comparison, twice,
 * took most of the time of a redraw after a change of a large selection.
 */
export function buildTreemapItems(list: readonly SelectedFileEntry[], totalTokens: number): TreemapItem[] {
  if (list.length === 0 || totalTokens <= 0) return [];
  const files: SelectedFileEntry[] = [];
  let largest = 0;
  let whole = true;
  for (const e of list) {
    if (!counted(e)) continue;
    files.push(e);
    const c = e.tokenCount!;
    if (c > largest) largest = c;
    if (!Number.isInteger(c)) whole = false;
  }
  const n = files.length;
  // Place bits: a power of two above every place, so that key % places is the place.
  let places = 1;
  while (places < n) places *= 2;
  if (!whole || largest >= PACKED_COUNT_LIMIT || (largest + 1) * places > Number.MAX_SAFE_INTEGER) {
    return itemsByComparison(files, totalTokens);
  }
  const keys = new Float64Array(n);
  for (let i = 0; i < n; i++) keys[i] = (largest - files[i]!.tokenCount!) * places + i;
  keys.sort();
  const order = Int32Array.from(keys, (key) => key % places);
  const sizes = new Float64Array(n);
  for (let i = 0; i < n; i++) sizes[i] = (files[i]!.tokenCount! / totalTokens) * 100;
  const floor = floorOf(sizes, () => {
    const up = new Float64Array(n);
    for (let i = 0; i < n; i++) up[i] = sizes[order[n - 1 - i]!]!;
    return up;
  });
  // The files at or below the floor end the order; raised to it, they stand in list order.
  let raised = n;
  while (raised > 0 && sizes[order[raised - 1]!]! <= floor) raised--;
  order.subarray(raised).sort();
  const items = new Array<TreemapItem>(n);
  for (let i = 0; i < n; i++) items[i] = newItem(files[order[i]!]!, totalTokens);
  for (let i = raised; i < n; i++) items[i]!.size = floor;
  return items;
}

/** `buildTreemapItems` by sorting the items themselves, for counts that do not pack. */
function itemsByComparison(files: readonly SelectedFileEntry[], totalTokens: number): TreemapItem[] {
  const items = files.map((e) => newItem(e, totalTokens));
  const floor = tileFloor(items.map((item) => item.size));
  for (const item of items) item.size = Math.max(item.size, floor);
  return items.sort((a, b) => b.size - a.size);
}

/**
 * Places the items (largest first) in the square (0, 0, 100, 100) by recursive bisection: the
 * first group runs up to the first item at which the running sum reaches half the total, and
 * the rectangle is split across its longer side (across the height for a square) by the groups'
 * shares.
 */
export function layoutTreemap(items: readonly TreemapItem[]): TreemapTile[] {
  const tiles: TreemapTile[] = [];
  const sizes = Float64Array.from(items, (item) => item.size);
  const sum = (from: number, to: number) => {
    let total = 0;
    for (let i = from; i < to; i++) total += sizes[i]!;
    return total;
  };
  // `total` is the sum of the range's sizes added up from its start, as `sum` adds them: the
  // first group's sum, added up the same way, is handed down as its total.
  const place = (from: number, to: number, total: number, x: number, y: number, w: number, h: number) => {
    if (to <= from) return;
    if (to - from === 1) {
      tiles.push({ item: items[from]!, x, y, width: w, height: h });
      return;
    }
    let running = 0;
    let k = from;
    for (; k < to; k++) {
      running += sizes[k]!;
      if (running >= total / 2) break;
    }
    // Largest-first order keeps the second group non-empty; guard anyway for unsorted input.
    let first = running;
    if (k >= to - 1) {
      k = to - 2;
      first = sum(from, k + 1);
    }
    const q = first / total;
    const second = sum(k + 1, to);
    if (w > h) {
      place(from, k + 1, first, x, y, w * q, h);
      place(k + 1, to, second, x + w * q, y, w - w * q, h);
    } else {
      place(from, k + 1, first, x, y, w, h * q);
      place(k + 1, to, second, x, y + h * q, w, h - h * q);
    }
  };
  place(0, items.length, sum(0, items.length), 0, 0, 100, 100);
  return tiles;
}

/** The selection list without every entry whose name has this legend key. */
export function deselectExtension(list: readonly SelectedFileEntry[], key: string): SelectedFileEntry[] {
  return list.filter((e) => extensionKey(e.name) !== key);
}

export interface LegendChip {
  key: string;
  color: string;
}

/** One chip per key among the items, coloured by its first item, ordered by the user's collation. */
export function legendChips(items: readonly TreemapItem[]): LegendChip[] {
  const chips = new Map<string, string>();
  for (const item of items) {
    const key = extensionKey(item.name);
    if (!chips.has(key)) chips.set(key, key === NO_EXTENSION ? DEFAULT_COLOR : item.color);
  }
  const collator = new Intl.Collator(undefined);
  return [...chips].map(([key, color]) => ({ key, color })).sort((a, b) => collator.compare(a.key, b.key));
}
