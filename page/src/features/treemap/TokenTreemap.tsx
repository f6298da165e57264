import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import * as Popover from "@radix-ui/react-popover";
import { SelectionStats } from "../tree/SelectionStats";
import { formatTokens } from "../tree/format";
import type { SelectedFileEntry } from "../tree/selection";
import { TileDrawer } from "./tileDrawer";
import {
  NO_EXTENSION,
  TILE_COLOR_CSS,
  buildTreemapItems,
  deselectExtension,
  layoutTreemap,
  legendChips,
  type TreemapItem,
} from "./treemap";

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
  anchor: { current: HTMLElement };
}

/**
 * The least time between two redraws of the tiles of a selection of `files` files while counts
 * are still arriving: growing with the number of tiles, and at least ten times as long as the
 * last redraw took to draw, so that redrawing takes a bounded share of the page's time. Drawing
 * thousands of tiles takes the window seconds, during which nothing else runs.
 */
function redrawInterval(files: number, cost: number): number {
  return files < 1000 ? 0 : Math.max(files * 3, 10 * cost);
}

/** Above this many tiles, a redraw moves the tiles at once: only their opacity transitions. */
const MOVING_TILES_LIMIT = 1000;

/** Whether a file of the list still waits for its count. */
function counting(list: readonly SelectedFileEntry[]): boolean {
  return list.some((e) => !e.is_directory && (e.isLoading || e.tokenCount === undefined));
}

/**
 * The selection and total, passed on at most once per `redrawInterval` after the last redraw
 * was drawn while counts arrive; a change after a longer pause, and a selection whose counts are
 * all in, pass at once.
 */
function useThrottled(value: { selectedFiles: SelectedFileEntry[]; totalTokens: number }) {
  const [shown, setShown] = useState(value);
  // When the last pass was drawn, and how long it took from the pass to the frame after it.
  const last = useRef(-Infinity);
  const cost = useRef(0);
  const passed = useRef(0);
  const latest = useRef(value);
  latest.current = value;
  const changed = shown.selectedFiles !== value.selectedFiles || shown.totalTokens !== value.totalTokens;
  // A small selection is drawn as it stands, in the same pass.
  const now = redrawInterval(value.selectedFiles.length, 0) === 0;
  const settled = useMemo(() => !counting(value.selectedFiles), [value.selectedFiles]);
  useEffect(() => {
    if (!changed) return;
    const wait =
      now || settled ? 0 : last.current + redrawInterval(shown.selectedFiles.length, cost.current) - performance.now();
    const pass = () => {
      passed.current = last.current = performance.now();
      setShown(latest.current);
    };
    if (wait <= 0) {
      pass();
      return;
    }
    const timer = setTimeout(pass, wait);
    return () => clearTimeout(timer);
  }, [changed, shown, now, settled]);
  // The cost of a redraw runs to the first task after the frame that drew it.
  useEffect(() => {
    if (now) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        last.current = performance.now();
        cost.current = last.current - passed.current;
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [shown, now]);
  return now ? value : shown;
}

const popoverClass =
  "z-50 rounded-md border border-gray-700 bg-gray-800 p-3 text-sm text-white shadow-lg outline-none";
const actionClass = "mt-2 w-full cursor-pointer rounded bg-gray-700 px-2 py-1 text-left hover:bg-red-600";

/** Every counted file as a tile whose area is its share of the tokens, coloured by extension. */
export function TokenTreemap({ selectedFiles, setSelectedFiles, totalTokens, className = "" }: TokenTreemapProps) {
  // While counts arrive, tiles follow the selection at most once per interval that grows with
  // their number: drawing and moving thousands of tiles costs far more than anything else on the
  // page, and every merge would move every tile. The first change after a quiet spell, and the
  // selection once every count is in, show at once.
  const drawn = useThrottled({ selectedFiles, totalTokens });
  const items = useMemo(() => buildTreemapItems(drawn.selectedFiles, drawn.totalTokens), [drawn]);
  const tiles = useMemo(() => layoutTreemap(items), [items]);
  // While counts arrive every redraw moves every tile; the tiles then move without their
  // transition, which would otherwise run on thousands of tiles at once after each redraw. Above
  // `MOVING_TILES_LIMIT` tiles they never move by transition: thousands of transitions take the
  // window seconds per frame. The fade under the pointer stays.
  const moving = useMemo(() => counting(drawn.selectedFiles), [drawn]);
  const transition = tiles.length > MOVING_TILES_LIMIT ? "opacity" : moving ? "none" : "all";
  const chips = useMemo(() => legendChips(items), [items]);
  const byPath = useMemo(() => new Map(items.map((item) => [item.path, item])), [items]);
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
  const click = useCallback((path: string, el: HTMLElement) => {
    setHover(null);
    setOpen((o) => (o?.path === path ? null : { path, anchor: { current: el } }));
  }, []);

  // The tiles are drawn by a `TileDrawer`, outside React: rendering and diffing thousands of tile
  // components costs more than writing what changed straight into the buttons. The tiles' events
  // are handled by their box.
  const box = useRef<HTMLDivElement>(null);
  const [drawer] = useState(() => new TileDrawer());
  useLayoutEffect(() => drawer.draw(box.current, tiles), [drawer, tiles]);
  useEffect(() => () => drawer.cancel(), [drawer]);
  // The open tile says so, for assistive technology and tests.
  useLayoutEffect(() => {
    const el = openTile === null ? undefined : drawer.button(openTile);
    if (!el) return;
    el.setAttribute("aria-expanded", "true");
    el.dataset.state = "open";
    return () => {
      el.setAttribute("aria-expanded", "false");
      el.dataset.state = "closed";
    };
  }, [drawer, openTile, tiles]);
  // A tile is a button in one of the box's layers.
  const tileOf = (target: EventTarget | null) =>
    target instanceof HTMLElement && target.parentElement?.parentElement === box.current ? target : null;

  const deselectItem = (item: TreemapItem) => {
    console.log("deselecting", item);
    setOpen(null);
    setSelectedFiles((list) => list.filter((e) => e.path !== item.path));
  };
  const deselectKey = (key: string) => {
    console.log("deselecting category", key);
    setOpenChip(null);
    setSelectedFiles((list) => deselectExtension(list, key));
  };

  return (
    <section className={`flex h-full min-h-0 flex-col gap-2 pb-2 text-white ${className}`} aria-label="Token Size Treemap">
      <style>{TILE_COLOR_CSS}</style>
      <div className="flex items-center gap-3 pt-2">
        <h2 className="text-sm font-semibold whitespace-nowrap">Token Size Treemap</h2>
        <SelectionStats selectedFiles={selectedFiles} totalTokens={totalTokens} />
      </div>
      <div className="relative flex min-h-0 flex-1 justify-center overflow-hidden rounded-lg bg-gray-950/60">
        {items.length === 0 ? (
          <p className="m-auto text-sm text-gray-400">No files selected or token data available</p>
        ) : (
          <div className="relative aspect-square h-full shrink-0">
            {/* The tiles' own box, of a fixed size with its layout contained, so that drawing the
                tiles lays out nothing around it: otherwise the panel's flex layout lays out every
                tile again whenever tiles are added or moved. */}
            <div
              ref={box}
              className="absolute inset-0 [contain:size_layout_style]"
              data-testid="treemap-square"
              data-transition={transition}
              onMouseOver={(e) => {
                const tile = tileOf(e.target);
                if (tile && tile !== tileOf(e.relatedTarget)) enter(tile.dataset.path!, e.clientX, e.clientY);
              }}
              onMouseOut={(e) => {
                const tile = tileOf(e.target);
                if (tile && tile !== tileOf(e.relatedTarget)) leave();
              }}
              onClick={(e) => {
                const tile = tileOf(e.target);
                if (tile) click(tile.dataset.path!, tile);
              }}
            />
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
      {hover && openTile === null && (
        <div
          role="tooltip"
          className="pointer-events-none fixed z-50 max-w-[220px] rounded bg-gray-950 px-2 py-1 text-xs text-white shadow-lg"
          style={{ left: hover.x + 10, top: hover.y + 10 }}
        >
          <div className="font-bold break-all">{hover.item.name}</div>
          <div>Tokens: {formatTokens(hover.item.tokenCount)}</div>
          <div>% of Total: {(hover.item.percentage * 100).toFixed(1)}%</div>
          <div className="truncate text-gray-400">{hover.item.path}</div>
        </div>
      )}
      {chips.length > 0 && (
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-gray-300" data-testid="treemap-legend">
          <span>Legend:</span>
          {chips.map((chip) => (
            <Popover.Root
              key={chip.key}
              open={openChip === chip.key}
              onOpenChange={(open) => setOpenChip(open ? chip.key : null)}
            >
              <Popover.Trigger asChild>
                <button type="button" className="flex cursor-pointer items-center gap-1 hover:text-white">
                  <span className="inline-block h-3 w-3 rounded-sm" style={{ backgroundImage: chip.color }} aria-hidden />
                  {chip.key}
                </button>
              </Popover.Trigger>
              <Popover.Portal>
                <Popover.Content
                  side="bottom"
                  align="start"
                  sideOffset={5}
                  className={popoverClass}
                  onPointerDownOutside={(e) => e.preventDefault()}
                >
                  <div className="flex items-center gap-2 font-bold">
                    <span className="inline-block h-3 w-3 rounded-sm" style={{ backgroundImage: chip.color }} aria-hidden />
                    {chip.key === NO_EXTENSION ? "Files (No Extension)" : `${chip.key} files`}
                  </div>
                  <button type="button" className={actionClass} onClick={() => deselectKey(chip.key)}>
                    Deselect all ({chip.key})
                  </button>
                </Popover.Content>
              </Popover.Portal>
            </Popover.Root>
          ))}
        </div>
      )}
    </section>
  );
}
