// The counting run: after every change of the selection list, the files without a count are
// sent to the core in batches of at most 25, one call outstanding per run, and each answer is
// merged into the list current at that moment.
//
// Overlapping runs share the pending paths through a claim set owned by the caller (one per
// page). A run claims, when it starts, every pending path that no other run has claimed, and
// sends only those. A batch's claims are released once its answer has been merged (or its call
// rejected), and a rejected run releases its later batches too. So a path is outstanding in at
// most one call, a run started by a merge does not resend the later batches of the run that is
// still going, and a path that the core left out of an answer becomes free for the next run.

import type { TokenCounts } from "../../lib/bridge/types";
import type { SelectedFileEntry } from "./selection";

export const TOKEN_BATCH_SIZE = 25;

export interface CountingDeps {
  calculate(paths: string[]): Promise<TokenCounts>;
  /** Applies a change to the current selection list (a state setter's functional form). */
  updateSelectedFiles(update: (current: SelectedFileEntry[]) => SelectedFileEntry[]): void;
  /** Paths claimed by a run that has not yet merged them; shared by all runs of the page. */
  claimed: Set<string>;
}

/** The paths still waiting for a count, in list order. */
export function pendingPaths(list: readonly SelectedFileEntry[]): string[] {
  const out: string[] = [];
  for (const e of list) {
    if (!e.is_directory && (e.tokenCount === undefined || e.isLoading)) out.push(e.path);
  }
  return out;
}

/**
 * The list with the answer's counts merged in; the same list when the answer names none of its
 * paths, so that such a merge changes nothing and starts no new run.
 */
export function mergeCounts(list: SelectedFileEntry[], counts: TokenCounts): SelectedFileEntry[] {
  let changed = false;
  const merged = list.map((e) => {
    if (!Object.prototype.hasOwnProperty.call(counts, e.path)) return e;
    changed = true;
    return { ...e, tokenCount: counts[e.path], isLoading: false };
  });
  return changed ? merged : list;
}

export async function countSelectedTokens(list: readonly SelectedFileEntry[], deps: CountingDeps): Promise<void> {
  if (list.length === 0) return;
  const mine: string[] = [];
  for (const path of pendingPaths(list)) {
    if (!deps.claimed.has(path)) {
      deps.claimed.add(path);
      mine.push(path);
    }
  }
  for (let start = 0; start < mine.length; start += TOKEN_BATCH_SIZE) {
    const batch = mine.slice(start, start + TOKEN_BATCH_SIZE);
    let counts: TokenCounts;
    try {
      counts = await deps.calculate(batch);
    } catch {
      // The run ends here without a message; its paths stay pending for a later run.
      for (const path of mine.slice(start)) deps.claimed.delete(path);
      return;
    }
    for (const path of batch) deps.claimed.delete(path);
    deps.updateSelectedFiles((current) => mergeCounts(current, counts));
  }
}
