import { Spinner } from "../../components/ui/Spinner";
import { formatTokens } from "./format";
import type { SelectedFileEntry } from "./selection";

// The page shows this line three times over one list: each list is read once.
const tallies = new WeakMap<readonly SelectedFileEntry[], { files: number; loading: boolean }>();

function tally(list: readonly SelectedFileEntry[]): { files: number; loading: boolean } {
  let found = tallies.get(list);
  if (!found) {
    found = { files: 0, loading: false };
    for (const e of list) {
      if (!e.is_directory) found.files++;
      if (e.isLoading) found.loading = true;
    }
    tallies.set(list, found);
  }
  return found;
}

/** "N files selected, ~X.XXk tokens", with a spinner while any entry is still counting. */
export function SelectionStats({ selectedFiles, totalTokens }: { selectedFiles: SelectedFileEntry[]; totalTokens: number }) {
  const { files, loading } = tally(selectedFiles);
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
