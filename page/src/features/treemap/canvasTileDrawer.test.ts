import { beforeEach, describe, expect, it, vi } from "vitest";
import { useManualFrames } from "../../testing/manualFrames";
import { DEFAULT_COLOR, type TreemapItem, type TreemapTile } from "./treemap";
import { COUNTING_FRAME_BUDGET_MS, CanvasTileDrawer, FRAME_BUDGET_MS, HOVER_ALPHA, type TileCanvasElement } from "./canvasTileDrawer";
import type { TilePainter } from "./tilePainter";

// A tile for path /<name> at a place in percent of the square.
const tile = (name: string, x: number, y: number, width: number, height: number): TreemapTile => ({
  item: { name, path: `/${name}`, color: DEFAULT_COLOR } as TreemapItem,
  x,
  y,
  width,
  height,
});
const column = (n: number) => Array.from({ length: n }, (_, i) => tile(`f${i}`, 0, (100 * i) / n, 100, 100 / n));

// Frames run by hand; a painter that records its calls and takes 1 ms of a fake clock per tile.
const { nextFrame, pending } = useManualFrames();
let clock = 0;
let calls: (string | number)[][] = [];
const painter: TilePainter = {
  resize: (w, h) => void calls.push(["resize", w, h]),
  flush: () => {},
  tile: (x, y, w, h, _color, alpha) => {
    clock += 1;
    calls.push([x, y, w, h, alpha]);
  },
};
const drawer = () => new CanvasTileDrawer(() => painter, () => clock);
// A canvas whose box in client coordinates is 200 x 100 at (10, 20).
const canvas = () => {
  const c = document.createElement("canvas") as TileCanvasElement;
  c.getBoundingClientRect = () => ({ left: 10, top: 20, width: 200, height: 100 }) as DOMRect;
  return c;
};
beforeEach(() => {
  calls = [];
  clock = 0;
});

describe("CanvasTileDrawer", () => {
  it("finds the tile under a point by its place snapped to the device's pixels", () => {
    vi.stubGlobal("devicePixelRatio", 2);
    const c = canvas();
    const d = drawer();
    // In device pixels (400 x 200): a is [0, 200) x [0, 200), b [200, 400) x [0, 100),
    // c [200, 400) x [100, 199) and the thin d [200, 400) x [199, 200); e rounds to no height.
    const tiles = [tile("a", 0, 0, 50, 100), tile("b", 50, 0, 50, 50), tile("c", 50, 50, 50, 49.6), tile("d", 50, 99.6, 50, 0.4), tile("e", 50, 99.9, 50, 0.1)];
    d.draw(c, tiles, { width: 200, height: 100 });
    expect(calls[0]).toEqual(["resize", 400, 200]);
    expect(c.dataset.tiles).toBe("5");
    const cases: [number, number, string | null][] = [
      [10, 20, "/a"], // the corner of the canvas
      [109.9, 119.9, "/a"],
      [110, 20, "/b"], // a shared edge belongs to the tile right of it and below it
      [209.9, 69.9, "/b"],
      [110, 70, "/c"],
      [150, 119.4, "/c"],
      [150, 119.6, "/d"], // a tile of half a CSS pixel still takes the pointer on its device pixel
      [9.9, 50, null], // outside the canvas
      [210, 50, null],
      [100, 120, null],
    ];
    expect(cases.map(([x, y]) => c.tileLookup!.pathAt(x, y))).toEqual(cases.map(([, , path]) => path));
    expect(c.tileLookup!.tiles()[1]).toEqual(["/b", 110, 20, 100, 50]);
    expect(d.tileRect("/c")).toMatchObject({ left: 110, top: 70, width: 100, height: 49.6 });
    expect(d.tileRect("/z")).toBeNull();
  });

  it("paints as much a frame as the budget it is given", () => {
    const c = canvas();
    const done = vi.fn();
    drawer().draw(c, column(40), { width: 200, height: 100 }, done, COUNTING_FRAME_BUDGET_MS);
    const painted = () => calls.filter((call) => call[0] !== "resize").length;
    expect(painted()).toBe(COUNTING_FRAME_BUDGET_MS);
    nextFrame();
    expect(painted()).toBe(40);
    expect(done).toHaveBeenCalledWith(true, { firstEnd: COUNTING_FRAME_BUDGET_MS, laterMs: 40 - COUNTING_FRAME_BUDGET_MS });
  });

  it("paints the largest tiles first within a frame's budget, the rest in the frames after, and says when it ends", () => {
    const c = canvas();
    const d = drawer();
    const done = vi.fn();
    d.draw(c, column(20), { width: 200, height: 100 }, done);
    const painted = () => calls.filter((call) => call[0] !== "resize").length;
    expect(painted()).toBe(FRAME_BUDGET_MS);
    expect(c.dataset.tiles).toBeUndefined();
    nextFrame();
    expect(painted()).toBe(2 * FRAME_BUDGET_MS);
    expect(done).not.toHaveBeenCalled();
    nextFrame();
    expect(painted()).toBe(20);
    expect(calls.slice(1).map((call) => call[1])).toEqual(column(20).map((_, i) => i * 5));
    expect(done).toHaveBeenCalledTimes(1);
    // Completed, its first frame's painting ending at 8 on the clock, 12 ms of painting after it.
    expect(done).toHaveBeenCalledWith(true, { firstEnd: FRAME_BUDGET_MS, laterMs: 20 - FRAME_BUDGET_MS });
    expect(c.dataset.tiles).toBe("20");
    expect(pending()).toBe(0);

    // A new draw stops the last one, which ends then; the same size leaves the picture as it is.
    const stopped = vi.fn();
    calls = [];
    d.draw(c, column(20), { width: 200, height: 100 }, stopped);
    d.draw(c, column(3), { width: 200, height: 100 }, done);
    expect(stopped).toHaveBeenCalledTimes(1);
    expect(stopped).toHaveBeenCalledWith(false, expect.anything());
    expect(calls.filter((call) => call[0] === "resize")).toEqual([]);
    while (pending()) nextFrame();
    expect(done).toHaveBeenCalledTimes(2);
    expect(c.dataset.tiles).toBe("3");
    // A new size sizes the picture anew; cancel ends a draw.
    d.draw(c, column(20), { width: 100, height: 100 }, stopped);
    expect(calls.filter((call) => call[0] === "resize")).toEqual([["resize", 100, 100]]);
    d.cancel();
    expect(stopped).toHaveBeenCalledTimes(2);
    expect(pending()).toBe(0);
  });

  it("paints the tile under the pointer faded and the one it left again in full, also while it draws and across draws", () => {
    const c = canvas();
    const d = drawer();
    d.draw(c, column(20), { width: 200, height: 100 });
    calls = [];
    d.setHover(2);
    d.setHover(5);
    expect(calls).toEqual([
      [0, 10, 200, 5, HOVER_ALPHA],
      [0, 10, 200, 5, 1],
      [0, 25, 200, 5, HOVER_ALPHA],
    ]);
    // Not painted yet: painted faded when its turn comes.
    calls = [];
    d.setHover(15);
    expect(calls).toEqual([[0, 25, 200, 5, 1]]);
    nextFrame();
    expect(calls.at(-1)).toEqual([0, 75, 200, 5, HOVER_ALPHA]);
    while (pending()) nextFrame();
    // The file under the pointer keeps its fade in a redraw that moves it, while it has a tile.
    calls = [];
    d.draw(c, column(20).reverse(), { width: 200, height: 100 });
    while (pending()) nextFrame();
    expect(calls.filter((call) => call[4] === HOVER_ALPHA)).toEqual([[0, 75, 200, 5, HOVER_ALPHA]]);
    expect(d.pathOf(d.hoveredIndex)).toBe("/f15");
    calls = [];
    d.draw(c, column(3), { width: 200, height: 100 });
    expect(d.hoveredIndex).toBe(-1);
    expect(calls.some((call) => call[4] === HOVER_ALPHA)).toBe(false);
  });
});
