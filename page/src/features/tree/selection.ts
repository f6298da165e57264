// Tree arithmetic and selection toggling: pure functions over the displayed tree and the
// selection list. Everything that walks a subtree does it once per call, so a click on a folder
// of a hundred thousand files costs time linear in the tree, not in files times depth.

import type { FileTreeNode } from "../../lib/bridge/types";

/** One selected file: its tree node's keys plus the page's count and loading flag. */
export interface SelectedFileEntry extends FileTreeNode {
  tokenCount?: number;
  isLoading: boolean;
}

export type FolderSelectionState = "none" | "all" | "partial";

/** The first node with this exact path, depth first; undefined when absent. */
export function findNode(nodes: readonly FileTreeNode[], path: string): FileTreeNode | undefined {
  const stack: FileTreeNode[] = [];
  for (let i = nodes.length - 1; i >= 0; i--) stack.push(nodes[i]!);
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.path === path) return node;
    const children = node.children;
    if (children) for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
  return undefined;
}

/** The node followed by all its descendants in pre-order. */
export function flattenNode(node: FileTreeNode): FileTreeNode[] {
  const out: FileTreeNode[] = [];
  const stack: FileTreeNode[] = [node];
  while (stack.length > 0) {
    const n = stack.pop()!;
    out.push(n);
    const children = n.children;
    if (children) for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
  return out;
}

/** The paths of every directory of the list and below, in pre-order. */
export function collectDirPaths(nodes: readonly FileTreeNode[]): string[] {
  const out: string[] = [];
  for (const node of nodes) {
    for (const n of flattenNode(node)) if (n.is_directory) out.push(n.path);
  }
  return out;
}

function isFileEntry(entry: FileTreeNode): boolean {
  return !entry.is_directory;
}

/** Only the file entries of a list (a sorted list also holds group header rows). */
export function fileEntries<T extends FileTreeNode>(list: readonly T[]): T[] {
  return list.filter(isFileEntry);
}

/** "none", "all" or "partial" over the files below a folder; "none" when it has no files. */
export function folderSelectionState(folder: FileTreeNode, list: readonly FileTreeNode[]): FolderSelectionState {
  if (!folder.is_directory || !folder.children) return "none";
  const selected = new Set(list.map((e) => e.path));
  let files = 0;
  let chosen = 0;
  for (const n of flattenNode(folder)) {
    if (n.is_directory) continue;
    files++;
    if (selected.has(n.path)) chosen++;
  }
  if (chosen === 0) return "none";
  return chosen === files ? "all" : "partial";
}

function newEntry(node: FileTreeNode): SelectedFileEntry {
  return {
    name: node.name,
    path: node.path,
    children: node.children,
    is_directory: node.is_directory,
    token_count: node.token_count,
    last_modified: node.last_modified,
    isLoading: true,
  };
}

/** Calls `visit` for the node and each descendant in pre-order, without building a list. */
function walk(node: FileTreeNode, visit: (n: FileTreeNode) => void): void {
  const stack: FileTreeNode[] = [node];
  while (stack.length > 0) {
    const n = stack.pop()!;
    visit(n);
    const children = n.children;
    if (children) for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
}

/**
 * The selection list after a click on `node`. A file is added at the end or removed. A folder
 * that holds any selected file is cleared (not completed); otherwise its files that the list
 * lacks are appended in pre-order. One walk of the folder's subtree and one pass over the list:
 * no per-file scan of the list, so ticking or unticking a root of 100 000 files stays linear.
 */
export function toggleSelection<T extends SelectedFileEntry>(
  node: FileTreeNode,
  tree: readonly FileTreeNode[],
  list: readonly T[],
): (T | SelectedFileEntry)[] {
  if (!node.is_directory) {
    if (list.some((e) => e.path === node.path)) return list.filter((e) => e.path !== node.path);
    return [...list, newEntry(node)];
  }
  const folder = findNode(tree, node.path);
  if (!folder) {
    console.log("Could not find directory node in display tree:", node.path);
    return list as T[];
  }
  // One map and one walk: the map marks each path of the list (HELD, or HELD_FILE when a file
  // entry holds it, since group header rows are not files), and the walk marks the paths under
  // the folder IN_FOLDER while it gathers the entries that a completing click would append.
  const HELD = 1;
  const HELD_FILE = 2;
  const IN_FOLDER = 3;
  const held = new Map<string, number>();
  for (const e of list) if (held.get(e.path) !== HELD_FILE) held.set(e.path, isFileEntry(e) ? HELD_FILE : HELD);

  let holdsSelectedFile = false;
  const added: SelectedFileEntry[] = [];
  walk(folder, (n) => {
    const mark = held.get(n.path);
    if (mark === undefined) {
      if (!n.is_directory) added.push(newEntry(n));
      return;
    }
    if (mark === HELD_FILE) holdsSelectedFile = true;
    held.set(n.path, IN_FOLDER);
  });
  if (holdsSelectedFile) return list.filter((e) => held.get(e.path) !== IN_FOLDER);
  if (added.length === 0) return list as T[];
  const result: (T | SelectedFileEntry)[] = list.slice();
  for (const e of added) result.push(e);
  return result;
}

/** The sum of the known counts of the file entries; 0 for an empty list. */
export function sumTokens(list: readonly SelectedFileEntry[]): number {
  let total = 0;
  for (const e of list) if (!e.is_directory && e.tokenCount !== undefined) total += e.tokenCount;
  return total;
}

/**
 * Every folder's box state at once, for drawing a whole tree: one post-order pass over the tree
 * instead of one subtree walk per folder row. Answers match `folderSelectionState`.
 */
export interface SelectionIndex<E extends FileTreeNode = FileTreeNode> {
  isSelected(path: string): boolean;
  /** The first entry of the list with this path. */
  entry(path: string): E | undefined;
  folderState(path: string): FolderSelectionState;
}

export function buildSelectionIndex<E extends FileTreeNode>(
  tree: readonly FileTreeNode[],
  list: readonly E[],
): SelectionIndex<E> {
  const selected = new Map<string, E>();
  for (const e of list) if (!selected.has(e.path)) selected.set(e.path, e);
  const states = new Map<string, FolderSelectionState>();
  if (selected.size > 0) {
    // Iterative post-order: [node, files below, selected below] frames.
    type Frame = { node: FileTreeNode; next: number; files: number; chosen: number };
    for (const root of tree) {
      if (!root.is_directory || !root.children) continue;
      const stack: Frame[] = [{ node: root, next: 0, files: 0, chosen: 0 }];
      while (stack.length > 0) {
        const top = stack[stack.length - 1]!;
        const children = top.node.children!;
        if (top.next < children.length) {
          const child = children[top.next++]!;
          if (!child.is_directory) {
            top.files++;
            if (selected.has(child.path)) top.chosen++;
          } else if (child.children) {
            stack.push({ node: child, next: 0, files: 0, chosen: 0 });
          }
          continue;
        }
        stack.pop();
        const state: FolderSelectionState = top.chosen === 0 ? "none" : top.chosen === top.files ? "all" : "partial";
        if (state !== "none") states.set(top.node.path, state);
        const parent = stack[stack.length - 1];
        if (parent) {
          parent.files += top.files;
          parent.chosen += top.chosen;
        }
      }
    }
  }
  return {
    isSelected: (path) => selected.has(path),
    entry: (path) => selected.get(path),
    folderState: (path) => states.get(path) ?? "none",
  };
}
