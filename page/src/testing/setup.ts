import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { resetRecentStoreHandle } from "../lib/bridge/facilities";

afterEach(() => {
  cleanup();
  resetRecentStoreHandle();
  delete window.__VANTREL_IPC__;
});
