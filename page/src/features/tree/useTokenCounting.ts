import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { calculateTokensForFiles } from "../../lib/bridge/commands";
import { sumTokens, type SelectedFileEntry } from "./selection";
import { AnswerMerger, countSelectedTokens } from "./tokenCounting";

/** The selection list's holder, as the counting uses it. */
export interface CountedSelection {
  /** Derives the list from the current one, at once. */
  set(update: (current: SelectedFileEntry[]) => SelectedFileEntry[]): void;
  /** Calls `listener` with the files that go back to pending on a change; answers its removal. */
  onRecount(listener: (paths: readonly string[]) => void): () => void;
}

/**
 * Starts a counting run after every change of the selection list and gives the token total,
 * which is always the sum of the known counts of the list's file entries (0 when empty): it is
 * derived from the list, so it follows every merge and every deselection at once.
 *
 * `countNow(list)` starts the run of a list about to be set, before the page draws it: a tick
 * of thousands of files sends its first batch while the views lay the new list out, not after.
 * When that list is drawn, it starts no second run.
 *
 * `selection` holds the current list, into which answers are merged, and tells of the files that
 * went back to pending because they changed on disk, in the step in which they do: an answer
 * already asked for them may hold the old count, so it is not merged, and they are sent again.
 */
export function useTokenCounting(
  selectedFiles: SelectedFileEntry[],
  selection: CountedSelection,
): { totalTokens: number; countNow: (list: SelectedFileEntry[]) => void } {
  const [merger] = useState(() => new AnswerMerger((update) => flushSync(() => selection.set(update))));
  useLayoutEffect(() => selection.onRecount((paths) => merger.recount(paths)), [selection, merger]);
  // The list that the last run started from.
  const lastRun = useRef<SelectedFileEntry[] | null>(null);
  // The list whose run `countNow` started, until it is drawn.
  const startedEarly = useRef<SelectedFileEntry[] | null>(null);
  const run = useCallback(
    (list: SelectedFileEntry[]) => {
      merger.clearFreed();
      void countSelectedTokens(list, {
        calculate: calculateTokensForFiles,
        deliver: merger.deliver,
        claimed: merger.claimed,
        freed: merger.freed,
      });
    },
    [merger],
  );
  const countNow = useCallback(
    (list: SelectedFileEntry[]) => {
      startedEarly.current = list;
      run(list);
    },
    [run],
  );
  useEffect(() => () => merger.dispose(), [merger]);
  useEffect(() => {
    const merge = merger.lastMerge;
    const previous = lastRun.current;
    lastRun.current = selectedFiles;
    const early = startedEarly.current;
    startedEarly.current = null;
    if (early === selectedFiles) return;
    // A list made by merging counts into the list of the last run has no pending path that is
    // unclaimed, unless an answer left one out or a call was rejected: a run would send nothing,
    // so the scan of the whole list is skipped.
    if (merge && merge.to === selectedFiles && merge.from === previous && merger.freed.size === 0) return;
    run(selectedFiles);
  }, [selectedFiles, merger, run]);
  const totalTokens = useMemo(() => sumTokens(selectedFiles), [selectedFiles]);
  return { totalTokens, countNow };
}
