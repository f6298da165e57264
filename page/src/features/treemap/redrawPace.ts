/** The least wait between the end of a redraw and the next, so that answers are merged between them. */
export const MIN_REDRAW_WAIT_MS = 100;

/**
 * While counts arrive, a redraw waits this many times as long as the page's main thread spent on
 * the last one: the tiles then take about a tenth of the page's time, as the merges of counts do.
 */
export const COUNTING_COST_FACTOR = 9;

/**
 * The most the tiles may trail the counts: the next redraw starts early enough that, taking as
 * long as the last one, it ends within this time of the last one's start.
 */
export const LAG_TARGET_MS = 1000;

/** What a redraw cost: the page's main thread, and the time from its start until its last tile. */
export interface RedrawCost {
  busyMs: number;
  wallMs: number;
}

/**
 * When the next redraw of the treemap is due while counts arrive. A redraw is marked by `begin`,
 * and by `end` once its last tile is drawn, with the main-thread time it took (its items, layout
 * and the frames' painting; not the time between those frames, which the page spends on other
 * work, input among it). The next one is due `COUNTING_COST_FACTOR` times that time after the
 * end, but no later than keeps the tiles within `LAG_TARGET_MS` of the counts, and never sooner
 * than `MIN_REDRAW_WAIT_MS` after the end. Until the first `end`, a redraw is due at once.
 *
 * A large redraw paints over several frames, so its main-thread time, not its length, is what
 * it takes from the counting: pacing by its length held the tiles still through a whole count.
 */
export class RedrawPace {
  private start = -Infinity;
  private end_ = -Infinity;
  private cost: RedrawCost = { busyMs: 0, wallMs: 0 };

  constructor(private readonly now: () => number = () => performance.now()) {}

  /** Marks a redraw as started now and returns its start. */
  begin(): number {
    this.start = this.now();
    return this.start;
  }

  /** Marks the redraw started at `start` as ended now, having taken `busyMs` of the main thread. */
  end(start: number, busyMs: number): void {
    this.end_ = this.now();
    this.start = start;
    this.cost = { busyMs, wallMs: this.end_ - start };
  }

  /** The last ended redraw's cost. */
  lastCost(): RedrawCost {
    return this.cost;
  }

  /** Milliseconds from now until the next redraw is due; 0 or less when it is due now. */
  remaining(): number {
    const byCost = this.end_ + COUNTING_COST_FACTOR * this.cost.busyMs;
    const byLag = this.start + LAG_TARGET_MS - this.cost.wallMs;
    const due = Math.max(this.end_ + MIN_REDRAW_WAIT_MS, Math.min(byCost, byLag));
    return due - this.now();
  }
}
