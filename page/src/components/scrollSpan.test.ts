import { describe, expect, it } from "vitest";
import { FALLBACK_VIEW_PX, MIN_OVERSCAN_PX, overscanFor, paceAfter, spanToDraw } from "./scrollSpan";

describe("the rows drawn beyond the view", () => {
  it.each([
    // view height, pace, above, below
    ["a short view at rest keeps the least on each side", 300, 0, MIN_OVERSCAN_PX, MIN_OVERSCAN_PX],
    ["a tall view at rest draws a view's height on each side", 976, 0, 976, 976],
    ["a slow scroll down draws no more than at rest", 976, 105, 976, 976],
    ["a fast scroll down reaches two steps ahead below", 976, 700, 976, 1400],
    ["a fast scroll up reaches two steps ahead above", 976, -700, 1400, 976],
    ["a short view scrolled fast goes by the steps too", 300, 400, MIN_OVERSCAN_PX, 800],
    ["a jump down draws at most three views ahead", 976, 50_000, 976, 3 * 976],
    ["a jump up likewise", 400, -50_000, 1200, 400],
  ])("%s", (_, view, step, above, below) => {
    expect(overscanFor(view, step)).toEqual({ above, below });
  });

  it("ahead of a scroll of up to one and a half views a step, covers two more steps like the last", () => {
    for (const view of [200, 676, 976, 1400]) {
      for (const step of [20, 105, 300, 700, 976, 1500, 2100]) {
        if (step > view * 1.5) continue;
        expect(overscanFor(view, step).below).toBeGreaterThanOrEqual(2 * step);
        expect(overscanFor(view, -step).above).toBeGreaterThanOrEqual(2 * step);
      }
    }
  });
});

describe("the pace of a scroll", () => {
  it("follows the steps, keeping a fading longest step while the direction holds", () => {
    const paces: number[] = [];
    let pace = 0;
    for (const step of [100, 1000, 200, 300, 900, 0, 100, -50, -400, 30]) {
      pace = paceAfter(pace, step);
      paces.push(pace);
    }
    // A longer step takes over at once; shorter ones let it fade by a fifth a step; a step the
    // other way, or the first one, starts afresh; a resize (no step) keeps the pace.
    expect(paces.map((p) => Math.round(p))).toEqual([100, 1000, 800, 640, 900, 900, 720, -50, -400, 30]);
  });

  it("keeps the rows ahead while frames of uneven length alternate long and short steps", () => {
    let pace = 0;
    const below: number[] = [];
    for (let i = 0; i < 20; i++) {
      pace = paceAfter(pace, i % 2 ? 1500 : 300);
      below.push(overscanFor(976, pace).below);
    }
    // Sized by each step alone the rows ahead would swing between 976 and 2928 px at every step.
    const later = below.slice(2);
    expect(Math.max(...later) - Math.min(...later)).toBeLessThanOrEqual(600);
  });
});

describe("the span drawn for a box's scroll", () => {
  it.each([
    // scroll, content height, span
    ["at the top nothing is drawn above the content", { top: 0, height: 500, pace: 0 }, 100_000, { from: 0, to: 1000 }],
    ["in the middle the view and both sides", { top: 5000, height: 500, pace: 0 }, 100_000, { from: 4500, to: 6000 }],
    ["ahead of a scroll down more below", { top: 5000, height: 500, pace: 400 }, 100_000, { from: 4500, to: 6300 }],
    [
      "a box without layout stands for the fallback view",
      { top: 0, height: 0, pace: 0 },
      100_000,
      { from: 0, to: FALLBACK_VIEW_PX * 2 },
    ],
    [
      "a list that became shorter than the place scrolled to is drawn up to its end",
      { top: 9000, height: 500, pace: 0 },
      2000,
      { from: 1000, to: 2500 },
    ],
    ["a list shorter than the view is drawn whole", { top: 300, height: 500, pace: 0 }, 200, { from: 0, to: 1000 }],
  ])("%s", (_, scroll, content, span) => {
    expect(spanToDraw(scroll, content)).toEqual(span);
  });
});
