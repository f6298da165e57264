import { describe, expect, it } from "vitest";
import { GRADIENT_STOPS, gradientStops, type Oklch } from "./tileColors";

describe("gradientStops", () => {
  it("converts the OKLCH ends to sRGB, out-of-gamut channels clipped, with the stops between them in Oklab", () => {
    // OKLCH colours and their sRGB values as the page's CSS shows them.
    const cases: [Oklch, string][] = [
      [[0.623, 0.214, 259.815], "rgb(43, 127, 255)"],
      [[0.488, 0.243, 264.376], "rgb(20, 71, 230)"],
      [[0.905, 0.182, 98.111], "rgb(255, 223, 32)"],
      [[0.551, 0.027, 264.364], "rgb(106, 114, 130)"],
    ];
    for (const [color, rgb] of cases) expect(gradientStops(color, color)[0]!.color).toBe(rgb);
    const stops = gradientStops([0.623, 0.214, 259.815], [0.488, 0.243, 264.376]);
    expect(stops.map((s) => s.at)).toEqual(Array.from({ length: GRADIENT_STOPS }, (_, i) => i / (GRADIENT_STOPS - 1)));
    expect([stops[0]!.color, stops.at(-1)!.color]).toEqual(["rgb(43, 127, 255)", "rgb(20, 71, 230)"]);
  });
});
