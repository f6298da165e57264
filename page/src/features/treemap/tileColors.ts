// The tile colours for drawing into a canvas: the OKLCH ends of each gradient converted to sRGB,
// with stops in between computed in Oklab, as the page's CSS gradients interpolate.

/** A colour as OKLCH lightness, chroma and hue in degrees. */
export type Oklch = readonly [number, number, number];

/** A gradient stop: its place from 0 to 1 and its sRGB colour as a CSS text. */
export interface ColorStop {
  at: number;
  color: string;
}

/**
 * Stops of a gradient. A canvas gradient interpolates between its stops in gamma-encoded sRGB;
 * with this many, evenly spaced and each computed in Oklab, the difference from an Oklab
 * interpolation is below what the eye sees on a tile.
 */
export const GRADIENT_STOPS = 5;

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

/** `GRADIENT_STOPS` stops from `from` to `to`, interpolated in Oklab. */
export function gradientStops(from: Oklch, to: Oklch): ColorStop[] {
  const a = oklab(from);
  const b = oklab(to);
  return Array.from({ length: GRADIENT_STOPS }, (_, i) => {
    const t = i / (GRADIENT_STOPS - 1);
    const [r, g, bl] = oklabToSrgb(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t);
    return { at: t, color: `rgb(${r}, ${g}, ${bl})` };
  });
}
