// Animation frames run by hand in a test: requestAnimationFrame and cancelAnimationFrame are
// replaced for each test of the file, and `nextFrame` runs the callbacks requested so far.
import { afterEach, beforeEach, vi } from "vitest";

export function useManualFrames(): { nextFrame: () => void; pending: () => number } {
  let frames = new Map<number, FrameRequestCallback>();
  let ids = 0;
  beforeEach(() => {
    frames = new Map();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => {
      frames.set(++ids, f);
      return ids;
    });
    vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  });
  afterEach(() => vi.unstubAllGlobals());
  return {
    nextFrame: () => {
      const due = [...frames.values()];
      frames = new Map();
      for (const f of due) f(0);
    },
    pending: () => frames.size,
  };
}
