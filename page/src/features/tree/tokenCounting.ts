// The counting run: after every change of the selection list, the files without a count are
// sent to the core in batches of at most 25, one call outstanding per run, and each answer is
// merged into the list current at that moment.
//
// Answers are not merged one by one: a merge makes a new list, and every new list redraws the
// views that show it, which on a large selection costs far more than the answer itself. An
// answer that arrives after a quiet spell, or the last answer of a run, is merged at once;
// answers that come sooner than the merges' `AdaptiveWait` allows after the last merge are
// gathered and merged together when it does. So the calls, which wait for the page between
// answers, keep going. The calls do not wait for the merges: a run sends its next batch as soon
// as the previous answer is in, before that answer is handed over to be merged.
//
// Overlapping runs share the pending paths through a claim set owned by the caller (one per
// page). A run claims, when it starts, every pending path that no other run has claimed, and
// sends only those. A batch's claims are released once its answer has been merged (or its call
// rejected), and a rejected run releases its later batches too. So a path is outstanding in at
// most one call, a run started by a merge does not resend the later batches of the run that is
// still going, and a path that the core left out of an answer becomes free for the next run.
//
// A file that changed on disk while its call was out (`recount`) has its answer dropped when it
// arrives, as if the core had left it out, and is sent again by the run that the merge starts.

import { AdaptiveWait } from "../../lib/adaptiveWait";
import type { TokenCounts } from "../../lib/bridge/types";
import type { SelectedFileEntry } from "./selection";

export const TOKEN_BATCH_SIZE = 25;

export interface CountingDeps {
  calculate(paths: string[]): Promise<TokenCounts>;
  /**
   * Takes a batch's answer; the batch's claims are released when the answer is merged. `last`
   * tells that the run sends nothing more, so nothing is gained by waiting for more answers.
   */
  deliver(batch: string[], counts: TokenCounts, last: boolean): void;
  /** Paths claimed by a run that has not yet merged them; shared by all runs of the page. */
  claimed: Set<string>;
  /** Receives the paths that a rejected call leaves pending and unclaimed. */
  freed: Set<string>;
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
  if (mine.length === 0) return;
  let batch = mine.slice(0, TOKEN_BATCH_SIZE);
  let call = deps.calculate(batch);
  for (let start = 0; start < mine.length; start += TOKEN_BATCH_SIZE) {
    let counts: TokenCounts;
    try {
      counts = await call;
    } catch {
      // The run ends here without a message; its paths stay pending for a later run.
      for (const path of mine.slice(start)) {
        deps.claimed.delete(path);
        deps.freed.add(path);
      }
      return;
    }
    // The next batch goes out before this answer is handed over: a merge that the answer
    // starts then runs while the core counts, not between an answer and the next call.
    const answered = batch;
    const last = start + TOKEN_BATCH_SIZE >= mine.length;
    if (!last) {
      batch = mine.slice(start + TOKEN_BATCH_SIZE, start + 2 * TOKEN_BATCH_SIZE);
      call = deps.calculate(batch);
    }
    deps.deliver(answered, counts, last);
  }
}

/** Applies a change to the selection list, and has it drawn, before it returns. */
type ListUpdate = (update: (current: SelectedFileEntry[]) => SelectedFileEntry[]) => void;

/**
 * Gathers answers and merges them into the selection list together, when `wait` allows after the
 * last merge, whose cost runs from its start to the first task after the frame that drew it (the
 * first answer after a quiet spell, and a run's last answer, at once). Merging releases the answered
 * batches' claims; a path that an answer left out becomes free for the next run (`freed`).
 *
 * `lastMerge` names the list a merge started from and the list it made, so the caller can tell a
 * list that differs from the previous one by merged counts alone: such a list holds no pending
 * path that is not claimed, apart from `freed`, and needs no scan for pending paths.
 */
export class AnswerMerger {
  readonly claimed = new Set<string>();
  readonly freed = new Set<string>();
  lastMerge: { from: SelectedFileEntry[]; to: SelectedFileEntry[] } | null = null;
  /** Claimed paths whose files changed after their call was sent: their answers are dropped. */
  private readonly stale = new Set<string>();
  private counts: TokenCounts = {};
  private batches: string[][] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Whether the last merge is still to be drawn, and whether the page went away. */
  private drawing = false;
  private disposed = false;

  constructor(
    private readonly update: ListUpdate,
    private readonly wait = new AdaptiveWait(),
  ) {}

  deliver = (batch: string[], counts: TokenCounts, last: boolean): void => {
    Object.assign(this.counts, counts);
    this.batches.push(batch);
    if (last) this.flush();
    // While the last merge is being drawn its cost is not known: the end of the drawing schedules the next.
    else if (!this.drawing) this.schedule();
  };

  private schedule(): void {
    const wait = this.wait.remaining();
    if (wait <= 0) this.flush();
    else this.timer ??= setTimeout(this.flush, wait);
  }

  flush = (): void => {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.batches.length === 0) return;
    const counts = this.counts;
    const batches = this.batches;
    this.counts = {};
    this.batches = [];
    const started = this.wait.begin();
    // A path that an answer left out is free at once, so the run that this merge starts sends
    // it again. Answered paths stay claimed until their counts are in the list: `update` applies
    // the merge before it returns, and a run that starts before then (from an earlier change)
    // would otherwise find them pending and unclaimed, and send them a second time.
    const answered: string[] = [];
    let dropped = false;
    for (const batch of batches) {
      for (const path of batch) {
        if (this.stale.delete(path)) {
          delete counts[path];
          dropped = true;
        }
        if (Object.prototype.hasOwnProperty.call(counts, path)) {
          answered.push(path);
        } else {
          this.claimed.delete(path);
          this.freed.add(path);
        }
      }
    }
    this.update((current) => {
      let merged = mergeCounts(current, counts);
      // A dropped answer must reach a new run even when nothing else was merged.
      if (dropped && merged === current) merged = current.slice();
      this.lastMerge = { from: current, to: merged };
      return merged;
    });
    for (const path of answered) this.claimed.delete(path);
    this.drawing = true;
    this.wait.endAfterFrame(started, () => {
      this.drawing = false;
      if (!this.disposed && this.batches.length > 0) this.schedule();
    });
  };

  /**
   * Files that changed on disk: the answers of calls already sent for them may hold the old
   * counts, so they are dropped when they arrive and the paths become free for the next run.
   * Paths with no call out are left alone (their entries, back to pending, are sent anew).
   */
  recount(paths: Iterable<string>): void {
    for (const path of paths) if (this.claimed.has(path)) this.stale.add(path);
  }

  /**
   * Empties `freed` before a run claims its paths again. A path freed by a rejected call has no
   * call out any more, so a change noted for it no longer drops an answer.
   */
  clearFreed(): void {
    for (const path of this.freed) this.stale.delete(path);
    this.freed.clear();
  }

  /** Drops a waiting merge (the page goes away). */
  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
