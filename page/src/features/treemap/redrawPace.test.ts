import { describe, expect, it } from "vitest";
import { COUNTING_COST_FACTOR, LAG_TARGET_MS, MIN_REDRAW_WAIT_MS, RedrawPace } from "./redrawPace";

describe("RedrawPace", () => {
  it("is due at once before any redraw has ended", () => {
    expect(new RedrawPace(() => 5000).remaining()).toBeLessThanOrEqual(0);
  });

  // Each case: a redraw that starts at 1000, ends `wallMs` later having taken `busyMs` of the
  // main thread; the next one is due `due` ms after its end.
  it.each([
    ["a cheap redraw waits the least wait", 5, 20, MIN_REDRAW_WAIT_MS],
    ["a costly one waits the factor times its main-thread time", 50, 60, COUNTING_COST_FACTOR * 50],
    // Painted over many frames: little of the main thread, but long. Pacing by its length (here
    // 800 ms, at the factor of 30 it was paced by) would hold the tiles still for 24 s.
    ["a long redraw that takes little of the main thread waits the least wait", 30, 800, MIN_REDRAW_WAIT_MS],
    // 200 ms of the main thread would ask for 1800 ms: the tiles would trail the counts by two
    // seconds. The next starts 1000 ms after this one's start less its length, 700 ms after it.
    ["a very costly one starts soon enough to end within the lag target", 200, 300, LAG_TARGET_MS - 300 - 300],
    ["one longer than the lag target still waits the least wait", 400, 1200, MIN_REDRAW_WAIT_MS],
  ])("%s", (_, busyMs, wallMs, due) => {
    let t = 1000;
    const pace = new RedrawPace(() => t);
    const start = pace.begin();
    t += wallMs;
    pace.end(start, busyMs);
    expect(pace.lastCost()).toEqual({ busyMs, wallMs });
    expect(pace.remaining()).toBeCloseTo(due);
    t += due;
    expect(pace.remaining()).toBeCloseTo(0);
  });

  it("keeps the lag within the target across redraws of the cost the lag rule decides", () => {
    // Redraws of 200 ms of main thread and 300 ms long, each started when due: from the start of
    // one to the end of the next stays within the target.
    let t = 0;
    const pace = new RedrawPace(() => t);
    let lastStart = 0;
    for (let i = 0; i < 5; i++) {
      t += Math.max(0, pace.remaining());
      const start = pace.begin();
      t += 300;
      pace.end(start, 200);
      if (i > 0) expect(t - lastStart).toBeLessThanOrEqual(LAG_TARGET_MS);
      lastStart = start;
    }
  });
});
