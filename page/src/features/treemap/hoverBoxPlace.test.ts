import { describe, expect, it } from "vitest";
import { HOVER_BOX_OFFSET, hoverBoxPlace } from "./hoverBoxPlace";

const BOX = { width: 220, height: 80 };
const VIEW = { width: 800, height: 600 };
const inside = (p: { x: number; y: number }, box = BOX, view = VIEW) =>
  p.x >= 0 && p.y >= 0 && p.x + box.width <= view.width && p.y + box.height <= view.height;

describe("hoverBoxPlace", () => {
  it.each([
    // [case, entry point, expected top-left]
    ["fits right and below", { x: 100, y: 100 }, { x: 110, y: 110 }],
    ["fits exactly at the right and bottom edges", { x: 570, y: 510 }, { x: 580, y: 520 }],
    ["one pixel too wide: left of the point", { x: 571, y: 100 }, { x: 341, y: 110 }],
    ["one pixel too high: above the point", { x: 100, y: 511 }, { x: 110, y: 421 }],
    ["near the bottom-right corner: left of and above", { x: 790, y: 590 }, { x: 560, y: 500 }],
    ["at the window's very corner", { x: 799, y: 599 }, { x: 569, y: 509 }],
  ])("%s", (_, at, expected) => {
    const place = hoverBoxPlace(at, BOX, VIEW);
    expect(place).toEqual(expected);
    expect(inside(place)).toBe(true);
  });

  it("keeps the box the offset away from the entry point on the side it takes", () => {
    const right = hoverBoxPlace({ x: 700, y: 300 }, BOX, VIEW);
    expect(700 - (right.x + BOX.width)).toBe(HOVER_BOX_OFFSET);
    const below = hoverBoxPlace({ x: 300, y: 300 }, BOX, VIEW);
    expect(below.y - 300).toBe(HOVER_BOX_OFFSET);
  });

  it("pushes a box that fits on neither side of the point back into the window, its start first", () => {
    // 300 px wide in a 400 px window, entered in the middle: neither side has room.
    expect(hoverBoxPlace({ x: 200, y: 20 }, { width: 300, height: 50 }, { width: 400, height: 600 })).toEqual({ x: 100, y: 30 });
    // Wider than the window: its start edge stays in view.
    expect(hoverBoxPlace({ x: 150, y: 20 }, { width: 300, height: 50 }, { width: 200, height: 600 })).toEqual({ x: 0, y: 30 });
    // The same rule down the window.
    expect(hoverBoxPlace({ x: 20, y: 40 }, { width: 100, height: 90 }, { width: 400, height: 100 })).toEqual({ x: 30, y: 10 });
  });
});
