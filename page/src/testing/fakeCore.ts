// An in-memory core behind a FakeShell: folders given as lists of file paths, token counts per
// file, the settings store and the clipboard. Answers the core's own commands with the shapes
// the real commands use, so views can be driven end to end without the real program.

import type { FakeShell } from "./fakeShell";
import type { ApplicationSettings, FileTreeNode } from "../lib/bridge/types";

/** Builds one root node for `root` from relative file paths ("src/a.ts"); folders end in "/". */
export function treeFromFiles(root: string, relPaths: string[], lastModified = 1_700_000_000): FileTreeNode[] {
  const name = root.split("/").filter(Boolean).pop() ?? root;
  const top: FileTreeNode = { name, path: root, children: [], is_directory: true, token_count: null, last_modified: lastModified };
  for (const rel of relPaths) {
    const parts = rel.split("/");
    const isDirEntry = rel.endsWith("/");
    if (isDirEntry) parts.pop();
    let node = top;
    parts.forEach((part, i) => {
      const isLast = i === parts.length - 1;
      const isDir = !isLast || isDirEntry;
      const path = `${node.path}/${part}`;
      let child = node.children!.find((c) => c.path === path);
      if (!child) {
        child = { name: part, path, children: isDir ? [] : null, is_directory: isDir, token_count: null, last_modified: lastModified };
        node.children!.push(child);
      }
      node = child;
    });
  }
  const order = (nodes: FileTreeNode[]) => {
    nodes.sort((a, b) => (a.is_directory === b.is_directory ? a.name.localeCompare(b.name) : a.is_directory ? -1 : 1));
    for (const n of nodes) if (n.children) order(n.children);
  };
  order(top.children!);
  if (top.children!.length === 0) top.children = null;
  return [top];
}

export interface FakeCoreOptions {
  /** Folder path -> relative file paths. */
  folders?: Record<string, string[]>;
  /** File path -> token count; files not listed count as 0. */
  tokens?: Record<string, number>;
  settings?: ApplicationSettings;
}

export class FakeCore {
  readonly folders = new Map<string, string[]>();
  readonly tokens = new Map<string, number>();
  readonly clipboard: string[] = [];
  /** File path -> modification time that the tree gives it, in place of the common one. */
  readonly modified = new Map<string, number>();
  /** Paths that the counting command leaves out of its answer, as a crashed counting task does. */
  readonly uncountable = new Set<string>();
  settings: ApplicationSettings;
  openFolder: string | null = null;

  constructor(
    readonly shell: FakeShell,
    options: FakeCoreOptions = {},
  ) {
    for (const [k, v] of Object.entries(options.folders ?? {})) this.folders.set(k, v);
    for (const [k, v] of Object.entries(options.tokens ?? {})) this.tokens.set(k, v);
    this.settings = options.settings ?? { schemaVersion: 1, appVersion: "0.1.0", treeOption: "include" };

    shell
      .on("open_workspace", (args) => {
        const dirPath = String(args.dirPath);
        const files = this.folders.get(dirPath);
        if (!files) {
          throw { code: "file_tree_error", message: `Failed to get file tree: "${dirPath}" is not a directory` };
        }
        this.openFolder = dirPath;
        const tree = treeFromFiles(dirPath, files);
        const stack = [...tree];
        while (stack.length > 0) {
          const node = stack.pop()!;
          node.last_modified = this.modified.get(node.path) ?? node.last_modified;
          stack.push(...(node.children ?? []));
        }
        return tree;
      })
      .on("close_workspace", () => {
        this.openFolder = null;
        return null;
      })
      .on("calculate_tokens_for_files", (args) => {
        const out: Record<string, number> = {};
        for (const p of args.filePaths as string[]) {
          if (!this.uncountable.has(p)) out[p] = this.tokens.get(p) ?? 0;
        }
        return out;
      })
      .on("copy_files_with_tree_to_clipboard", (args) => {
        const option = String(args.treeOption);
        if (!["include", "include-only-selected", "do-not-include"].includes(option)) {
          throw `Invalid tree option: ${option}`;
        }
        const files = args.selectedFilePaths as string[];
        this.clipboard.push(`${option}\n${files.join("\n")}`);
        return null;
      })
      .on("get_application_settings", () => this.settings)
      .on("update_application_settings", (args) => {
        this.settings = args.settings as ApplicationSettings;
        return null;
      })
      .on("clear_cache", () => null);
  }
}
