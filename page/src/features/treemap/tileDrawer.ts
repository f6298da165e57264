import { tileColorClass, type TreemapTile } from "./treemap";
import type { DrawDone } from "./drawDone";

/**
 * The tiles of one layer, and the most a frame writes. A draw writes the first layer in its
 * first pass and at most this many tiles in each following frame, however large the layers, so
 * that no frame styles, lays out and paints thousands of tiles at once: the window handles input
 * and calls between the frames.
 */
export const TILES_PER_LAYER = 700;

/**
 * The first layer holds the largest tiles, fewer of them: its frame also draws what changed
 * elsewhere on the page with the selection.
 */
export const FIRST_LAYER_TILES = 200;

/** At most this many layers, with more tiles in each above that: a layer holds a picture of the square. */
export const MAX_LAYERS = 15;

/** A drawn tile: its button and what was last written into it. */
interface DrawnTile {
  el: HTMLButtonElement;
  className: string;
  place: string;
  /** The draw that last wrote the tile. */
  mark: number;
}

/**
 * Keeps the buttons of a treemap's box in line with its tiles, outside React, keyed by path: a
 * new file gets a button, a file that left loses its button, a button whose place or colour
 * changed gets the new one, and the buttons stand in tile order. Each place is written as one
 * style text and each colour as a shared class, so that a draw of thousands of tiles parses
 * little.
 *
 * The buttons sit in layers (elements of class "treemap-layer" covering the box, each painted
 * on its own), consecutive runs of tiles in tile order: a frame that adds a layer's tiles paints
 * that layer alone, not every tile drawn before. The tiles are written in tile order, largest
 * first, `TILES_PER_LAYER` a frame at most and one layer a frame at most (a large layer takes
 * several); files that left lose their buttons when the last tile is written. A new draw, or
 * `cancel`, stops the frames of the last one.
 *
 * The drawer alone knows its buttons: the box's owner asks it which file an event's target is
 * the tile of (`pathAt`), and tells it which tile's popover is open (`setOpen`).
 */
export class TileDrawer {
  private readonly drawn = new Map<string, DrawnTile>();
  private box: HTMLElement | null = null;
  private frame = 0;
  private mark = 0;
  private open: string | null = null;
  /** What to call when the draw under way ends. */
  private done: DrawDone | null = null;
  /** The draw under way's script time: its first frame's end (NaN before it), its later frames. */
  private firstEnd = NaN;
  private laterMs = 0;

  /** The button drawn for `path`, if any. */
  button(path: string): HTMLButtonElement | undefined {
    return this.drawn.get(path)?.el;
  }

  /** The path of the file whose tile `target` is (an event's target in the box), or null. */
  pathAt(target: EventTarget | null): string | null {
    if (!(target instanceof HTMLElement) || !this.box || target.parentElement?.parentElement !== this.box) return null;
    return target.dataset.path ?? null;
  }

  /** Marks the tile of `path` as the one whose popover is open (none for null), now and in later draws. */
  setOpen(path: string | null): void {
    if (path === this.open) return;
    const before = this.open === null ? undefined : this.button(this.open);
    if (before) markOpen(before, false);
    this.open = path;
    const after = path === null ? undefined : this.button(path);
    if (after) markOpen(after, true);
  }

  /**
   * Writes `tiles` into `box`: the first layer now, the rest in the frames after it. `done` is
   * called once, when the last layer is written or when a later draw or `cancel` stops this one.
   */
  draw(box: HTMLElement | null, tiles: readonly TreemapTile[], done?: DrawDone): void {
    this.cancel();
    this.done = done ?? null;
    this.firstEnd = NaN;
    this.laterMs = 0;
    if (box !== this.box) {
      this.drawn.clear();
      this.box = box;
    }
    if (!box) {
      this.finish();
      return;
    }
    // The tiles written by this draw carry its mark; the buttons left without it at the end
    // are of files that left. Marking costs a field per tile, where a set of the paths would
    // cost a hash per tile on every draw.
    const mark = ++this.mark;
    const perLayer = Math.max(TILES_PER_LAYER, Math.ceil(tiles.length / MAX_LAYERS));
    let next = 0;
    // The layer being written, the end of its tiles, and the first layer this draw has not used.
    let layer: Element | null = null;
    let layerEnd = 0;
    let spare = box.firstElementChild;
    // The buttons before `at` are the layer's tiles written so far, in tile order; a button
    // after them belongs to a later tile and moves when that tile is written.
    let at: ChildNode | null = null;
    const writeFrame = () => {
      const start = performance.now();
      writeTiles();
      const stop = performance.now();
      if (Number.isNaN(this.firstEnd)) this.firstEnd = stop;
      else this.laterMs += stop - start;
      if (next < tiles.length) {
        this.frame = requestAnimationFrame(writeFrame);
        return;
      }
      this.frame = 0;
      this.finish(true);
    };
    const writeTiles = () => {
      if (!layer || next === layerEnd) {
        layer = spare ?? box.appendChild(newLayer());
        spare = layer.nextElementSibling;
        at = layer.firstChild;
        layerEnd = Math.min(tiles.length, next === 0 ? FIRST_LAYER_TILES : next + perLayer);
      }
      const end = Math.min(layerEnd, next === 0 ? FIRST_LAYER_TILES : next + TILES_PER_LAYER);
      for (; next < end; next++) {
        const el = this.write(tiles[next]!, mark);
        if (el === at) at = at.nextSibling;
        else layer.insertBefore(el, at);
      }
      if (next < tiles.length) return;
      // Every tile is written, so the layers left over hold no tile of this draw.
      while (spare) {
        const after: Element | null = spare.nextElementSibling;
        spare.remove();
        spare = after;
      }
      if (this.drawn.size > tiles.length) {
        for (const [path, tile] of this.drawn) {
          if (tile.mark === mark) continue;
          tile.el.remove();
          this.drawn.delete(path);
        }
      }
    };
    writeFrame();
  }

  cancel(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.finish();
  }

  private finish(completed = false): void {
    const done = this.done;
    this.done = null;
    done?.(completed, { firstEnd: Number.isNaN(this.firstEnd) ? performance.now() : this.firstEnd, laterMs: this.laterMs });
  }

  /** The tile's button, made when the file has none, with its colour and place written. */
  private write({ item, x, y, width, height }: TreemapTile, mark: number): HTMLButtonElement {
    let tile = this.drawn.get(item.path);
    if (!tile) {
      const el = document.createElement("button");
      el.type = "button";
      el.setAttribute("aria-label", item.name);
      el.setAttribute("aria-haspopup", "dialog");
      markOpen(el, item.path === this.open);
      el.dataset.path = item.path;
      tile = { el, className: "", place: "", mark };
      this.drawn.set(item.path, tile);
    }
    tile.mark = mark;
    const className = `treemap-tile ${tileColorClass(item.color)}`;
    if (tile.className !== className) tile.el.className = tile.className = className;
    const place = `left: ${x}%; top: ${y}%; width: ${width}%; height: ${height}%;`;
    if (tile.place !== place) tile.el.style.cssText = tile.place = place;
    return tile.el;
  }
}

function newLayer(): HTMLDivElement {
  const layer = document.createElement("div");
  layer.className = "treemap-layer";
  return layer;
}

/** Says whether a tile's popover is open, for assistive technology and tests. */
function markOpen(el: HTMLElement, open: boolean): void {
  el.setAttribute("aria-expanded", String(open));
  el.dataset.state = open ? "open" : "closed";
}
