import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { Spinner } from "./Spinner";

const angle = (el: Element) => el.querySelector("svg")!.style.transform;

describe("loaders", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("turn in twelve steps a second from one timer, which stops with the last loader", () => {
    const a = render(<Spinner label="a" />);
    const first = a.getByRole("status", { name: "a" });
    const start = angle(first);
    expect(start).toMatch(/^rotate\(\d+deg\)$/);
    act(() => vi.advanceTimersByTime(250));
    expect(angle(first)).not.toBe(start);
    // A loader shown later takes the current step, and both turn together.
    const b = render(<Spinner label="b" pulse />);
    const second = b.getByRole("status", { name: "b" });
    expect(angle(second)).toBe(angle(first));
    expect(vi.getTimerCount()).toBe(1);
    const seen = new Set<string>();
    for (let i = 0; i < 12; i++) {
      act(() => vi.advanceTimersByTime(1000 / 12));
      expect(angle(second)).toBe(angle(first));
      seen.add(angle(first));
    }
    expect(seen.size).toBe(12);
    // Only the pulsing loader fades, between full and half opacity.
    expect(first.querySelector("svg")!.style.opacity).toBe("");
    const opacities: number[] = [];
    for (let i = 0; i < 24; i++) {
      act(() => vi.advanceTimersByTime(1000 / 12));
      opacities.push(Number(second.querySelector("svg")!.style.opacity));
    }
    expect(Math.min(...opacities)).toBeCloseTo(0.5);
    expect(Math.max(...opacities)).toBeCloseTo(1);
    a.unmount();
    expect(vi.getTimerCount()).toBe(1);
    b.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("loaders out of view", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it("stand still until they come into view, then turn with the others", async () => {
    // An observer that the test drives: it reports what `report` is given.
    let report: (target: Element, isIntersecting: boolean) => void = () => {};
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: (entries: { target: Element; isIntersecting: boolean }[]) => void) {
          report = (target, isIntersecting) => callback([{ target, isIntersecting }]);
        }
        observe() {}
        unobserve() {}
      },
    );
    vi.resetModules();
    const { Spinner: Fresh } = await import("./Spinner");
    vi.useFakeTimers();
    const a = render(<Fresh label="a" />);
    const b = render(<Fresh label="b" />);
    const first = a.getByRole("status", { name: "a" });
    const second = b.getByRole("status", { name: "b" });
    act(() => report(first.querySelector("svg")!, true));
    const still = angle(second);
    act(() => vi.advanceTimersByTime(250));
    expect(angle(first)).not.toBe(still);
    expect(angle(second)).toBe(still);
    act(() => report(second.querySelector("svg")!, true));
    expect(angle(second)).toBe(angle(first));
    act(() => report(first.querySelector("svg")!, false));
    const left = angle(first);
    act(() => vi.advanceTimersByTime(250));
    expect(angle(first)).toBe(left);
    expect(angle(second)).not.toBe(left);
    a.unmount();
    b.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
