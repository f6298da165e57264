import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type MouseEvent, type SetStateAction } from "react";
import * as Popover from "@radix-ui/react-popover";
import { SelectionStats } from "../tree/SelectionStats";
import { formatTokens } from "../tree/format";
import type { SelectedFileEntry } from "../tree/selection";
import { TreemapHoverBox } from "./TreemapHoverBox";
import { TreemapLegend } from "./TreemapLegend";
import { actionClass, popoverClass } from "./popoverClasses";
import { TileCanvas } from "./TileCanvas";
import { COUNTING_FRAME_BUDGET_MS, FRAME_BUDGET_MS, type PixelSize } from "./canvasTileDrawer";
import type { DrawDone } from "./drawDone";
import type { TileAnchor } from "./tileAnchor";
import { TileDrawer } from "./tileDrawer";
import { usePixelSize } from "./usePixelSize";
import { TILE_COLOR_CSS, buildTreemapItems, deselectExtension, layoutTreemap, legendChips, type TreemapItem } from "./treemap";
import { THROTTLED_FILES, counting, useRedrawThrottle } from "./useRedrawThrottle";

interface TokenTreemapProps {
  selectedFiles: SelectedFileEntry[];
  setSelectedFiles: Dispatch<SetStateAction<SelectedFileEntry[]>>;
  totalTokens: number;
  className?: string;
}

interface Hover {
  item: TreemapItem;
  x: number;
  y: number;
}

interface OpenTile {
  path: string;
  anchor: { current: TileAnchor };
}


/** A lookup of items by path whose map is made when it is first asked. */
function lazyIndex(items: readonly TreemapItem[]): { get: (path: string) => TreemapItem | undefined } {
  let map: Map<string, TreemapItem> | null = null;
  return {
    get: (path) => {
      map ??= new Map(items.map((item) => [item.path, item]));
      return map.get(path);
    },
  };
}

/** Every counted file as a tile whose area is its share of the tokens, coloured by extension. */
export function TokenTreemap({ selectedFiles, setSelectedFiles, totalTokens, className = "" }: TokenTreemapProps) {
  // While counts arrive on a large selection, the tiles follow it at a pace (see the hook).
  const { drawn, onDrawn } = useRedrawThrottle(selectedFiles, totalTokens);
  const items = useMemo(() => buildTreemapItems(drawn.selectedFiles, drawn.totalTokens), [drawn]);
  const tiles = useMemo(() => layoutTreemap(items), [items]);
  // On a selection of `THROTTLED_FILES` files or more the tiles never move by transition, not
  // even while the first counts make fewer tiles: thousands of transitions take the window
  // seconds per frame, and hundreds of them running through every redraw keep the page busy
  // while the counts arrive. The fade under the pointer stays.
  const transition = drawn.selectedFiles.length < THROTTLED_FILES ? "all" : "opacity";
  // From the same size on, the tiles are drawn into one canvas (`TileCanvas`): thousands of tile
  // elements, even in layers of their own, make every frame of the page costly, the counting
  // paced by those frames several times slower.
  const inCanvas = transition === "opacity";
  // While counts arrive the canvas paints more a frame, so that a redraw catches up sooner.
  const frameBudget = useMemo(() => (counting(drawn.selectedFiles) ? COUNTING_FRAME_BUDGET_MS : FRAME_BUDGET_MS), [drawn]);
  // Before the first counts are in, the tile area stays empty rather than say nothing is selected:
  // also while the tiles still show an earlier selection and the one ticked since waits for counts.
  const waiting = useMemo(
    () => items.length === 0 && (counting(drawn.selectedFiles) || counting(selectedFiles)),
    [items, drawn, selectedFiles],
  );
  const chips = useMemo(() => legendChips(items), [items]);
  // The items by path, made on the first question (a pointer on a tile, an open popover), not
  // with every redraw: on a large selection most redraws are asked nothing.
  const byPath = useMemo(() => lazyIndex(items), [items]);
  const [hover, setHover] = useState<Hover | null>(null);
  const [open, setOpen] = useState<OpenTile | null>(null);
  const [openChip, setOpenChip] = useState<string | null>(null);
  // A chip that leaves the legend takes its popover with it: it stays closed when the chip returns.
  if (openChip !== null && !chips.some((c) => c.key === openChip)) setOpenChip(null);
  const openTile = open?.path ?? null;
  const openItem = openTile === null ? undefined : byPath.get(openTile);
  const openRef = useRef(openTile);
  openRef.current = openTile;
  const byPathRef = useRef(byPath);
  byPathRef.current = byPath;

  // A tile whose file left the treemap (deselected, or removed on disk) is no longer open, so the
  // hover box works again.
  useEffect(() => {
    if (openTile !== null && !openItem) setOpen(null);
  }, [openTile, openItem]);

  // What the pointer does on a tile; the items and the open tile are read through refs.
  const enter = useCallback((path: string, x: number, y: number) => {
    const item = byPathRef.current.get(path);
    if (item && openRef.current === null) setHover({ item, x, y });
  }, []);
  const leave = useCallback(() => setHover(null), []);
  const click = useCallback((path: string, anchor: TileAnchor) => {
    setHover(null);
    setOpen((o) => (o?.path === path ? null : { path, anchor: { current: anchor } }));
  }, []);

  // Below the canvas's size, the tiles are buttons drawn by a `TileDrawer`, outside React:
  // rendering and diffing thousands of tile components costs more than writing what changed
  // straight into the buttons. The tiles' events are handled by their box. The box is made anew
  // when the tiles move between buttons and canvas.
  const box = useRef<HTMLDivElement>(null);
  const [drawer] = useState(() => new TileDrawer());
  const [size, setSize] = useState<PixelSize | null>(null);
  const onSize = useCallback(
    (width: number, height: number) => setSize((s) => (s?.width === width && s.height === height ? s : { width, height })),
    [],
  );
  // The square carries the total of the last selection whose tiles were all drawn (`data-total`),
  // so that a test or benchmark can tell how far the tiles trail the statistics line.
  const drawEnded = useCallback<DrawDone>(
    (completed, work) => {
      if (completed && box.current) box.current.dataset.total = String(drawn.totalTokens);
      onDrawn(drawn, work);
    },
    [onDrawn, drawn],
  );
  usePixelSize(box, waiting || items.length === 0 ? null : inCanvas ? "canvas" : "buttons", onSize);
  useLayoutEffect(() => {
    if (inCanvas) drawer.draw(null, []);
    else drawer.draw(box.current, tiles, drawEnded);
  }, [drawer, tiles, drawEnded, inCanvas]);
  useEffect(() => () => drawer.cancel(), [drawer]);
  useLayoutEffect(() => drawer.setOpen(openTile), [drawer, openTile]);

  // The buttons' pointer events, handled by their box.
  const buttonEvents = {
    onMouseOver: (e: MouseEvent) => {
      const path = drawer.pathAt(e.target);
      if (path !== null && path !== drawer.pathAt(e.relatedTarget)) enter(path, e.clientX, e.clientY);
    },
    onMouseOut: (e: MouseEvent) => {
      const path = drawer.pathAt(e.target);
      if (path !== null && path !== drawer.pathAt(e.relatedTarget)) leave();
    },
    onClick: (e: MouseEvent) => {
      const path = drawer.pathAt(e.target);
      if (path !== null) click(path, e.target as HTMLElement);
    },
  };

  const deselectItem = (item: TreemapItem) => {
    console.log("deselecting", item);
    setOpen(null);
    setSelectedFiles((list) => list.filter((e) => e.path !== item.path));
  };
  const deselectKey = useCallback(
    (key: string) => {
      console.log("deselecting category", key);
      setOpenChip(null);
      setSelectedFiles((list) => deselectExtension(list, key));
    },
    [setSelectedFiles],
  );

  return (
    <section className={`flex h-full min-h-0 flex-col gap-2 pb-2 text-white ${className}`} aria-label="Token Size Treemap">
      <style>{TILE_COLOR_CSS}</style>
      <div className="flex items-center gap-3 pt-2">
        <h2 className="text-sm font-semibold whitespace-nowrap">Token Size Treemap</h2>
        <SelectionStats selectedFiles={selectedFiles} totalTokens={totalTokens} />
      </div>
      <div className="treemap-frame relative flex min-h-0 flex-1 justify-center">
        {waiting ? null : items.length === 0 ? (
          <p className="m-auto text-sm text-gray-400">No files selected or token data available</p>
        ) : (
          <div className="relative aspect-square h-full shrink-0">
            {/* The tiles' own box, of a fixed size in pixels with its layout contained, so that
                drawing the tiles lays out nothing around it and a layout elsewhere on the page
                lays out no tile: otherwise the panel's flex layout lays out every tile again. */}
            <div
              key={inCanvas ? "canvas" : "buttons"}
              ref={box}
              className="absolute top-0 left-0 [contain:size_layout_style]"
              data-testid="treemap-square"
              data-transition={transition}
              {...(inCanvas ? {} : buttonEvents)}
            >
              {inCanvas && (
                <TileCanvas tiles={tiles} size={size} onDrawn={drawEnded} frameBudgetMs={frameBudget} enter={enter} leave={leave} click={click} />
              )}
            </div>
          </div>
        )}
      </div>
      {/* One popover for all tiles, anchored to the open one: a popover root per tile would cost
          more than the tiles themselves on a large selection. */}
      <Popover.Root open={openItem !== undefined} onOpenChange={(o) => !o && setOpen(null)}>
        {open && <Popover.Anchor virtualRef={open.anchor} />}
        <Popover.Portal>
          {openItem && open && (
            <Popover.Content
              side="bottom"
              align="start"
              sideOffset={5}
              className={popoverClass}
              // A press on the open tile closes the popover through the tile's own click.
              onInteractOutside={(e) => {
                if (open.anchor.current.contains(e.target as Node)) e.preventDefault();
              }}
            >
              <div className="font-bold break-all">{openItem.name}</div>
              <div className="text-gray-300">{formatTokens(openItem.tokenCount)} tokens</div>
              <button type="button" className={actionClass} onClick={() => deselectItem(openItem)}>
                Deselect
              </button>
            </Popover.Content>
          )}
        </Popover.Portal>
      </Popover.Root>
      {hover && openTile === null && <TreemapHoverBox item={hover.item} x={hover.x} y={hover.y} />}
      <TreemapLegend chips={chips} openChip={openChip} setOpenChip={setOpenChip} deselectKey={deselectKey} />
    </section>
  );
}
