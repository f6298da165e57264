import { describe, expect, it, vi } from "vitest";
import { useManualFrames } from "../../testing/manualFrames";
import { DEFAULT_COLOR, type TreemapItem, type TreemapTile } from "./treemap";
import { FIRST_LAYER_TILES, MAX_LAYERS, TILES_PER_LAYER, TileDrawer } from "./tileDrawer";

// Tiles for paths /f<i>, in the order given; the place only says which draw wrote it.
const tiles = (ids: number[], draw = 1): TreemapTile[] =>
  ids.map((i) => ({
    item: { name: `f${i}`, path: `/f${i}`, color: DEFAULT_COLOR } as TreemapItem,
    x: draw,
    y: 0,
    width: 1,
    height: 1,
  }));
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

// Frames run by hand: requested callbacks by id, a cancelled one dropped.
const { nextFrame, pending } = useManualFrames();

const buttons = (box: HTMLElement) => [...box.querySelectorAll("button")];
const paths = (box: HTMLElement) => buttons(box).map((b) => b.dataset.path);
const layerSizes = (box: HTMLElement) => [...box.children].map((layer) => layer.children.length);

describe("TileDrawer", () => {
  const many = FIRST_LAYER_TILES + 2 * TILES_PER_LAYER + 10;

  it("writes the largest tiles at once and one layer per frame after them, in tile order", () => {
    const box = document.createElement("div");
    const drawer = new TileDrawer();
    drawer.draw(box, tiles(range(0, many)));
    expect(paths(box)).toEqual(range(0, FIRST_LAYER_TILES).map((i) => `/f${i}`));
    nextFrame();
    expect(buttons(box)).toHaveLength(FIRST_LAYER_TILES + TILES_PER_LAYER);
    nextFrame();
    nextFrame();
    expect(pending()).toBe(0);
    expect(paths(box)).toEqual(range(0, many).map((i) => `/f${i}`));
    expect(layerSizes(box)).toEqual([FIRST_LAYER_TILES, TILES_PER_LAYER, TILES_PER_LAYER, 10]);
  });

  it("writes at most a layer's worth of tiles a frame when the layers are larger, leavers going at the end", () => {
    // Layers of 750 tiles: each takes a frame of 700 and one of 50.
    const count = MAX_LAYERS * (TILES_PER_LAYER + 50);
    const box = document.createElement("div");
    const drawer = new TileDrawer();
    // How many tiles each frame adds or moves, the draw's first pass counted as a frame.
    const seen = new MutationObserver(() => {});
    seen.observe(box, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
    const written = () => {
      const tiles = new Set<Node>();
      for (const r of seen.takeRecords()) {
        if (r.type === "attributes") tiles.add(r.target);
        else for (const n of r.addedNodes) if (n.nodeName === "BUTTON") tiles.add(n);
      }
      return tiles.size;
    };
    const perFrame = () => {
      const counts = [written()];
      while (pending()) {
        nextFrame();
        counts.push(written());
      }
      return counts;
    };
    drawer.draw(box, tiles(range(0, count)));
    const first = perFrame();
    expect(first.slice(0, 4)).toEqual([FIRST_LAYER_TILES, TILES_PER_LAYER, 50, TILES_PER_LAYER]);
    expect(Math.max(...first.slice(1))).toBe(TILES_PER_LAYER);
    expect(layerSizes(box)[1]).toBe(TILES_PER_LAYER + 50);

    // A redraw that moves every tile, /f0 leaving: it keeps its button until the last frame.
    drawer.draw(box, tiles(range(1, count), 2));
    expect(drawer.button("/f0")).toBeDefined();
    expect(perFrame()).toEqual(first.map((n, i) => (i === first.length - 1 ? n - 1 : n)));
    expect(drawer.button("/f0")).toBeUndefined();
    expect(paths(box)).toEqual(range(1, count).map((i) => `/f${i}`));
  });

  it("redraws in place: a file keeps its button, leavers and spare layers go at the end", () => {
    const box = document.createElement("div");
    const drawer = new TileDrawer();
    drawer.draw(box, tiles(range(0, many)));
    while (pending()) nextFrame();
    const kept = drawer.button("/f1500")!;

    // Reversed and shortened: /f0../f9 leave, the rest changes order and place. A redraw during
    // the frames of the last one stops them.
    const order = range(10, many).reverse();
    drawer.draw(box, tiles(range(5, many), 2));
    drawer.draw(box, tiles(order, 3));
    expect(buttons(box)).toHaveLength(many);
    while (pending()) nextFrame();
    expect(drawer.button("/f0")).toBeUndefined();
    expect(paths(box)).toEqual(order.map((i) => `/f${i}`));
    expect(drawer.button("/f1500")).toBe(kept);
    expect(buttons(box).every((b) => b.style.left === "3%")).toBe(true);
    expect(layerSizes(box)).toEqual([FIRST_LAYER_TILES, TILES_PER_LAYER, TILES_PER_LAYER]);

    drawer.draw(box, tiles([7]));
    expect(paths(box)).toEqual(["/f7"]);
    expect(layerSizes(box)).toEqual([1]);
  });

  it("starts afresh in a new box, and cancel stops a draw", () => {
    const first = document.createElement("div");
    const drawer = new TileDrawer();
    drawer.draw(first, tiles(range(0, many)));
    drawer.cancel();
    nextFrame();
    expect(buttons(first)).toHaveLength(FIRST_LAYER_TILES);
    const second = document.createElement("div");
    drawer.draw(second, tiles([1, 2]));
    expect(paths(second)).toEqual(["/f1", "/f2"]);
    expect(drawer.button("/f1")!.parentElement!.parentElement).toBe(second);
  });

  it("tells the file of a tile, keeps the open tile marked across draws, and says when a draw ends", () => {
    const box = document.createElement("div");
    const drawer = new TileDrawer();
    const done = vi.fn();
    drawer.draw(box, tiles(range(0, many)), done);
    expect(done).not.toHaveBeenCalled();
    drawer.setOpen("/f3");
    drawer.setOpen("/f1500"); // not written yet: marked when it is
    while (pending()) nextFrame();
    expect(done).toHaveBeenCalledTimes(1);
    // A draw stopped by the next one ends too.
    const stopped = vi.fn();
    drawer.draw(box, tiles(range(0, many)), stopped);
    drawer.draw(box, tiles(range(0, many)));
    expect(stopped).toHaveBeenCalledTimes(1);
    while (pending()) nextFrame();
    const open = () => buttons(box).filter((b) => b.getAttribute("aria-expanded") === "true" && b.dataset.state === "open");
    expect(open().map((b) => b.dataset.path)).toEqual(["/f1500"]);
    expect(drawer.pathAt(drawer.button("/f7")!)).toBe("/f7");
    expect(drawer.pathAt(box)).toBeNull();
    expect(drawer.pathAt(box.firstElementChild)).toBeNull();
    expect(drawer.pathAt(null)).toBeNull();

    // The open file leaves and comes back with a new button, still open; closing unmarks it.
    drawer.draw(box, tiles([1, 2]));
    drawer.draw(box, tiles([1500, 2]));
    expect(open().map((b) => b.dataset.path)).toEqual(["/f1500"]);
    drawer.setOpen(null);
    expect(open()).toEqual([]);
  });
});
