import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { afterNextFrame } from "../../lib/adaptiveWait";
import type { SelectedFileEntry } from "../tree/selection";
import type { DrawWork } from "./drawDone";
import { RedrawPace } from "./redrawPace";

/** From this many files, the tiles follow the selection at the pace of a `RedrawPace`. */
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
 * passes once the tiles of the last pass are drawn and the redraws' `RedrawPace` allows: about
 * nine times the main-thread time of the last redraw later, but soon enough that the tiles stay
 * within about a second of the counts. Drawing thousands of tiles costs far more than anything
 * else on the page, and every merge of counts moves every tile. The first change after a quiet
 * spell, and a selection whose counts are all in, pass in the first task after the next frame;
 * a selection that replaces an empty one, and the first counts, pass at once.
 *
 * `onDrawn` is to be called when the drawing of a selection that it gave ends, however it ends,
 * with the drawer's `DrawWork`: a redraw's main-thread time runs from the render of the passed
 * selection to the end of its first frame's drawing, plus its later frames' drawing.
 */
export function useRedrawThrottle(selectedFiles: SelectedFileEntry[], totalTokens: number) {
  const value = useMemo<DrawnSelection>(() => ({ selectedFiles, totalTokens }), [selectedFiles, totalTokens]);
  const [shown, setShown] = useState(value);
  const [pace] = useState(() => new RedrawPace());
  // The pass whose tiles are being drawn (its start and selection), if any, and a count of the
  // draws ended.
  const passed = useRef<{ start: number; shown: DrawnSelection } | null>(null);
  const [ended, setEnded] = useState(0);
  // When the tiles of the selection passed last began to render: the start of a redraw's own work.
  const rendered = useRef<{ shown: DrawnSelection; at: number } | null>(null);
  if (rendered.current?.shown !== shown) rendered.current = { shown, at: performance.now() };
  const latest = useRef(value);
  latest.current = value;
  const now = selectedFiles.length < THROTTLED_FILES;
  const settled = useMemo(() => !counting(selectedFiles), [selectedFiles]);
  const changed = shown !== value;
  // The pass waiting for its time, if any: how it was scheduled, and what cancels it. It stays
  // scheduled while further changes arrive (it passes the latest), so that changes arriving
  // faster than its wait do not put it off for ever.
  const pending = useRef<{ kind: "frame" | "timer"; cancel: () => void } | null>(null);
  const cancelPending = () => {
    pending.current?.cancel();
    pending.current = null;
  };
  useEffect(() => cancelPending, []);
  useEffect(() => {
    if (now || !changed) {
      cancelPending();
      return;
    }
    const pass = () => {
      pending.current = null;
      if (latest.current === shown) return;
      passed.current = { start: pace.begin(), shown: latest.current };
      setShown(latest.current);
    };
    const schedule = (kind: "frame" | "timer", ms = 0) => {
      if (pending.current?.kind === kind) return;
      cancelPending();
      const timer = kind === "timer" ? setTimeout(pass, ms) : undefined;
      pending.current = { kind, cancel: timer === undefined ? afterNextFrame(pass) : () => clearTimeout(timer) };
    };
    // A selection that replaces an empty one, and the first counts, pass at once: until then the
    // panel has no tile to show.
    if (shown.selectedFiles.length === 0 || (shown.totalTokens <= 0 && totalTokens > 0)) {
      cancelPending();
      pass();
      return;
    }
    // Over tiles already drawn, a change passes after the next frame: that frame shows what the
    // change did elsewhere (a box ticked, the totals) without waiting for thousands of tiles to
    // be laid out again, and input is handled between the two.
    if (settled) {
      schedule("frame");
      return;
    }
    // A redraw under way is let finish: the next pass comes when it ends.
    if (passed.current !== null || pending.current !== null) return;
    const remaining = pace.remaining();
    if (remaining <= 0) schedule("frame");
    else schedule("timer", remaining);
  }, [now, changed, settled, shown, totalTokens, pace, ended]);
  const onDrawn = useCallback(
    (of: DrawnSelection, work: DrawWork) => {
      // The draw of an earlier selection, stopped by this one's, ends nothing.
      const pass = passed.current;
      if (pass === null || pass.shown !== of) return;
      passed.current = null;
      const renderStart = rendered.current?.shown === of ? rendered.current.at : pass.start;
      pace.end(pass.start, Math.max(0, work.firstEnd - renderStart) + work.laterMs);
      setEnded((n) => n + 1);
    },
    [pace],
  );
  return { drawn: now ? value : shown, onDrawn };
}
