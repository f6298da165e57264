import type { FileTreeNode } from "../../lib/bridge/types";

/** One drawn row of the tree: a node and its level. */
export interface TreeRowItem {
  node: FileTreeNode;
  level: number;
}

/**
 * The rows that the tree shows, in order: the nodes of the list at `level`, each followed by
 * the rows below it when it is a folder in the open set that has a children list. One pass over
 * the shown nodes; the nodes below closed folders are not visited.
 */
export function openRows(nodes: readonly FileTreeNode[], level: number, expanded: ReadonlySet<string>): TreeRowItem[] {
  const rows: TreeRowItem[] = [];
  const stack: TreeRowItem[] = [];
  for (let i = nodes.length - 1; i >= 0; i--) stack.push({ node: nodes[i]!, level });
  while (stack.length > 0) {
    const row = stack.pop()!;
    rows.push(row);
    const { node } = row;
    const children = node.children;
    if (node.is_directory && children && expanded.has(node.path)) {
      for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i]!, level: row.level + 1 });
    }
  }
  return rows;
}
