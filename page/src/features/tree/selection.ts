// Tree arithmetic and selection toggling over the displayed tree and the selection list.
// Everything that walks a subtree does it once per call, and the tree's selection index follows
// the list by its changes, so a click on a folder costs time linear in the folder's files and a
// copy of the list, not a new index of the whole selection.

import type { FileTreeNode } from "../../lib/bridge/types";
import { walkListChange } from "../../lib/listChange";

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

/**
 * The selection list after a click on `node`. A file is added at the end or removed. A folder
 * that holds any selected file is cleared (not completed); otherwise its files that the list
 * lacks are appended in pre-order. The tree's selection index answers which paths the list
 * holds, so the work besides copying the list is one pass over the folder's subtree.
 */
export function toggleSelection<T extends SelectedFileEntry>(
  node: FileTreeNode,
  tree: readonly FileTreeNode[],
  list: readonly T[],
): (T | SelectedFileEntry)[] {
  return selectionIndexFor(tree).toggle(node, list);
}

/** The sum of the known counts of the file entries; 0 for an empty list. */
export function sumTokens(list: readonly SelectedFileEntry[]): number {
  let total = 0;
  for (const e of list) if (!e.is_directory && e.tokenCount !== undefined) total += e.tokenCount;
  return total;
}

/**
 * The shape of one tree, computed once per tree: its nodes in pre-order, where each subtree is
 * the range [i, end[i]), each node's parent position, the number of files in each subtree, and
 * each path's first position.
 */
interface TreeLayout {
  order: FileTreeNode[];
  /** 1 where the node at that position is a file. */
  isFile: Uint8Array;
  end: Int32Array;
  /** -1 for a top-level node. */
  parent: Int32Array;
  files: Int32Array;
  position: Map<string, number>;
}

function treeLayout(tree: readonly FileTreeNode[]): TreeLayout {
  const order: FileTreeNode[] = [];
  const parents: number[] = [];
  const stack: [FileTreeNode, number][] = [];
  for (let i = tree.length - 1; i >= 0; i--) stack.push([tree[i]!, -1]);
  while (stack.length > 0) {
    const [node, parent] = stack.pop()!;
    const at = order.length;
    order.push(node);
    parents.push(parent);
    const children = node.children;
    if (children) for (let c = children.length - 1; c >= 0; c--) stack.push([children[c]!, at]);
  }
  const n = order.length;
  const isFile = new Uint8Array(n);
  const parent = Int32Array.from(parents);
  const size = new Int32Array(n);
  const files = new Int32Array(n);
  const end = new Int32Array(n);
  const position = new Map<string, number>();
  for (let i = 0; i < n; i++) {
    const node = order[i]!;
    isFile[i] = node.is_directory ? 0 : 1;
    if (!position.has(node.path)) position.set(node.path, i);
  }
  // Children come after their parent in pre-order: one backward pass sums every subtree.
  for (let i = n - 1; i >= 0; i--) {
    size[i]! += 1;
    files[i]! += isFile[i]!;
    end[i] = i + size[i]!;
    const p = parent[i]!;
    if (p >= 0) {
      size[p]! += size[i]!;
      files[p]! += files[i]!;
    }
  }
  return { order, isFile, end, parent, files, position };
}

/** The entries of the list with one path: the first of them, how many, how many are files. */
interface Held<E> {
  entry: E;
  count: number;
  files: number;
}

/**
 * What one selection list holds, over one tree: whether a path is selected, its first entry,
 * and each folder's box state, which matches `folderSelectionState`. It follows the list it was
 * last given (`sync`) by the difference from the previous one: entries kept in place cost a
 * comparison, entries replaced (merged counts), removed or appended cost a map update and one
 * step per folder above the file, so a click or a merge costs what it changes, not the whole
 * list's index. Single-threaded, like the page; the answers are those of the last list synced.
 */
export class SelectionIndex<E extends FileTreeNode = FileTreeNode> {
  private list: readonly E[] = [];
  private readonly held = new Map<string, Held<E>>();
  /** Per tree position: how many files of its subtree some entry of the list holds. */
  private readonly chosen: Int32Array;

  constructor(private readonly layout: TreeLayout) {
    this.chosen = new Int32Array(layout.order.length);
  }

  isSelected(path: string): boolean {
    return this.held.has(path);
  }

  /** The first entry of the list with this path. */
  entry(path: string): E | undefined {
    return this.held.get(path)?.entry;
  }

  folderState(path: string): FolderSelectionState {
    const at = this.layout.position.get(path);
    if (at === undefined) return "none";
    const node = this.layout.order[at]!;
    if (!node.is_directory || !node.children) return "none";
    const chosen = this.chosen[at]!;
    if (chosen === 0) return "none";
    return chosen === this.layout.files[at]! ? "all" : "partial";
  }

  /** Makes the answers those of `list`; returns this index. */
  sync(list: readonly E[]): this {
    if (list === this.list) return this;
    // From or to an empty list a rebuild is the shorter way.
    if (this.list.length === 0 || list.length === 0 || !this.follow(this.list, list)) this.rebuild(list);
    this.list = list;
    return this;
  }

  /** The selection list after a click on `node` (see `toggleSelection`); the index follows it. */
  toggle<N extends E>(node: FileTreeNode, list: readonly N[]): (N | SelectedFileEntry)[] {
    this.sync(list);
    let result: (N | SelectedFileEntry)[];
    if (!node.is_directory) {
      result = this.held.has(node.path) ? list.filter((e) => e.path !== node.path) : [...list, newEntry(node)];
    } else {
      const { order, isFile, end, position } = this.layout;
      const at = position.get(node.path);
      if (at === undefined) {
        console.log("Could not find directory node in display tree:", node.path);
        return list as N[];
      }
      let holdsSelectedFile = false;
      for (let i = at; i < end[at]! && !holdsSelectedFile; i++) holdsSelectedFile = (this.held.get(order[i]!.path)?.files ?? 0) > 0;
      if (holdsSelectedFile) {
        const inFolder = new Set<string>();
        for (let i = at; i < end[at]!; i++) if (this.held.has(order[i]!.path)) inFolder.add(order[i]!.path);
        result = list.filter((e) => !inFolder.has(e.path));
      } else {
        const added: SelectedFileEntry[] = [];
        // Per added entry, the first node of its path in the tree, which the index counts.
        const firsts: number[] = [];
        // A path held by several nodes is added once, at its first node in the folder. Its
        // first node in the tree tells most cases apart without a set of the paths added.
        const adding = new Set<string>();
        for (let i = at; i < end[at]!; i++) {
          if (!isFile[i]) continue;
          const path = order[i]!.path;
          const first = position.get(path)!;
          if ((first !== i && first >= at && isFile[first]) || this.held.has(path)) continue;
          if (first !== i) {
            if (adding.has(path)) continue;
            adding.add(path);
          }
          added.push(newEntry(order[i]!));
          firsts.push(first);
        }
        if (added.length === 0) return list as N[];
        result = [...list, ...added];
        // The index follows at once: the list is kept as it was, and every added path is new
        // to it (as `add` would count it, without looking the path up twice more).
        for (let k = 0; k < added.length; k++) {
          const e = added[k]! as unknown as E;
          this.held.set(e.path, { entry: e, count: 1, files: 1 });
          this.countAt(firsts[k]!, 1);
        }
        this.list = result as unknown as E[];
        return result;
      }
    }
    this.sync(result as unknown as E[]);
    return result;
  }

  /**
   * Walks the previous and the new list side by side: an entry in place (the same object, or
   * the same path: a merged count) is kept or replaced, an entry that the new list skips is
   * removed, and what the new list has past the end of the previous one is appended. A list
   * in another order comes out as removals and appends, which is still right. False when the
   * list holds a path more than once and the change touches it; the caller then rebuilds.
   */
  private follow(prev: readonly E[], next: readonly E[]): boolean {
    const appended = walkListChange(
      prev,
      next,
      (a, b) => {
        const held = this.held.get(a.path)!;
        // With several entries of the path, which one comes first may change here.
        if (held.count > 1) return false;
        held.entry = b;
        held.files += (isFileEntry(b) ? 1 : 0) - (isFileEntry(a) ? 1 : 0);
        return true;
      },
      (a) => this.remove(a),
    );
    if (appended === null) return false;
    for (let j = appended; j < next.length; j++) this.add(next[j]!);
    return true;
  }

  private rebuild(list: readonly E[]): void {
    this.held.clear();
    this.chosen.fill(0);
    for (const e of list) this.add(e);
  }

  private add(e: E): void {
    const held = this.held.get(e.path);
    if (held) {
      held.count++;
      if (isFileEntry(e)) held.files++;
      return;
    }
    this.held.set(e.path, { entry: e, count: 1, files: isFileEntry(e) ? 1 : 0 });
    this.count(e.path, 1);
  }

  /** False when another entry of the same path stays and this one was its first. */
  private remove(e: E): boolean {
    const held = this.held.get(e.path);
    if (!held) return false;
    if (held.count > 1) {
      if (held.entry === e) return false;
      held.count--;
      if (isFileEntry(e)) held.files--;
      return true;
    }
    this.held.delete(e.path);
    this.count(e.path, -1);
    return true;
  }

  /** Adds `delta` to the chosen files of a held file's folders (and of itself). */
  private count(path: string, delta: number): void {
    const at = this.layout.position.get(path);
    if (at !== undefined) this.countAt(at, delta);
  }

  /** The same, for the file at tree position `at` (nothing for a folder's position). */
  private countAt(at: number, delta: number): void {
    const { isFile, parent } = this.layout;
    if (!isFile[at]) return;
    for (let p = at; p >= 0; p = parent[p]!) this.chosen[p]! += delta;
  }
}

const indexes = new WeakMap<readonly FileTreeNode[], SelectionIndex<FileTreeNode>>();

/** The selection index of a tree, made once per tree and shared by whoever asks for it. */
export function selectionIndexFor<E extends FileTreeNode>(tree: readonly FileTreeNode[]): SelectionIndex<E> {
  let index = indexes.get(tree);
  if (!index) {
    index = new SelectionIndex(treeLayout(tree));
    indexes.set(tree, index);
  }
  return index as unknown as SelectionIndex<E>;
}

/** The tree's selection index following `list`; its answers hold until it is synced anew. */
export function buildSelectionIndex<E extends FileTreeNode>(
  tree: readonly FileTreeNode[],
  list: readonly E[],
): SelectionIndex<E> {
  return selectionIndexFor<E>(tree).sync(list);
}
