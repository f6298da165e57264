/** The main-thread time of a draw of tiles, which may run over several frames. */
export interface DrawWork {
  /** When the draw's first part, in the task that started it, ended (`performance.now()` time). */
  firstEnd: number;
  /** The time its later frames spent drawing, in milliseconds. */
  laterMs: number;
}

/**
 * Called once when a draw of tiles ends: `completed` when its last tile was drawn, false when a
 * later draw or a cancel stopped it first (or there was nowhere to draw); `work` is what it took.
 */
export type DrawDone = (completed: boolean, work: DrawWork) => void;
