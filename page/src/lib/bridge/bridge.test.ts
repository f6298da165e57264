import { describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../testing/fakeShell";
import { AppError, isErrorPayload, normalizeError } from "./errors";
import {
  calculateTokensForFiles,
  clearCache,
  closeWorkspace,
  copyFilesWithTreeToClipboard,
  getSettings,
  openWorkspace,
  updateSettings,
} from "./commands";
import {
  checkForUpdate,
  chooseDirectory,
  confirmDialog,
  getAppVersion,
  listenToEvent,
  loadRecentWorkspaces,
  relaunchApp,
  saveRecentWorkspaces,
} from "./facilities";

function quietConsole() {
  return vi.spyOn(console, "error").mockImplementation(() => {});
}

describe("normalizeError", () => {
  it.each([
    ["core error object", { code: "file_tree_error", message: "no such folder" }, "no such folder", "file_tree_error"],
    ["plain text", "Failed to save settings", "Unknown error", "unknown_error"],
    ["built-in error", new Error("boom"), "boom", "unknown_error"],
    ["numeric code", { code: 7, message: "x" }, "Unknown error", "unknown_error"],
    ["null", null, "Unknown error", "unknown_error"],
    ["message only", { message: "x" }, "Unknown error", "unknown_error"],
  ])("%s", (_name, value, message, code) => {
    const log = quietConsole();
    const { state, error } = normalizeError(value);
    expect(state).toBeNull();
    expect(error).toBeInstanceOf(AppError);
    expect(error).toBeInstanceOf(Error);
    expect([error.message, error.code]).toEqual([message, code]);
    expect(log).toHaveBeenCalledWith(value);
  });

  it("recognises only text code and text message", () => {
    expect(isErrorPayload({ code: "a", message: "b", extra: 1 })).toBe(true);
    expect(isErrorPayload({ code: "a", message: 3 })).toBe(false);
    expect(isErrorPayload("a")).toBe(false);
  });
});

describe("core commands", () => {
  it("openWorkspace resolves to the tree, or to a null tree and the core's error unchanged", async () => {
    quietConsole();
    const shell = new FakeShell().install();
    const tree = [{ name: "p", path: "/p", children: null, is_directory: true, token_count: null, last_modified: 1 }];
    shell.on("open_workspace", (args) => {
      if (args.dirPath === "/p") return tree;
      throw { code: "file_tree_error", message: 'Path "/q" is not a directory' };
    });
    expect(await openWorkspace("/p")).toEqual({ tree, error: null });
    const failed = await openWorkspace("/q");
    expect(failed.tree).toBeNull();
    expect(failed.error).toMatchObject({ code: "file_tree_error", message: 'Path "/q" is not a directory' });
    expect(shell.callsOf("open_workspace").map((c) => c.args)).toEqual([{ dirPath: "/p" }, { dirPath: "/q" }]);
  });

  it("settings calls never reject; a plain-text rejection becomes Unknown error", async () => {
    quietConsole();
    const shell = new FakeShell().install();
    const settings = { schemaVersion: 1, appVersion: "0.1.0", treeOption: "include" as const };
    shell.on("get_application_settings", () => settings);
    shell.on("update_application_settings", () => {
      throw "Failed to save settings: disk full";
    });
    expect(await getSettings()).toEqual({ settings, error: null });
    const { error } = await updateSettings({ ...settings, treeOption: "do-not-include" });
    expect([error?.message, error?.code]).toEqual(["Unknown error", "unknown_error"]);
    expect(shell.callsOf("update_application_settings")[0]!.args).toEqual({
      settings: { schemaVersion: 1, appVersion: "0.1.0", treeOption: "do-not-include" },
    });

    shell.on("get_application_settings", () => {
      throw new Error("bridge down");
    });
    const failed = await getSettings();
    expect(failed.settings).toBeNull();
    expect([failed.error?.message, failed.error?.code]).toEqual(["bridge down", "unknown_error"]);
  });

  it("sends empty argument objects and the exact keys; other failures pass through unchanged", async () => {
    const shell = new FakeShell().install();
    shell.on("close_workspace", () => null).on("clear_cache", () => null).on("get_application_settings", () => null);
    shell.on("calculate_tokens_for_files", () => ({ "/p/a": 3 }));
    shell.on("copy_files_with_tree_to_clipboard", () => {
      throw "Invalid tree option: x";
    });
    await closeWorkspace();
    await clearCache();
    await getSettings();
    expect(await calculateTokensForFiles(["/p/a"])).toEqual({ "/p/a": 3 });
    await expect(copyFilesWithTreeToClipboard("/p", ["/p/a"], "include")).rejects.toBe("Invalid tree option: x");
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["close_workspace", {}],
      ["clear_cache", {}],
      ["get_application_settings", {}],
      ["calculate_tokens_for_files", { filePaths: ["/p/a"] }],
      ["copy_files_with_tree_to_clipboard", { dirPath: "/p", selectedFilePaths: ["/p/a"], treeOption: "include" }],
    ]);
  });

  it("rejects, not throws, when the shell runtime is missing", async () => {
    await expect(calculateTokensForFiles([])).rejects.toThrow(/runtime is missing/);
  });
});

describe("shell facilities", () => {
  it("listens with the Any target and a handler id, and unlistens by event id", async () => {
    const shell = new FakeShell().install();
    const received: unknown[] = [];
    const unlisten = await listenToEvent<string[]>("files-changed-event", (e) => received.push(e.payload));
    const listen = shell.callsOf("plugin:event|listen")[0]!;
    expect(listen.args).toEqual({ event: "files-changed-event", target: { kind: "Any" }, handler: expect.any(Number) });
    shell.emit("files-changed-event", ["x"]);
    expect(received).toEqual([["x"]]);
    unlisten();
    await Promise.resolve();
    const eventId = shell.callsOf("plugin:event|unlisten")[0]!.args.eventId;
    expect(shell.callsOf("plugin:event|unlisten")[0]!.args).toEqual({ event: "files-changed-event", eventId });
    expect(typeof eventId).toBe("number");
    shell.emit("files-changed-event", ["y"]);
    expect(received).toHaveLength(1);
  });

  it("picks one folder, and a cancel gives null", async () => {
    const shell = new FakeShell().install();
    shell.folderAnswers.push("/home/u/proj", null);
    expect(await chooseDirectory()).toBe("/home/u/proj");
    expect(await chooseDirectory()).toBeNull();
    expect(shell.callsOf("plugin:dialog|open")[0]!.args).toEqual({ options: { directory: true } });
  });

  it("confirm sends only the members given, with the shell's label keys", async () => {
    const shell = new FakeShell().install();
    shell.confirmAnswers.push(true, false);
    expect(await confirmDialog("Install?", "Update Available")).toBe(true);
    expect(await confirmDialog("Sure?", { title: "T", okLabel: "Yes", cancelLabel: "No", kind: "warning" })).toBe(false);
    expect(shell.callsOf("plugin:dialog|confirm").map((c) => c.args)).toEqual([
      { message: "Install?", title: "Update Available" },
      { message: "Sure?", title: "T", kind: "warning", okButtonLabel: "Yes", cancelButtonLabel: "No" },
    ]);
  });

  it("version, update check, install and relaunch use the facility commands", async () => {
    const shell = new FakeShell().install();
    expect(await getAppVersion()).toBe("0.1.6");
    expect(await checkForUpdate()).toBeNull();
    shell.update = { currentVersion: "0.1.6", version: "0.2.0", date: "2026-12-01", body: "" };
    const update = await checkForUpdate();
    expect(update).toMatchObject({ available: true, version: "0.2.0", currentVersion: "0.1.6", body: "" });
    await update!.downloadAndInstall();
    expect(shell.callsOf("plugin:updater|download_and_install")[0]!.args).toEqual({
      onEvent: expect.any(Number),
      rid: update!.rid,
    });
    expect(shell.installedUpdates).toBe(1);
    void relaunchApp();
    await Promise.resolve();
    expect(shell.callsOf("plugin:process|restart")[0]!.args).toEqual({});
  });

  it("the recent store: one load, get gives undefined for a missing key, set writes the list", async () => {
    const shell = new FakeShell().install();
    expect(await Promise.all([loadRecentWorkspaces(), loadRecentWorkspaces()])).toEqual([undefined, undefined]);
    const list = [{ name: "/a", path: "/a" }];
    await saveRecentWorkspaces(list);
    expect(await loadRecentWorkspaces()).toEqual(list);
    expect(shell.callsOf("plugin:store|load").map((c) => c.args)).toEqual([{ path: "workspaces.json" }]);
    const rid = shell.callsOf("plugin:store|get")[0]!.args.rid;
    expect(shell.callsOf("plugin:store|set")[0]!.args).toEqual({ rid, key: "recent", value: list });
    expect(shell.storeValue("workspaces.json", "recent")).toEqual(list);
  });

  it("a failed store load is passed on and retried by the next use", async () => {
    const shell = new FakeShell().install();
    let fail = true;
    shell.on("plugin:store|load", () => {
      if (fail) throw "store unavailable";
      return 42;
    });
    shell.on("plugin:store|get", () => [["x"], true]);
    await expect(loadRecentWorkspaces()).rejects.toBe("store unavailable");
    fail = false;
    expect(await loadRecentWorkspaces()).toEqual(["x"]);
  });
});
