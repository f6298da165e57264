// The drawing shared by the page's images and the program's bundle icons: an RGBA PNG writer
// (node's zlib), signed-distance shapes sampled 4 x 4 per pixel, and the logo mark's layers.
import { deflateSync } from "node:zlib";

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
export function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
export function png(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export const hex = (h) => [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];
export const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
export const clamp01 = (t) => Math.max(0, Math.min(1, t));

export function roundedRect(x, y, x0, y0, x1, y1, r) {
  const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  const dx = Math.abs(x - cx) - hx, dy = Math.abs(y - cy) - hy;
  return Math.hypot(Math.max(dx, 0), Math.max(dy, 0)) + Math.min(Math.max(dx, dy), 0) - r;
}
export function capsule(x, y, ax, ay, bx, by, r) {
  const px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
  const h = clamp01((px * vx + py * vy) / (vx * vx + vy * vy));
  return Math.hypot(px - vx * h, py - vy * h) - r;
}

// Layers painted bottom to top: each is (sdf(x, y) in unit space, colour(x, y)).
export function render(width, height, layers, background = null) {
  const buf = Buffer.alloc(width * height * 4);
  const S = 4;
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < S; sy++) {
        for (let sx = 0; sx < S; sx++) {
          const x = (px + (sx + 0.5) / S) / width, y = (py + (sy + 0.5) / S) / height;
          let col = background ? background(x, y) : [0, 0, 0];
          let alpha = background ? 1 : 0;
          for (const [sdf, colour] of layers) {
            if (sdf(x, y) <= 0) {
              col = colour(x, y);
              alpha = 1;
            }
          }
          r += col[0] * alpha; g += col[1] * alpha; b += col[2] * alpha; a += alpha;
        }
      }
      const i = (py * width + px) * 4;
      const n = S * S;
      buf[i] = a ? Math.round(r / a) : 0;
      buf[i + 1] = a ? Math.round(g / a) : 0;
      buf[i + 2] = a ? Math.round(b / a) : 0;
      buf[i + 3] = Math.round((a / n) * 255);
    }
  }
  return buf;
}

export const DARKEST = hex("#101828"), DARK = hex("#1e2939"), MID = hex("#364153"), LINE = hex("#4a5565");
export const BLUE_LIGHT = hex("#8ec5ff"), BLUE = hex("#2b7fff");

// The mark: a rounded tile with a bold V and a bar beneath it, a folder narrowed into one text.
export function markLayers(ox = 0, oy = 0, s = 1, aspect = 1) {
  const X = (x) => (x - ox) / s * aspect, Y = (y) => (y - oy) / s;
  const blue = (x, y) => mix(BLUE_LIGHT, BLUE, clamp01(Y(y)));
  return [
    [(x, y) => roundedRect(X(x), Y(y), 0.03, 0.03, 0.97, 0.97, 0.22), (x, y) => mix(MID, DARKEST, clamp01(Y(y)))],
    [(x, y) => roundedRect(X(x), Y(y), 0.06, 0.06, 0.94, 0.94, 0.19), (x, y) => mix(DARK, DARKEST, clamp01(Y(y)))],
    [(x, y) => capsule(X(x), Y(y), 0.28, 0.26, 0.5, 0.66, 0.075), blue],
    [(x, y) => capsule(X(x), Y(y), 0.72, 0.26, 0.5, 0.66, 0.075), blue],
    [(x, y) => capsule(X(x), Y(y), 0.36, 0.8, 0.64, 0.8, 0.035), () => LINE],
  ];
}
