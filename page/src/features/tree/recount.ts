// A selection that follows the files on disk. A count shown for a file is the count of what the
// export would copy, so a selected file whose content may have changed goes back to pending, and
// the counting run asks the core for it again (the core's cache answers the files that did not
// change). A file may have changed when a change batch names it as created or modified, or when a
// tree that arrives gives it another modification time than its entry holds. A selected file that
// a tree no longer holds has left the disk under its name, and leaves the selection.

import type { FileChangeEvent, FileTreeNode } from "../../lib/bridge/types";
import type { SelectedFileEntry } from "./selection";

/** The paths that a change batch names as created or modified. */
export function contentChangedPaths(batch: readonly FileChangeEvent[]): Set<string> {
  const out = new Set<string>();
  for (const e of batch) if (e.kind === "create" || e.kind === "modify") out.add(e.path);
  return out;
}

/** What a tree that arrives tells of the selected files. */
export interface TreeFindings {
  /** Selected files that the tree holds with another modification time than their entry: path to that time. */
  times: Map<string, number | null>;
  /**
   * Selected files that the tree no longer holds: removed, renamed or moved away. A rename is
   * reported as a modification of both names, and the files inside a moved folder get no event
   * at all, so only the tree tells that they are gone.
   */
  gone: Set<string>;
}

/** Compares the selection's file entries with a tree that arrived, in one walk of the tree. */
export function compareWithTree(list: readonly SelectedFileEntry[], tree: readonly FileTreeNode[]): TreeFindings {
  const times = new Map<string, number | null>();
  const gone = new Set<string>();
  if (list.length === 0) return { times, gone };
  // The selected files not met in the tree yet, with the time their entry holds.
  const unseen = new Map<string, number | null>();
  for (const e of list) if (!e.is_directory) unseen.set(e.path, e.last_modified);
  const stack: FileTreeNode[] = [...tree];
  while (stack.length > 0 && unseen.size > 0) {
    const node = stack.pop()!;
    if (node.children) {
      for (const child of node.children) stack.push(child);
    } else if (!node.is_directory && unseen.has(node.path)) {
      if (unseen.get(node.path) !== node.last_modified) times.set(node.path, node.last_modified);
      unseen.delete(node.path);
    }
  }
  for (const path of unseen.keys()) gone.add(path);
  return { times, gone };
}

/**
 * The list without the file entries named in `gone`, with the file entries named in `pending`
 * back to pending (no count, loading), and the file entries named in `times` holding that
 * modification time; the same list when no entry changes. Header rows, and the order of what
 * stays, are kept.
 */
export function markForRecount<T extends SelectedFileEntry>(
  list: T[],
  pending: ReadonlySet<string>,
  times: ReadonlyMap<string, number | null> = new Map(),
  gone: ReadonlySet<string> = new Set(),
): T[] {
  if (pending.size === 0 && times.size === 0 && gone.size === 0) return list;
  let changed = false;
  const out: T[] = [];
  for (const e of list) {
    if (e.is_directory) {
      out.push(e);
      continue;
    }
    if (gone.has(e.path)) {
      changed = true;
      continue;
    }
    const repend = pending.has(e.path) && (e.tokenCount !== undefined || !e.isLoading);
    const time = times.has(e.path) ? times.get(e.path)! : e.last_modified;
    if (!repend && time === e.last_modified) {
      out.push(e);
      continue;
    }
    changed = true;
    const next = { ...e, last_modified: time };
    if (repend) {
      delete next.tokenCount;
      next.isLoading = true;
    }
    out.push(next);
  }
  return changed ? out : list;
}
