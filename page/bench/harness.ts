// The fake shell of the page benchmark, bundled into one script that is injected before the
// page's own script. It serves one synthetic repository whose size the benchmark sets in
// `window.__BENCH_CONFIG__`, and answers each counting call after a fixed delay, as the core
// answers from its cache.
import { FakeShell } from "../src/testing/fakeShell";
import { syntheticTree } from "../src/testing/trees";
import type { FileTreeNode } from "../src/lib/bridge/types";

interface BenchConfig {
  root: string;
  topFolders: number;
  delayMs: number;
}

declare global {
  interface Window {
    __BENCH_CONFIG__?: BenchConfig;
    __BENCH__?: { countingCalls: () => number; files: number; total: number };
  }
}

/** A count per path that does not depend on the order of the calls. */
function tokensOf(path: string): number {
  let h = 2166136261;
  for (let i = 0; i < path.length; i++) h = Math.imul(h ^ path.charCodeAt(i), 16777619);
  return 50 + ((h >>> 0) % 4000);
}

const config = window.__BENCH_CONFIG__ ?? { root: "/bench/repo", topFolders: 100, delayMs: 2 };
const tree = syntheticTree(config.root, config.topFolders);
let files = 0;
let total = 0;
const visit = (n: FileTreeNode) => {
  if (!n.is_directory) {
    files++;
    total += tokensOf(n.path);
  }
  n.children?.forEach(visit);
};
tree.forEach(visit);

const shell = new FakeShell();
let countingCalls = 0;
shell
  .on("open_workspace", () => tree)
  .on("close_workspace", () => null)
  .on("get_application_settings", () => ({ schemaVersion: 1, appVersion: "0.1.0", treeOption: "include" }))
  .on("update_application_settings", () => null)
  .on("calculate_tokens_for_files", async (args) => {
    countingCalls++;
    await new Promise((r) => setTimeout(r, config.delayMs));
    return Object.fromEntries((args.filePaths as string[]).map((p) => [p, tokensOf(p)]));
  });
shell.folderAnswers.push(config.root);
shell.install();
window.__BENCH__ = { countingCalls: () => countingCalls, files, total };
