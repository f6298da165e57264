import { RAMP_STEPS, gradientRamp } from "./tileColors";
import { DEFAULT_COLOR, TILE_GRADIENT_ENDS } from "./treemap";

/** The corners' radius and the edge's width in CSS pixels, as the page's tiles have them. */
export const TILE_RADIUS = 4;
export const TILE_EDGE = 2;
/** The edge is black at this opacity over the tile's colour. */
const EDGE_OPACITY = 0.1;

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

/**
 * The signed distance from a pixel centre (relative to a rounded rectangle's centre) to the
 * rectangle of half sides `hw`, `hh` and corner radius `r`: negative inside.
 */
function roundedDistance(dx: number, dy: number, hw: number, hh: number, r: number): number {
  const qx = Math.abs(dx) - (hw - r);
  const qy = Math.abs(dy) - (hh - r);
  const ox = qx > 0 ? qx : 0;
  const oy = qy > 0 ? qy : 0;
  const inside = qx > qy ? qx : qy;
  return Math.sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - r;
}

/**
 * The tiles' picture as RGBA pixels (not premultiplied, the layout of `ImageData`), painted in
 * script: a tile is a rounded rectangle filled with its colour's gradient toward the bottom-right
 * corner and a ring of `TILE_EDGE` px inside its outline in black at 10% opacity, as the page's
 * CSS draws a tile. Painting a tile replaces every pixel of its rectangle, so a tile can be
 * painted again over an earlier picture or alone (at another opacity).
 *
 * Thousands of tiles cost a few milliseconds here, where as many shapes drawn through a 2D
 * context cost a draw call each to the window's renderer. Corners are smoothed by the covered
 * part of each pixel; the gradient runs, as CSS's "to bottom right" does in any rectangle, from
 * the top-left corner (u + v = 0 in the tile's own unit coordinates) to the bottom-right one
 * (u + v = 2).
 */
export class TileRaster {
  readonly pixels: Uint8ClampedArray<ArrayBuffer>;
  private readonly ramps = new Map<string, Uint8Array>();
  private readonly radius: number;
  private readonly edge: number;

  /** A transparent picture of `width` x `height` pixels, `scale` of them to the CSS pixel. */
  constructor(
    readonly width: number,
    readonly height: number,
    scale: number,
  ) {
    this.pixels = new Uint8ClampedArray(width * height * 4);
    this.radius = TILE_RADIUS * scale;
    this.edge = TILE_EDGE * scale;
  }

  private ramp(color: string): Uint8Array {
    let ramp = this.ramps.get(color);
    if (!ramp) {
      const [from, to] = TILE_GRADIENT_ENDS.get(color) ?? TILE_GRADIENT_ENDS.get(DEFAULT_COLOR)!;
      ramp = gradientRamp(from, to);
      this.ramps.set(color, ramp);
    }
    return ramp;
  }

  /** Paints the tile of the whole-pixel rectangle (x, y, w, h) in `color` (a tile colour) at opacity `alpha`. */
  tile(x: number, y: number, w: number, h: number, color: string, alpha: number): void {
    const x0 = Math.max(0, x);
    const y0 = Math.max(0, y);
    const x1 = Math.min(this.width, x + w);
    const y1 = Math.min(this.height, y + h);
    if (x1 <= x0 || y1 <= y0) return;
    const px = this.pixels;
    const ramp = this.ramp(color);
    const last = RAMP_STEPS - 1;
    const e = this.edge;
    // The corners round by at most half the shorter side, as a CSS radius does.
    const r = Math.min(this.radius, w / 2, h / 2);
    const hw = w / 2;
    const hh = h / 2;
    const cx = x + hw;
    const cy = y + hh;
    // The edge's inner outline: inset by its width, its corners by as much less.
    const ihw = hw - e;
    const ihh = hh - e;
    const ir = Math.max(0, r - e);
    const hollow = ihw > 0 && ihh > 0;
    const a255 = alpha * 255;
    // Pixels at least this far in from every side are whole tile colour: no corner, no edge.
    const band = Math.ceil(Math.max(r, e));
    const ix0 = x + band;
    const ix1 = x + w - band;
    const iy0 = y + band;
    const iy1 = y + h - band;
    // The ramp index at a pixel centre: (u + v) / 2 of the way along the ramp.
    const du = last / (2 * w);
    const dv = last / (2 * h);
    for (let py = y0; py < y1; py++) {
      const tv = (py + 0.5 - y) * dv;
      const fy = py + 0.5 - cy;
      const innerRow = py >= iy0 && py < iy1;
      let o = (py * this.width + x0) * 4;
      for (let qx = x0; qx < x1; qx++, o += 4) {
        const c = (((qx + 0.5 - x) * du + tv + 0.5) | 0) * 3;
        if (innerRow && qx >= ix0 && qx < ix1) {
          px[o] = ramp[c]!;
          px[o + 1] = ramp[c + 1]!;
          px[o + 2] = ramp[c + 2]!;
          px[o + 3] = a255;
          continue;
        }
        const fx = qx + 0.5 - cx;
        const outer = clamp01(0.5 - roundedDistance(fx, fy, hw, hh, r));
        if (outer === 0) {
          px[o] = px[o + 1] = px[o + 2] = px[o + 3] = 0;
          continue;
        }
        const inner = hollow ? clamp01(0.5 - roundedDistance(fx, fy, ihw, ihh, ir)) : 0;
        // Black at 10% over the part of the pixel in the ring, as a share of the covered part.
        const shade = 1 - (EDGE_OPACITY * (outer - inner)) / outer;
        px[o] = ramp[c]! * shade;
        px[o + 1] = ramp[c + 1]! * shade;
        px[o + 2] = ramp[c + 2]! * shade;
        px[o + 3] = outer * a255;
      }
    }
  }
}
