import { defineConfig } from "vite";

// Bundles the fake shell for the real-browser check into one classic script.
export default defineConfig({
  build: {
    outDir: "../build/page-e2e/harness",
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: "e2e/harness.ts",
      formats: ["iife"],
      name: "VantrelFakeShell",
      fileName: () => "harness.js",
    },
  },
});
