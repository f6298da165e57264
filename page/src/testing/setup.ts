import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { resetRecentStoreHandle } from "../lib/bridge/facilities";

afterEach(() => {
  cleanup();
  resetRecentStoreHandle();
  delete window.__VANTREL_IPC__;
});

// jsdom has no layout: split panels only need the observer to exist.
class NoLayoutResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoLayoutResizeObserver as unknown as typeof ResizeObserver;
