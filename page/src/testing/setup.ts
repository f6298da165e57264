import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { resetRecentStoreHandle } from "../lib/bridge/facilities";

// A loaded machine can take well over the default second to render a step; waits end as soon
// as their condition holds, so a long limit costs nothing when all is well.
configure({ asyncUtilTimeout: 10_000 });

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
