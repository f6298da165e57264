// Small tree builders for tests and benchmarks.
import type { FileTreeNode } from "../lib/bridge/types";
import type { SelectedFileEntry } from "../features/tree/selection";

export function file(path: string): FileTreeNode {
  return { name: path.split("/").pop()!, path, children: null, is_directory: false, token_count: null, last_modified: 1 };
}

export function dir(path: string, children: FileTreeNode[] | null): FileTreeNode {
  return { name: path.split("/").pop()!, path, children, is_directory: true, token_count: null, last_modified: 1 };
}

export function entry(node: FileTreeNode, tokenCount?: number): SelectedFileEntry {
  return tokenCount === undefined ? { ...node, isLoading: true } : { ...node, tokenCount, isLoading: false };
}

/**
 * A synthetic repository: `topFolders` folders under the root, each with 10 subfolders of
 * `filesPerFolder` files. 1000 top folders with 10 files each give 100 000 files in 11 001 folders.
 */
export function syntheticTree(root: string, topFolders: number, filesPerFolder = 10): FileTreeNode[] {
  const top: FileTreeNode[] = [];
  for (let t = 0; t < topFolders; t++) {
    const tPath = `${root}/pkg${t}`;
    const subs: FileTreeNode[] = [];
    for (let s = 0; s < 10; s++) {
      const sPath = `${tPath}/mod${s}`;
      const files: FileTreeNode[] = [];
      for (let f = 0; f < filesPerFolder; f++) files.push(file(`${sPath}/file${f}.ts`));
      subs.push(dir(sPath, files));
    }
    top.push(dir(tPath, subs));
  }
  return [dir(root, top)];
}
