import { render } from "@testing-library/react";
import { Check, ChevronRight, FileText, Folder, FolderOpen, Minus } from "lucide-react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { ROW_ICONS, rowIconRules, svgOf, type RowIcon } from "./rowIcons";

/** The drawing that the icon set's component renders: size, stroke width and paths. */
const drawing = (el: ReactElement) => {
  const svg = render(el).container.querySelector("svg")!;
  return {
    size: Number(svg.getAttribute("width")),
    stroke: Number(svg.getAttribute("stroke-width")),
    paths: [...svg.querySelectorAll("path")].map((p) => p.getAttribute("d")),
  };
};

describe("row icons", () => {
  it.each([
    ["file", ROW_ICONS.file, <FileText size={16} />],
    ["folder", ROW_ICONS.folder, <Folder size={16} />],
    ["open folder", ROW_ICONS.folderOpen, <FolderOpen size={16} />],
    ["chevron, open", ROW_ICONS.chevronOpen, <ChevronRight size={14} />],
    ["chevron, closed", ROW_ICONS.chevronClosed, <ChevronRight size={14} />],
    ["tick", ROW_ICONS.tick, <Check size={10} strokeWidth={3} />],
    ["minus", ROW_ICONS.minus, <Minus size={10} strokeWidth={3} />],
  ])("the %s icon is the icon set's drawing", (_, icon: RowIcon, drawn) => {
    expect({ size: icon.size, stroke: icon.stroke, paths: icon.paths }).toEqual(drawing(drawn));
  });

  it("gives a rule per icon class, an SVG drawing where no canvas draws bitmaps", () => {
    const rules = rowIconRules(document, 1).split("\n");
    expect(rules).toHaveLength(Object.keys(ROW_ICONS).length);
    for (const [i, icon] of Object.values(ROW_ICONS).entries()) {
      expect(rules[i]).toBe(`.${icon.className}{content:url("data:image/svg+xml,${encodeURIComponent(svgOf(icon, icon.color.startsWith("--") ? "currentColor" : icon.color))}")}`);
    }
    // The drawing reads back as an SVG document with the icon set's attributes.
    const svg = new DOMParser().parseFromString(svgOf(ROW_ICONS.tick, "#fff"), "image/svg+xml").documentElement;
    expect([...svg.attributes].map((a) => `${a.name}=${a.value}`)).toEqual([
      "xmlns=http://www.w3.org/2000/svg", "width=10", "height=10", "viewBox=0 0 24 24", "fill=none",
      "stroke=#fff", "stroke-width=3", "stroke-linecap=round", "stroke-linejoin=round",
    ]);
  });
});
