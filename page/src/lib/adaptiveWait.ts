// The pace of work that redraws much of the page while counts arrive (merging answers into the
// selection list): after a run, the next one waits at least
// `MIN_WAIT_MS`, and `COST_FACTOR` times as long as that run took, its drawing included, when
// that is longer. So such
// work takes at most about a tenth of the page's time however large the selection, and a small
// selection follows its counts within a tenth of a second.

/** The least wait between two runs. */
export const MIN_WAIT_MS = 100;

/** How many times as long as the last run took the next one waits, unless told otherwise. */
export const COST_FACTOR = 9;

/**
 * When the next run of one kind of work is due. A run is marked by `begin`, which returns its
 * start, and `end(start)` once its cost is known (its effects drawn); until then the run counts
 * from its start with the cost of the run before.
 */
export class AdaptiveWait {
  private lastEnd = -Infinity;
  private lastCost = 0;

  constructor(
    private readonly minWait = MIN_WAIT_MS,
    private readonly now: () => number = () => performance.now(),
    private readonly costFactor = COST_FACTOR,
  ) {}

  /** Milliseconds from now until the next run is due; 0 or less when it is due now. */
  remaining(): number {
    return this.lastEnd + Math.max(this.minWait, this.costFactor * this.lastCost) - this.now();
  }

  /** Marks a run as started now and returns its start. */
  begin(): number {
    this.lastEnd = this.now();
    return this.lastEnd;
  }

  /** Marks the run started at `start` as done now, at the cost of the time since its start. */
  end(start: number): void {
    this.lastEnd = this.now();
    this.lastCost = this.lastEnd - start;
  }

  /**
   * Marks the run started at `start` as done at the first task after the next frame, then calls
   * `then`: a run that changes the page costs its drawing too, which the browser does after the
   * run's own task, and which grows with what the page holds (thousands of tiles), not with the run.
   */
  endAfterFrame(start: number, then?: () => void): void {
    afterNextFrame(() => {
      this.end(start);
      then?.();
    });
  }
}

/** Calls `run` in the first task after the next frame; answers what cancels it. */
export function afterNextFrame(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
