import { describe, expect, it } from "vitest";
import { RAMP_STEPS, gradientRamp } from "./tileColors";
import { TILE_GRADIENT_ENDS, extensionColor } from "./treemap";
import { TileRaster } from "./tileRaster";

const TS = extensionColor("a.ts");
const ramp = gradientRamp(...TILE_GRADIENT_ENDS.get(TS)!);
const rampAt = (t: number) => [...ramp.subarray(Math.round(t * (RAMP_STEPS - 1)) * 3, Math.round(t * (RAMP_STEPS - 1)) * 3 + 3)];
const pixel = (r: TileRaster, x: number, y: number) => [...r.pixels.subarray((y * r.width + x) * 4, (y * r.width + x) * 4 + 4)];
// The colour with black at 10% over it, each channel within rounding.
const shaded = (rgb: number[]) => rgb.map((c) => expect.closeTo(c * 0.9, -0.1));

describe("TileRaster", () => {
  it("paints a tile as the page draws one: gradient to the bottom-right corner, rounded corners, a 10% black edge inside", () => {
    const r = new TileRaster(40, 30, 1);
    r.tile(5, 5, 30, 20, TS, 1);
    // The middle of the tile is halfway along the gradient; the gradient runs along u + v.
    const mid = pixel(r, 20, 15);
    expect(mid.slice(0, 3)).toEqual(rampAt((15.5 / 30 + 10.5 / 20) / 2));
    expect(mid[3]).toBe(255);
    // The two pixels of the edge are the colour with black at 10% over it, the next one is not.
    for (const [x, y] of [[5, 15], [6, 15], [34, 15], [20, 5], [20, 24]] as const) {
      const p = pixel(r, x, y);
      const t = ((x + 0.5 - 5) / 30 + (y + 0.5 - 5) / 20) / 2;
      expect(p.slice(0, 3), `${x},${y}`).toEqual(shaded(rampAt(t)));
      expect(p[3], `${x},${y}`).toBe(255);
    }
    expect(pixel(r, 7, 15).slice(0, 3)).toEqual(rampAt((2.5 / 30 + 10.5 / 20) / 2));
    // The corner pixel lies outside the 4 px radius: transparent. Its neighbour inward is partly covered.
    expect(pixel(r, 5, 5)).toEqual([0, 0, 0, 0]);
    expect(pixel(r, 6, 6)[3]).toBeGreaterThan(0);
    expect(pixel(r, 6, 6)[3]).toBeLessThan(255);
    // Outside the tile nothing is painted.
    expect(pixel(r, 4, 15)).toEqual([0, 0, 0, 0]);
    expect(pixel(r, 35, 15)).toEqual([0, 0, 0, 0]);
  });

  it("replaces every pixel of the tile's rectangle, at the opacity asked, and rounds a thin tile by half its side", () => {
    const r = new TileRaster(20, 20, 2);
    r.tile(0, 0, 20, 20, TS, 1);
    r.tile(2, 2, 10, 10, extensionColor("a.js"), 0.9);
    expect(pixel(r, 7, 7)[3]).toBe(Math.round(0.9 * 255));
    expect(pixel(r, 7, 7).slice(0, 3)).not.toEqual(pixel(r, 15, 15).slice(0, 3));
    // The corner of the new tile is cleared, not left with the tile painted before.
    expect(pixel(r, 2, 2)).toEqual([0, 0, 0, 0]);
    // A tile 2 px wide at a scale of 2 (one CSS pixel): its radius is 1 px, all edge.
    r.tile(14, 0, 2, 20, TS, 1);
    expect(pixel(r, 14, 10)[3]).toBe(255);
    expect(pixel(r, 14, 10).slice(0, 3)).toEqual(shaded(rampAt((0.25 + 10.5 / 20) / 2)));
    expect(pixel(r, 14, 0)[3]).toBeLessThan(255);
  });
});
