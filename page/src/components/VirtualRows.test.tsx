import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { useVirtualRows } from "./VirtualRows";

// jsdom has no ResizeObserver: this one reports the heights that a test gives, for the rows that
// the list observes.
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  readonly observed = new Set<Element>();
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.all.push(this);
  }
  observe(el: Element) {
    this.observed.add(el);
  }
  unobserve(el: Element) {
    this.observed.delete(el);
  }
  disconnect() {
    this.observed.clear();
  }
  /** Reports `height` for the observed row with that key, through the observer that watches it. */
  static report(key: string, height: number) {
    for (const observer of FakeResizeObserver.all) {
      const target = [...observer.observed].find((el) => (el as HTMLElement).dataset.key === key);
      if (!target) continue;
      const entry = { target, borderBoxSize: [{ blockSize: height, inlineSize: 100 }] } as unknown as ResizeObserverEntry;
      observer.callback([entry], observer as unknown as ResizeObserver);
    }
  }
}

const estimate = () => 10;
const noGap = () => 0;

function List({ keys }: { keys: readonly string[] }) {
  const box = useRef<HTMLDivElement>(null);
  const win = useVirtualRows(box, keys, estimate, noGap);
  return (
    <div ref={box}>
      {keys.slice(win.start, win.end).map((key, i) => (
        <div key={key} ref={win.rowRef} data-key={key} data-index={win.start + i} />
      ))}
    </div>
  );
}

describe("the heights that the virtual rows keep", () => {
  beforeEach(() => vi.stubGlobal("ResizeObserver", FakeResizeObserver));
  afterEach(() => {
    vi.unstubAllGlobals();
    FakeResizeObserver.all = [];
  });

  it("are dropped with their rows: a row that leaves the list and comes back is estimated anew", () => {
    const keys = Array.from({ length: 300 }, (_, i) => `k${i}`);
    const drawn = () => document.querySelectorAll("[data-key]").length;
    const { rerender } = render(<List keys={keys} />);
    const estimated = drawn();
    expect(estimated).toBeLessThan(keys.length);
    // The first row measures 100 px instead of 10: nine fewer rows fit in the same span.
    act(() => FakeResizeObserver.report("k0", 100));
    expect(drawn()).toBe(estimated - 9);
    rerender(<List keys={keys.slice(1)} />);
    expect(drawn()).toBe(estimated);
    rerender(<List keys={keys} />);
    expect(drawn()).toBe(estimated);
  });
});
