import { useLayoutEffect, type RefObject } from "react";

/**
 * Keeps the element of `ref` at its parent's size, written in pixels and followed as the parent
 * resizes, and tells `onSize` the size (CSS pixels) whenever it is written. `shown` names what
 * the element shows (null while it is absent): a change means a new element, measured afresh.
 *
 * A box sized by its insets or in percentages is laid out again, with every box inside it,
 * whenever WebKit lays out its parent, which the page's flex layout does on any layout change
 * anywhere on the page; a box of a fixed pixel size with its layout contained is left alone, so
 * thousands of tiles inside it cost nothing to a frame that changes something elsewhere.
 */
export function usePixelSize(
  ref: RefObject<HTMLElement | null>,
  shown: string | null,
  onSize?: (width: number, height: number) => void,
): void {
  useLayoutEffect(() => {
    const el = ref.current;
    const parent = el?.parentElement;
    if (!el || !parent) return;
    const fit = () => {
      const width = `${parent.clientWidth}px`;
      const height = `${parent.clientHeight}px`;
      if (el.style.width !== width) el.style.width = width;
      if (el.style.height !== height) el.style.height = height;
      onSize?.(parent.clientWidth, parent.clientHeight);
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(parent);
    return () => observer.disconnect();
  }, [ref, shown, onSize]);
}
