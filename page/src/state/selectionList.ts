// The selection list as one current value that every writer changes in place of the list last
// drawn. React draws a new list some time after it is set, and work can land in between: a change
// batch, an arriving tree, an answer of the core, a click. Each of them derives its list from the
// current one here, at once, so none overwrites a change made before it and not drawn yet. A file
// that goes back to pending because it changed on disk is told to the counting in the same step,
// so that an answer asked for before the change cannot be merged after it.

import type { SetStateAction } from "react";
import type { FileChangeEvent, FileTreeNode } from "../lib/bridge/types";
import type { SelectedFileEntry } from "../features/tree/selection";
import { compareWithTree, contentChangedPaths, markForRecount } from "../features/tree/recount";

/** Receives the selected files that went back to pending because they changed on disk. */
export type RecountListener = (paths: readonly string[]) => void;

/**
 * Holds the current selection list and hands every new one to `publish` (React's state setter,
 * which draws it). Runs on the page's one thread; every method completes its change before it
 * returns.
 */
export class SelectionList {
  private list: SelectedFileEntry[] = [];
  private lastTree: readonly FileTreeNode[] = [];
  private readonly recountListeners = new Set<RecountListener>();
  /**
   * Files that went back to pending on a change batch since the last tree arrived: the reload
   * that the batch started walks the folder after the change, as the count they wait for reads
   * it, so that tree's new time for them is taken without counting them a second time.
   */
  private pendingByBatch = new Set<string>();

  constructor(private readonly publish: (list: SelectedFileEntry[]) => void) {}

  /** The list as it stands now, drawn or not. */
  get current(): SelectedFileEntry[] {
    return this.list;
  }

  /** The tree that arrived last, against which the list was kept. */
  get tree(): readonly FileTreeNode[] {
    return this.lastTree;
  }

  /** Replaces the list, or derives the new list from the current one. */
  set = (next: SetStateAction<SelectedFileEntry[]>): void => {
    const list = typeof next === "function" ? next(this.list) : next;
    if (list === this.list) return;
    this.list = list;
    this.publish(list);
  };

  /** Calls `listener` with every group of files that go back to pending; answers its removal. */
  onRecount(listener: RecountListener): () => void {
    this.recountListeners.add(listener);
    return () => this.recountListeners.delete(listener);
  }

  /** A change batch: removed files leave the list; selected files created or modified wait for a new count. */
  applyBatch(batch: readonly FileChangeEvent[]): void {
    const removed = new Set<string>();
    for (const e of batch) if (e.kind === "remove") removed.add(e.path);
    const changed = contentChangedPaths(batch);
    if (removed.size === 0 && changed.size === 0) return;
    const repended: string[] = [];
    if (changed.size > 0) {
      for (const e of this.list) {
        if (!e.is_directory && changed.has(e.path) && !removed.has(e.path)) repended.push(e.path);
      }
    }
    for (const path of repended) this.pendingByBatch.add(path);
    this.recount(repended);
    const kept = removed.size === 0 ? this.list : this.list.filter((e) => !removed.has(e.path));
    this.set(markForRecount(kept.length === this.list.length ? this.list : kept, changed));
  }

  /**
   * A tree that arrived (after a change batch, a refresh or an open) is the truth for the
   * selection: files that it no longer holds leave the list, as removed files do, and files to
   * which it gives another modification time take that time and wait for a new count (unless a
   * change batch already sent them back since the last tree). Files that appear under new names
   * are not selected. One walk of the tree.
   */
  applyTree(tree: readonly FileTreeNode[]): void {
    this.lastTree = tree;
    const { times, gone } = compareWithTree(this.list, tree);
    const byBatch = this.pendingByBatch;
    this.pendingByBatch = new Set();
    const pending = new Set<string>();
    for (const path of times.keys()) if (!byBatch.has(path)) pending.add(path);
    this.recount([...pending]);
    this.set(markForRecount(this.list, pending, times, gone));
  }

  private recount(paths: readonly string[]): void {
    if (paths.length === 0) return;
    for (const listener of this.recountListeners) listener(paths);
  }
}
