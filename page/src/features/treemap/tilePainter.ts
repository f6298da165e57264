import { gradientStops } from "./tileColors";
import { DEFAULT_COLOR, TILE_GRADIENT_ENDS } from "./treemap";

/** What draws tiles into a picture; rectangles are in the picture's pixels. */
export interface TilePainter {
  /** Sizes the picture, which leaves it empty. */
  resize(width: number, height: number): void;
  /**
   * Draws one tile over whatever its rectangle held: the rectangle is cleared first, so the
   * tile's rounded corners show what is behind the picture, and `alpha` is the tile's opacity.
   */
  tile(x: number, y: number, width: number, height: number, color: string, alpha: number): void;
}

/** The corners' radius and the edge's width in CSS pixels, as the page's tiles have them. */
export const TILE_RADIUS = 4;
export const TILE_EDGE = 2;
const EDGE_COLOR = "rgb(0 0 0 / 0.1)";

/**
 * A painter on `canvas`'s 2D context, `scale` device pixels to the CSS pixel; null where the
 * platform has no 2D canvas (a test's document).
 *
 * Each tile is its rounded rectangle filled with its colour's gradient toward the bottom-right
 * corner, and a ring of `TILE_EDGE` px inside it in black at 10% opacity. The gradient of each
 * colour is made once, over the unit square from (0, 0) to (1, 1), and drawn into a tile with
 * the tile's rectangle as the transform: in a tile's own coordinates a CSS gradient "to bottom
 * right" is that one, whatever the tile's proportions.
 */
export function canvasPainter(canvas: HTMLCanvasElement, scale: number): TilePainter | null {
  if (typeof CanvasRenderingContext2D === "undefined") return null;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  const gradients = new Map<string, CanvasGradient>();
  const gradientOf = (color: string) => {
    let g = gradients.get(color);
    if (!g) {
      const [from, to] = TILE_GRADIENT_ENDS.get(color) ?? TILE_GRADIENT_ENDS.get(DEFAULT_COLOR)!;
      g = ctx.createLinearGradient(0, 0, 1, 1);
      for (const stop of gradientStops(from, to)) g.addColorStop(stop.at, stop.color);
      gradients.set(color, g);
    }
    return g;
  };
  const radius = TILE_RADIUS * scale;
  const edge = TILE_EDGE * scale;
  return {
    resize(width, height) {
      // Setting a size, even the same one, empties the canvas.
      canvas.width = width;
      canvas.height = height;
    },
    tile(x, y, w, h, color, alpha) {
      ctx.clearRect(x, y, w, h);
      if (w <= 0 || h <= 0) return;
      ctx.globalAlpha = alpha;
      // The corners round by at most half the shorter side, as a CSS radius does.
      const r = Math.min(radius, w / 2, h / 2);
      ctx.beginPath();
      ctx.roundRect(x, y, w, h, r);
      ctx.fillStyle = gradientOf(color);
      ctx.setTransform(w, 0, 0, h, x, y);
      ctx.fill();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      // The edge: the ring between the tile's outline and the same inset by the edge's width.
      if (w > 2 * edge && h > 2 * edge) ctx.roundRect(x + edge, y + edge, w - 2 * edge, h - 2 * edge, Math.max(0, r - edge));
      ctx.fillStyle = EDGE_COLOR;
      ctx.fill("evenodd");
      ctx.globalAlpha = 1;
    },
  };
}
