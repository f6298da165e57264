import { describe, expect, it } from "vitest";
import { treeFromFiles } from "../testing/fakeCore";
import type { SelectedFileEntry } from "../features/tree/selection";
import { entry, file } from "../testing/trees";
import { SelectionList } from "./selectionList";

const T0 = 1_700_000_000;
const counted = (path: string, tokenCount = 10) => entry({ ...file(path), last_modified: T0 }, tokenCount);

function holder(paths: string[]) {
  const published: SelectedFileEntry[][] = [];
  const recounted: string[][] = [];
  const list = new SelectionList((l) => published.push(l));
  list.onRecount((p) => recounted.push([...p]));
  list.set(paths.map((p) => counted(p)));
  published.length = 0;
  return { list, published, recounted };
}

describe("the selection list's holder", () => {
  it("applies each writer to the list as it stands, drawn or not", () => {
    const { list, published } = holder(["/w/a", "/w/b"]);
    list.applyBatch([{ path: "/w/a", kind: "modify" }]);
    list.set((current) => current.map((e) => (e.path === "/w/b" ? { ...e, tokenCount: 99 } : e)));
    list.applyBatch([{ path: "/w/b", kind: "remove" }]);
    expect(list.current.map((e) => [e.path, e.tokenCount, e.isLoading])).toEqual([["/w/a", undefined, true]]);
    expect(published.at(-1)).toBe(list.current);
    const before = published.length;
    list.set((current) => current);
    expect(published).toHaveLength(before); // an unchanged list is not drawn again
  });

  it("tells of files back to pending in the step that sends them back, and not twice for one change", () => {
    const { list, recounted } = holder(["/w/a", "/w/b", "/w/c"]);
    list.applyBatch([
      { path: "/w/a", kind: "modify" },
      { path: "/w/new", kind: "create" },
      { path: "/w/c", kind: "remove" },
    ]);
    expect(recounted).toEqual([["/w/a"]]);
    // The reload after the batch: a's new time is taken without another recount, b's new time
    // sends it back, and c (already out) and the new file change nothing.
    const tree = treeFromFiles("/w", ["a", "b", "new"]);
    for (const n of tree[0]!.children!) if (n.name !== "new") n.last_modified = T0 + 1;
    list.applyTree(tree);
    expect(recounted).toEqual([["/w/a"], ["/w/b"]]);
    expect(list.current.map((e) => [e.path, e.last_modified, e.isLoading])).toEqual([
      ["/w/a", T0 + 1, true],
      ["/w/b", T0 + 1, true],
    ]);
    expect(list.tree).toBe(tree);
  });
});
