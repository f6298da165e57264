import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { renderApp } from "../../testing/renderApp";
import { dir, entry, file, syntheticTree } from "../../testing/trees";
import { collectDirPaths, flattenNode } from "./selection";
import { FileTreeView, ROW_PX } from "./FileTreeView";
import { openRows } from "./openRows";

const rowOf = (name: string) =>
  (screen.queryByTestId("tree-pane") ? within(screen.getByTestId("tree-pane")) : screen)
    .getByText(name)
    .closest("[data-level]") as HTMLElement;

describe("FileTreeView", () => {
  it("draws rows in order with their level, depth, box states and count cells", () => {
    const tree = [dir("/r", [dir("/r/src", [file("/r/src/a.ts"), file("/r/src/b.ts")]), file("/r/c.md")])];
    const list = [entry(file("/r/src/a.ts"), 42), entry(file("/r/c.md"))];
    render(
      <FileTreeView
        nodes={tree}
        level={0}
        expandedFolders={new Set(["/r", "/r/src"])}
        selectedFiles={list}
        handleFileSelect={() => {}}
        onFoldersExpandedOrCollapsed={() => {}}
      />,
    );
    const levels = [...document.querySelectorAll("[data-level]")].map((el) => [
      el.querySelector(".file-row span.truncate")!.textContent,
      el.getAttribute("data-level"),
      (el.querySelector(".file-row") as HTMLElement).style.getPropertyValue("--depth"),
    ]);
    expect(levels).toEqual([
      ["r", "0", "0"],
      ["src", "1", "1"],
      ["a.ts", "2", "2"],
      ["b.ts", "2", "2"],
      ["c.md", "1", "1"],
    ]);
    const state = (name: string) => within(rowOf(name).querySelector(".file-row")!).getByLabelText(name).getAttribute("aria-checked");
    expect(["r", "src", "a.ts", "b.ts", "c.md"].map(state)).toEqual(["mixed", "mixed", "true", "false", "true"]);
    expect(within(rowOf("a.ts")).getByText("42 tokens")).toBeInTheDocument();
    expect(within(rowOf("c.md")).getByRole("status", { name: "Counting c.md" })).toBeInTheDocument();
  });

  it("draws only the rows in view of a large open tree, and a merge keeps the focused box", () => {
    const big = syntheticTree("/s", 20); // 2000 files in 221 folders, every folder open below
    const expanded = new Set(collectDirPaths(big));
    const files = flattenNode(big[0]!).filter((n) => !n.is_directory);
    const props = { nodes: big, level: 0, expandedFolders: expanded, handleFileSelect: () => {}, onFoldersExpandedOrCollapsed: () => {} };
    const pending = files.slice(0, 3).map((f) => entry(f));
    const { rerender } = render(<FileTreeView {...props} selectedFiles={pending} />);
    const drawn = document.querySelectorAll("[data-level]").length;
    expect(drawn).toBeGreaterThan(20);
    expect(drawn).toBeLessThan(200);
    const rowOfPath = (path: string) => document.querySelector(`[data-key="${path}"]`) as HTMLElement;
    const box = within(rowOfPath(files[1]!.path)).getByRole("checkbox");
    box.focus();
    rerender(<FileTreeView {...props} selectedFiles={[pending[0]!, entry(files[1]!, 42), pending[2]!]} />);
    expect(document.activeElement).toBe(box);
    expect(within(rowOfPath(files[1]!.path)).getByText("42 tokens")).toBeInTheDocument();
    expect(within(rowOfPath("/s/pkg0/mod0")).getByRole("checkbox")).toHaveAttribute("aria-checked", "mixed");
  });
});

describe("the window of drawn rows", () => {
  it("follows the scroll of the parent box, with padding standing in for the rows not drawn", () => {
    const big = syntheticTree("/s", 20); // 2221 rows, every folder open
    const expanded = new Set(collectDirPaths(big));
    const all = openRows(big, 0, expanded).map((r) => r.node.path);
    const box = document.createElement("div");
    document.body.appendChild(box);
    let top = 0;
    Object.defineProperty(box, "scrollTop", { get: () => top, configurable: true });
    Object.defineProperty(box, "clientHeight", { get: () => 400, configurable: true });
    const props = { nodes: big, level: 0, expandedFolders: expanded, selectedFiles: [], handleFileSelect: () => {}, onFoldersExpandedOrCollapsed: () => {} };
    const { rerender } = render(<FileTreeView {...props} />, { container: box });
    const drawn = () => [...box.querySelectorAll("[data-key]")].map((el) => el.getAttribute("data-key"));
    const list = box.firstElementChild as HTMLElement;
    const check = (first: number, last: number) => {
      expect(drawn()).toEqual(all.slice(first, last));
      expect(list.style.paddingTop).toBe(`${first * ROW_PX}px`);
      expect(list.style.paddingBottom).toBe(`${(all.length - last) * ROW_PX}px`);
    };
    // 20 rows in view and 20 more on each side (none above the first).
    check(0, 40);
    // A jump down draws 20 rows above the view and, ahead of the scroll, three views below it.
    top = 1000 * ROW_PX + 7;
    act(() => void box.dispatchEvent(new Event("scroll")));
    check(980, 1081);
    // A step back up of a row draws 20 rows on each side again.
    top -= ROW_PX;
    act(() => void box.dispatchEvent(new Event("scroll")));
    check(979, 1040);
    // Near the end the window stops at the last row.
    top = (all.length - 10) * ROW_PX;
    act(() => void box.dispatchEvent(new Event("scroll")));
    check(all.length - 40, all.length);
    // A shorter list (folders closed) draws from where the box will be scrolled back to.
    rerender(<FileTreeView {...props} expandedFolders={new Set(["/s"])} />);
    expect(drawn()).toEqual(openRows(big, 0, new Set(["/s"])).map((r) => r.node.path));
    box.remove();
  });
});

describe("the tree in the sidebar", () => {
  it("ticks the last file under a folder: the folder and every folder above follow", async () => {
    const app = await renderApp({ folders: { "/p": ["src/lib/a.ts", "src/lib/b.ts", "src/c.ts", "d.md"] } });
    await app.openFolder("/p");
    fireEvent.click(app.treePane().getByText("src"));
    fireEvent.click(app.treePane().getByText("lib"));
    const state = (name: string) => app.box(name).getAttribute("aria-checked");
    await app.user.click(app.box("a.ts"));
    expect(["p", "src", "lib"].map(state)).toEqual(["mixed", "mixed", "mixed"]);
    await app.user.click(app.box("b.ts"));
    expect(["p", "src", "lib"].map(state)).toEqual(["mixed", "mixed", "true"]);
    await app.user.click(app.box("c.ts"));
    expect(["p", "src", "lib"].map(state)).toEqual(["mixed", "true", "true"]);
    await app.user.click(app.box("d.md"));
    expect(["p", "src", "lib"].map(state)).toEqual(["true", "true", "true"]);
    // A partly selected folder is cleared by a click, and selected whole by the next.
    await app.user.click(app.box("lib"));
    await app.user.click(app.box("a.ts"));
    await app.user.click(app.box("src"));
    expect(["p", "src", "lib", "a.ts", "d.md"].map(state)).toEqual(["mixed", "false", "false", "false", "true"]);
    await app.user.click(app.box("src"));
    expect(["p", "src", "lib", "a.ts"].map(state)).toEqual(["true", "true", "true", "true"]);
    await waitFor(() => expect(app.stats()).toHaveTextContent("4 files selected"));
  });

  it("expands every folder and collapses all to the closed root", async () => {
    const app = await renderApp({ folders: { "/p": ["a/b/x.ts"] } });
    await app.openFolder("/p");
    // Opening shows the root open; collapse first to start from an empty set.
    await app.user.click(app.sidebar().getByRole("button", { name: "Collapse All Folders" }));
    expect(document.querySelectorAll("[data-level]")).toHaveLength(1);
    const expand = app.sidebar().getByRole("button", { name: "Expand All Folders" });
    expect(expand).toHaveAttribute("data-tooltip-id", "expand-collapse");
    expect(expand).toHaveAttribute("data-tooltip-content", "Expand All Folders");
    await app.user.click(expand);
    expect(app.treePane().getByText("x.ts")).toBeInTheDocument();
    expect(app.treePane().getAllByRole("button", { name: "Collapse folder" })).toHaveLength(3);
    await app.user.click(app.sidebar().getByRole("button", { name: "Collapse All Folders" }));
    expect(document.querySelectorAll("[data-level]")).toHaveLength(1);
    expect(app.treePane().getByRole("button", { name: "Expand folder" })).toBeInTheDocument();
  });

  it("a refresh keeps the selection, its counts, the open folders and the total", async () => {
    const app = await renderApp({
      folders: { "/p": ["src/a.ts", "b.ts"] },
      tokens: { "/p/src/a.ts": 1500, "/p/b.ts": 250 },
    });
    await app.openFolder("/p");
    fireEvent.click(app.treePane().getByText("src"));
    await app.user.click(app.box("p"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~1.75k tokens"));
    const sent = app.shell.callsOf("calculate_tokens_for_files").length;
    await app.user.click(screen.getByRole("button", { name: "Refresh" }));
    await app.settle(10);
    expect(app.shell.callsOf("open_workspace")).toHaveLength(2);
    expect(app.stats()).toHaveTextContent("2 files selected, ~1.75k tokens");
    expect(app.treePane().getByText("a.ts")).toBeInTheDocument();
    expect(within(rowOf("a.ts")).getByText("1500 tokens")).toBeInTheDocument();
    expect(app.shell.callsOf("calculate_tokens_for_files")).toHaveLength(sent);
  });

  it("keeps the spinner of a file the core never counts until it is deselected", async () => {
    const app = await renderApp({ folders: { "/p": ["a.ts"] }, setup: (_s, core) => core.uncountable.add("/p/a.ts") });
    await app.openFolder("/p");
    await app.user.click(app.box("a.ts"));
    await app.settle(10);
    expect(within(app.stats()).getByRole("status")).toBeInTheDocument();
    await act(async () => app.user.click(app.box("a.ts")));
    expect(within(app.stats()).queryByRole("status")).toBeNull();
  });
});
