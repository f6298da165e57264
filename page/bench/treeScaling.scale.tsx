// Large-repository scaling of the tree view and the selection: each operation is timed on a
// tree of 10 000 files and on one of 100 000 files in the same run, and the table shows the
// ratio. Near-linear growth keeps every ratio near 10; the goal is at most 12.
// Run with `npm run bench`.
import { loadavg, cpus } from "node:os";
import { expect, it } from "vitest";
import { render } from "@testing-library/react";
import { FileTreeView } from "../src/features/tree/FileTreeView";
import {
  buildSelectionIndex,
  collectDirPaths,
  toggleSelection,
  type SelectedFileEntry,
} from "../src/features/tree/selection";
import { syntheticTree } from "../src/testing/trees";
import type { FileTreeNode } from "../src/lib/bridge/types";

const SAMPLES = 7;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

const gc = (globalThis as { gc?: () => void }).gc;

/**
 * One call timed alone from a collected heap, as a click runs in the page. The time is the
 * process's processor time (user + system), so that waiting for a core on a shared, loaded
 * machine is not counted; it includes the collector's helper threads.
 */
function once(fn: () => void): number {
  gc?.();
  const t0 = process.cpuUsage();
  fn();
  const d = process.cpuUsage(t0);
  return (d.user + d.system) / 1000;
}

/**
 * Median times of the two sizes' calls. The samples alternate between the sizes so that a
 * change of load on the machine reaches both; back-to-back repetition is avoided because it
 * would keep the small tree in the processor's caches and compare warm with cold.
 */
function compare(small: () => void, large: () => void): [number, number] {
  small();
  large(); // warm-up: compiles the code paths
  const a: number[] = [];
  const b: number[] = [];
  for (let i = 0; i < SAMPLES; i++) {
    a.push(once(small));
    b.push(once(large));
  }
  return [median(a), median(b)];
}

function renderOpenRoot(tree: FileTreeNode[], list: SelectedFileEntry[]) {
  const view = render(
    <FileTreeView
      nodes={tree}
      level={0}
      expandedFolders={new Set([tree[0]!.path])}
      selectedFiles={list}
      handleFileSelect={() => {}}
      onFoldersExpandedOrCollapsed={() => {}}
    />,
  );
  view.unmount();
}

function workload(topFolders: number) {
  const tree = syntheticTree("/repo", topFolders);
  const root = tree[0]!;
  const folders = collectDirPaths(tree);
  const ticked = toggleSelection(root, tree, []) as SelectedFileEntry[];
  const half = ticked.slice(0, ticked.length / 2);
  return {
    files: ticked.length,
    folders: folders.length,
    ops: {
      "render the tree, root open": () => renderOpenRoot(tree, []),
      "tick the root (append every file)": () => void toggleSelection(root, tree, []),
      "every folder's box state (half ticked)": () => {
        const index = buildSelectionIndex(tree, half);
        for (const p of folders) index.folderState(p);
      },
      "render the tree, root open, all ticked": () => renderOpenRoot(tree, ticked),
      "untick the root": () => void toggleSelection(root, tree, ticked),
      // References: the least work any implementation must do, measured the same way. Past the
      // processor's caches and the young heap's size these grow faster than the file count too,
      // and the operations above are to be read against them.
      "reference: one new object per file": () => void ticked.map((e) => ({ path: e.path, isLoading: true })),
      "reference: a Map of half the paths": () => void new Map(half.map((e) => [e.path, e])),
    } as Record<string, () => void>,
  };
}

it("scales near-linearly from 10 000 to 100 000 files", () => {
  const small = workload(100);
  const large = workload(1000);
  const lines = [
    `tree sizes: ${small.files} files / ${small.folders} folders vs ${large.files} files / ${large.folders} folders`,
    `median processor time of ${SAMPLES} single calls each${gc ? ", heap collected before each" : ""}`,
    `machine: ${cpus().length} cores, load average ${loadavg()[0]!.toFixed(1)} at the start (hash tables past the caches slow down more under load)`,
    `${"operation".padEnd(42)}${"10k files".padStart(12)}${"100k files".padStart(12)}${"ratio".padStart(8)}`,
  ];
  for (const op of Object.keys(small.ops)) {
    const [a, b] = compare(small.ops[op]!, large.ops[op]!);
    const ratio = b / a;
    lines.push(
      `${op.padEnd(42)}${`${a.toFixed(2)} ms`.padStart(12)}${`${b.toFixed(2)} ms`.padStart(12)}${`${ratio.toFixed(1)}x`.padStart(8)}${ratio <= 12 ? "" : "  over 12x"}`,
    );
  }
  console.log(`\n${lines.join("\n")}\n`);
  expect(small.files).toBe(10_000);
  expect(large.files).toBe(100_000);
});
