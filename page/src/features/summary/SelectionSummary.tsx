import { useMemo, useState } from "react";
import { ArrowDown01, ArrowUp01, ChevronsDownUp, ChevronsUpDown, FileText, Folder, SquareX } from "lucide-react";
import { SelectionStats } from "../tree/SelectionStats";
import { EXPAND_COLLAPSE_TOOLTIP } from "../tree/SidebarToolbar";
import { formatTokens } from "../tree/format";
import type { SelectedFileEntry } from "../tree/selection";
import { buildSummaryRows, isGroupHeader, sharePercent, sortSelection, type SortOrder } from "./summary";

interface SelectionSummaryProps {
  selectedFiles: SelectedFileEntry[];
  dir: string;
  totalTokens: number;
  groupByDirectory: boolean;
  onDeselect: (row: SelectedFileEntry) => void;
  onSorted: (rows: SelectedFileEntry[]) => void;
}

/** The selection grouped by folder with counts and shares; sorting reorders the selection itself. */
export function SelectionSummary({ selectedFiles, dir, totalTokens, onDeselect, onSorted }: SelectionSummaryProps) {
  const [order, setOrder] = useState<SortOrder>("desc");
  const [showFiles, setShowFiles] = useState(true);
  const rows = useMemo(() => buildSummaryRows(selectedFiles, dir, totalTokens), [selectedFiles, dir, totalTokens]);
  const toggleLabel = showFiles ? "Collapse All Folders" : "Expand All Folders";

  const sort = () => {
    const next: SortOrder = order === "desc" ? "asc" : "desc";
    setOrder(next);
    onSorted(sortSelection(selectedFiles, dir, totalTokens, next));
  };

  return (
    <section className="flex h-full min-h-0 flex-col text-white" aria-label="Selection Summary">
      <div className="flex items-center justify-between gap-2 py-2">
        <div className="flex min-w-0 items-center gap-3">
          <h2 className="text-sm font-semibold whitespace-nowrap">Selection Summary</h2>
          <SelectionStats selectedFiles={selectedFiles} totalTokens={totalTokens} />
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <button
            type="button"
            aria-label={toggleLabel}
            data-tooltip-id={EXPAND_COLLAPSE_TOOLTIP}
            data-tooltip-content={toggleLabel}
            onClick={() => setShowFiles((s) => !s)}
            className="cursor-pointer rounded p-1 text-gray-300 hover:bg-gray-700 hover:text-white"
          >
            {showFiles ? <ChevronsUpDown size={14} aria-hidden /> : <ChevronsDownUp size={14} aria-hidden />}
          </button>
          <button
            type="button"
            aria-label={order === "desc" ? "Sort, descending" : "Sort, ascending"}
            onClick={sort}
            className="cursor-pointer rounded p-1 text-gray-300 hover:bg-gray-700 hover:text-white"
          >
            {order === "desc" ? <ArrowDown01 size={14} aria-hidden /> : <ArrowUp01 size={14} aria-hidden />}
          </button>
        </div>
      </div>
      <ul className="min-h-0 flex-1 overflow-y-auto pb-2 text-sm" data-testid="summary-rows">
        {rows.map((row) => {
          if (isGroupHeader(row)) {
            return (
              <li key={row.path} className="mt-2 flex items-start gap-2 rounded bg-gray-950/60 px-2 py-1 first:mt-0">
                <Folder size={14} className="mt-0.5 shrink-0 text-gray-400" aria-hidden />
                <span className="min-w-0 flex-1 font-medium break-words">{row.name}/</span>
                <span className="shrink-0 text-gray-400 tabular-nums">
                  {formatTokens(row.tokenCount)} ({row.dirPercentage}%)
                </span>
                <DeselectButton label={`Deselect ${row.name}/`} onClick={() => onDeselect(row)} />
              </li>
            );
          }
          if (!showFiles) return null;
          return (
            <li key={row.path} className="flex items-start gap-2 px-2 py-0.5 pl-6">
              <FileText size={14} className="mt-0.5 shrink-0 text-gray-400" aria-hidden />
              <span className="min-w-0 flex-1 break-words">{row.name}</span>
              {row.tokenCount !== undefined && (
                <span className="shrink-0 text-gray-400 tabular-nums">
                  {formatTokens(row.tokenCount)}
                  {totalTokens > 0 && ` (${sharePercent(row.tokenCount, totalTokens)}%)`}
                </span>
              )}
              <DeselectButton label={`Deselect ${row.name}`} onClick={() => onDeselect(row)} />
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function DeselectButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className="shrink-0 cursor-pointer text-gray-400 hover:text-red-400"
    >
      <SquareX size={16} aria-hidden />
    </button>
  );
}
