import { describe, expect, it } from "vitest";
import { act, screen, waitFor, within } from "@testing-library/react";
import { renderApp } from "../../testing/renderApp";
import { treeFromFiles } from "../../testing/fakeCore";
import type { SelectedFileEntry } from "./selection";
import { compareWithTree, contentChangedPaths, markForRecount } from "./recount";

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

  it("finds, in a tree that arrives, the selected files it no longer holds and those it gives another time", () => {
    const tree = treeFromFiles("/w", ["a.ts", "src/b.ts", "src/c.ts", "d.ts", "moved/"]);
    const src = tree[0]!.children![1]!;
    src.children![0]!.last_modified = T0 + 5; // b.ts changed
    tree[0]!.children![2]!.last_modified = null; // a.ts: no time any more
    const list = [
      entry("/w/src/b.ts"),
      entry("/w/src/c.ts"),
      entry("/w/a.ts"),
      entry("/w/gone.ts"), // removed or renamed
      entry("/w/moved"), // a file then, a folder now
      { ...entry("/w/src_header"), is_directory: true, last_modified: null },
    ];
    const { times, gone } = compareWithTree(list, tree);
    expect(Object.fromEntries(times)).toEqual({ "/w/a.ts": null, "/w/src/b.ts": T0 + 5 });
    expect([...gone].sort()).toEqual(["/w/gone.ts", "/w/moved"]);
    expect(compareWithTree([], tree)).toEqual({ times: new Map(), gone: new Set() });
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
    // Files gone leave; a header row of the same path stays, and the rest keep their order.
    const without = markForRecount(list, new Set(), new Map(), new Set(["/w/a", "/w/c"]));
    expect(without).toEqual([header, waiting]);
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

  it("an answer that lands after a change batch but before the page draws it does not win over the change", async () => {
    const app = await renderApp({
      folders: { "/w": ["a.ts", "b.ts"] },
      tokens: { "/w/a.ts": 1000, "/w/b.ts": 500 },
      setup: (s) => s.hold("calculate_tokens_for_files"),
    });
    await app.openFolder("/w");
    await app.user.click(app.box("w"));
    const held = app.shell.heldCalls("calculate_tokens_for_files");
    await waitFor(() => expect(held).toHaveLength(1));
    app.core.tokens.set("/w/a.ts", 4000);
    app.core.modified.set("/w/a.ts", T0 + 60);
    app.shell.release("calculate_tokens_for_files");
    // The batch's task, then, in the same task, the answer of the call sent before the change:
    // the answer's merge runs before the page has drawn the batch.
    app.shell.emit("files-changed-event", [{ path: "/w/a.ts", kind: "modify" }]);
    held[0]!.resolve({ "/w/a.ts": 1000, "/w/b.ts": 500 });
    for (let i = 0; i < 10; i++) await Promise.resolve();
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~4.50k tokens"));
    await app.settle(20);
    expect(app.stats()).toHaveTextContent("2 files selected, ~4.50k tokens");
    expect(within(app.stats()).queryByRole("status", { name: "Counting tokens" })).toBeNull();
    expect(countCalls(app)).toEqual([["/w/a.ts", "/w/b.ts"], ["/w/a.ts"]]);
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

describe("a tree that arrives is the truth for which selected files still exist", () => {
  const before = ["README.md", "docs/a.md", "docs/b.md", "examples/e.py", "src/app.py", "src/util.py"];
  const after = ["README.md", "examples_moved/e.py", "src/app_renamed.py", "src/util.py"];
  const tokens = Object.fromEntries([...before, ...after].map((f, i) => [`/w/${f}`, 100 * (i + 1)]));
  // The watcher reports a rename, on either side, as a modification of the name; the files inside
  // a moved folder get no event of their own; a refresh comes with no event at all.
  const reloads: { name: string; reload: (app: Awaited<ReturnType<typeof renderApp>>) => Promise<void> }[] = [
    {
      name: "a change batch",
      reload: async (app) =>
        act(async () =>
          app.shell.emit(
            "files-changed-event",
            ["src/app.py", "src/app_renamed.py", "docs", "examples", "examples_moved"].map((p) => ({ path: `/w/${p}`, kind: "modify" })),
          ),
        ),
    },
    { name: "a refresh", reload: (app) => app.user.click(app.sidebar().getByRole("button", { name: "Refresh" })) },
  ];

  it.each(reloads)("after $name, files moved or renamed away leave the selection; their new names come unticked", async ({ reload }) => {
    const app = await renderApp({ folders: { "/w": before }, tokens });
    await app.openFolder("/w");
    await app.user.click(app.box("w"));
    const sum = (files: string[]) => files.reduce((s, f) => s + tokens[`/w/${f}`]!, 0);
    await waitFor(() => expect(app.stats()).toHaveTextContent(`6 files selected, ~${(sum(before) / 1000).toFixed(2)}k tokens`));

    app.core.folders.set("/w", after);
    await reload(app);
    const kept = ["README.md", "src/util.py"];
    await waitFor(() => expect(app.stats()).toHaveTextContent(`2 files selected, ~${(sum(kept) / 1000).toFixed(2)}k tokens`));
    await app.settle(20);
    expect(app.stats()).toHaveTextContent(`2 files selected, ~${(sum(kept) / 1000).toFixed(2)}k tokens`);
    expect(within(app.stats()).queryByRole("status", { name: "Counting tokens" })).toBeNull();
    const summary = screen.getByTestId("summary-rows").textContent!;
    for (const gone of ["app.py", "a.md", "b.md", "e.py"]) expect(summary).not.toContain(gone);
    // The root is partly ticked now: the files under new names are not.
    expect(app.box("w")).toHaveAttribute("aria-checked", "mixed");
    await app.user.click(screen.getByRole("button", { name: /Export Selection to Clipboard/ }));
    await waitFor(() => expect(app.shell.callsOf("copy_files_with_tree_to_clipboard")).toHaveLength(1));
    expect(app.shell.callsOf("copy_files_with_tree_to_clipboard")[0]!.args.selectedFilePaths).toEqual(["/w/src/util.py", "/w/README.md"]);
  });
});
