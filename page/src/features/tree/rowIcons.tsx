// The icons of a tree row as fixed elements: the same drawings, sizes and classes as the icon
// components of the icon set, built once. A row scrolled into view then creates only their
// elements, without working out the attributes of each icon again (which allocated enough per
// row to show in scrolling a large tree).
import type { ReactElement } from "react";

function icon(name: string, size: number, paths: readonly string[], className = ""): ReactElement {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={`lucide lucide-${name}${className ? ` ${className}` : ""}`}
      aria-hidden
    >
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

export const FILE_ICON = icon("file-text", 16, [
  "M6 22a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h8a2.4 2.4 0 0 1 1.704.706l3.588 3.588A2.4 2.4 0 0 1 20 8v12a2 2 0 0 1-2 2z",
  "M14 2v5a1 1 0 0 0 1 1h5",
  "M10 9H8",
  "M16 13H8",
  "M16 17H8",
]);
export const FOLDER_ICON = icon("folder", 16, [
  "M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z",
]);
export const FOLDER_OPEN_ICON = icon("folder-open", 16, [
  "m6 14 1.5-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.54 6a2 2 0 0 1-1.95 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.69.9l.81 1.2a2 2 0 0 0 1.67.9H18a2 2 0 0 1 2 2v2",
]);
const CHEVRON = ["m9 18 6-6-6-6"];
export const CHEVRON_OPEN = icon("chevron-right", 14, CHEVRON, "transition-transform duration-200 rotate-90 text-gray-300");
export const CHEVRON_CLOSED = icon("chevron-right", 14, CHEVRON, "transition-transform duration-200 text-gray-500");
