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
    expect(first.style.opacity).toBe("");
    const opacities: number[] = [];
    for (let i = 0; i < 24; i++) {
      act(() => vi.advanceTimersByTime(1000 / 12));
      opacities.push(Number(second.style.opacity));
    }
    expect(Math.min(...opacities)).toBeCloseTo(0.5);
    expect(Math.max(...opacities)).toBeCloseTo(1);
    a.unmount();
    expect(vi.getTimerCount()).toBe(1);
    b.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
