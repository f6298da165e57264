// The tile colours for drawing into a canvas: each gradient as a ramp of sRGB colours computed in
// Oklab from its OKLCH ends, as the page's CSS gradients interpolate.

/** A colour as OKLCH lightness, chroma and hue in degrees. */
export type Oklch = readonly [number, number, number];

/** The Oklab lightness, a and b of an OKLCH colour. */
function oklab([l, c, h]: Oklch): [number, number, number] {
  const rad = (h * Math.PI) / 180;
  return [l, c * Math.cos(rad), c * Math.sin(rad)];
}

/** Gamma-encodes a linear sRGB channel, clipped to the sRGB gamut. */
function encode(v: number): number {
  const e = v <= 0.0031308 ? 12.92 * v : 1.055 * Math.pow(v, 1 / 2.4) - 0.055;
  return Math.min(1, Math.max(0, e));
}

/** The sRGB channels (0 to 255, whole) of an Oklab colour, each channel clipped to the gamut as the page's CSS colours are. */
export function oklabToSrgb(l: number, a: number, b: number): [number, number, number] {
  const l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  const m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  const s_ = l - 0.0894841775 * a - 1.291485548 * b;
  const L = l_ ** 3;
  const M = m_ ** 3;
  const S = s_ ** 3;
  const r = 4.0767416621 * L - 3.3077115913 * M + 0.2309699292 * S;
  const g = -1.2684380046 * L + 2.6097574011 * M - 0.3413193965 * S;
  const bl = -0.0041960863 * L - 0.7034186147 * M + 1.707614701 * S;
  return [r, g, bl].map((v) => Math.round(encode(v) * 255)) as [number, number, number];
}

/** The steps of a colour ramp: finer than the eye tells apart on a tile of any size here. */
export const RAMP_STEPS = 256;

/**
 * The gradient from `from` to `to` as `RAMP_STEPS` sRGB colours (red, green, blue, three bytes
 * each), interpolated in Oklab as the page's CSS gradients are.
 */
export function gradientRamp(from: Oklch, to: Oklch): Uint8Array {
  const a = oklab(from);
  const b = oklab(to);
  const ramp = new Uint8Array(RAMP_STEPS * 3);
  for (let i = 0; i < RAMP_STEPS; i++) {
    const t = i / (RAMP_STEPS - 1);
    ramp.set(oklabToSrgb(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t), i * 3);
  }
  return ramp;
}
