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
  const result: (T | SelectedFileEntry)[] = list.slice();
  const before = result.length;
  const empty = held.size === 0;
  walk(folder, (n) => {
    const mark = empty ? undefined : held.get(n.path);
    if (mark === undefined) {
      if (!n.is_directory) result.push(newEntry(n));
      return;
    }
    if (mark === HELD_FILE) holdsSelectedFile = true;
    held.set(n.path, IN_FOLDER);
  });
  if (holdsSelectedFile) return list.filter((e) => held.get(e.path) !== IN_FOLDER);
  return result.length === before ? (list as T[]) : result;
}

/** The sum of the known counts of the file entries; 0 for an empty list. */
export function sumTokens(list: readonly SelectedFileEntry[]): number {
  let total = 0;
  for (const e of list) if (!e.is_directory && e.tokenCount !== undefined) total += e.tokenCount;
  return total;
}

/**
 * Every folder's box state at once, for drawing a whole tree. Answers match
 * `folderSelectionState`, without one subtree walk per folder row.
 */
export interface SelectionIndex<E extends FileTreeNode = FileTreeNode> {
  isSelected(path: string): boolean;
  /** The first entry of the list with this path. */
  entry(path: string): E | undefined;
  folderState(path: string): FolderSelectionState;
}

/**
 * The shape of one tree, computed once per tree: its nodes in pre-order, where each subtree is
 * the range [i, end[i]), the number of files before each position, and each path's position.
 * A selection then costs one lookup per entry and one sequential pass over typed arrays.
 */
interface TreeLayout {
  order: FileTreeNode[];
  /** 1 where the node at that position is a file. */
  isFile: Uint8Array;
  end: Int32Array;
  filesBefore: Int32Array;
  position: Map<string, number>;
}

const layouts = new WeakMap<readonly FileTreeNode[], TreeLayout>();

function treeLayout(tree: readonly FileTreeNode[]): TreeLayout {
  const cached = layouts.get(tree);
  if (cached) return cached;
  const order: FileTreeNode[] = [];
  for (const root of tree) walk(root, (n) => order.push(n));
  const n = order.length;
  const end = new Int32Array(n);
  const isFile = new Uint8Array(n);
  const filesBefore = new Int32Array(n + 1);
  const position = new Map<string, number>();
  for (let i = 0; i < n; i++) {
    const node = order[i]!;
    isFile[i] = node.is_directory ? 0 : 1;
    filesBefore[i + 1] = filesBefore[i]! + isFile[i]!;
    if (!position.has(node.path)) position.set(node.path, i);
  }
  // A subtree ends where the next node that is not its descendant starts: walk the pre-order
  // with a stack of open folders and close them as the depth falls back.
  const stack: number[] = [];
  const depthOf = new Int32Array(n);
  let i = 0;
  const visit = (node: FileTreeNode, depth: number) => {
    const frames: [FileTreeNode, number][] = [[node, depth]];
    while (frames.length > 0) {
      const [cur, d] = frames.pop()!;
      while (stack.length > 0 && depthOf[stack[stack.length - 1]!]! >= d) end[stack.pop()!] = i;
      depthOf[i] = d;
      stack.push(i);
      i++;
      const children = cur.children;
      if (children) for (let c = children.length - 1; c >= 0; c--) frames.push([children[c]!, d + 1]);
    }
  };
  for (const root of tree) visit(root, 0);
  while (stack.length > 0) end[stack.pop()!] = n;
  const layout = { order, isFile, end, filesBefore, position };
  layouts.set(tree, layout);
  return layout;
}

export function buildSelectionIndex<E extends FileTreeNode>(
  tree: readonly FileTreeNode[],
  list: readonly E[],
): SelectionIndex<E> {
  const { order, isFile, end, filesBefore, position } = treeLayout(tree);
  const n = order.length;
  // entryAt[i]: 1 + the list index of the first entry holding the path at position i.
  const entryAt = new Int32Array(n);
  let outside: Map<string, E> | null = null;
  for (let k = 0; k < list.length; k++) {
    const e = list[k]!;
    const at = position.get(e.path);
    if (at === undefined) {
      // Rows that the tree does not hold (group headers, removed files) still answer isSelected.
      outside ??= new Map();
      if (!outside.has(e.path)) outside.set(e.path, e);
    } else if (entryAt[at] === 0) {
      entryAt[at] = k + 1;
    }
  }
  const chosenBefore = new Int32Array(n + 1);
  for (let i = 0; i < n; i++) {
    chosenBefore[i + 1] = chosenBefore[i]! + (entryAt[i] !== 0 ? isFile[i]! : 0);
  }
  const entry = (path: string): E | undefined => {
    const at = position.get(path);
    if (at !== undefined && entryAt[at] !== 0) return list[entryAt[at]! - 1];
    return outside?.get(path);
  };
  return {
    isSelected: (path) => entry(path) !== undefined,
    entry,
    folderState: (path) => {
      const at = position.get(path);
      if (at === undefined) return "none";
      const node = order[at]!;
      if (!node.is_directory || !node.children) return "none";
      const files = filesBefore[end[at]!]! - filesBefore[at]!;
      const chosen = chosenBefore[end[at]!]! - chosenBefore[at]!;
      if (chosen === 0) return "none";
      return chosen === files ? "all" : "partial";
    },
  };
}
