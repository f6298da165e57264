// Draws the bundle icons of the program (the same mark as the page's logo) and packs them into
// an .ico and an .icns. Run once by hand (`node core/icons/make-icons.mjs`); the results are
// committed. Shapes are signed distance functions sampled 4 x 4 per pixel, written as RGBA PNG.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const out = dirname(fileURLToPath(import.meta.url));

import { png, render, markLayers, hex, mix, clamp01, roundedRect, capsule, DARKEST, DARK, MID, LINE, BLUE_LIGHT, BLUE } from "../../page/scripts/mark-drawing.mjs";

const icon = (size) => png(size, size, render(size, size, markLayers()));

const png32 = icon(32), png128 = icon(128), png256 = icon(256);
writeFileSync(join(out, "32x32.png"), png32);
writeFileSync(join(out, "128x128.png"), png128);
writeFileSync(join(out, "128x128@2x.png"), png256);

// .ico: a directory of PNG-compressed images (allowed since Windows Vista); 256 is written as 0.
{
  const images = [[32, png32], [128, png128], [256, png256]];
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(([size, data], i) => {
    const e = 6 + 16 * i;
    header[e] = size % 256;
    header[e + 1] = size % 256;
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(data.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  writeFileSync(join(out, "icon.ico"), Buffer.concat([header, ...images.map(([, d]) => d)]));
}

// .icns: PNG entries "icp5" (32), "ic07" (128) and "ic08" (256).
{
  const entries = [["icp5", png32], ["ic07", png128], ["ic08", png256]].map(([type, data]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "ascii");
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(entries);
  const head = Buffer.alloc(8);
  head.write("icns", 0, "ascii");
  head.writeUInt32BE(body.length + 8, 4);
  writeFileSync(join(out, "icon.icns"), Buffer.concat([head, body]));
}
