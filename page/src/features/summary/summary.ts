// Grouping and sorting of the selection by folder, relative to the workspace.

import type { SelectedFileEntry } from "../tree/selection";
import { walkListChange } from "../../lib/listChange";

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
  // The usual case, a path below the workspace, without a search of the text.
  key = key.startsWith(dir) ? key.slice(dir.length) : key.replace(dir, "");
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

// The folder of the path last looked up and its key: the files of one folder mostly follow one
// another in the list, and a path in the same folder as the one before needs no lookup.
let lastFolder = { dir: "", folder: "", key: "" };

function keyOf(keys: Map<string, string>, path: string, dir: string): string {
  const slash = path.lastIndexOf("/");
  // Same length up to the last slash and the same text there: the same folder.
  if (slash + 1 === lastFolder.folder.length && lastFolder.dir === dir && path.startsWith(lastFolder.folder)) return lastFolder.key;
  let key = keys.get(path);
  if (key === undefined) {
    key = groupKey(path, dir);
    keys.set(path, key);
  }
  lastFolder = { dir, folder: path.slice(0, slash + 1), key };
  return key;
}

/** File entries grouped by key, groups in the order of their first file; header rows dropped. */
function groupFiles(list: readonly SelectedFileEntry[], dir: string): Group[] {
  const groups = new Map<string, Group>();
  const keys = groupKeyCache(dir, list.length);
  let g: Group | undefined;
  for (const e of list) {
    if (e.is_directory) continue;
    const key = keyOf(keys, e.path, dir);
    if (g?.key !== key) g = groups.get(key);
    if (!g) {
      g = { key, files: [], sum: 0 };
      groups.set(key, g);
    }
    g.files.push(e);
    g.sum += e.tokenCount ?? 0;
  }
  return [...groups.values()];
}

// The header last made for a group: a group that a change left as it was keeps its header while
// its share reads the same, which is most groups when counts are merged into a large selection.
const headers = new WeakMap<Group, GroupHeaderEntry>();

function rows(groups: Group[], totalTokens: number): SelectedFileEntry[] {
  const out: SelectedFileEntry[] = [];
  for (const g of groups) {
    let header = headers.get(g);
    if (header?.dirPercentage !== sharePercent(g.sum, totalTokens)) {
      header = makeGroupHeader(g.key, g.files, totalTokens, g.sum);
      headers.set(g, header);
    }
    out.push(header);
    // One push per file: spreading a group of a hundred thousand files into one call would
    // exceed the engine's limit on arguments.
    for (const f of g.files) out.push(f);
  }
  return out;
}

/** At most this many groups may lose their first file in one change followed (each costs a search of the list). */
const MOVED_GROUPS = 8;

/** The groups of the list last grouped for the summary, to follow the next list from. */
interface Grouping {
  dir: string;
  list: readonly SelectedFileEntry[];
  groups: Group[];
}
let lastGrouping: Grouping | null = null;

/**
 * The groups of `list` (as `groupFiles` makes them) from those of the list grouped before it,
 * when `list` is that list with entries removed, replaced in place (merged counts) or appended,
 * which is what a tick, an untick or a merge makes: only the groups they touch are worked out
 * again. Null when the change is of another kind (an order changed, a group whose first file
 * left now starts after another group, more than `MOVED_GROUPS` groups start later, an entry held
 * twice), for the caller to group the whole list.
 */
function followGrouping(prev: Grouping, list: readonly SelectedFileEntry[], dir: string): Group[] | null {
  const keys = groupKeyCache(dir, list.length);
  const byKey = new Map<string, Group>();
  for (const g of prev.groups) byKey.set(g.key, g);
  // Per touched group: the entries that leave it and those replaced, by the entry they replace.
  const touched = new Map<Group, { left: Set<SelectedFileEntry>; replaced: Map<SelectedFileEntry, SelectedFileEntry> }>();
  const touch = (e: SelectedFileEntry) => {
    const g = byKey.get(keyOf(keys, e.path, dir));
    if (!g) return null;
    let t = touched.get(g);
    if (!t) {
      t = { left: new Set(), replaced: new Map() };
      touched.set(g, t);
    }
    return t;
  };
  const before = prev.list;
  const appended = walkListChange(
    before,
    list,
    (a, b) => {
      if (a.is_directory !== b.is_directory) return false;
      if (a.is_directory) return true;
      const t = touch(a);
      if (!t || t.replaced.has(a)) return false;
      t.replaced.set(a, b);
      return true;
    },
    (a) => {
      if (a.is_directory) return true;
      const t = touch(a);
      if (!t || t.left.has(a)) return false;
      t.left.add(a);
      return true;
    },
  );
  if (appended === null) return null;
  const emptied = new Set<Group>();
  const next = new Map<Group, Group>();
  const moved = new Set<Group>();
  for (const [g, { left, replaced }] of touched) {
    const files: SelectedFileEntry[] = [];
    let seen = 0;
    for (const f of g.files) {
      if (left.has(f)) continue;
      const r = replaced.get(f);
      if (r !== undefined) seen++;
      files.push(r ?? f);
    }
    // Each change names an entry of its group once: otherwise the list held one entry twice.
    if (seen !== replaced.size || files.length !== g.files.length - left.size) return null;
    if (files.length === 0) {
      emptied.add(g);
      continue;
    }
    // A group whose first file left now starts at a later file: its place is checked below.
    if (left.has(g.files[0]!)) {
      if (moved.size === MOVED_GROUPS) return null;
      moved.add(g);
    }
    next.set(g, { key: g.key, files, sum: files.reduce((s, f) => s + (f.tokenCount ?? 0), 0) });
  }
  const groups: Group[] = [];
  const order = new Map<string, { group: Group; at: number }>();
  // Per group kept, in the previous list: where its first file stays (or is replaced in place).
  const firsts: SelectedFileEntry[] = [];
  for (const g of prev.groups) {
    if (emptied.has(g)) continue;
    const kept = next.get(g) ?? g;
    order.set(kept.key, { group: kept, at: groups.length });
    groups.push(kept);
    firsts.push(moved.has(g) ? g.files.find((f) => !touched.get(g)!.left.has(f))! : g.files[0]!);
  }
  // The groups stand in the order of their first files, which the entries kept hold among
  // themselves: a group that starts later now keeps its place while its new first file still
  // comes between those of its neighbours in the previous list.
  if (moved.size > 0) {
    const at = (e: SelectedFileEntry) => before.indexOf(e);
    for (const g of moved) {
      const k = order.get(g.key)!.at;
      const here = at(firsts[k]!);
      if ((k > 0 && at(firsts[k - 1]!) > here) || (k + 1 < groups.length && at(firsts[k + 1]!) < here)) return null;
    }
  }
  // What the list has past the end of the previous one joins its group, or starts one at the end.
  const grown = new Set<Group>();
  for (let j = appended; j < list.length; j++) {
    const e = list[j]!;
    if (e.is_directory) continue;
    const key = keyOf(keys, e.path, dir);
    const held = order.get(key);
    let g: Group;
    if (!held) {
      g = { key, files: [], sum: 0 };
      order.set(key, { group: g, at: groups.length });
      groups.push(g);
      grown.add(g);
    } else if (!grown.has(held.group)) {
      // A group of the previous list is copied before it grows: that list's rows keep their files.
      g = { key, files: [...held.group.files], sum: held.group.sum };
      groups[held.at] = g;
      held.group = g;
      grown.add(g);
    } else {
      g = held.group;
    }
    g.files.push(e);
    g.sum += e.tokenCount ?? 0;
  }
  return groups;
}

/** The summary's rows: per group its header, then its files in list order. */
export function buildSummaryRows(list: readonly SelectedFileEntry[], dir: string, totalTokens: number): SelectedFileEntry[] {
  const prev = lastGrouping;
  const groups = (prev && prev.dir === dir && prev.list.length > 0 && followGrouping(prev, list, dir)) || groupFiles(list, dir);
  lastGrouping = { dir, list, groups };
  return rows(groups, totalTokens);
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
