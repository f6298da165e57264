import { Spinner } from "../../components/ui/Spinner";
import { formatTokens } from "./format";
import type { SelectedFileEntry } from "./selection";

/** "N files selected, ~X.XXk tokens", with a spinner while any entry is still counting. */
export function SelectionStats({ selectedFiles, totalTokens }: { selectedFiles: SelectedFileEntry[]; totalTokens: number }) {
  let files = 0;
  let loading = false;
  for (const e of selectedFiles) {
    if (!e.is_directory) files++;
    if (e.isLoading) loading = true;
  }
  return (
    <div className="flex min-w-0 items-center gap-1.5 text-xs text-gray-300" data-testid="selection-stats">
      <span>
        <span className="whitespace-nowrap">
          {files} <span className="text-blue-400">files selected</span>,
        </span>{" "}
        <span className="whitespace-nowrap">{formatTokens(totalTokens)} tokens</span>
      </span>
      {loading && <Spinner size={12} label="Counting tokens" />}
    </div>
  );
}
