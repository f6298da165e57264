// A repository-sized folder for the window test and benchmark of ticking its root, and the
// headless route that counts the same batches without the page.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

// Source-like lines; each file takes a different slice so that counts differ from file to file.
const LINES = [
  "import { useEffect, useMemo, useState } from \"react\";",
  "export function visit(node, depth = 0) {",
  "  for (const child of node.children ?? []) visit(child, depth + 1);",
  "  return { name: node.name, path: node.path, size: node.size * 2 };",
  "}",
  "// The counting run sends the pending paths in batches and merges each answer.",
  "const total = items.reduce((sum, item) => sum + item.tokenCount, 0);",
  "if (total > 1000) console.log(`~${(total / 1000).toFixed(2)}k tokens`);",
  "#include <vector>",
  "std::vector<std::string> paths; paths.reserve(25);",
];
const EXTS = [".ts", ".tsx", ".js", ".py", ".md", ".json", ".cpp", ".h", ".rs", ".go", ".txt", ""];

/**
 * `extensions` distinct file extensions: those of the sample above (without the empty one), then
 * made-up ones (".x12", ".x13", ...).
 */
export function extensionList(extensions) {
  const known = EXTS.filter((e) => e !== "");
  return Array.from({ length: extensions }, (_, i) => known[i] ?? `.x${i}`);
}

/**
 * A repository-like folder `root`/`name`: `files` files in 40 folders of 10 subfolders each, named
 * file<i><extension>, the extensions taken in turn from `extensions` (a list, or a number for
 * `extensionList`), each file a few source-like lines; the first files are large, holding as many
 * lines as `large` gives (so [3000, 1000] makes file0 of 3000 lines and file1 of 1000). Returns
 * the folder, every file's path in file order, and the large files' paths.
 */
export function makeRepositoryFolder(root, { name = "large", files = 10_000, extensions = EXTS, large = [] } = {}) {
  const exts = typeof extensions === "number" ? extensionList(extensions) : extensions;
  const folder = join(root, name);
  const paths = [];
  for (let i = 0; i < files; i++) {
    const dir = join(folder, `pkg${i % 40}`, `mod${Math.floor(i / 40) % 10}`);
    if (i < 400) mkdirSync(dir, { recursive: true });
    const lines = [];
    const count = i < large.length ? large[i] : 3 + (i % 17);
    for (let k = 0; k < count; k++) lines.push(LINES[(i + k) % LINES.length]);
    const path = join(dir, `file${i}${exts[i % exts.length]}`);
    writeFileSync(path, `${lines.join("\n")}\n`);
    paths.push(path);
  }
  return { folder, paths, large: paths.slice(0, large.length) };
}

/** `files` files in 40 folders of 10 subfolders each under `root`/`name`; returns the folder. */
export function makeLargeWorkspace(root, files = 10_000, name = "large") {
  return makeRepositoryFolder(root, { files, name }).folder;
}

/**
 * Sends the batches to "calculate_tokens_for_files" through vantrel-headless, one call at a time
 * as the page does, with a fresh data folder (an empty token cache). Resolves to the counts and
 * the time from the first call to the last answer.
 */
export async function countThroughHeadless(headless, batches) {
  const proc = spawn(headless, [], { stdio: ["pipe", "pipe", "ignore"] });
  const lines = createInterface({ input: proc.stdout });
  const waiting = new Map();
  lines.on("line", (line) => {
    const msg = JSON.parse(line);
    if (msg.id !== undefined) waiting.get(msg.id)?.(msg);
  });
  const call = (id, cmd, args) =>
    new Promise((res) => {
      waiting.set(id, res);
      proc.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  const counts = {};
  const t0 = performance.now();
  for (const [i, filePaths] of batches.entries()) {
    const answer = await call(i + 1, "calculate_tokens_for_files", { filePaths });
    if (!answer.ok) throw new Error(`headless batch ${i}: ${JSON.stringify(answer.err)}`);
    Object.assign(counts, answer.ok);
  }
  const ms = performance.now() - t0;
  proc.stdin.end();
  await new Promise((res) => proc.on("exit", res));
  return { counts, ms };
}

export const formatTokens = (n) => `~${(Math.abs(n) / 1000).toFixed(2)}k`;

// Page-side script: the statistics line of the sidebar, and whether any count is still pending.
export const READ_STATS = `const stats = document.querySelector("[data-testid=selection-stats]");
  return stats ? { text: stats.textContent, counting: stats.querySelector("[role=status]") !== null } : null;`;

// A large selection's treemap is drawn into a canvas, which carries the number of tiles of its
// last finished draw (data-tiles) and a lookup of its tiles (`tileLookup`). Page-side: the
// number of tiles drawn, buttons or canvas.
export const TILES_DRAWN = `const square = document.querySelector("[data-testid=treemap-square]");
  const drawn = square?.querySelector("canvas")?.dataset.tiles;
  return drawn === undefined ? (square ? square.querySelectorAll("button").length : 0) : Number(drawn);`;
