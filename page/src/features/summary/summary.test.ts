import { describe, expect, it } from "vitest";
import { entry, file } from "../../testing/trees";
import type { SelectedFileEntry } from "../tree/selection";
import { buildSummaryRows, deselectRow, groupKey, sharePercent, sortSelection, type GroupHeaderEntry } from "./summary";

const W = "/w";
const b = entry(file("/w/src/b.ts"), 300);
const a = entry(file("/w/a.ts"), 100);
const show = (rows: SelectedFileEntry[]) =>
  rows.map((r) => (r.is_directory ? `[${r.name}/ ${r.tokenCount} ${(r as GroupHeaderEntry).dirPercentage}%]` : r.name));

describe("group keys and shares", () => {
  it.each([
    ["/w/a.ts", "/"],
    ["/w/src/components/x.tsx", "src/components"],
    ["/w/src/b.ts", "src"],
    ["a.ts", "/"],
    ["/elsewhere/x.ts", "elsewhere"],
    ["/x/w/y.ts", "x"], // the workspace text is removed where it first occurs
    ["/wide/a.ts", "ide"], // as plain text, not as a folder
  ])("groupKey(%s) = %s", (path, key) => expect(groupKey(path, W)).toBe(key));

  it.each([
    [300, 400, 75],
    [1, 8, 13], // 12.5 rounds up
    [285, 1000, 29], // 28.5 rounds up, where floating point would give 28.499...
    [1, 3, 33],
    [5, 0, 0],
  ])("sharePercent(%d, %d) = %d", (part, whole, pct) => expect(sharePercent(part, whole)).toBe(pct));
});

describe("summary rows", () => {
  it("groups by first appearance with sums and shares, headers named by their key", () => {
    expect(show(buildSummaryRows([b, a], W, 400))).toEqual(["[src/ 300 75%]", "b.ts", "[root/ 100 25%]", "a.ts"]);
    const deep = entry(file("/w/src/components/x.tsx"));
    const rows = buildSummaryRows([deep], W, 0);
    expect(rows[0]).toMatchObject({ name: "src / components", path: "src/components_header", tokenCount: 0, dirPercentage: 0 });
    expect(buildSummaryRows([a], W, 100)[0]!.path).toBe("/_header");
  });

  it("sorts ascending on the first click, then descending, and never doubles a header", () => {
    const asc = sortSelection([b, a], W, 400, "asc");
    expect(show(asc)).toEqual(["[root/ 100 25%]", "a.ts", "[src/ 300 75%]", "b.ts"]);
    expect(asc.filter((r) => !r.is_directory).map((r) => r.path)).toEqual(["/w/a.ts", "/w/src/b.ts"]);
    const desc = sortSelection(asc, W, 400, "desc");
    expect(show(desc)).toEqual(["[src/ 300 75%]", "b.ts", "[root/ 100 25%]", "a.ts"]);
    expect(desc.filter((r) => r.is_directory)).toHaveLength(2);
    // The summary of a sorted list ignores the header rows it holds and builds its own.
    expect(show(buildSummaryRows(desc, W, 400))).toEqual(show(desc));
  });

  it("keeps list order for equal counts, and pending files add 0", () => {
    const c = entry(file("/w/lib/c.ts"), 50);
    const d = entry(file("/w/lib/d.ts"), 50);
    const e = entry(file("/w/lib/e.ts"));
    expect(show(sortSelection([d, e, c], W, 100, "desc"))).toEqual(["[lib/ 100 100%]", "d.ts", "c.ts", "e.ts"]);
    expect(show(sortSelection([d, e, c], W, 100, "asc"))).toEqual(["[lib/ 100 100%]", "e.ts", "d.ts", "c.ts"]);
  });

  it("deselects a file by path, and a header's own files while header rows stay", () => {
    const c = entry(file("/w/src/util/c.ts"), 10);
    const sorted = sortSelection([b, a, c], W, 410, "desc");
    const srcHeader = sorted.find((r) => r.path === "src_header")!;
    const after = deselectRow(sorted, srcHeader);
    expect(after.map((r) => r.path)).toEqual(["src_header", "/_header", "/w/a.ts", "src/util_header", "/w/src/util/c.ts"]);
    expect(deselectRow(after, a).map((r) => r.path)).toEqual(["src_header", "/_header", "src/util_header", "/w/src/util/c.ts"]);
  });

  it("keys groups by the current workspace after another one, and holds a group of any size", () => {
    const f = entry(file("/w/src/x.ts"), 1);
    expect(show(buildSummaryRows([f], W, 1))).toEqual(["[src/ 1 100%]", "x.ts"]);
    expect(show(buildSummaryRows([f], "/w/src", 1))).toEqual(["[root/ 1 100%]", "x.ts"]);
    expect(show(buildSummaryRows([f], W, 1))).toEqual(["[src/ 1 100%]", "x.ts"]);
    const many = Array.from({ length: 150_000 }, (_, i) => entry(file(`/w/big/f${i}.ts`), 2));
    const rows = buildSummaryRows(many, W, 300_000);
    expect(rows).toHaveLength(150_001);
    expect(rows[0]).toMatchObject({ name: "big", tokenCount: 300_000, dirPercentage: 100 });
    expect(rows[150_000]).toBe(many[149_999]);
  });
});

describe("summary rows across changes of the list", () => {
  // The rows grouped from scratch: per key in order of first file, its files in list order.
  const reference = (list: readonly SelectedFileEntry[], total: number) => {
    const groups = new Map<string, SelectedFileEntry[]>();
    for (const e of list) {
      if (e.is_directory) continue;
      const key = groupKey(e.path, W);
      groups.set(key, [...(groups.get(key) ?? []), e]);
    }
    return [...groups].flatMap(([key, files]) => {
      const sum = files.reduce((s, f) => s + (f.tokenCount ?? 0), 0);
      return [`[${key} ${sum} ${sharePercent(sum, total)}%]`, ...files];
    });
  };
  const shape = (rows: SelectedFileEntry[]) =>
    rows.map((r) => (r.is_directory ? `[${r.path.replace(/_header$/, "")} ${r.tokenCount} ${(r as GroupHeaderEntry).dirPercentage}%]` : r));

  it("follow unticks, ticks, merged counts, a sort and a reorder as a grouping from scratch would", () => {
    let seed = 7;
    const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
    const pick = <T,>(xs: readonly T[]) => xs[Math.floor(random() * xs.length)]!;
    const folders = ["", "src", "src/ui", "lib", "docs", "a/b/c"];
    const files = Array.from({ length: 120 }, (_, i) => file(`/w/${pick(folders)}/f${i}.ts`.replace("//", "/")));
    let list: SelectedFileEntry[] = files.slice(0, 60).map((f) => entry(f));
    const steps: [string, () => SelectedFileEntry[]][] = [
      ["untick one", () => list.filter((e) => e !== pick(list))],
      ["untick a folder", () => { const key = groupKey(pick(list).path, W); return list.filter((e) => groupKey(e.path, W) !== key); }],
      ["tick some", () => [...list, ...files.filter((f) => !list.some((e) => e.path === f.path) && random() < 0.1).map((f) => entry(f))]],
      ["merge counts", () => list.map((e) => (random() < 0.3 ? entry(e, Math.floor(random() * 500)) : e))],
      ["sort", () => sortSelection(list, W, 1000, pick(["asc", "desc"] as const))],
      ["reverse", () => [...list].reverse()],
      ["the same list", () => list],
    ];
    for (let step = 0; step < 400; step++) {
      const [name, change] = pick(steps);
      list = change();
      if (list.length === 0) list = files.slice(0, 5).map((f) => entry(f, 3));
      const total = list.reduce((s, e) => s + (e.is_directory ? 0 : (e.tokenCount ?? 0)), 0);
      expect(shape(buildSummaryRows(list, W, total)), `step ${step}: ${name}`).toEqual(reference(list, total));
    }
  });

  it("leaves the rows made before a change as they were", () => {
    const c = entry(file("/w/src/c.ts"), 5);
    const before = buildSummaryRows([b, a], W, 400);
    const header = before[0] as GroupHeaderEntry;
    buildSummaryRows([b, a, c], W, 405);
    buildSummaryRows([b, c], W, 305);
    expect(header.children).toEqual([b]);
    expect(show(before)).toEqual(["[src/ 300 75%]", "b.ts", "[root/ 100 25%]", "a.ts"]);
  });
});
