import { useMemo, useState, type Dispatch, type SetStateAction } from "react";
import * as Popover from "@radix-ui/react-popover";
import { SelectionStats } from "../tree/SelectionStats";
import { formatTokens } from "../tree/format";
import type { SelectedFileEntry } from "../tree/selection";
import {
  NO_EXTENSION,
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

const popoverClass =
  "z-50 rounded-md border border-gray-700 bg-gray-800 p-3 text-sm text-white shadow-lg outline-none";
const actionClass = "mt-2 w-full cursor-pointer rounded bg-gray-700 px-2 py-1 text-left hover:bg-red-600";

/** Every counted file as a tile whose area is its share of the tokens, coloured by extension. */
export function TokenTreemap({ selectedFiles, setSelectedFiles, totalTokens, className = "" }: TokenTreemapProps) {
  const items = useMemo(() => buildTreemapItems(selectedFiles, totalTokens), [selectedFiles, totalTokens]);
  const tiles = useMemo(() => layoutTreemap(items), [items]);
  const chips = useMemo(() => legendChips(items), [items]);
  const [hover, setHover] = useState<Hover | null>(null);
  const [openTile, setOpenTile] = useState<string | null>(null);
  const [openChip, setOpenChip] = useState<string | null>(null);
  // A chip that leaves the legend takes its popover with it: it stays closed when the chip returns.
  if (openChip !== null && !chips.some((c) => c.key === openChip)) setOpenChip(null);

  const deselectItem = (item: TreemapItem) => {
    console.log("deselecting", item);
    setOpenTile(null);
    setSelectedFiles((list) => list.filter((e) => e.path !== item.path));
  };
  const deselectKey = (key: string) => {
    console.log("deselecting category", key);
    setOpenChip(null);
    setSelectedFiles((list) => deselectExtension(list, key));
  };

  return (
    <section className={`flex h-full min-h-0 flex-col gap-2 pb-2 text-white ${className}`} aria-label="Token Size Treemap">
      <div className="flex items-center gap-3 pt-2">
        <h2 className="text-sm font-semibold whitespace-nowrap">Token Size Treemap</h2>
        <SelectionStats selectedFiles={selectedFiles} totalTokens={totalTokens} />
      </div>
      <div className="relative flex min-h-0 flex-1 justify-center overflow-hidden rounded-lg bg-gray-950/60">
        {items.length === 0 ? (
          <p className="m-auto text-sm text-gray-400">No files selected or token data available</p>
        ) : (
          <div className="relative aspect-square h-full shrink-0" data-testid="treemap-square">
            {tiles.map(({ item, x, y, width, height }) => (
              <Popover.Root
                key={item.path}
                open={openTile === item.path}
                onOpenChange={(open) => setOpenTile(open ? item.path : null)}
              >
                <Popover.Trigger asChild>
                  <button
                    type="button"
                    aria-label={item.name}
                    data-path={item.path}
                    className="absolute cursor-pointer rounded-sm border-2 border-black/10 transition-all duration-200 hover:opacity-90"
                    style={{
                      left: `${x}%`,
                      top: `${y}%`,
                      width: `${width}%`,
                      height: `${height}%`,
                      backgroundImage: item.color,
                    }}
                    onMouseEnter={(e) => {
                      if (openTile === null) setHover({ item, x: e.clientX, y: e.clientY });
                    }}
                    onMouseLeave={() => setHover(null)}
                    onClick={() => setHover(null)}
                  />
                </Popover.Trigger>
                <Popover.Portal>
                  <Popover.Content side="bottom" align="start" sideOffset={5} className={popoverClass}>
                    <div className="font-bold break-all">{item.name}</div>
                    <div className="text-gray-300">{formatTokens(item.tokenCount)} tokens</div>
                    <button type="button" className={actionClass} onClick={() => deselectItem(item)}>
                      Deselect
                    </button>
                  </Popover.Content>
                </Popover.Portal>
              </Popover.Root>
            ))}
          </div>
        )}
      </div>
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
