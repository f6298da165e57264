import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { entry, file } from "../../testing/trees";
import type { SelectedFileEntry } from "../tree/selection";
import { TokenTreemap } from "./TokenTreemap";
import { TileDrawer } from "./tileDrawer";
import { CanvasTileDrawer } from "./canvasTileDrawer";
import { THROTTLED_FILES } from "./useRedrawThrottle";

const draw = (counts: Record<string, number>) => {
  const list: SelectedFileEntry[] = Object.entries(counts).map(([path, n]) => entry(file(path), n));
  return <TokenTreemap selectedFiles={list} setSelectedFiles={vi.fn()} totalTokens={list.reduce((s, e) => s + e.tokenCount!, 0)} />;
};
// The list of `n` files of which the first `counted` have 10 tokens each and the rest wait.
const partly = (n: number, counted: number) =>
  Array.from({ length: n }, (_, i) => entry(file(`/w/f${i}.ts`), i < counted ? 10 : undefined));
const drawList = (list: SelectedFileEntry[]) => (
  <TokenTreemap selectedFiles={list} setSelectedFiles={vi.fn()} totalTokens={list.reduce((s, e) => s + (e.tokenCount ?? 0), 0)} />
);
const EMPTY = "No files selected or token data available";
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const tiles = () => [...screen.getByTestId("treemap-square").querySelectorAll("button")];
// The tiles of the last finished draw into the canvas of a large selection.
const canvasTiles = () => Number(screen.getByTestId("treemap-square").querySelector("canvas")?.dataset.tiles ?? 0);
const names = () => tiles().map((t) => t.getAttribute("aria-label"));

describe("the treemap's tiles across redraws", () => {
  it("keep one button per file, in tile order, and the open tile stays open on its own button", () => {
    const view = render(draw({ "/w/a.ts": 500, "/w/b.ts": 300, "/w/c.md": 200 }));
    expect(names()).toEqual(["a.ts", "b.ts", "c.md"]);
    const a = tiles()[0]!;
    expect(a.style.height).toBe("50%");
    expect(a.className).not.toBe(tiles()[2]!.className);
    fireEvent.click(a);
    expect(a.getAttribute("aria-expanded")).toBe("true");
    expect(a.dataset.state).toBe("open");
    expect(screen.getByText("~0.50k tokens")).toBeInTheDocument();

    // New counts reorder and move the tiles, one file leaves and one arrives.
    view.rerender(draw({ "/w/a.ts": 100, "/w/b.ts": 300, "/w/d.py": 600 }));
    expect(names()).toEqual(["d.py", "b.ts", "a.ts"]);
    expect(tiles()[2]).toBe(a);
    expect(a.style.height).not.toBe("50%");
    expect(a.getAttribute("aria-expanded")).toBe("true");
    expect(tiles().map((t) => t.getAttribute("aria-expanded"))).toEqual(["false", "false", "true"]);
    expect(screen.getByText("~0.10k tokens")).toBeInTheDocument();

    // Without tiles the box goes; tiles drawn again afterwards are complete.
    view.rerender(draw({}));
    expect(screen.getByText("No files selected or token data available")).toBeInTheDocument();
    view.rerender(draw({ "/w/b.ts": 300, "/w/a.ts": 100 }));
    expect(names()).toEqual(["b.ts", "a.ts"]);
    expect(tiles().every((t) => t.getAttribute("aria-expanded") === "false" && t.dataset.state === "closed")).toBe(true);
  });

  it("shows the hover box from where the pointer entered a tile, and hides it on leaving", () => {
    render(draw({ "/w/a.ts": 750, "/w/b.ts": 250 }));
    const [a, b] = tiles();
    fireEvent.mouseOver(b!, { clientX: 30, clientY: 40 });
    expect(screen.getByRole("tooltip")).toHaveTextContent("b.tsTokens: ~0.25k% of Total: 25.0%/w/b.ts");
    expect(screen.getByRole("tooltip").style.top).toBe("50px");
    // From one tile straight into the next: the box follows the tile entered.
    fireEvent.mouseOut(b!, { relatedTarget: a! });
    fireEvent.mouseOver(a!, { relatedTarget: b!, clientX: 5, clientY: 5 });
    expect(screen.getByRole("tooltip")).toHaveTextContent("a.ts");
    fireEvent.mouseOut(a!, { relatedTarget: screen.getByTestId("treemap-square") });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("puts the hover box left of and above the entry point where it would leave the window", () => {
    // The box measures 200 x 70 in a window of jsdom's 1024 x 768.
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(200);
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(70);
    render(draw({ "/w/a.ts": 750, "/w/b.ts": 250 }));
    const [a, b] = tiles();
    fireEvent.mouseOver(b!, { clientX: 1000, clientY: 740 });
    const box = screen.getByRole("tooltip");
    expect([box.style.left, box.style.top]).toEqual(["790px", "660px"]);
    // Entered where it fits, the box takes its usual place again.
    fireEvent.mouseOut(b!, { relatedTarget: a! });
    fireEvent.mouseOver(a!, { relatedTarget: b!, clientX: 300, clientY: 200 });
    expect([screen.getByRole("tooltip").style.left, screen.getByRole("tooltip").style.top]).toEqual(["310px", "210px"]);
  });
});

describe("the treemap while counts arrive", () => {
  it("keeps every transition on a small map with counts pending, and hovering redraws no tile", () => {
    const draws = vi.spyOn(TileDrawer.prototype, "draw");
    render(drawList(partly(10, 4)));
    expect(screen.getByTestId("treemap-square").dataset.transition).toBe("all");
    expect(tiles()).toHaveLength(4);
    const before = draws.mock.calls.length;
    fireEvent.mouseOver(tiles()[1]!, { clientX: 5, clientY: 5 });
    expect(screen.getByRole("tooltip")).toHaveTextContent("f1.ts");
    fireEvent.mouseOut(tiles()[1]!, { relatedTarget: screen.getByTestId("treemap-square") });
    expect(draws.mock.calls.length).toBe(before);
  });

  it("on a large selection, says nothing before the first counts and draws them soon after", () => {
    vi.useFakeTimers();
    const view = render(drawList(partly(THROTTLED_FILES + 200, 0)));
    act(() => vi.advanceTimersByTime(50));
    expect(screen.queryByText(EMPTY)).toBeNull();
    view.rerender(drawList(partly(THROTTLED_FILES + 200, 25)));
    act(() => vi.advanceTimersByTime(150));
    expect(tiles()).toHaveLength(0);
    expect(canvasTiles()).toBe(25);
    // Later answers are drawn too, at the pace the redraws cost, before the run ends.
    view.rerender(drawList(partly(THROTTLED_FILES + 200, 500)));
    act(() => vi.advanceTimersByTime(1000));
    act(() => vi.advanceTimersByTime(50));
    expect(canvasTiles()).toBe(500);
    view.rerender(drawList(partly(THROTTLED_FILES + 200, THROTTLED_FILES + 200)));
    // The settled selection passes after the next frame.
    act(() => vi.advanceTimersByTime(20));
    act(() => vi.advanceTimersByTime(20));
    expect(canvasTiles()).toBe(THROTTLED_FILES + 200);
  });

  // Counts merged every `every` ms, 25 files at a time, while each redraw takes `drawMs` of the
  // page's main thread (the clock runs on while the canvas draws): answers how long at most the
  // tiles showed a total that the list had already left, and how many redraws ended meanwhile.
  const trailWhileCounting = (every: number, drawMs: number) => {
    let t = 0;
    vi.spyOn(performance, "now").mockImplementation(() => t);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const draw = CanvasTileDrawer.prototype.draw;
    vi.spyOn(CanvasTileDrawer.prototype, "draw").mockImplementation(function (this: CanvasTileDrawer, ...args) {
      if (args[1].length > 0) t += drawMs;
      return draw.apply(this, args);
    });
    const n = THROTTLED_FILES + 1000;
    const total = (counted: number) => counted * 10;
    const view = render(drawList(partly(n, 25)));
    const shown = () => Number(screen.getByTestId("treemap-square").dataset.total ?? 0);
    let counted = 25;
    let behindSince: number | null = null;
    let worst = 0;
    let redraws = 0;
    let last = shown();
    for (let step = 0; counted < n; step++) {
      // The clock and the timers move on together, a frame at a time.
      for (let f = 0; f < every; f += 16) {
        t += 16;
        act(() => vi.advanceTimersByTime(16));
        if (shown() !== last) {
          redraws++;
          last = shown();
        }
        if (shown() === total(counted)) behindSince = null;
        else worst = Math.max(worst, t - (behindSince ??= t));
      }
      counted = Math.min(n, counted + 25);
      view.rerender(drawList(partly(n, counted)));
    }
    return { worst, redraws };
  };

  it("on a large selection, follows the counts within a second although each redraw is costly", () => {
    // 80 merges 100 ms apart; redraws of 150 ms were paced at 30 times their length, seconds apart.
    const { worst, redraws } = trailWhileCounting(100, 150);
    expect(worst).toBeLessThanOrEqual(1100);
    expect(redraws).toBeGreaterThanOrEqual(7);
  });

  it("on a large selection, still redraws when counts are merged more often than frames come", () => {
    // A change every 10 ms once kept putting off the redraw that waited for the next frame.
    const { worst, redraws } = trailWhileCounting(10, 5);
    expect(redraws).toBeGreaterThanOrEqual(3);
    expect(worst).toBeLessThanOrEqual(1100);
  });

  it("on a large counted selection, redraws a change after the next frame, not in the change's own task", () => {
    vi.useFakeTimers();
    const all = partly(THROTTLED_FILES + 200, THROTTLED_FILES + 200);
    const view = render(drawList(all));
    act(() => vi.advanceTimersByTime(100));
    const draws = vi.spyOn(CanvasTileDrawer.prototype, "draw");
    view.rerender(drawList(all.slice(1)));
    expect(draws).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(20));
    expect(draws).toHaveBeenCalledTimes(1);
    expect(draws.mock.calls[0]![1]).toHaveLength(THROTTLED_FILES + 199);
  });

  it("on a large selection ticked after an empty one, never says nothing is selected while counts are pending", () => {
    vi.useFakeTimers();
    const view = render(drawList([]));
    expect(screen.getByText(EMPTY)).toBeInTheDocument();
    view.rerender(drawList(partly(THROTTLED_FILES + 200, 0)));
    expect(screen.queryByText(EMPTY)).toBeNull();
    act(() => vi.advanceTimersByTime(50));
    expect(screen.queryByText(EMPTY)).toBeNull();
    view.rerender(drawList(partly(THROTTLED_FILES + 200, 25)));
    act(() => vi.advanceTimersByTime(150));
    expect(canvasTiles()).toBe(25);
  });

  it("says nothing is there once every count is in at 0", () => {
    const list = [entry(file("/w/a.ts"), 0), entry(file("/w/b.ts"))];
    const view = render(drawList(list));
    expect(screen.queryByText(EMPTY)).toBeNull();
    view.rerender(drawList([list[0]!, entry(file("/w/b.ts"), 0)]));
    expect(screen.getByText(EMPTY)).toBeInTheDocument();
  });
});

describe("the treemap of a large selection, drawn into a canvas", () => {
  it("takes the pointer by position: hover box, fade, popover and Deselect of the tile under it, and buttons again below the size", async () => {
    // A square of 100 x 100 px: places in percent are pixels. a.ts fills the upper 59%, b.ts the
    // lower left, the small files the lower right.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(100);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(100);
    vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: 100, height: 100 } as DOMRect);
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const list = [entry(file("/w/a.ts"), 600_000), entry(file("/w/b.ts"), 300_000), ...partly(THROTTLED_FILES - 2, THROTTLED_FILES)];
    const setSelectedFiles = vi.fn();
    const props = { setSelectedFiles, totalTokens: list.reduce((s, e) => s + e.tokenCount!, 0) };
    const view = render(<TokenTreemap selectedFiles={list} {...props} />);
    expect(tiles()).toEqual([]);
    expect(canvasTiles()).toBe(THROTTLED_FILES);
    const canvas = screen.getByTestId("treemap-square").querySelector("canvas")!;
    const tip = () => screen.queryByRole("tooltip");
    const move = (x: number, y: number) => fireEvent.mouseMove(canvas, { clientX: x, clientY: y });

    // Each step: where the pointer goes, and the hover box's file and place after it (null: none).
    const steps: [string, () => void, string | null, number?, number?][] = [
      ["onto a.ts", () => move(50, 10), "/w/a.ts", 60, 20],
      ["within a.ts: the box stays where it entered", () => move(70, 50), "/w/a.ts", 60, 20],
      ["onto b.ts", () => move(30, 80), "/w/b.ts", 40, 90],
      ["onto a small file", () => move(99, 99), "/w/f"],
      ["out of the canvas", () => fireEvent.mouseLeave(canvas), null],
      ["back onto a.ts", () => move(50, 55), "/w/a.ts", 60, 65],
    ];
    for (const [what, step, path, left, top] of steps) {
      step();
      const box = tip();
      // The box ends with the file's path.
      const text = box?.textContent ?? null;
      expect(text === null ? null : text.slice(text.lastIndexOf("/w/")), what).toEqual(path === "/w/f" ? expect.stringMatching(/^\/w\/f\d+\.ts$/) : path);
      if (left !== undefined) expect([box!.style.left, box!.style.top], what).toEqual([`${left}px`, `${top}px`]);
    }
    expect(canvas.style.cursor).toBe("pointer");

    // A click opens the popover of the tile under the pointer and hides the hover box; while it
    // is open no hover box shows; a click on the open tile closes it.
    fireEvent.click(canvas, { clientX: 50, clientY: 30 });
    expect(screen.getByText("a.ts")).toBeInTheDocument();
    expect(screen.getByText("~600.00k tokens")).toBeInTheDocument();
    expect(tip()).toBeNull();
    move(30, 80);
    expect(tip()).toBeNull();
    fireEvent.click(canvas, { clientX: 10, clientY: 10 });
    expect(screen.queryByText("~600.00k tokens")).toBeNull();
    fireEvent.click(canvas, { clientX: 30, clientY: 80 });
    fireEvent.click(screen.getByRole("button", { name: "Deselect" }));
    expect(log).toHaveBeenCalledWith("deselecting", expect.objectContaining({ path: "/w/b.ts" }));
    expect(setSelectedFiles.mock.calls[0]![0](list).map((e: SelectedFileEntry) => e.path)).not.toContain("/w/b.ts");
    expect(screen.queryByText("~300.00k tokens")).toBeNull();

    // One file fewer than the canvas's size: the tiles are buttons again.
    view.rerender(<TokenTreemap selectedFiles={list.slice(0, THROTTLED_FILES - 1)} {...props} />);
    expect(screen.getByTestId("treemap-square").querySelector("canvas")).toBeNull();
    await waitFor(() => expect(tiles()).toHaveLength(THROTTLED_FILES - 1));
  });
});
