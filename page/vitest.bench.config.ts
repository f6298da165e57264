import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The large-repository scaling runs: not part of `npm test`; `npm run bench` prints a table.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["bench/**/*.scale.{ts,tsx}"],
    testTimeout: 600_000,
    // Each timed repetition starts from a collected heap, so garbage of the previous one is
    // not charged to it.
    execArgv: ["--expose-gc"],
  },
});
