import { describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../testing/fakeShell";
import { quietConsole } from "../../testing/renderApp";
import { runUpdateFlow } from "./updateFlow";

function shellWithUpdate(body: string | null, confirms: boolean[]) {
  quietConsole();
  const shell = new FakeShell().install();
  shell.update = { currentVersion: "0.1.6", version: "0.2.0", date: "2026-12-01", body };
  shell.confirmAnswers.push(...confirms);
  return shell;
}

const confirms = (shell: FakeShell) => shell.callsOf("plugin:dialog|confirm").map((c) => c.args);

describe("runUpdateFlow", () => {
  it("asks the seven-line question, installs, and relaunches on yes", async () => {
    const shell = shellWithUpdate("Faster tree.", [true, true]);
    void runUpdateFlow(); // a relaunch never answers: the program restarts
    await vi.waitFor(() => expect(shell.restarts).toBe(1), { timeout: 10_000 });
    expect(confirms(shell)).toEqual([
      {
        title: "Update Found",
        message: "Update available!\n\nVersion: 0.2.0\nRelease Notes:\nFaster tree.\n\nDownload and install now?",
      },
      { title: "Restart Required", message: "Update installed successfully. Restart now to apply?" },
    ]);
    expect(shell.installedUpdates).toBe(1);
    expect(shell.messages).toEqual([]);
  });

  it.each([[""], [null]])("release notes %j read as none provided", async (body) => {
    const shell = shellWithUpdate(body, [false]);
    await runUpdateFlow();
    expect(String(confirms(shell)[0]!.message).split("\n")[4]).toBe("No release notes provided.");
    expect(shell.messages).toEqual(["Update cancelled by user."]);
    expect(shell.installedUpdates).toBe(0);
  });

  it("declining the restart keeps running with a reminder", async () => {
    const shell = shellWithUpdate("x", [true, false]);
    await runUpdateFlow();
    expect(shell.restarts).toBe(0);
    expect(shell.messages).toEqual(["Update installed. Please restart the application later to apply the changes."]);
  });

  it("skipping the first question goes straight to the download", async () => {
    const shell = shellWithUpdate("x", [false]);
    await runUpdateFlow(true);
    expect(confirms(shell).map((c) => c.title)).toEqual(["Restart Required"]);
    expect(shell.installedUpdates).toBe(1);
  });

  it("reports no update, a failed check and a failed install with their texts", async () => {
    const console = quietConsole();
    const shell = new FakeShell().install();
    await runUpdateFlow();
    shell.on("plugin:updater|check", () => {
      throw "network unreachable";
    });
    await runUpdateFlow();
    shell.on("plugin:updater|check", () => ({ rid: 1, currentVersion: "0.1.6", version: "0.2.0", body: "", rawJson: {} }));
    shell.on("plugin:updater|download_and_install", () => {
      throw new Error("signature mismatch");
    });
    await runUpdateFlow(true);
    expect(shell.messages).toEqual([
      "You are running the latest version.",
      "Failed to check for updates: network unreachable",
      "Failed to install update: signature mismatch",
    ]);
    expect(console.log).toHaveBeenCalledWith("No update found.");
    expect(console.error).toHaveBeenCalledWith("Failed to check for updates:", "network unreachable");
  });
});
