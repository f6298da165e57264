import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { calculateTokensForFiles } from "../../lib/bridge/commands";
import { sumTokens, type SelectedFileEntry } from "./selection";
import { AnswerMerger, countSelectedTokens } from "./tokenCounting";

/**
 * Starts a counting run after every change of the selection list and gives the token total,
 * which is always the sum of the known counts of the list's file entries (0 when empty): it is
 * derived from the list, so it follows every merge and every deselection at once.
 *
 * `recounted` names files that went back to pending because they changed on disk: an answer
 * already asked for them may hold the old count, so it is not merged, and they are sent again.
 */
export function useTokenCounting(
  selectedFiles: SelectedFileEntry[],
  setSelectedFiles: (update: (current: SelectedFileEntry[]) => SelectedFileEntry[]) => void,
  recounted: { paths: readonly string[] } | null = null,
): number {
  const [merger] = useState(() => new AnswerMerger((update) => flushSync(() => setSelectedFiles(update))));
  useLayoutEffect(() => {
    if (recounted) merger.recount(recounted.paths);
  }, [merger, recounted]);
  // The list that the last run started from.
  const lastRun = useRef<SelectedFileEntry[] | null>(null);
  useEffect(() => () => merger.dispose(), [merger]);
  useEffect(() => {
    const merge = merger.lastMerge;
    const previous = lastRun.current;
    lastRun.current = selectedFiles;
    // A list made by merging counts into the list of the last run has no pending path that is
    // unclaimed, unless an answer left one out or a call was rejected: a run would send nothing,
    // so the scan of the whole list is skipped.
    if (merge && merge.to === selectedFiles && merge.from === previous && merger.freed.size === 0) return;
    merger.clearFreed();
    void countSelectedTokens(selectedFiles, {
      calculate: calculateTokensForFiles,
      deliver: merger.deliver,
      claimed: merger.claimed,
      freed: merger.freed,
    });
  }, [selectedFiles, merger]);
  return useMemo(() => sumTokens(selectedFiles), [selectedFiles]);
}
