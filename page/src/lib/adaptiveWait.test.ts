import { afterEach, describe, expect, it, vi } from "vitest";
import { AdaptiveWait, COST_FACTOR, MIN_WAIT_MS } from "./adaptiveWait";

describe("AdaptiveWait", () => {
  it("is due at once first, then waits the least wait or the factor times the last run's cost", () => {
    let t = 1000;
    const wait = new AdaptiveWait(MIN_WAIT_MS, () => t);
    expect(wait.remaining()).toBeLessThanOrEqual(0);
    // A cheap run: the least wait, counted from its end.
    let start = wait.begin();
    t += 5;
    wait.end(start);
    expect(wait.remaining()).toBe(MIN_WAIT_MS);
    // A run in progress counts from its start, at the cost of the run before.
    t += 200;
    start = wait.begin();
    expect(wait.remaining()).toBe(MIN_WAIT_MS);
    t += 50;
    wait.end(start);
    expect(wait.remaining()).toBe(COST_FACTOR * 50);
    t += COST_FACTOR * 50;
    expect(wait.remaining()).toBe(0);
    // Work paced at another factor.
    const slower = new AdaptiveWait(MIN_WAIT_MS, () => t, 30);
    start = slower.begin();
    t += 50;
    slower.end(start);
    expect(slower.remaining()).toBe(30 * 50);
  });

  it("counts a run's cost up to the first task after the frame that draws it", () => {
    let t = 0;
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const wait = new AdaptiveWait(MIN_WAIT_MS, () => t);
    const then = vi.fn();
    wait.endAfterFrame(wait.begin(), then);
    // The run's own task ends at once; the frame that draws it comes at 40, the task after it at 60.
    t = 40;
    frames.shift()!(t);
    t = 60;
    vi.runAllTimers();
    expect(then).toHaveBeenCalledTimes(1);
    expect(wait.remaining()).toBe(COST_FACTOR * 60);
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});
