// Records exchanged with the core, with the JSON keys the core writes.

/** One file or folder of a workspace tree. Files and empty root folders have no children. */
export interface FileTreeNode {
  name: string;
  path: string;
  children: FileTreeNode[] | null;
  is_directory: boolean;
  token_count: number | null;
  last_modified: number | null;
}

export type FileChangeKind = "create" | "modify" | "remove" | "other";

/** One changed path of a "files-changed-event" batch. */
export interface FileChangeEvent {
  path: string;
  kind: FileChangeKind;
}

/** How the folder tree is put in front of the exported files. */
export type TreeOption = "include" | "include-only-selected" | "do-not-include";

export interface ApplicationSettings {
  schemaVersion: number;
  appVersion: string;
  treeOption: TreeOption;
}

/** Maps each counted path to its token count. */
export type TokenCounts = Record<string, number>;

export interface RecentWorkspace {
  name: string;
  path: string;
}
