import { TileRaster } from "./tileRaster";

/** What draws tiles into a picture; rectangles are in the picture's pixels. */
export interface TilePainter {
  /** Sizes the picture, which leaves it empty. */
  resize(width: number, height: number): void;
  /**
   * Draws one tile over whatever its rectangle held: the rectangle is cleared first, so the
   * tile's rounded corners show what is behind the picture, and `alpha` is the tile's opacity.
   */
  tile(x: number, y: number, width: number, height: number, color: string, alpha: number): void;
  /** Shows the tiles drawn since the last call. */
  flush(): void;
}

/**
 * A painter on `canvas`, `scale` device pixels to the CSS pixel; null where the platform has no
 * 2D canvas (a test's document). The tiles are painted into a `TileRaster` and the part of it
 * that changed is written into the canvas at each `flush`: one write for many tiles.
 */
export function canvasPainter(canvas: HTMLCanvasElement, scale: number): TilePainter | null {
  if (typeof CanvasRenderingContext2D === "undefined") return null;
  // A canvas in main memory: the picture is made in script and only written, never drawn by the
  // canvas's own calls, so a canvas on the graphics card gains nothing and costs an upload on the
  // page's main thread at each write (a whole picture: ~50 ms of the main thread in the desktop
  // window under a software renderer, against ~20 ms in main memory).
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) return null;
  let raster: TileRaster | null = null;
  let image: ImageData | null = null;
  // The part changed since the last flush: left, top, right, bottom.
  let dirty: [number, number, number, number] | null = null;
  return {
    resize(width, height) {
      // Setting a size, even the same one, empties the canvas.
      canvas.width = width;
      canvas.height = height;
      raster = width > 0 && height > 0 ? new TileRaster(width, height, scale) : null;
      image = raster && new ImageData(raster.pixels, width, height);
      dirty = null;
    },
    tile(x, y, w, h, color, alpha) {
      if (!raster) return;
      raster.tile(x, y, w, h, color, alpha);
      if (!dirty) dirty = [x, y, x + w, y + h];
      else {
        if (x < dirty[0]) dirty[0] = x;
        if (y < dirty[1]) dirty[1] = y;
        if (x + w > dirty[2]) dirty[2] = x + w;
        if (y + h > dirty[3]) dirty[3] = y + h;
      }
    },
    flush() {
      if (!image || !dirty) return;
      const [left, top, right, bottom] = dirty;
      dirty = null;
      ctx.putImageData(image, 0, 0, left, top, right - left, bottom - top);
    },
  };
}
