import { describe, expect, it } from "vitest";
import { act, renderHook, screen, waitFor } from "@testing-library/react";
import { FakeShell, type HeldCall } from "../testing/fakeShell";
import { FakeCore, treeFromFiles } from "../testing/fakeCore";
import { quietConsole, renderApp } from "../testing/renderApp";
import { useRecentWorkspaces } from "./useRecentWorkspaces";
import { useWorkspace } from "./useWorkspace";
import { useSettings } from "./useSettings";
import { resetRecentStoreHandle } from "../lib/bridge/facilities";

const RECENT = "workspaces.json";

function workspaceHook(folders: Record<string, string[]>) {
  const console = quietConsole();
  const shell = new FakeShell();
  const core = new FakeCore(shell, { folders });
  shell.install();
  const recent: string[] = [];
  // What each render showed: the workspace, the folder of the tree, the selected paths.
  const renders: { status: string; path: string; tree: string | undefined; selected: string[] }[] = [];
  const hook = renderHook(() => {
    const ws = useWorkspace((p) => recent.push(p));
    renders.push({
      status: ws.status,
      path: ws.workspacePath,
      tree: ws.fileTree.data[0]?.path,
      selected: ws.selectedFiles.map((e) => e.path),
    });
    return ws;
  });
  return { shell, core, hook, recent, renders, console, ws: () => hook.result.current };
}

describe("recent folders", () => {
  it("puts a new folder first, keeps a reopened one in place, and drops the oldest of six", async () => {
    const shell = new FakeShell().install();
    quietConsole();
    const { result } = renderHook(() => useRecentWorkspaces());
    await act(async () => {});
    for (const p of ["/1", "/2", "/3"]) act(() => result.current.addToRecentWorkspaces(p));
    const sets = () => shell.callsOf("plugin:store|set").length;
    await waitFor(() => expect(sets()).toBe(3));
    act(() => result.current.addToRecentWorkspaces("/2"));
    await act(async () => {});
    expect(result.current.recentWorkspaces.map((w) => w.path)).toEqual(["/3", "/2", "/1"]);
    expect(sets()).toBe(3);
    for (const p of ["/4", "/5", "/6"]) act(() => result.current.addToRecentWorkspaces(p));
    await waitFor(() => expect(sets()).toBe(6));
    expect(shell.storeValue(RECENT, "recent")).toEqual(
      ["/6", "/5", "/4", "/3", "/2"].map((p) => ({ name: p, path: p })),
    );
  });

  it("starts from the stored list unchanged; a missing key shows nothing and writes nothing", async () => {
    const stored = new FakeShell();
    stored.setStoreValue(RECENT, "recent", [{ name: "/x", path: "/x" }]);
    stored.install();
    const first = renderHook(() => useRecentWorkspaces());
    await waitFor(() => expect(first.result.current.recentWorkspaces).toEqual([{ name: "/x", path: "/x" }]));
    first.unmount();
    resetRecentStoreHandle(); // a new page load

    const empty = new FakeShell().install();
    const second = renderHook(() => useRecentWorkspaces());
    await waitFor(() => expect(empty.callsOf("plugin:store|get")).toHaveLength(1));
    await act(async () => {});
    expect(second.result.current.recentWorkspaces).toEqual([]);
    expect(empty.callsOf("plugin:store|set")).toHaveLength(0);
  });

  it("a store that cannot be read is written as an empty list", async () => {
    const log = quietConsole();
    const shell = new FakeShell();
    shell.on("plugin:store|get", () => {
      throw "corrupt store";
    });
    shell.install();
    renderHook(() => useRecentWorkspaces());
    await waitFor(() => expect(shell.callsOf("plugin:store|set")).toHaveLength(1));
    expect(shell.callsOf("plugin:store|set")[0]!.args).toMatchObject({ key: "recent", value: [] });
    expect(log.error).toHaveBeenCalledWith("Error loading recent workspaces:", "corrupt store");
  });
});

describe("workspace and tree", () => {
  it("a failed open keeps the previous tree data, empties the path and keeps the selection", async () => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    act(() => t.ws().setSelectedFiles([{ ...t.ws().fileTree.data[0]!.children![0]!, isLoading: true }]));
    let rejected: unknown;
    await act(() => t.ws().loadWorkspace("/missing").catch((e: unknown) => void (rejected = e)));
    expect(rejected).toMatchObject({ code: "file_tree_error" });
    expect(t.ws()).toMatchObject({ status: "not-loaded", workspacePath: "", error: expect.stringContaining("/missing") });
    expect(t.ws().fileTree).toMatchObject({ status: "error", currentDirPath: null });
    expect(t.ws().fileTree.data[0]!.path).toBe("/a");
    expect(t.ws().selectedFiles.map((e) => e.path)).toEqual(["/a/x.ts"]);
    expect(t.recent).toEqual(["/a"]);
    expect(t.console.error).toHaveBeenCalledWith(
      "Error loading file tree for /missing:",
      'Failed to get file tree: "/missing" is not a directory',
    );
    // Closing after the failed load tells the core nothing: no folder is current.
    act(() => t.ws().close());
    await act(async () => {});
    expect(t.shell.callsOf("close_workspace")).toHaveLength(0);
  });

  it("reopening the same folder keeps the selection; another folder empties it and opens only the root", async () => {
    const t = workspaceHook({ "/a": ["x.ts"], "/b": ["y.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    expect([...t.ws().expandedFolders]).toEqual(["/a"]);
    act(() => {
      t.ws().setSelectedFiles([{ ...t.ws().fileTree.data[0]!.children![0]!, isLoading: true }]);
      t.ws().setExpandedFolders(new Set(["/a", "/a/gone"]));
    });
    await act(() => t.ws().loadWorkspace("/a"));
    expect(t.ws().selectedFiles).toHaveLength(1);
    expect([...t.ws().expandedFolders]).toEqual(["/a", "/a/gone"]);
    await act(() => t.ws().loadWorkspace("/b"));
    expect(t.ws().selectedFiles).toEqual([]);
    expect([...t.ws().expandedFolders]).toEqual(["/b"]);
  });

  it("a change batch drops removed selected files and reloads the tree, keeping its subscription", async () => {
    const t = workspaceHook({ "/a": ["x.ts", "y.ts", "z.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    await waitFor(() => expect(t.shell.listenerCount("files-changed-event")).toBe(1));
    const [x, y, z] = t.ws().fileTree.data[0]!.children!;
    act(() => t.ws().setSelectedFiles([x!, y!, z!].map((n) => ({ ...n, tokenCount: 1, isLoading: false }))));

    t.core.folders.set("/a", ["z.ts", "new.ts"]);
    await act(async () => {
      t.shell.emit("files-changed-event", [
        { path: "/a/x.ts", kind: "remove" },
        { path: "/a/y.ts", kind: "remove" },
        { path: "/a/other.ts", kind: "remove" },
        { path: "/a/new.ts", kind: "create" },
      ]);
    });
    await waitFor(() => expect(t.ws().fileTree.data[0]!.children!.map((n) => n.name)).toEqual(["new.ts", "z.ts"]));
    expect(t.ws().selectedFiles.map((e) => e.path)).toEqual(["/a/z.ts"]);
    // The subscription of the shown folder stays through its reloads, so no batch goes unheard.
    expect(t.shell.listenerCount("files-changed-event")).toBe(1);
    expect(t.shell.callsOf("plugin:event|listen")).toHaveLength(1);
    expect(t.shell.callsOf("plugin:event|unlisten")).toHaveLength(0);
    expect(t.console.log).toHaveBeenCalledWith("Reloading file tree due to change detection...");

    // Only "modify" events keep the selection and reload the tree; the modified file waits for
    // a new count.
    await act(async () => t.shell.emit("files-changed-event", [{ path: "/a/z.ts", kind: "modify" }]));
    await waitFor(() => expect(t.shell.callsOf("open_workspace")).toHaveLength(3));
    expect(t.ws().selectedFiles).toEqual([expect.objectContaining({ path: "/a/z.ts", isLoading: true })]);
    expect(t.ws().selectedFiles[0]).not.toHaveProperty("tokenCount");
  });

  it("a subscription that answers after it was dropped is unsubscribed at once", async () => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    t.shell.hold("plugin:event|listen");
    await act(() => t.ws().loadWorkspace("/a"));
    const held = t.shell.heldCalls("plugin:event|listen");
    await waitFor(() => expect(held).toHaveLength(1));
    act(() => t.ws().close());
    await act(async () => {});
    held[0]!.resolve(99);
    await act(async () => {});
    await waitFor(() => expect(t.shell.callsOf("plugin:event|unlisten")).toHaveLength(1));
    expect(t.shell.callsOf("plugin:event|unlisten")[0]!.args).toEqual({ event: "files-changed-event", eventId: 99 });
    expect(t.shell.callsOf("close_workspace")).toHaveLength(1);
  });

  it("a failed subscription sets the tree error and status, keeping the data", async () => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    t.shell.on("plugin:event|listen", () => {
      throw "event facility down";
    });
    await act(() => t.ws().loadWorkspace("/a"));
    await waitFor(() => expect(t.ws().fileTree.status).toBe("error"));
    expect(t.ws().fileTree).toMatchObject({ error: "Failed to listen for file changes.", currentDirPath: "/a" });
    expect(t.ws().status).toBe("loaded");
    expect(t.console.error).toHaveBeenCalledWith("Failed to set up file change listener:", "event facility down");
  });

  it("a second open while a load runs is ignored by the tree", async () => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    t.shell.hold("open_workspace");
    let first!: Promise<unknown>;
    act(() => {
      first = t.ws().loadWorkspace("/a");
    });
    await waitFor(() => expect(t.shell.heldCalls("open_workspace")).toHaveLength(1));
    await act(async () => {
      await t.ws().fileTree.loadFileTree("/a"); // answers at once
    });
    expect(t.shell.callsOf("open_workspace")).toHaveLength(1);
    t.shell.heldCalls("open_workspace")[0]!.resolve([{ name: "a", path: "/a", children: null, is_directory: true, token_count: null, last_modified: 1 }]);
    await act(() => first);
    expect(t.ws().status).toBe("loaded");
  });
});

describe("change batches that land while a tree loads", () => {
  // Each case starts a load of /a whose answer is held, then files appear on disk and batches
  // report them while the load is out: the held answer was walked before they appeared.
  const starts: { name: string; start: (t: ReturnType<typeof workspaceHook>) => void }[] = [
    { name: "a reload after a batch", start: (t) => t.shell.emit("files-changed-event", [{ path: "/a/y.ts", kind: "create" }]) },
    { name: "a refresh", start: (t) => void t.ws().loadWorkspace("/a") },
  ];
  it.each(starts)("during $name: one more load runs after it, however many batches came", async ({ start }) => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    await waitFor(() => expect(t.shell.listenerCount("files-changed-event")).toBe(1));
    t.shell.hold("open_workspace");
    await act(async () => start(t));
    const held = t.shell.heldCalls("open_workspace");
    await waitFor(() => expect(held).toHaveLength(1));
    t.core.folders.set("/a", ["x.ts", "y.ts", "z.ts"]);
    for (const name of ["z.ts", "y.ts", "z.ts"]) {
      await act(async () => t.shell.emit("files-changed-event", [{ path: `/a/${name}`, kind: "create" }]));
    }
    expect(held).toHaveLength(1); // one load at a time
    t.shell.release("open_workspace");
    await act(async () => held[0]!.resolve(treeFromFiles("/a", ["x.ts"])));
    await waitFor(() => expect(t.ws().fileTree.data[0]!.children!.map((n) => n.name)).toEqual(["x.ts", "y.ts", "z.ts"]));
    await act(async () => {});
    expect(t.shell.callsOf("open_workspace")).toHaveLength(3);
    expect(t.ws().fileTree.status).toBe("loaded");
    expect(t.shell.listenerCount("files-changed-event")).toBe(1);
  });

  it("a batch of the shown folder while another folder loads does not bring the shown one back", async () => {
    const t = workspaceHook({ "/a": ["x.ts"], "/b": ["y.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    await waitFor(() => expect(t.shell.listenerCount("files-changed-event")).toBe(1));
    t.shell.hold("open_workspace");
    let opened!: Promise<boolean>;
    act(() => {
      opened = t.ws().loadWorkspace("/b");
    });
    const held = t.shell.heldCalls("open_workspace");
    await waitFor(() => expect(held).toHaveLength(1));
    await act(async () => t.shell.emit("files-changed-event", [{ path: "/a/x.ts", kind: "modify" }]));
    t.shell.release("open_workspace");
    held[0]!.resolve(treeFromFiles("/b", ["y.ts"]));
    expect(await act(() => opened)).toBe(true);
    await act(async () => {});
    expect(t.shell.callsOf("open_workspace").map((c) => c.args.dirPath)).toEqual(["/a", "/b"]);
    expect(t.ws().fileTree.data[0]!.path).toBe("/b");
    // The subscription follows the folder shown.
    await waitFor(() => expect(t.shell.callsOf("plugin:event|listen")).toHaveLength(2));
    expect(t.shell.listenerCount("files-changed-event")).toBe(1);
    expect(t.console.log).toHaveBeenCalledWith("Cleaning up listener for files-changed-event in /a");
  });

  it("a failed reload drops the subscription; a batch held back for it reloads nothing", async () => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    await waitFor(() => expect(t.shell.listenerCount("files-changed-event")).toBe(1));
    t.shell.hold("open_workspace");
    await act(async () => t.shell.emit("files-changed-event", [{ path: "/a/x.ts", kind: "modify" }]));
    const held = t.shell.heldCalls("open_workspace");
    await waitFor(() => expect(held).toHaveLength(1));
    await act(async () => t.shell.emit("files-changed-event", [{ path: "/a/x.ts", kind: "modify" }]));
    await act(async () => held[0]!.reject({ code: "file_tree_error", message: "gone" }));
    await act(async () => {});
    expect(t.shell.callsOf("open_workspace")).toHaveLength(2);
    expect(t.ws().fileTree).toMatchObject({ status: "error", currentDirPath: null });
    expect(t.ws().status).toBe("loaded");
    expect(t.shell.listenerCount("files-changed-event")).toBe(0);
  });
});

/** Opens /a, starts a change-event reload of it whose answer is held, then asks to open /b. */
async function openDuringHeldReload() {
  const t = workspaceHook({ "/a": ["x.ts"], "/b": ["y.ts"] });
  await act(() => t.ws().loadWorkspace("/a"));
  await waitFor(() => expect(t.shell.listenerCount("files-changed-event")).toBe(1));
  t.shell.hold("open_workspace");
  await act(async () => t.shell.emit("files-changed-event", [{ path: "/a/x.ts", kind: "modify" }]));
  const held = t.shell.heldCalls("open_workspace");
  await waitFor(() => expect(held).toHaveLength(1));
  let opened!: Promise<boolean>;
  act(() => {
    opened = t.ws().loadWorkspace("/b");
  });
  return { t, held, opened };
}

/** Answers the held reload of /a; later opens are answered by the fake core. */
function answerReload(t: ReturnType<typeof workspaceHook>, held: HeldCall[]) {
  t.shell.release("open_workspace");
  held[0]!.resolve(treeFromFiles("/a", ["x.ts"]));
}

describe("overlapping opens and closes", () => {
  it("an open that arrives during a reload of another folder waits and shows its own folder", async () => {
    const { t, held, opened } = await openDuringHeldReload();
    await act(async () => {});
    expect(held).toHaveLength(1); // waits for the reload
    answerReload(t, held);
    await act(() => opened);
    expect(t.ws().workspacePath).toBe("/b");
    expect(t.ws().fileTree.currentDirPath).toBe("/b");
    expect(t.ws().fileTree.data[0]!.path).toBe("/b");
  });

  it("of three opens queued behind one held load the last wins; only opened folders enter the recent list", async () => {
    const t = workspaceHook({ "/a": ["x.ts"], "/b": ["y.ts"], "/c": ["z.ts"], "/d": ["w.ts"], "/e": ["v.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    act(() => t.ws().setSelectedFiles([{ ...t.ws().fileTree.data[0]!.children![0]!, isLoading: true }]));
    t.shell.hold("open_workspace");
    const opens: Promise<boolean>[] = [];
    act(() => {
      opens.push(t.ws().loadWorkspace("/b"));
    });
    const held = t.shell.heldCalls("open_workspace");
    await waitFor(() => expect(held).toHaveLength(1));
    for (const p of ["/c", "/d", "/e"]) {
      act(() => {
        opens.push(t.ws().loadWorkspace(p));
      });
      await act(async () => {});
    }
    expect(held).toHaveLength(1);
    t.shell.release("open_workspace");
    held[0]!.resolve(treeFromFiles("/b", ["y.ts"]));
    const results = await act(() => Promise.all(opens));

    expect(results).toEqual([true, false, false, true]);
    expect(t.shell.callsOf("open_workspace").map((c) => c.args.dirPath)).toEqual(["/a", "/b", "/e"]);
    expect(t.ws()).toMatchObject({ status: "loaded", workspacePath: "/e", selectedFiles: [] });
    expect(t.ws().fileTree).toMatchObject({ status: "loaded", currentDirPath: "/e" });
    expect(t.ws().fileTree.data[0]!.path).toBe("/e");
    expect(t.recent).toEqual(["/a", "/b", "/e"]);
    // No render ever showed a workspace beside another folder's tree or selection.
    for (const r of t.renders.filter((r) => r.status === "loaded")) {
      expect(r.tree, JSON.stringify(r)).toBe(r.path);
      for (const p of r.selected) expect(p.startsWith(`${r.path}/`), JSON.stringify(r)).toBe(true);
    }
  });

  it("a close drops the opens still waiting for a load", async () => {
    const { t, held, opened } = await openDuringHeldReload();
    act(() => t.ws().close());
    answerReload(t, held);
    expect(await act(() => opened)).toBe(false);
    expect(t.shell.callsOf("open_workspace").map((c) => c.args.dirPath)).toEqual(["/a", "/a"]);
    expect(t.ws()).toMatchObject({ status: "not-loaded", workspacePath: "" });
    expect(t.recent).toEqual(["/a"]);
  });

  it("a close while an open loads is the last word: the folder is closed again when its answer lands", async () => {
    const t = workspaceHook({ "/a": ["x.ts"], "/b": ["y.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    t.shell.hold("open_workspace");
    let opened!: Promise<boolean>;
    act(() => {
      opened = t.ws().loadWorkspace("/b");
    });
    const held = t.shell.heldCalls("open_workspace");
    await waitFor(() => expect(held).toHaveLength(1));
    act(() => t.ws().close());
    t.shell.release("open_workspace");
    held[0]!.resolve(treeFromFiles("/b", ["y.ts"]));
    expect(await act(() => opened)).toBe(false);
    await act(async () => {});
    expect(t.ws()).toMatchObject({ status: "not-loaded", workspacePath: "" });
    expect(t.ws().fileTree.status).toBe("idle");
    expect(t.recent).toEqual(["/a"]);
    // The core was told to close after the late answer too, so it watches nothing.
    expect(t.shell.callsOf("close_workspace").length).toBeGreaterThanOrEqual(2);
  });

  it("a change event that arrives while a close waits for the core reloads nothing", async () => {
    const t = workspaceHook({ "/a": ["x.ts"] });
    await act(() => t.ws().loadWorkspace("/a"));
    await waitFor(() => expect(t.shell.listenerCount("files-changed-event")).toBe(1));
    t.shell.hold("close_workspace");
    act(() => t.ws().close());
    await waitFor(() => expect(t.shell.heldCalls("close_workspace")).toHaveLength(1));
    await act(async () => {});
    expect(t.shell.listenerCount("files-changed-event")).toBe(0);
    t.shell.emit("files-changed-event", [{ path: "/a/x.ts", kind: "modify" }]);
    t.shell.heldCalls("close_workspace")[0]!.resolve(null);
    await act(async () => {});
    expect(t.shell.callsOf("open_workspace")).toHaveLength(1);
    expect(t.ws().fileTree.status).toBe("idle");
    expect(t.console.log.mock.calls.filter((c) => c[0] === "Cleaning up listener for files-changed-event in /a")).toHaveLength(1);
  });
});

describe("settings", () => {
  it("keeps the settings received and sends saved ones whole", async () => {
    const shell = new FakeShell();
    const core = new FakeCore(shell);
    shell.install();
    const { result } = renderHook(() => useSettings());
    await waitFor(() => expect(result.current.settings).toEqual(core.settings));
    act(() => result.current.saveSettings({ schemaVersion: 1, appVersion: "0.1.0", treeOption: "do-not-include" }));
    expect(result.current.settings?.treeOption).toBe("do-not-include");
    await waitFor(() => expect(core.settings.treeOption).toBe("do-not-include"));
  });

  it("a failed fetch leaves the page on the settings gate", async () => {
    const app = await renderApp({
      setup: (shell) => shell.on("get_application_settings", () => Promise.reject("store broken")),
    }).catch(() => null);
    expect(app).toBeNull();
    expect(screen.getByText("Loading settings...")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /open folder/i })).toBeNull();
  });
});
