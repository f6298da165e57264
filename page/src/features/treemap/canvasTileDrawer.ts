import type { TreemapTile } from "./treemap";
import type { DrawDone } from "./drawDone";
import { canvasPainter, type TilePainter } from "./tilePainter";

/**
 * The most time a frame spends drawing tiles: a draw paints the largest tiles first and goes on
 * in the frames after it, so that no frame is long and the window handles input and calls
 * between them.
 */
export const FRAME_BUDGET_MS = 8;

/**
 * The frame budget while counts arrive: a redraw then lays out the tiles anew each time, and at
 * 8 ms a frame the painting of a large square (at 1920 x 1080) ran over a second of frames,
 * leaving the tiles that much further behind the counts. A frame of this much painting still
 * answers input long before anything a user would notice.
 */
export const COUNTING_FRAME_BUDGET_MS = 24;

/** The opacity of the tile under the pointer. */
export const HOVER_ALPHA = 0.9;

/** A size in CSS pixels. */
export interface PixelSize {
  width: number;
  height: number;
}

/** What a canvas tells about the tiles it shows, for tests in the page. */
export interface TileLookup {
  /** The path of the tile under a point in client coordinates, or null. */
  pathAt(clientX: number, clientY: number): string | null;
  /** Every tile of the last draw in tile order: its path and its place in client coordinates (left, top, width, height). */
  tiles(): [string, number, number, number, number][];
}

/** A canvas that a `CanvasTileDrawer` draws into: it carries the drawer's `TileLookup`. */
export type TileCanvasElement = HTMLCanvasElement & { tileLookup?: TileLookup };

/** A place in client coordinates, in the shape of a `DOMRect`. */
function clientRect(x: number, y: number, width: number, height: number): DOMRect {
  return { x, y, width, height, left: x, top: y, right: x + width, bottom: y + height, toJSON: () => ({ x, y, width, height }) };
}

/** A tile's place (left, top, width, height) in client coordinates, in a canvas whose box is `box`. */
function clientPlace(t: TreemapTile, box: DOMRect): [number, number, number, number] {
  const sx = box.width / 100;
  const sy = box.height / 100;
  return [box.left + t.x * sx, box.top + t.y * sy, t.width * sx, t.height * sy];
}

/**
 * Draws tiles into one canvas: a single picture, painted when the tiles, the size or the tile
 * under the pointer change, where thousands of tile elements cost the page in every frame.
 *
 * Each tile's place is snapped to whole device pixels, so that neighbours share their edges
 * exactly and a tile can be painted again alone (under the pointer). A draw paints over the last
 * picture tile by tile (the tiles cover the whole square), largest first, `FRAME_BUDGET_MS` a
 * frame; a new draw, or `cancel`, stops the frames of the last one. Hit testing goes by the
 * snapped places, so the tile that takes the pointer is the one painted under it.
 */
export class CanvasTileDrawer {
  private canvas: TileCanvasElement | null = null;
  private painter: TilePainter | null = null;
  private scale = 0;
  /** The picture's size in device pixels. */
  private width = 0;
  private height = 0;
  private tiles: readonly TreemapTile[] = [];
  /** Per tile: left, top, right, bottom in device pixels (right and bottom excluded). */
  private rects = new Int32Array(0);
  /** The tiles of the draw under way painted so far; all of them once it ends. */
  private painted = 0;
  private frame = 0;
  private hovered = -1;
  private hoveredPath: string | null = null;
  /** What to call when the draw under way ends. */
  private done: DrawDone | null = null;
  /** The draw under way's main-thread time: its first frame's end (NaN before it), its later frames. */
  private firstEnd = NaN;
  private laterMs = 0;

  constructor(
    private readonly makePainter: (canvas: HTMLCanvasElement, scale: number) => TilePainter | null = canvasPainter,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /**
   * Draws `tiles` into `canvas`, sized `size` (CSS pixels) at the device's pixel ratio: the first
   * tiles now, the rest in the frames after, at most `budgetMs` of painting a frame. `done` is called once, when the last tile is
   * painted or when a later draw or `cancel` stops this one. The canvas's `data-tiles` says how
   * many tiles the last finished draw painted.
   */
  draw(canvas: HTMLCanvasElement | null, tiles: readonly TreemapTile[], size: PixelSize | null, done?: DrawDone, budgetMs = FRAME_BUDGET_MS): void {
    this.cancel();
    this.done = done ?? null;
    this.firstEnd = NaN;
    this.laterMs = 0;
    if (canvas !== this.canvas) {
      if (this.canvas) delete this.canvas.tileLookup;
      this.canvas = canvas;
      this.painter = null;
      if (this.canvas) this.canvas.tileLookup = { pathAt: (x, y) => this.pathOf(this.indexAt(x, y)), tiles: () => this.clientTiles() };
    }
    this.tiles = canvas && size ? tiles : [];
    if (!canvas || !size) {
      this.finish();
      return;
    }
    const scale = window.devicePixelRatio || 1;
    if (!this.painter || scale !== this.scale) {
      this.painter = this.makePainter(canvas, scale);
      this.scale = scale;
      this.width = this.height = -1;
    }
    const width = Math.round(size.width * scale);
    const height = Math.round(size.height * scale);
    if (width !== this.width || height !== this.height) {
      this.painter?.resize(width, height);
      this.width = width;
      this.height = height;
    }
    const n = tiles.length;
    const rects = new Int32Array(n * 4);
    const sx = width / 100;
    const sy = height / 100;
    for (let i = 0; i < n; i++) {
      const t = tiles[i]!;
      rects[i * 4] = Math.round(t.x * sx);
      rects[i * 4 + 1] = Math.round(t.y * sy);
      rects[i * 4 + 2] = Math.round((t.x + t.width) * sx);
      rects[i * 4 + 3] = Math.round((t.y + t.height) * sy);
    }
    this.rects = rects;
    this.hovered = this.hoveredPath === null ? -1 : tiles.findIndex((t) => t.item.path === this.hoveredPath);
    this.painted = 0;
    const paintFrame = () => {
      const start = this.now();
      const end = start + budgetMs;
      // At least one tile a frame, however slow.
      do this.paint(this.painted++);
      while (this.painted < n && this.now() < end);
      this.painter?.flush();
      const stop = this.now();
      if (Number.isNaN(this.firstEnd)) this.firstEnd = stop;
      else this.laterMs += stop - start;
      if (this.painted < n) {
        this.frame = requestAnimationFrame(paintFrame);
        return;
      }
      this.frame = 0;
      canvas.dataset.tiles = String(n);
      this.finish(true);
    };
    if (n > 0) paintFrame();
    else {
      canvas.dataset.tiles = "0";
      this.finish(true);
    }
  }

  cancel(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.finish();
  }

  /** The index of the tile under a point in client coordinates, or -1. */
  indexAt(clientX: number, clientY: number): number {
    if (!this.canvas || this.width <= 0 || this.height <= 0) return -1;
    const box = this.canvas.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return -1;
    const x = ((clientX - box.left) * this.width) / box.width;
    const y = ((clientY - box.top) * this.height) / box.height;
    const rects = this.rects;
    for (let i = 0, o = 0; o < rects.length; i++, o += 4) {
      if (x >= rects[o]! && x < rects[o + 2]! && y >= rects[o + 1]! && y < rects[o + 3]!) return i;
    }
    return -1;
  }

  /** The path of the tile at `index`, or null. */
  pathOf(index: number): string | null {
    return this.tiles[index]?.item.path ?? null;
  }

  /** The index of the tile under the pointer, -1 for none. */
  get hoveredIndex(): number {
    return this.hovered;
  }

  /**
   * Makes the tile at `index` (-1 for none) the one under the pointer: it is painted again at
   * `HOVER_ALPHA`, and the one before it at full opacity. It stays so across draws while its
   * file has a tile.
   */
  setHover(index: number): void {
    if (index === this.hovered) return;
    const before = this.hovered;
    this.hovered = index < this.tiles.length ? index : -1;
    this.hoveredPath = this.pathOf(this.hovered);
    if (before >= 0 && before < this.painted) this.paint(before);
    if (this.hovered >= 0 && this.hovered < this.painted) this.paint(this.hovered);
    this.painter?.flush();
  }

  /** The place of the tile of `path` in client coordinates, or null when it has no tile. */
  tileRect(path: string): DOMRect | null {
    const index = this.tiles.findIndex((t) => t.item.path === path);
    if (index < 0 || !this.canvas) return null;
    return clientRect(...clientPlace(this.tiles[index]!, this.canvas.getBoundingClientRect()));
  }

  private clientTiles(): [string, number, number, number, number][] {
    if (!this.canvas) return [];
    const box = this.canvas.getBoundingClientRect();
    return this.tiles.map((t) => [t.item.path, ...clientPlace(t, box)]);
  }

  private paint(i: number): void {
    const r = this.rects;
    const o = i * 4;
    this.painter?.tile(r[o]!, r[o + 1]!, r[o + 2]! - r[o]!, r[o + 3]! - r[o + 1]!, this.tiles[i]!.item.color, i === this.hovered ? HOVER_ALPHA : 1);
  }

  private finish(completed = false): void {
    const done = this.done;
    this.done = null;
    done?.(completed, { firstEnd: Number.isNaN(this.firstEnd) ? this.now() : this.firstEnd, laterMs: this.laterMs });
  }
}
