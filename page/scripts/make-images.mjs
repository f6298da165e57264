// Draws the page's images (logo mark, icons, social preview) into public/. Run once by hand
// (`node scripts/make-images.mjs`); the results are committed. Shapes are signed distance
// functions sampled 4 x 4 per pixel and written as RGBA PNG with node's zlib.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "public");

import { png, render, markLayers, hex, mix, clamp01, roundedRect, capsule, DARKEST, DARK, MID, LINE, BLUE_LIGHT, BLUE } from "./mark-drawing.mjs";

for (const [name, size] of [["logo.png", 256], ["32x32.png", 32], ["AppIcon-512@2x.png", 1024]]) {
  writeFileSync(join(out, name), png(size, size, render(size, size, markLayers())));
}

// Social preview, 1200 x 630: the mark on the left, a sketch of a file list with token bars.
{
  const W = 1200, H = 630, aspect = W / H;
  const u = (px) => px / W, v = (py) => py / H;
  const layers = [...markLayers(u(110), v(165), v(300) * 1, aspect)];
  const rows = [0.82, 0.55, 0.7, 0.38, 0.62, 0.47];
  rows.forEach((len, i) => {
    const y = v(170 + i * 58);
    layers.push([(x, yy) => roundedRect(x * aspect, yy, u(520) * aspect, y, u(540) * aspect, y + v(20), 0.006), () => (i % 2 ? LINE : BLUE)]);
    layers.push([(x, yy) => roundedRect(x * aspect, yy, u(565) * aspect, y, (u(565) + len * u(520)) * aspect, y + v(20), 0.012), () => (i === 0 ? BLUE_LIGHT : MID)]);
  });
  writeFileSync(join(out, "og.png"), png(W, H, render(W, H, layers, (x, y) => mix(DARK, DARKEST, y))));
}

writeFileSync(
  join(out, "logo.svg"),
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">
  <defs>
    <linearGradient id="edge" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#364153"/><stop offset="1" stop-color="#101828"/></linearGradient>
    <linearGradient id="face" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#1e2939"/><stop offset="1" stop-color="#101828"/></linearGradient>
    <linearGradient id="mark" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#8ec5ff"/><stop offset="1" stop-color="#2b7fff"/></linearGradient>
  </defs>
  <rect x="3" y="3" width="94" height="94" rx="22" fill="url(#edge)"/>
  <rect x="6" y="6" width="88" height="88" rx="19" fill="url(#face)"/>
  <path d="M28 26 L50 66 L72 26" fill="none" stroke="url(#mark)" stroke-width="15" stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M36 80 H64" stroke="#4a5565" stroke-width="7" stroke-linecap="round"/>
</svg>
`,
);
