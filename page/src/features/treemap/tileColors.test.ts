import { describe, expect, it } from "vitest";
import { RAMP_STEPS, gradientRamp, type Oklch } from "./tileColors";

const rgb = (ramp: Uint8Array, i: number) => [...ramp.subarray(i * 3, i * 3 + 3)];

describe("gradientRamp", () => {
  it("converts the OKLCH ends to sRGB, out-of-gamut channels clipped, and runs between them in Oklab", () => {
    // OKLCH colours and their sRGB values as the page's CSS shows them.
    const cases: [Oklch, number[]][] = [
      [[0.623, 0.214, 259.815], [43, 127, 255]],
      [[0.488, 0.243, 264.376], [20, 71, 230]],
      [[0.905, 0.182, 98.111], [255, 223, 32]],
      [[0.551, 0.027, 264.364], [106, 114, 130]],
    ];
    for (const [color, expected] of cases) expect(rgb(gradientRamp(color, color), 0)).toEqual(expected);
    const ramp = gradientRamp([0.623, 0.214, 259.815], [0.488, 0.243, 264.376]);
    expect(ramp).toHaveLength(RAMP_STEPS * 3);
    expect([rgb(ramp, 0), rgb(ramp, RAMP_STEPS - 1)]).toEqual([[43, 127, 255], [20, 71, 230]]);
  });
});
