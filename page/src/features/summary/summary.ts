// Grouping and sorting of the selection by folder, relative to the workspace.

import type { SelectedFileEntry } from "../tree/selection";

/** The row that heads one folder's group in the summary (and, after a sort, in the list). */
export interface GroupHeaderEntry extends SelectedFileEntry {
  is_directory: true;
  tokenCount: number;
  dirPercentage: number;
  children: SelectedFileEntry[];
}

export type SortOrder = "asc" | "desc";

export function isGroupHeader(entry: SelectedFileEntry): entry is GroupHeaderEntry {
  return entry.is_directory && "dirPercentage" in entry;
}

/**
 * The group of a file: its folder relative to the workspace ("/" for the workspace itself).
 * The workspace text is removed as plain text, so paths that begin with it map as expected.
 */
export function groupKey(path: string, dir: string): string {
  const slash = path.lastIndexOf("/");
  let key = slash < 0 ? "" : path.slice(0, slash);
  key = key.replace(dir, "");
  if (key.startsWith("/")) key = key.slice(1);
  return key === "" ? "/" : key;
}

/** part / whole as a whole percentage, halves rounded up, in integer arithmetic; 0 when whole is 0. */
export function sharePercent(part: number, whole: number): number {
  if (whole <= 0) return 0;
  return Math.floor((200 * part + whole) / (2 * whole));
}

export function makeGroupHeader(
  key: string,
  files: SelectedFileEntry[],
  totalTokens: number,
  sum = files.reduce((s, f) => s + (f.tokenCount ?? 0), 0),
): GroupHeaderEntry {
  return {
    name: key === "/" ? "root" : key.split("/").join(" / "),
    path: `${key}_header`,
    children: files,
    is_directory: true,
    token_count: null,
    last_modified: null,
    tokenCount: sum,
    isLoading: false,
    dirPercentage: sharePercent(sum, totalTokens),
  };
}

interface Group {
  key: string;
  files: SelectedFileEntry[];
  sum: number;
}

// The group keys of the paths of the current workspace: the summary is rebuilt whenever counts
// arrive, and working out every file's key again took most of that time on a large selection.
// The cache is dropped when the workspace changes, and when it holds many more paths than the
// list being grouped (files deselected since), so it stays in proportion to the selection.
const KEY_CACHE_SLACK = 1024;
let keysOf: { dir: string; keys: Map<string, string> } = { dir: "", keys: new Map() };

function groupKeyCache(dir: string, listLength: number): Map<string, string> {
  if (keysOf.dir !== dir || keysOf.keys.size > 2 * listLength + KEY_CACHE_SLACK) keysOf = { dir, keys: new Map() };
  return keysOf.keys;
}

/** File entries grouped by key, groups in the order of their first file; header rows dropped. */
function groupFiles(list: readonly SelectedFileEntry[], dir: string): Group[] {
  const groups = new Map<string, Group>();
  const keys = groupKeyCache(dir, list.length);
  for (const e of list) {
    if (e.is_directory) continue;
    let key = keys.get(e.path);
    if (key === undefined) {
      key = groupKey(e.path, dir);
      keys.set(e.path, key);
    }
    let g = groups.get(key);
    if (!g) {
      g = { key, files: [], sum: 0 };
      groups.set(key, g);
    }
    g.files.push(e);
    g.sum += e.tokenCount ?? 0;
  }
  return [...groups.values()];
}

function rows(groups: Group[], totalTokens: number): SelectedFileEntry[] {
  const out: SelectedFileEntry[] = [];
  for (const g of groups) {
    out.push(makeGroupHeader(g.key, g.files, totalTokens, g.sum));
    // One push per file: spreading a group of a hundred thousand files into one call would
    // exceed the engine's limit on arguments.
    for (const f of g.files) out.push(f);
  }
  return out;
}

/** The summary's rows: per group its header, then its files in list order. */
export function buildSummaryRows(list: readonly SelectedFileEntry[], dir: string, totalTokens: number): SelectedFileEntry[] {
  return rows(groupFiles(list, dir), totalTokens);
}

/**
 * The rows of a sort: files by count (absent as 0), grouped in the order of their first file in
 * the sorted copy, groups by their sums in the same direction; both sorts are stable.
 */
export function sortSelection(
  list: readonly SelectedFileEntry[],
  dir: string,
  totalTokens: number,
  order: SortOrder,
): SelectedFileEntry[] {
  const sign = order === "asc" ? 1 : -1;
  const sorted = [...list].sort((a, b) => sign * ((a.tokenCount ?? 0) - (b.tokenCount ?? 0)));
  const groups = groupFiles(sorted, dir).sort((a, b) => sign * (a.sum - b.sum));
  return rows(groups, totalTokens);
}

/** The list after a row's deselect button: a file's path, or a group's own files, leave it. */
export function deselectRow(list: readonly SelectedFileEntry[], row: SelectedFileEntry): SelectedFileEntry[] {
  if (isGroupHeader(row)) {
    const paths = new Set(row.children.map((f) => f.path));
    return list.filter((e) => e.is_directory || !paths.has(e.path));
  }
  return list.filter((e) => e.path !== row.path);
}
