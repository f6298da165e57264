import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./index.css";

// The development server runs in a plain browser, where the window's runtime is missing: there
// the page talks to the in-memory demo shell instead. Release builds never contain it.
if (import.meta.env.DEV && !window.__VANTREL_IPC__) {
  await import("../../e2e/harness");
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
