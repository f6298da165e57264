import { memo } from "react";
import * as Popover from "@radix-ui/react-popover";
import { actionClass, popoverClass } from "./popoverClasses";
import { NO_EXTENSION, type LegendChip } from "./treemap";

interface TreemapLegendProps {
  chips: LegendChip[];
  /** The key whose popover is open, or null. */
  openChip: string | null;
  setOpenChip: (key: string | null) => void;
  /** Takes every file of the key out of the selection. */
  deselectKey: (key: string) => void;
}

/**
 * The label "Legend:" and one chip per extension key, each opening a popover that deselects the
 * key's files. The chips wrap into at most three lines and scroll beyond them, so that a
 * selection of hundreds of extensions leaves the square its room; the right padding keeps the
 * chips clear of an overlay scrollbar, which takes the pointer over the box's right edge. It
 * renders again only when its chips or its open chip change, not when a tile is hovered.
 */
export const TreemapLegend = memo(function TreemapLegend({ chips, openChip, setOpenChip, deselectKey }: TreemapLegendProps) {
  if (chips.length === 0) return null;
  return (
    <div
      className="flex max-h-14 shrink-0 flex-wrap items-center gap-x-3 gap-y-1 overflow-y-auto pr-5 text-xs text-gray-300"
      data-testid="treemap-legend"
    >
      <span>Legend:</span>
      {chips.map((chip) => (
        <Popover.Root key={chip.key} open={openChip === chip.key} onOpenChange={(open) => setOpenChip(open ? chip.key : null)}>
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
  );
});
