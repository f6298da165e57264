// The window of a long list of rows of varying height that is in view: rows outside it are not
// drawn, and padding above and below the drawn rows (on the element that holds them, inside the
// scrolling box) stands in for them. Heights of rows that were drawn are measured and kept by
// key while their rows stay in the list; the others are estimated.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { paceAfter, spanToDraw, type BoxScroll } from "./scrollSpan";

export interface VirtualWindow {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
  /**
   * The ref of each drawn row, which carries its key in `data-key` (and may carry its index in
   * `data-index`); its height is then kept.
   */
  rowRef(el: HTMLElement | null): (() => void) | undefined;
}

/**
 * Calls `onScroll` at each scroll of `el` and `onResize` at each change of its size (where the
 * platform reports sizes); answers what stops both.
 */
export function watchScrollAndSize(el: HTMLElement, onScroll: () => void, onResize: () => void = onScroll): () => void {
  el.addEventListener("scroll", onScroll, { passive: true });
  const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(onResize);
  observer?.observe(el);
  return () => {
    el.removeEventListener("scroll", onScroll);
    observer?.disconnect();
  };
}

/** The first index whose row ends below `y` (offsets[i] is the top of row i, offsets[n] the end). */
function firstEndingBelow(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

export function useVirtualRows(
  /** The scrolling box. */
  box: RefObject<HTMLElement | null>,
  keys: readonly string[],
  estimate: (index: number) => number,
  /** Space above a drawn row that its own box does not include (a top margin). */
  gapAbove: (index: number) => number,
): VirtualWindow {
  const heights = useRef(new Map<string, number>()).current;
  const estimateRef = useRef(estimate);
  estimateRef.current = estimate;
  const [measured, setMeasured] = useState(0);
  const [scroll, setScroll] = useState<BoxScroll>({ top: 0, height: 0, pace: 0 });

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const read = () => {
      const top = el.scrollTop;
      const height = el.clientHeight;
      setScroll((v) => (v.top === top && v.height === height ? v : { top, height, pace: paceAfter(v.pace, top - v.top) }));
    };
    read();
    return watchScrollAndSize(el, read);
  }, [box]);

  // Heights are kept only for the rows in the list: a row that leaves it and comes back later is
  // measured anew, and a list whose rows keep changing does not grow the map without end.
  useLayoutEffect(() => {
    if (heights.size === 0) return;
    const present = new Set(keys);
    for (const key of heights.keys()) if (!present.has(key)) heights.delete(key);
  }, [keys, heights]);

  const offsets = useMemo(() => {
    const out = new Float64Array(keys.length + 1);
    for (let i = 0; i < keys.length; i++) {
      out[i + 1] = out[i]! + gapAbove(i) + (heights.get(keys[i]!) ?? estimate(i));
    }
    return out;
    // `measured` counts the measurements that changed a kept height, which the map does not show.
  }, [keys, estimate, gapAbove, measured, heights]);

  const n = keys.length;
  const span = spanToDraw(scroll, offsets[n]!);
  const start = n === 0 ? 0 : firstEndingBelow(offsets, span.from);
  const end = n === 0 ? 0 : Math.min(n, firstEndingBelow(offsets, span.to) + 1);

  // Rows report their heights through one observer, after the browser's own layout: reading
  // heights while drawing would force a layout of the whole page on every change.
  const [observer] = useState(() =>
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver((entries) => {
          let changed = false;
          for (const entry of entries) {
            const el = entry.target as HTMLElement;
            const key = el.dataset.key;
            const h = entry.borderBoxSize?.[0]?.blockSize ?? el.offsetHeight;
            if (key === undefined || h <= 0) continue;
            const kept = heights.get(key);
            if (kept === h) continue;
            heights.set(key, h);
            // A first measurement that matches the estimate the offsets used moves no row, so the
            // offsets of a long list are not worked out again for every row scrolled into view.
            const index = el.dataset.index;
            if (kept !== undefined || index === undefined || estimateRef.current(Number(index)) !== h) changed = true;
          }
          if (changed) setMeasured((m) => m + 1);
        }),
  );
  useLayoutEffect(() => () => observer?.disconnect(), [observer]);
  const rowRef = useCallback(
    (el: HTMLElement | null) => {
      if (!el || !observer) return;
      observer.observe(el);
      return () => observer.unobserve(el);
    },
    [observer],
  );

  return { start, end, padTop: offsets[start]!, padBottom: offsets[n]! - offsets[end]!, rowRef };
}
