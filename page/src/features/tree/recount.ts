// Counts that follow the files on disk. A count shown for a file is the count of what the export
// would copy, so a selected file whose content may have changed goes back to pending, and the
// counting run asks the core for it again (the core's cache answers the files that did not change).
// A file may have changed when a change batch names it as created or modified, or when a reload of
// the tree gives it another modification time than its entry holds.

import type { FileChangeEvent, FileTreeNode } from "../../lib/bridge/types";
import type { SelectedFileEntry } from "./selection";

/** The paths that a change batch names as created or modified. */
export function contentChangedPaths(batch: readonly FileChangeEvent[]): Set<string> {
  const out = new Set<string>();
  for (const e of batch) if (e.kind === "create" || e.kind === "modify") out.add(e.path);
  return out;
}

/**
 * The selected files whose node in the reloaded tree carries another modification time than
 * their entry: path to the node's time. Files that the tree no longer holds are not named (their
 * "remove" event takes them out of the selection). One walk of the tree.
 */
export function reloadedTimes(list: readonly SelectedFileEntry[], tree: readonly FileTreeNode[]): Map<string, number | null> {
  const out = new Map<string, number | null>();
  if (list.length === 0) return out;
  const held = new Map<string, number | null>();
  for (const e of list) if (!e.is_directory) held.set(e.path, e.last_modified);
  const stack: FileTreeNode[] = [...tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.children) {
      for (const child of node.children) stack.push(child);
    } else if (!node.is_directory && held.has(node.path) && held.get(node.path) !== node.last_modified) {
      out.set(node.path, node.last_modified);
    }
  }
  return out;
}

/**
 * The list with the file entries named in `pending` back to pending (no count, loading), and the
 * file entries named in `times` holding that modification time; the same list when no entry
 * changes. Header rows, and the order, stay as they are.
 */
export function markForRecount<T extends SelectedFileEntry>(
  list: T[],
  pending: ReadonlySet<string>,
  times: ReadonlyMap<string, number | null> = new Map(),
): T[] {
  if (pending.size === 0 && times.size === 0) return list;
  let changed = false;
  const out = list.map((e) => {
    if (e.is_directory) return e;
    const repend = pending.has(e.path) && (e.tokenCount !== undefined || !e.isLoading);
    const time = times.has(e.path) ? times.get(e.path)! : e.last_modified;
    if (!repend && time === e.last_modified) return e;
    changed = true;
    const next = { ...e, last_modified: time };
    if (repend) {
      delete next.tokenCount;
      next.isLoading = true;
    }
    return next;
  });
  return changed ? out : list;
}
