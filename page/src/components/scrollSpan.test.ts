import { describe, expect, it } from "vitest";
import { FALLBACK_VIEW_PX, MIN_OVERSCAN_PX, overscanFor, spanToDraw } from "./scrollSpan";

describe("the rows drawn beyond the view", () => {
  it.each([
    // view height, last step, above, below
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

describe("the span drawn for a box's scroll", () => {
  it.each([
    // scroll, content height, span
    ["at the top nothing is drawn above the content", { top: 0, height: 500, step: 0 }, 100_000, { from: 0, to: 1000 }],
    ["in the middle the view and both sides", { top: 5000, height: 500, step: 0 }, 100_000, { from: 4500, to: 6000 }],
    ["ahead of a scroll down more below", { top: 5000, height: 500, step: 400 }, 100_000, { from: 4500, to: 6300 }],
    [
      "a box without layout stands for the fallback view",
      { top: 0, height: 0, step: 0 },
      100_000,
      { from: 0, to: FALLBACK_VIEW_PX * 2 },
    ],
    [
      "a list that became shorter than the place scrolled to is drawn up to its end",
      { top: 9000, height: 500, step: 0 },
      2000,
      { from: 1000, to: 2500 },
    ],
    ["a list shorter than the view is drawn whole", { top: 300, height: 500, step: 0 }, 200, { from: 0, to: 1000 }],
  ])("%s", (_, scroll, content, span) => {
    expect(spanToDraw(scroll, content)).toEqual(span);
  });
});
