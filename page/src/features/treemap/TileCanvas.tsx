import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { TreemapTile } from "./treemap";
import { CanvasTileDrawer, type PixelSize } from "./canvasTileDrawer";
import type { DrawDone } from "./drawDone";
import type { TileAnchor } from "./tileAnchor";

interface TileCanvasProps {
  tiles: readonly TreemapTile[];
  /** The square's size in CSS pixels, once known. */
  size: PixelSize | null;
  /** Called when the draw of `tiles` ends. */
  onDrawn: DrawDone;
  /** The most painting a frame does (see `CanvasTileDrawer.draw`). */
  frameBudgetMs: number;
  /** The pointer entered the tile of `path` at a point in client coordinates. */
  enter: (path: string, x: number, y: number) => void;
  /** The pointer left the tile it was on. */
  leave: () => void;
  /** A click on the tile of `path`, whose place `anchor` gives. */
  click: (path: string, anchor: TileAnchor) => void;
}

/**
 * The tiles drawn into one canvas that fills the square, for a large selection. The pointer is
 * followed by position: entering a tile fades it and reports it, leaving it or the canvas
 * restores it, and a click reports the tile under the pointer with an anchor at its place. The
 * canvas takes no keyboard focus: thousands of tiles would be thousands of stops.
 */
export function TileCanvas({ tiles, size, onDrawn, frameBudgetMs, enter, leave, click }: TileCanvasProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [drawer] = useState(() => new CanvasTileDrawer());
  // The square is measured in its owner's layout effect, after this one on the first mount: the
  // first draw waits for the size, which comes before the frame.
  useLayoutEffect(() => {
    if (size) drawer.draw(ref.current, tiles, size, onDrawn, frameBudgetMs);
  }, [drawer, tiles, size, onDrawn, frameBudgetMs]);
  useEffect(() => () => drawer.cancel(), [drawer]);

  const hover = (index: number) => {
    const before = drawer.hoveredIndex;
    if (index === before) return;
    drawer.setHover(index);
    if (ref.current) ref.current.style.cursor = index >= 0 ? "pointer" : "";
    if (before >= 0) leave();
    return index >= 0 ? drawer.pathOf(index) : null;
  };

  return (
    <canvas
      ref={ref}
      className="treemap-canvas"
      onMouseMove={(e) => {
        const path = hover(drawer.indexAt(e.clientX, e.clientY));
        if (path) enter(path, e.clientX, e.clientY);
      }}
      onMouseLeave={() => hover(-1)}
      onClick={(e) => {
        const canvas = e.currentTarget;
        const path = drawer.pathOf(drawer.indexAt(e.clientX, e.clientY));
        if (path === null) return;
        // The anchor follows the tile's place through later draws; a file that left keeps its last one.
        let last = drawer.tileRect(path)!;
        click(path, {
          getBoundingClientRect: () => (last = drawer.tileRect(path) ?? last),
          contains: (target) => target === canvas,
        });
      }}
    />
  );
}
