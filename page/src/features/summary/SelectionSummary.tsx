import { memo, useCallback, useMemo, useRef, useState } from "react";
import { ArrowDown01, ArrowUp01, ChevronsDownUp, ChevronsUpDown, FileText, Folder, SquareX } from "lucide-react";
import { SelectionStats } from "../tree/SelectionStats";
import { EXPAND_COLLAPSE_TOOLTIP } from "../tree/SidebarToolbar";
import { formatTokens } from "../tree/format";
import { sumTokens, type SelectedFileEntry } from "../tree/selection";
import { buildSummaryRows, isGroupHeader, sharePercent, sortSelection, type GroupHeaderEntry, type SortOrder } from "./summary";
import { useVirtualRows } from "../../components/VirtualRows";

// Row heights before a row is measured: a line of small text and its padding; a header's gap
// above it (its top margin) is kept apart, since the first row has none.
const FILE_ROW_PX = 24;
const HEADER_ROW_PX = 28;
const HEADER_GAP_PX = 8;

interface SelectionSummaryProps {
  selectedFiles: SelectedFileEntry[];
  dir: string;
  totalTokens: number;
  groupByDirectory: boolean;
  onDeselect: (row: SelectedFileEntry) => void;
  /** Takes the sort as a function of the current list, which may hold changes not drawn yet. */
  onSorted: (sort: (current: SelectedFileEntry[]) => SelectedFileEntry[]) => void;
}

/** The selection grouped by folder with counts and shares; sorting reorders the selection itself. */
export function SelectionSummary({ selectedFiles, dir, totalTokens, onDeselect, onSorted }: SelectionSummaryProps) {
  const [order, setOrder] = useState<SortOrder>("desc");
  const [showFiles, setShowFiles] = useState(true);
  const rows = useMemo(() => buildSummaryRows(selectedFiles, dir, totalTokens), [selectedFiles, dir, totalTokens]);
  const shown = useMemo(() => (showFiles ? rows : rows.filter(isGroupHeader)), [rows, showFiles]);
  const { keys, headers } = useRowShape(shown);
  const estimate = useCallback((i: number) => (headers[i] ? HEADER_ROW_PX : FILE_ROW_PX), [headers]);
  const gapAbove = useCallback((i: number) => (i > 0 && headers[i] ? HEADER_GAP_PX : 0), [headers]);
  // Only the rows in view are drawn: a selection of many thousand files stays cheap to show.
  const scroller = useRef<HTMLDivElement>(null);
  const win = useVirtualRows(scroller, keys, estimate, gapAbove);
  const toggleLabel = showFiles ? "Collapse All Folders" : "Expand All Folders";

  const sort = () => {
    const next: SortOrder = order === "desc" ? "asc" : "desc";
    setOrder(next);
    onSorted((current) => sortSelection(current, dir, sumTokens(current), next));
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
      {/* The right padding keeps the rows' deselect buttons clear of the desktop window's overlay
          scrollbar, which takes the pointer over the list's rightmost pixels. */}
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto pr-6">
        <ul
          className="text-sm"
          style={{ paddingTop: win.padTop, paddingBottom: `calc(0.5rem + ${win.padBottom}px)` }}
          data-testid="summary-rows"
        >
          {shown.slice(win.start, win.end).map((row, i) => {
            const first = win.start + i === 0;
            return isGroupHeader(row) ? (
              <HeaderRow key={row.path} row={row} first={first} onDeselect={onDeselect} rowRef={win.rowRef} />
            ) : (
              <FileRow key={row.path} row={row} totalTokens={totalTokens} onDeselect={onDeselect} rowRef={win.rowRef} />
            );
          })}
        </ul>
      </div>
    </section>
  );
}

interface RowShape {
  keys: readonly string[];
  /** 1 where the row is a group header. */
  headers: Uint8Array;
}

/**
 * The rows' keys and kinds: the same arrays for as long as the rows keep their paths and kinds,
 * so that the rows' offsets are not worked out again when only counts changed.
 */
function useRowShape(rows: readonly SelectedFileEntry[]): RowShape {
  const last = useRef<RowShape | null>(null);
  return useMemo(() => {
    const prev = last.current;
    // Among the summary's rows the folder entries are the group headers: the flag tells them apart.
    let same = prev !== null && prev.keys.length === rows.length;
    for (let i = 0; same && i < rows.length; i++) {
      const row = rows[i]!;
      same = prev!.keys[i] === row.path && prev!.headers[i] === (row.is_directory ? 1 : 0);
    }
    if (same) return prev!;
    const keys = new Array<string>(rows.length);
    const headers = new Uint8Array(rows.length);
    for (let i = 0; i < rows.length; i++) {
      keys[i] = rows[i]!.path;
      headers[i] = rows[i]!.is_directory ? 1 : 0;
    }
    const shape = { keys, headers };
    last.current = shape;
    return shape;
  }, [rows]);
}

interface RowProps {
  onDeselect: (row: SelectedFileEntry) => void;
  rowRef: (el: HTMLElement | null) => (() => void) | undefined;
}

const HeaderRow = memo(function HeaderRow({ row, first, onDeselect, rowRef }: RowProps & { row: GroupHeaderEntry; first: boolean }) {
  return (
    <li ref={rowRef} data-key={row.path} className={`${first ? "" : "mt-2 "}flex items-start gap-2 rounded bg-gray-950/60 px-2 py-1`}>
      <Folder size={14} className="mt-0.5 shrink-0 text-gray-400" aria-hidden />
      <span className="min-w-0 flex-1 font-medium break-words">{row.name}/</span>
      <span className="shrink-0 text-gray-400 tabular-nums">
        {formatTokens(row.tokenCount)} ({row.dirPercentage}%)
      </span>
      <DeselectButton label={`Deselect ${row.name}/`} onClick={() => onDeselect(row)} />
    </li>
  );
});

const FileRow = memo(function FileRow({ row, totalTokens, onDeselect, rowRef }: RowProps & { row: SelectedFileEntry; totalTokens: number }) {
  return (
    <li ref={rowRef} data-key={row.path} className="flex items-start gap-2 px-2 py-0.5 pl-6">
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
});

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
