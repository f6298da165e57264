// The icons of a tree row, drawn as the content image of an element (CSS `content`): the icon
// set's drawings (24 x 24 units, round caps and joins) at their sizes and colours. As
// SVG elements, every row scrolled into view built an element per path, and each frame of a
// scroll stroked those paths anew, about a quarter of the window's work while scrolling a large
// tree. Here each drawing is rasterized once, at the screen's pixel ratio, into a bitmap that
// every row shows; where no canvas is available the same drawing serves as an SVG image. The
// bitmap replaces the element's content rather than being its background: the desktop window
// draws a background image as a pattern, which cost as much as the paths, and a content image
// as a plain copy.

export interface RowIcon {
  /** The class that shows the icon. */
  className: string;
  /** The drawn size in CSS pixels. */
  size: number;
  /** The colour: a theme colour variable, or a colour. */
  color: string;
  /** The stroke width in drawing units. */
  stroke: number;
  /** The paths of the drawing (SVG path data, 24 x 24 units). */
  paths: readonly string[];
}

const CHEVRON = ["m9 18 6-6-6-6"];

export const ROW_ICONS = {
  file: {
    className: "row-icon-file",
    size: 16,
    color: "--color-gray-400",
    stroke: 2,
    paths: [
      "M6 22a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h8a2.4 2.4 0 0 1 1.704.706l3.588 3.588A2.4 2.4 0 0 1 20 8v12a2 2 0 0 1-2 2z",
      "M14 2v5a1 1 0 0 0 1 1h5",
      "M10 9H8",
      "M16 13H8",
      "M16 17H8",
    ],
  },
  folder: {
    className: "row-icon-folder",
    size: 16,
    color: "--color-gray-400",
    stroke: 2,
    paths: ["M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z"],
  },
  folderOpen: {
    className: "row-icon-folder-open",
    size: 16,
    color: "--color-gray-400",
    stroke: 2,
    paths: [
      "m6 14 1.5-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.54 6a2 2 0 0 1-1.95 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.69.9l.81 1.2a2 2 0 0 0 1.67.9H18a2 2 0 0 1 2 2v2",
    ],
  },
  chevronOpen: { className: "row-chevron-open", size: 14, color: "--color-gray-300", stroke: 2, paths: CHEVRON },
  chevronClosed: { className: "row-chevron-closed", size: 14, color: "--color-gray-500", stroke: 2, paths: CHEVRON },
  tick: { className: "row-box-tick", size: 10, color: "#fff", stroke: 3, paths: ["M20 6 9 17l-5-5"] },
  minus: { className: "row-box-minus", size: 10, color: "#fff", stroke: 3, paths: ["M5 12h14"] },
} satisfies Record<string, RowIcon>;

/** The icon's colour as a CSS colour: its theme variable's value, or the colour itself. */
function colorOf(icon: RowIcon, doc: Document): string {
  if (!icon.color.startsWith("--")) return icon.color;
  const value = doc.defaultView?.getComputedStyle(doc.documentElement).getPropertyValue(icon.color).trim();
  return value || "currentColor";
}

/** The drawing as an SVG document, as the icon set writes it. */
export function svgOf(icon: RowIcon, color: string): string {
  const paths = icon.paths.map((d) => `<path d="${d}"/>`).join("");
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${icon.size}" height="${icon.size}" viewBox="0 0 24 24" fill="none" ` +
    `stroke="${color}" stroke-width="${icon.stroke}" stroke-linecap="round" stroke-linejoin="round">${paths}</svg>`
  );
}

/** The drawing rasterized at `scale` device pixels per CSS pixel, or null without a canvas. */
function bitmapOf(icon: RowIcon, color: string, doc: Document, scale: number): string | null {
  if (typeof Path2D === "undefined") return null;
  const canvas = doc.createElement("canvas");
  const px = Math.round(icon.size * scale);
  canvas.width = px;
  canvas.height = px;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext("2d");
  } catch {
    return null;
  }
  if (!ctx) return null;
  // A colour the canvas does not take leaves the stroke black: keep the SVG drawing then.
  ctx.strokeStyle = "#000";
  ctx.strokeStyle = color;
  if (ctx.strokeStyle === "#000000" && !/^(#0{3}|#0{6}|black)$/i.test(color)) return null;
  ctx.scale(px / 24, px / 24);
  ctx.lineWidth = icon.stroke;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const d of icon.paths) ctx.stroke(new Path2D(d));
  try {
    return canvas.toDataURL("image/png");
  } catch {
    return null;
  }
}

/** The style rules that show every row icon, as bitmaps when a canvas can draw them. */
export function rowIconRules(doc: Document, scale: number): string {
  return Object.values(ROW_ICONS)
    .map((icon: RowIcon) => {
      const color = colorOf(icon, doc);
      const bitmap = bitmapOf(icon, color, doc, scale);
      // A bitmap of `scale` pixels per CSS pixel shows at the icon's size.
      const image = bitmap ? `image-set(url("${bitmap}") ${scale}x)` : `url("data:image/svg+xml,${encodeURIComponent(svgOf(icon, color))}")`;
      return `.${icon.className}{content:${image}}`;
    })
    .join("\n");
}

let installed: HTMLStyleElement | null = null;

/**
 * Adds the row icons' style rules to the document once, and draws them again when the screen's
 * pixel ratio changes (the window moved to another screen, or a zoom).
 */
export function installRowIcons(doc: Document = document): void {
  if (installed?.isConnected) return;
  const win = doc.defaultView;
  const style = doc.createElement("style");
  style.dataset.rowIcons = "";
  doc.head.appendChild(style);
  installed = style;
  const draw = () => {
    const scale = win?.devicePixelRatio || 1;
    style.textContent = rowIconRules(doc, scale);
    // A change of the ratio shows only as a media query that stops matching.
    const query = win?.matchMedia?.(`(resolution: ${scale}dppx)`);
    query?.addEventListener?.("change", draw, { once: true });
  };
  draw();
}
