import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AdaptiveWait } from "../../lib/adaptiveWait";
import type { SelectedFileEntry } from "../tree/selection";

/** From this many files, the tiles follow the selection at the pace of an `AdaptiveWait`. */
export const THROTTLED_FILES = 1000;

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
 * passes when the redraws' `AdaptiveWait` allows after the last redraw, whose cost runs from the
 * pass to the first task after the frame that wrote its last tiles: drawing thousands of tiles
 * costs far more than anything else on the page, and every merge of counts moves every tile. The
 * first change after a quiet spell, and a selection whose counts are all in, pass at once.
 *
 * `drawn` is to be called when the tiles of the passed selection are all written.
 */
export function useRedrawThrottle(selectedFiles: SelectedFileEntry[], totalTokens: number) {
  const value = useMemo<DrawnSelection>(() => ({ selectedFiles, totalTokens }), [selectedFiles, totalTokens]);
  const [shown, setShown] = useState(value);
  const [wait] = useState(() => new AdaptiveWait());
  // The start of the pass whose tiles are being written, if any.
  const passed = useRef<number | null>(null);
  const latest = useRef(value);
  latest.current = value;
  const now = selectedFiles.length < THROTTLED_FILES;
  const settled = useMemo(() => !counting(selectedFiles), [selectedFiles]);
  const changed = shown !== value;
  useEffect(() => {
    if (now || !changed) return;
    const pass = () => {
      passed.current = wait.begin();
      setShown(latest.current);
    };
    const remaining = settled ? 0 : wait.remaining();
    if (remaining <= 0) {
      pass();
      return;
    }
    const timer = setTimeout(pass, remaining);
    return () => clearTimeout(timer);
  }, [now, changed, settled, shown, wait]);
  // The cost of a redraw runs to the first task after the frame that drew its last tiles.
  const drawn = useCallback(() => {
    const start = passed.current;
    if (start === null) return;
    passed.current = null;
    requestAnimationFrame(() => setTimeout(() => wait.end(start)));
  }, [wait]);
  return { drawn: now ? value : shown, onDrawn: drawn };
}
