// Which part of a scrolling box's content a windowed list draws: the view, and rows beyond it on
// each side that cover what the box reveals before the page draws again. The tree's rows and the
// summary's rows both draw only this span.

/** The view's height when the box has no layout (a document that is not laid out). */
export const FALLBACK_VIEW_PX = 800;
/** Pixels drawn beyond each edge of the view at the least. */
export const MIN_OVERSCAN_PX = 400;
/**
 * Ahead of a scroll the drawn rows reach this many of its steps beyond the view: the box goes on
 * scrolling while the page draws, and the next step, which may follow a longer frame than the
 * last, must find its rows drawn.
 */
export const STEPS_AHEAD = 2;
/** No side reaches further than this many view heights beyond the view. */
export const MAX_OVERSCAN_VIEWS = 3;
/** How much of the longest recent step the pace keeps at each further step in its direction. */
export const PACE_FADE = 0.8;

/** A box's scroll as last reported: its position, its height (0 without layout), its pace. */
export interface BoxScroll {
  top: number;
  height: number;
  /** The scroll's recent step (`paceAfter`), in pixels: positive downwards, 0 at first. */
  pace: number;
}

/**
 * The pace after a step of the box (positive downwards): the step itself, or, while the box keeps
 * its direction, the longest recent step fading by PACE_FADE a step when that is longer. A page
 * whose frames take uneven times sees steps of uneven lengths; sized by each step alone, the
 * rows ahead would be drawn after a long step and dropped after a short one, again and again.
 */
export function paceAfter(pace: number, step: number): number {
  if (step === 0) return pace;
  if (Math.sign(step) !== Math.sign(pace)) return step;
  return Math.sign(step) * Math.max(Math.abs(step), Math.abs(pace) * PACE_FADE);
}

export interface Overscan {
  /** Pixels drawn above the view. */
  above: number;
  /** Pixels drawn below the view. */
  below: number;
}

/**
 * The pixels drawn beyond each edge of a view `viewHeight` px tall whose box scrolls at `pace`
 * px a step: a view's height on each side, at least MIN_OVERSCAN_PX, and in the direction of the
 * scroll STEPS_AHEAD times the pace when that is more. A taller view reveals more rows at the
 * same wheel speed, and a page that draws more slowly than the box scrolls sees longer steps;
 * either way the rows that the next step reveals are drawn before it shows. No side goes beyond
 * MAX_OVERSCAN_VIEWS view heights, so a jump (a dragged scroll bar, a row scrolled into view)
 * does not draw thousands of rows.
 */
export function overscanFor(viewHeight: number, pace: number): Overscan {
  const base = Math.max(MIN_OVERSCAN_PX, viewHeight);
  const ahead = Math.max(base, Math.min(STEPS_AHEAD * Math.abs(pace), MAX_OVERSCAN_VIEWS * viewHeight));
  if (pace > 0) return { above: base, below: ahead };
  if (pace < 0) return { above: ahead, below: base };
  return { above: base, below: base };
}

/**
 * The span of the content, in pixels from its top, whose rows are drawn for the box's scroll
 * (`from` is never below 0; `to` may pass the content's end). A box without layout stands for a
 * view of FALLBACK_VIEW_PX. A list that became shorter than the place scrolled to is drawn from
 * where the box will be scrolled back to (its end in view), before the box reports that scroll.
 */
export function spanToDraw(scroll: BoxScroll, contentHeight: number): { from: number; to: number } {
  const height = scroll.height > 0 ? scroll.height : FALLBACK_VIEW_PX;
  const top = Math.max(0, Math.min(scroll.top, contentHeight - height));
  const { above, below } = overscanFor(height, scroll.pace);
  return { from: Math.max(0, top - above), to: top + height + below };
}
