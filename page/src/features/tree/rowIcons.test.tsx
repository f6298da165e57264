import { render } from "@testing-library/react";
import { ChevronRight, FileText, Folder, FolderOpen } from "lucide-react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { CHEVRON_CLOSED, CHEVRON_OPEN, FILE_ICON, FOLDER_ICON, FOLDER_OPEN_ICON } from "./rowIcons";

const markup = (el: ReactElement) => render(el).container.innerHTML;

describe("row icons", () => {
  it.each([
    ["file", FILE_ICON, <FileText size={16} aria-hidden />],
    ["folder", FOLDER_ICON, <Folder size={16} aria-hidden />],
    ["open folder", FOLDER_OPEN_ICON, <FolderOpen size={16} aria-hidden />],
    ["chevron, open", CHEVRON_OPEN, <ChevronRight size={14} aria-hidden className="transition-transform duration-200 rotate-90 text-gray-300" />],
    ["chevron, closed", CHEVRON_CLOSED, <ChevronRight size={14} aria-hidden className="transition-transform duration-200 text-gray-500" />],
  ])("the %s icon is the icon set's drawing, attribute for attribute", (_, fixed, drawn) => {
    expect(markup(fixed)).toBe(markup(drawn));
  });
});
