import { describe, expect, it, vi } from "vitest";
import { dir, entry, file, syntheticTree } from "../../testing/trees";
import { formatTokens, pathBaseName } from "./format";
import {
  buildSelectionIndex,
  collectDirPaths,
  findNode,
  flattenNode,
  folderSelectionState,
  sumTokens,
  toggleSelection,
  type SelectedFileEntry,
} from "./selection";

describe("formatTokens and pathBaseName", () => {
  it.each([
    [0, "~0.00k"],
    [10, "~0.01k"],
    [1234, "~1.23k"],
    [999999, "~1000.00k"],
    [1234567, "~1234.57k"],
    [-1500, "~1.50k"],
  ])("formatTokens(%d) = %s", (n, text) => expect(formatTokens(n)).toBe(text));

  it.each([
    ["/home/u/proj", "proj"],
    ["/home/u/proj/", ""],
    ["", ""],
    ["C:\\work\\repo", "repo"],
    ["a/b\\c", "c"],
    ["plain", "plain"],
  ])("pathBaseName(%j) = %j", (path, name) => expect(pathBaseName(path)).toBe(name));
});

// /r: src/{a.ts, lib/{b.ts, c.ts}}, empty/{deeper/}, README.md
const tree = [
  dir("/r", [
    dir("/r/src", [file("/r/src/a.ts"), dir("/r/src/lib", [file("/r/src/lib/b.ts"), file("/r/src/lib/c.ts")])]),
    dir("/r/empty", [dir("/r/empty/deeper", [])]),
    file("/r/README.md"),
  ]),
];
const node = (path: string) => findNode(tree, path)!;
const paths = (list: { path: string }[]) => list.map((e) => e.path);

describe("tree walks", () => {
  it("find, flatten and collect folders in pre-order", () => {
    expect(node("/r/src/lib/c.ts").name).toBe("c.ts");
    expect(findNode(tree, "/r/missing")).toBeUndefined();
    expect(paths(flattenNode(node("/r/src")))).toEqual(["/r/src", "/r/src/a.ts", "/r/src/lib", "/r/src/lib/b.ts", "/r/src/lib/c.ts"]);
    expect(collectDirPaths(tree)).toEqual(["/r", "/r/src", "/r/src/lib", "/r/empty", "/r/empty/deeper"]);
  });
});

describe("toggleSelection", () => {
  it("adds a file at the end as loading, and removes it on the second click", () => {
    const one = toggleSelection(node("/r/README.md"), tree, [entry(node("/r/src/a.ts"), 5)]);
    expect(paths(one)).toEqual(["/r/src/a.ts", "/r/README.md"]);
    expect(one[1]).toMatchObject({ isLoading: true, is_directory: false, token_count: null });
    expect(one[1]!.tokenCount).toBeUndefined();
    expect(paths(toggleSelection(node("/r/README.md"), tree, one))).toEqual(["/r/src/a.ts"]);
  });

  it("clears a partly selected folder, then selects all of it in pre-order", () => {
    const start = [entry(node("/r/README.md"), 1), entry(node("/r/src/lib/b.ts"), 2)];
    const cleared = toggleSelection(node("/r/src"), tree, start);
    expect(paths(cleared)).toEqual(["/r/README.md"]);
    const full = toggleSelection(node("/r/src"), tree, cleared);
    expect(paths(full)).toEqual(["/r/README.md", "/r/src/a.ts", "/r/src/lib/b.ts", "/r/src/lib/c.ts"]);
  });

  it("appends 60 files of a folder in pre-order, skipping none", () => {
    const big = [dir("/b", Array.from({ length: 60 }, (_, i) => file(`/b/f${String(i).padStart(2, "0")}`)))];
    const list = toggleSelection(big[0]!, big, []);
    expect(list).toHaveLength(60);
    expect(list[0]!.path).toBe("/b/f00");
    expect(list[59]!.path).toBe("/b/f59");
  });

  it("leaves the list as it was for a folder of empty folders or one missing from the tree", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const list = [entry(node("/r/README.md"), 1)];
    expect(toggleSelection(node("/r/empty"), tree, list)).toBe(list);
    expect(toggleSelection(dir("/r/gone", []), tree, list)).toBe(list);
    expect(log).toHaveBeenCalledWith("Could not find directory node in display tree:", "/r/gone");
  });

  it("a group header row with a folder's path does not count as a selected file", () => {
    const header = { ...dir("/r/src", null), isLoading: false } as SelectedFileEntry;
    const list = toggleSelection(node("/r/src"), tree, [header]);
    expect(paths(list)).toEqual(["/r/src", "/r/src/a.ts", "/r/src/lib/b.ts", "/r/src/lib/c.ts"]);
  });

  it.each([
    ["twice in the folder", [dir("/d", [file("/d/x"), dir("/d/s", [file("/d/x"), file("/d/y")])])], ["/d/x", "/d/y"]],
    ["also before the folder", [file("/d/x"), dir("/d", [file("/d/y"), file("/d/x"), file("/d/x")])], ["/d/y", "/d/x"]],
    ["first held by a folder", [dir("/d", [dir("/d/x", []), file("/d/x"), file("/d/x")])], ["/d/x"]],
  ])("a path held by several nodes is added once, at its first file (%s)", (_, nodes, added) => {
    const list = toggleSelection(findNode(nodes, "/d")!, nodes, []);
    expect(paths(list)).toEqual(added);
    // The index that followed the click answers as one built from the list alone (a copy of
    // the tree array has an index of its own).
    const followed = buildSelectionIndex(nodes, list);
    const fresh = buildSelectionIndex([...nodes], list);
    for (const path of collectDirPaths(nodes)) expect(followed.folderState(path)).toBe(fresh.folderState(path));
    for (const path of added) expect(followed.entry(path)).toBe(fresh.entry(path));
  });
});

describe("folder box states", () => {
  it("propagates to every folder above, over all descendant files", () => {
    const states = (list: SelectedFileEntry[]) =>
      ["/r", "/r/src", "/r/src/lib", "/r/empty"].map((p) => folderSelectionState(node(p), list));
    let list: SelectedFileEntry[] = [entry(node("/r/src/lib/b.ts"))];
    expect(states(list)).toEqual(["partial", "partial", "partial", "none"]);
    list = toggleSelection(node("/r/src/lib/c.ts"), tree, list);
    expect(states(list)).toEqual(["partial", "partial", "all", "none"]);
    list = toggleSelection(node("/r/src/a.ts"), tree, list);
    expect(states(list)).toEqual(["partial", "all", "all", "none"]);
    list = toggleSelection(node("/r/README.md"), tree, list);
    expect(states(list)).toEqual(["all", "all", "all", "none"]);
    expect(folderSelectionState(node("/r/README.md"), list)).toBe("none");
    expect(folderSelectionState(dir("/r/src", null), list)).toBe("none");
  });

  it("the one-pass index agrees with folderSelectionState on every folder", () => {
    const big = syntheticTree("/s", 3, 3);
    const files = flattenNode(big[0]!).filter((n) => !n.is_directory);
    let seed = 7;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (const share of [0, 0.1, 0.5, 0.9, 1]) {
      const list = files.filter(() => rand() < share).map((f) => entry(f));
      const index = buildSelectionIndex(big, list);
      for (const path of collectDirPaths(big)) {
        expect(index.folderState(path), `${path} at ${share}`).toBe(folderSelectionState(findNode(big, path)!, list));
      }
    }
  });

  it("the index follows a list through toggles, merges, removals, reorders and duplicates", () => {
    const big = syntheticTree("/s", 3, 3);
    const nodes = flattenNode(big[0]!);
    const folders = collectDirPaths(big);
    let seed = 11;
    const rand = (n: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
    let list: SelectedFileEntry[] = [];
    const changes: [string, (l: SelectedFileEntry[]) => SelectedFileEntry[]][] = [
      ["toggle", (l) => toggleSelection(nodes[rand(nodes.length)]!, big, l)],
      ["merge", (l) => l.map((e, i) => (i % 3 === 0 ? { ...e, tokenCount: i, isLoading: false } : e))],
      ["remove", (l) => l.filter(() => rand(4) !== 0)],
      ["reverse", (l) => [...l].reverse()],
      ["duplicate", (l) => (l.length > 0 ? [...l, { ...l[rand(l.length)]! }] : l)],
      ["drop first of a duplicate", (l) => l.slice(1)],
      ["copy", (l) => l.map((e) => ({ ...e }))],
    ];
    for (let step = 0; step < 120; step++) {
      const [what, change] = changes[rand(changes.length)]!;
      list = change(list);
      const index = buildSelectionIndex(big, list);
      for (const path of folders) {
        expect(index.folderState(path), `${path} after ${step}: ${what}`).toBe(folderSelectionState(findNode(big, path)!, list));
      }
      for (const n of nodes) {
        expect(index.entry(n.path), `${n.path} after ${step}: ${what}`).toBe(list.find((e) => e.path === n.path));
      }
    }
  });

  it("sums only the counted file entries", () => {
    const header = { ...dir("/r/src", null), tokenCount: 100, isLoading: false } as SelectedFileEntry;
    expect(sumTokens([])).toBe(0);
    expect(sumTokens([entry(file("/a"), 5), entry(file("/b")), header, entry(file("/c"), 7)])).toBe(12);
  });
});
