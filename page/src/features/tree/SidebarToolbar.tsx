import type { Dispatch, SetStateAction } from "react";
import { ChevronsDownUp, ChevronsUpDown, RefreshCw } from "lucide-react";
import { Tooltip } from "react-tooltip";
import type { FileTreeNode } from "../../lib/bridge/types";
import { SelectionStats } from "./SelectionStats";
import { collectDirPaths, type SelectedFileEntry } from "./selection";

/** The page's one tooltip; every element naming this id shows its text after 500 ms. */
export const EXPAND_COLLAPSE_TOOLTIP = "expand-collapse";

interface SidebarToolbarProps {
  totalTokens: number;
  numExpandedFolders: number;
  setExpandedFolders: Dispatch<SetStateAction<Set<string>>>;
  fileTree: FileTreeNode[];
  onRefresh: () => void;
  selectedFiles: SelectedFileEntry[];
}

export function SidebarToolbar({
  totalTokens,
  numExpandedFolders,
  setExpandedFolders,
  fileTree,
  onRefresh,
  selectedFiles,
}: SidebarToolbarProps) {
  const collapsed = numExpandedFolders === 0;
  const label = collapsed ? "Expand All Folders" : "Collapse All Folders";
  const toggleAll = () => setExpandedFolders(collapsed ? new Set(collectDirPaths(fileTree)) : new Set());
  return (
    <div className="flex items-center justify-between gap-2">
      <SelectionStats selectedFiles={selectedFiles} totalTokens={totalTokens} />
      <div className="flex shrink-0 items-center gap-1">
        <button
          type="button"
          aria-label="Refresh"
          onClick={onRefresh}
          className="cursor-pointer rounded p-1 text-gray-300 hover:bg-gray-700 hover:text-white"
        >
          <RefreshCw size={14} aria-hidden />
        </button>
        <button
          type="button"
          aria-label={label}
          data-tooltip-id={EXPAND_COLLAPSE_TOOLTIP}
          data-tooltip-content={label}
          onClick={toggleAll}
          className="cursor-pointer rounded p-1 text-gray-300 hover:bg-gray-700 hover:text-white"
        >
          {collapsed ? <ChevronsUpDown size={14} aria-hidden /> : <ChevronsDownUp size={14} aria-hidden />}
        </button>
      </div>
      <Tooltip id={EXPAND_COLLAPSE_TOOLTIP} delayShow={500} className="z-50 !px-2 !py-1 !text-xs" />
    </div>
  );
}
