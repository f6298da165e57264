import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AdaptiveWait, MIN_WAIT_MS, afterNextFrame } from "../../lib/adaptiveWait";
import type { SelectedFileEntry } from "../tree/selection";

/** From this many files, the tiles follow the selection at the pace of an `AdaptiveWait`. */
export const THROTTLED_FILES = 1000;

/**
 * While counts arrive on a large selection, a redraw waits this many times as long as the last
 * one took: a redraw of thousands of tiles (their items, layout and picture) takes the page's
 * main thread for a while, and the answers that arrive meanwhile wait for it, so the tiles take about 3% of the page's
 * time during a run rather than the 10% of the merges. The run's end is drawn at once.
 */
export const COUNTING_COST_FACTOR = 30;

/** The selection and total that the tiles show. */
export interface DrawnSelection {
  selectedFiles: SelectedFileEntry[];
  totalTokens: number;
}

/** Whether a file of the list still waits for its count. */
export function counting(list: readonly SelectedFileEntry[]): boolean {
  return list.some((e) => !e.is_directory && (e.isLoading || e.tokenCount === undefined));
}

/**
 * The selection and total for the tiles, the same object until one of them changes. Below
 * `THROTTLED_FILES` files they pass as they stand. From there, while counts arrive, a change
 * passes once the tiles of the last pass are drawn and the redraws' `AdaptiveWait` allows (at
 * `COUNTING_COST_FACTOR` times the last redraw's cost), the
 * cost of a redraw running from its pass to the first task after the frame that wrote its last
 * tiles: drawing thousands of tiles costs far more than anything else on the page, and every
 * merge of counts moves every tile. The first change after a quiet spell, and a selection whose
 * counts are all in, pass in the first task after the next frame; a selection that replaces an
 * empty one, and the first counts, pass at once.
 *
 * `onDrawn` is to be called when the drawing of the passed selection ends.
 */
export function useRedrawThrottle(selectedFiles: SelectedFileEntry[], totalTokens: number) {
  const value = useMemo<DrawnSelection>(() => ({ selectedFiles, totalTokens }), [selectedFiles, totalTokens]);
  const [shown, setShown] = useState(value);
  const [wait] = useState(() => new AdaptiveWait(MIN_WAIT_MS, undefined, COUNTING_COST_FACTOR));
  // The start of the pass whose tiles are being drawn, if any, and a count of the draws ended.
  const passed = useRef<number | null>(null);
  const [ended, setEnded] = useState(0);
  const latest = useRef(value);
  latest.current = value;
  const now = selectedFiles.length < THROTTLED_FILES;
  const settled = useMemo(() => !counting(selectedFiles), [selectedFiles]);
  const changed = shown !== value;
  useEffect(() => {
    if (now || !changed) return;
    const pass = () => {
      if (latest.current === shown) return;
      passed.current = wait.begin();
      setShown(latest.current);
    };
    // A selection that replaces an empty one, and the first counts, pass at once: until then the
    // panel has no tile to show.
    if (shown.selectedFiles.length === 0 || (shown.totalTokens <= 0 && totalTokens > 0)) {
      pass();
      return;
    }
    // Over tiles already drawn, a change passes after the next frame: that frame shows what the
    // change did elsewhere (a box ticked, the totals) without waiting for thousands of tiles to
    // be laid out again, and input is handled between the two.
    if (settled) return afterNextFrame(pass);
    // A redraw under way is let finish: the next pass comes when it ends.
    if (passed.current !== null) return;
    const remaining = wait.remaining();
    if (remaining <= 0) return afterNextFrame(pass);
    const timer = setTimeout(pass, remaining);
    return () => clearTimeout(timer);
  }, [now, changed, settled, shown, totalTokens, wait, ended]);
  const onDrawn = useCallback(() => {
    const start = passed.current;
    if (start === null) return;
    wait.endAfterFrame(start, () => {
      passed.current = null;
      setEnded((n) => n + 1);
    });
  }, [wait]);
  return { drawn: now ? value : shown, onDrawn };
}
