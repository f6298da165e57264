import { useLayoutEffect, useRef } from "react";
import { formatTokens } from "../tree/format";
import { HOVER_BOX_OFFSET, hoverBoxPlace } from "./hoverBoxPlace";
import type { TreemapItem } from "./treemap";

interface TreemapHoverBoxProps {
  item: TreemapItem;
  /** Where the pointer entered the tile, in client coordinates. */
  x: number;
  y: number;
}

/** The window's size in CSS pixels, without scroll bars. */
function viewSize() {
  const root = document.documentElement;
  return { width: root.clientWidth || window.innerWidth, height: root.clientHeight || window.innerHeight };
}

/**
 * The small box that tells a tile's file, count and share, placed from the point where the
 * pointer entered the tile (it does not follow the pointer) on the side of it where the box fits
 * in the window (`hoverBoxPlace`). The box is laid out at its own width (its content's, at most
 * 220 px), whatever room its first place leaves, then measured and moved before it is painted.
 * It ignores the pointer.
 */
export function TreemapHoverBox({ item, x, y }: TreemapHoverBoxProps) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = hoverBoxPlace({ x, y }, { width: el.offsetWidth, height: el.offsetHeight }, viewSize());
    el.style.left = `${place.x}px`;
    el.style.top = `${place.y}px`;
  }, [item, x, y]);
  return (
    <div
      ref={ref}
      role="tooltip"
      className="pointer-events-none fixed z-50 w-max max-w-[220px] rounded bg-gray-950 px-2 py-1 text-xs text-white shadow-lg"
      style={{ left: x + HOVER_BOX_OFFSET, top: y + HOVER_BOX_OFFSET }}
    >
      <div className="font-bold break-all">{item.name}</div>
      <div>Tokens: {formatTokens(item.tokenCount)}</div>
      <div>% of Total: {(item.percentage * 100).toFixed(1)}%</div>
      <div className="truncate text-gray-400">{item.path}</div>
    </div>
  );
}
