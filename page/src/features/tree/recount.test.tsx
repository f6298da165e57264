import { describe, expect, it } from "vitest";
import { act, screen, waitFor, within } from "@testing-library/react";
import { renderApp } from "../../testing/renderApp";
import { treeFromFiles } from "../../testing/fakeCore";
import type { SelectedFileEntry } from "./selection";
import { contentChangedPaths, markForRecount, reloadedTimes } from "./recount";

const T0 = 1_700_000_000;
const entry = (path: string, extra: Partial<SelectedFileEntry> = {}): SelectedFileEntry => ({
  name: path.split("/").pop()!,
  path,
  children: null,
  is_directory: false,
  token_count: null,
  last_modified: T0,
  isLoading: false,
  tokenCount: 10,
  ...extra,
});

describe("the recount rule", () => {
  it("names created and modified paths of a batch, not removed or other ones", () => {
    expect([
      ...contentChangedPaths([
        { path: "/w/a", kind: "create" },
        { path: "/w/b", kind: "modify" },
        { path: "/w/c", kind: "remove" },
        { path: "/w/d", kind: "other" },
      ]),
    ]).toEqual(["/w/a", "/w/b"]);
  });

  it("finds the selected files to which a reloaded tree gives another time, and only those", () => {
    const tree = treeFromFiles("/w", ["a.ts", "src/b.ts", "src/c.ts", "d.ts"]);
    const src = tree[0]!.children![0]!;
    src.children![0]!.last_modified = T0 + 5; // b.ts changed
    tree[0]!.children![1]!.last_modified = null; // a.ts: no time any more
    const list = [
      entry("/w/src/b.ts"),
      entry("/w/src/c.ts"),
      entry("/w/a.ts"),
      entry("/w/gone.ts"), // no longer in the tree: its remove event takes it out
      { ...entry("/w/src_header"), is_directory: true, last_modified: null },
    ];
    expect(Object.fromEntries(reloadedTimes(list, tree))).toEqual({ "/w/a.ts": null, "/w/src/b.ts": T0 + 5 });
    expect(reloadedTimes([], tree).size).toBe(0);
  });

  it.each([
    {
      name: "a counted entry named pending loses its count and waits",
      before: entry("/w/a", { tokenCount: 7 }),
      pending: ["/w/a"],
      times: [] as [string, number | null][],
      count: null, after: { isLoading: true, last_modified: T0 },
    },
    {
      name: "a new time is taken with it",
      before: entry("/w/a", { tokenCount: 7 }),
      pending: ["/w/a"],
      times: [["/w/a", T0 + 9]] as [string, number | null][],
      count: null, after: { isLoading: true, last_modified: T0 + 9 },
    },
    {
      name: "a time alone updates the entry and keeps its count",
      before: entry("/w/a", { tokenCount: 7 }),
      pending: [],
      times: [["/w/a", T0 + 9]] as [string, number | null][],
      count: 7, after: { isLoading: false, last_modified: T0 + 9 },
    },
  ])("$name", ({ before, pending, times, count, after }) => {
    const [out] = markForRecount([before], new Set(pending), new Map(times));
    expect(out).toMatchObject({ path: before.path, ...after });
    // Pending as a newly selected entry is: no count at all, not a count of undefined.
    if (count === null) expect(out).not.toHaveProperty("tokenCount");
    else expect(out!.tokenCount).toBe(count);
    expect(before.tokenCount).toBe(7); // the old list is not touched
  });

  it("gives back the same list when nothing changes, and leaves header rows and order alone", () => {
    const header = { ...entry("/w/a"), is_directory: true };
    const waiting = entry("/w/b", { tokenCount: undefined, isLoading: true });
    const list = [header, entry("/w/c"), waiting];
    expect(markForRecount(list, new Set(["/w/b", "/w/x"]))).toBe(list);
    expect(markForRecount(list, new Set(), new Map([["/w/c", T0]]))).toBe(list);
    const out = markForRecount(list, new Set(["/w/a", "/w/c"]));
    expect(out.map((e) => [e.path, e.tokenCount])).toEqual([
      ["/w/a", 10],
      ["/w/c", undefined],
      ["/w/b", undefined],
    ]);
    expect(out[0]).toBe(header);
    expect(out[2]).toBe(waiting);
  });
});

describe("counts that follow the files on disk", () => {
  const countCalls = (app: Awaited<ReturnType<typeof renderApp>>) =>
    app.shell.callsOf("calculate_tokens_for_files").map((c) => c.args.filePaths as string[]);

  async function ticked() {
    const app = await renderApp({ folders: { "/w": ["a.ts", "b.ts"] }, tokens: { "/w/a.ts": 1000, "/w/b.ts": 500 } });
    await app.openFolder("/w");
    await app.user.click(app.box("w"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~1.50k tokens"));
    return app;
  }

  it("a modify event counts the file again once, with the reload that follows; the total follows", async () => {
    const app = await ticked();
    app.core.tokens.set("/w/a.ts", 3000);
    app.core.modified.set("/w/a.ts", T0 + 60);
    await act(async () => app.shell.emit("files-changed-event", [{ path: "/w/a.ts", kind: "modify" }]));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~3.50k tokens"));
    await waitFor(() => expect(app.shell.callsOf("open_workspace")).toHaveLength(2));
    await app.settle(20);
    // The tree's new time for the file is taken without a third count.
    expect(countCalls(app)).toEqual([["/w/a.ts", "/w/b.ts"], ["/w/a.ts"]]);
    expect(screen.getByTestId("summary-rows")).toHaveTextContent("a.ts~3.00k (86%)");
    // A later refresh finds the time it already holds: nothing is counted again.
    await app.user.click(app.sidebar().getByRole("button", { name: "Refresh" }));
    await app.settle(20);
    expect(countCalls(app)).toHaveLength(2);
  });

  it("a refresh counts again the files that the new tree gives another time, and only those", async () => {
    const app = await ticked();
    app.core.tokens.set("/w/b.ts", 2000);
    app.core.modified.set("/w/b.ts", T0 + 1);
    await app.user.click(app.sidebar().getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~3.00k tokens"));
    await app.settle(20);
    expect(countCalls(app)).toEqual([["/w/a.ts", "/w/b.ts"], ["/w/b.ts"]]);
    expect(within(app.stats()).queryByRole("status", { name: "Counting tokens" })).toBeNull();
  });

  it("an answer asked for before the file changed is dropped, and the file is sent again", async () => {
    const app = await renderApp({
      folders: { "/w": ["a.ts"] },
      tokens: { "/w/a.ts": 1000 },
      setup: (s) => s.hold("calculate_tokens_for_files"),
    });
    await app.openFolder("/w");
    await app.user.click(app.box("a.ts"));
    const held = app.shell.heldCalls("calculate_tokens_for_files");
    await waitFor(() => expect(held).toHaveLength(1));
    // The file changes while its call is out; the answer then brings the old count.
    app.core.tokens.set("/w/a.ts", 4000);
    await act(async () => app.shell.emit("files-changed-event", [{ path: "/w/a.ts", kind: "modify" }]));
    await app.settle(10);
    expect(held).toHaveLength(1); // a path is out in one call at a time
    await act(async () => held[0]!.resolve({ "/w/a.ts": 1000 }));
    await waitFor(() => expect(held).toHaveLength(2));
    expect(app.stats()).toHaveTextContent("1 files selected, ~0.00k tokens");
    await act(async () => held[1]!.resolve({ "/w/a.ts": 4000 }));
    await waitFor(() => expect(app.stats()).toHaveTextContent("1 files selected, ~4.00k tokens"));
    expect(within(app.stats()).queryByRole("status", { name: "Counting tokens" })).toBeNull();
  });
});
