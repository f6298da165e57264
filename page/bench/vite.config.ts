import { defineConfig } from "vite";

// Bundles the page benchmark's fake shell into one classic script.
export default defineConfig({
  build: {
    outDir: "../build/page-bench/harness",
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: "bench/harness.ts",
      formats: ["iife"],
      name: "VantrelBenchShell",
      fileName: () => "harness.js",
    },
  },
});
