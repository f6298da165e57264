import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { renderApp } from "../testing/renderApp";

const exported = (app: Awaited<ReturnType<typeof renderApp>>) =>
  app.shell.callsOf("copy_files_with_tree_to_clipboard").map((c) => c.args);

describe("the page", () => {
  it("summarises by folder, sorts the selection and exports in the sorted order", async () => {
    const app = await renderApp({ folders: { "/w": ["src/b.ts", "a.ts"] }, tokens: { "/w/src/b.ts": 300, "/w/a.ts": 100 } });
    await app.openFolder("/w");
    fireEvent.click(app.treePane().getByText("src"));
    await app.user.click(app.box("b.ts"));
    await app.user.click(app.box("a.ts"));
    const rows = () => [...screen.getByTestId("summary-rows").querySelectorAll("li")].map((li) => li.textContent);
    await waitFor(() => expect(rows()).toEqual(["src/~0.30k (75%)", "b.ts~0.30k (75%)", "root/~0.10k (25%)", "a.ts~0.10k (25%)"]));

    const exportButton = screen.getByRole("button", { name: /Export Selection to Clipboard/ });
    await app.user.click(exportButton);
    await app.user.click(screen.getByRole("button", { name: "Sort, descending" }));
    expect(rows()[0]).toBe("root/~0.10k (25%)");
    // The button is enabled again while the success mark shows.
    await waitFor(() => expect(exportButton).toBeEnabled());
    await app.user.click(exportButton);
    await app.user.click(screen.getByRole("button", { name: "Sort, ascending" }));
    expect(rows()[0]).toBe("src/~0.30k (75%)");
    await waitFor(() => expect(exportButton).toBeEnabled());
    await app.user.click(exportButton);
    await waitFor(() => expect(exported(app)).toHaveLength(3));
    expect(exported(app).map((a) => a.selectedFilePaths)).toEqual([
      ["/w/src/b.ts", "/w/a.ts"],
      ["/w/a.ts", "/w/src/b.ts"],
      ["/w/src/b.ts", "/w/a.ts"],
    ]);
    expect(exported(app)[0]).toMatchObject({ dirPath: "/w", treeOption: "include" });

    // Hiding file rows leaves one row per group; a header deselects its own files.
    await app.user.click(within(screen.getByRole("region", { name: "Selection Summary" })).getByRole("button", { name: "Collapse All Folders" }));
    expect(rows()).toEqual(["src/~0.30k (75%)", "root/~0.10k (25%)"]);
    await app.user.click(screen.getByRole("button", { name: "Deselect src/" }));
    expect(rows()).toEqual(["root/~0.10k (100%)"]);
    expect(app.stats()).toHaveTextContent("1 files selected, ~0.10k tokens");
  });

  it("a list of only header rows keeps the export enabled and sends nothing", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts"] }, tokens: { "/w/a.ts": 5 } });
    await app.openFolder("/w");
    await app.user.click(app.box("a.ts"));
    await app.user.click(screen.getByRole("button", { name: "Sort, descending" }));
    await app.user.click(screen.getByRole("button", { name: "Deselect a.ts" }));
    const exportButton = screen.getByRole("button", { name: /Export Selection/ });
    expect(exportButton).toBeEnabled();
    await app.user.click(exportButton);
    expect(screen.getByTestId("export-status")).toHaveAttribute("data-status", "idle");
    expect(exported(app)).toEqual([]);
    // The summary builds its rows from file entries only: the stale header shows nowhere.
    expect(screen.getByTestId("summary-rows").children).toHaveLength(0);
  });

  it("the settings dialog changes the tree option of the next export", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts"] } });
    await app.openFolder("/w");
    await app.user.click(app.box("a.ts"));
    await app.user.click(screen.getByRole("button", { name: "Settings" }));
    const dialog = screen.getByRole("dialog");
    await within(dialog).findByText("v0.1.6");
    expect(within(dialog).getByLabelText("Include full file tree")).toBeChecked();
    await app.user.click(within(dialog).getByLabelText("Do not include file tree"));
    expect(dialog.querySelector("#tree-do-not-include")).toBeChecked();
    await waitFor(() => expect(app.core.settings.treeOption).toBe("do-not-include"));
    await app.user.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await app.user.click(screen.getByRole("button", { name: /Export Selection/ }));
    await waitFor(() => expect(exported(app)).toHaveLength(1));
    expect(exported(app)[0]!.treeOption).toBe("do-not-include");
  });

  it("shows the welcome screen, recent folders and the update banner; closing returns there", async () => {
    const app = await renderApp({
      folders: { "/home/u/alpha": ["a.ts"], "/home/u/beta": ["b.ts"] },
      tokens: { "/home/u/alpha/a.ts": 10 },
      setup: (shell) => {
        shell.update = { currentVersion: "0.1.6", version: "0.2.0", body: "" };
        shell.confirmAnswers.push(false);
      },
    });
    expect(screen.queryByText("Recent workspaces")).toBeNull();
    await screen.findByText("An update is available! ✨");
    await app.user.click(screen.getByRole("button", { name: "Update Now" }));
    await waitFor(() => expect(app.shell.installedUpdates).toBe(1));
    expect(app.shell.callsOf("plugin:dialog|confirm").map((c) => c.args.title)).toEqual(["Restart Required"]);

    await app.openFolder("/home/u/alpha");
    await app.user.click(app.box("a.ts"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("~0.01k tokens"));
    await app.user.click(screen.getByRole("button", { name: "Close directory" }));
    await screen.findByText("Recent workspaces");
    expect(app.core.openFolder).toBeNull();
    await app.user.click(screen.getByRole("button", { name: "alpha" }));
    await screen.findByTestId("tree-pane");
    await waitFor(() => expect(app.stats()).toHaveTextContent("0 files selected, ~0.00k tokens"));

    // A cancelled picker changes nothing and writes nothing.
    app.console.error.mockClear();
    await app.user.click(screen.getByRole("button", { name: "Quick Open" }));
    await act(async () => {});
    expect(app.console.error).not.toHaveBeenCalled();
    expect(screen.getByTestId("tree-pane")).toBeInTheDocument();
  });

  it("a failed open from the picker logs once and shows the welcome screen", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts"] } });
    app.shell.folderAnswers.push("/nowhere");
    await app.user.click(screen.getByRole("button", { name: /open folder/i }));
    await waitFor(() => expect(app.console.error).toHaveBeenCalledWith("Error opening directory:", expect.objectContaining({ code: "file_tree_error" })));
    expect(screen.getByRole("button", { name: /open folder/i })).toBeInTheDocument();
    expect(screen.queryByText("Recent workspaces")).toBeNull();
  });
});

describe("the treemap", () => {
  it("draws tiles for counted files, deselects from a tile and by extension", async () => {
    const app = await renderApp({
      folders: { "/w": ["a.ts", "b.ts", "c.md", "Makefile"] },
      tokens: { "/w/a.ts": 500, "/w/b.ts": 300, "/w/c.md": 200, "/w/Makefile": 0 },
    });
    await app.openFolder("/w");
    expect(screen.getByText("No files selected or token data available")).toBeInTheDocument();
    await app.user.click(app.box("w"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("4 files selected, ~1.00k tokens"));
    const square = screen.getByTestId("treemap-square");
    const tile = (name: string) => within(square).getByRole("button", { name });
    expect(tile("a.ts").style.height).toBe("50%");
    expect(within(square).queryByRole("button", { name: "Makefile" })).toBeNull();
    const legend = screen.getByTestId("treemap-legend");
    expect(legend.textContent).toBe("Legend:.md.ts");

    fireEvent.mouseEnter(tile("c.md"), { clientX: 100, clientY: 50 });
    const hover = screen.getByRole("tooltip");
    expect(hover).toHaveTextContent("c.mdTokens: ~0.20k% of Total: 20.0%/w/c.md");
    expect(hover.style.left).toBe("110px");
    fireEvent.mouseLeave(tile("c.md"));
    expect(screen.queryByRole("tooltip")).toBeNull();

    await app.user.click(tile("b.ts"));
    await app.user.click(await screen.findByRole("button", { name: "Deselect" }));
    await waitFor(() => expect(app.stats()).toHaveTextContent("3 files selected, ~0.70k tokens"));

    await app.user.click(within(legend).getByRole("button", { name: ".ts" }));
    expect(await screen.findByText(".ts files")).toBeInTheDocument();
    await app.user.click(screen.getByRole("button", { name: "Deselect all (.ts)" }));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~0.20k tokens"));
    expect(app.console.log).toHaveBeenCalledWith("deselecting category", ".ts");
  });

  it("a legend chip that goes away takes its popover with it for good", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts", "c.md"] }, tokens: { "/w/a.ts": 500, "/w/c.md": 200 } });
    await app.openFolder("/w");
    await app.user.click(app.box("w"));
    const legend = await screen.findByTestId("treemap-legend");
    await waitFor(() => expect(legend.textContent).toBe("Legend:.md.ts"));
    await app.user.click(within(legend).getByRole("button", { name: ".md" }));
    expect(await screen.findByText(".md files")).toBeInTheDocument();

    // Clicks on the file's name toggle it while the popover keeps the focus.
    fireEvent.click(app.treePane().getByText("c.md"));
    await waitFor(() => expect(legend.textContent).toBe("Legend:.ts"));
    expect(screen.queryByText(".md files")).toBeNull();
    fireEvent.click(app.treePane().getByText("c.md"));
    await waitFor(() => expect(legend.textContent).toBe("Legend:.md.ts"));
    await app.settle();
    expect(screen.queryByText(".md files")).toBeNull();
  });

  it("a change event that removes the file of the open tile popover lets hover boxes show again", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts", "b.ts"] }, tokens: { "/w/a.ts": 500, "/w/b.ts": 300 } });
    await app.openFolder("/w");
    await app.user.click(app.box("w"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~0.80k tokens"));
    const tile = (name: string) => within(screen.getByTestId("treemap-square")).getByRole("button", { name });
    await app.user.click(tile("a.ts"));
    expect(await screen.findByRole("button", { name: "Deselect" })).toBeInTheDocument();

    app.core.folders.set("/w", ["b.ts"]);
    act(() => app.shell.emit("files-changed-event", [{ path: "/w/a.ts", kind: "remove" }]));
    await waitFor(() => expect(app.stats()).toHaveTextContent("1 files selected, ~0.30k tokens"));
    expect(screen.queryByRole("button", { name: "Deselect" })).toBeNull();
    fireEvent.mouseEnter(tile("b.ts"), { clientX: 10, clientY: 10 });
    expect(screen.getByRole("tooltip")).toHaveTextContent("b.tsTokens: ~0.30k% of Total: 100.0%/w/b.ts");
  });
});
