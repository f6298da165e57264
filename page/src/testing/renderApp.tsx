// Renders the whole page against a fake shell and core, with helpers that act as a user would.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { PointerEventsCheckLevel } from "@testing-library/user-event";
import { expect, vi } from "vitest";
import { App } from "../app/App";
import { FakeShell } from "./fakeShell";
import { FakeCore, type FakeCoreOptions } from "./fakeCore";

export function quietConsole() {
  return {
    log: vi.spyOn(console, "log").mockImplementation(() => {}),
    error: vi.spyOn(console, "error").mockImplementation(() => {}),
  };
}

export async function renderApp(options: FakeCoreOptions & { setup?: (shell: FakeShell, core: FakeCore) => void } = {}) {
  const console = quietConsole();
  const shell = new FakeShell();
  const core = new FakeCore(shell, options);
  options.setup?.(shell, core);
  shell.install();
  const user = userEvent.setup({ delay: null, pointerEventsCheck: PointerEventsCheckLevel.Never });
  const view = render(<App />);
  await screen.findByRole("button", { name: /open folder/i });

  const openFolder = async (path: string) => {
    shell.folderAnswers.push(path);
    await user.click(screen.getByRole("button", { name: /open folder/i }));
    await screen.findByTestId("tree-pane");
    await waitFor(() => expect(screen.getByTestId("tree-pane").querySelector("[data-level]")).not.toBeNull());
  };
  // Label queries: role queries walk the accessibility tree of every row and are slow in jsdom.
  const box = (name: string) => within(screen.getByTestId("tree-pane")).getByLabelText(name, { selector: '[role="checkbox"]' });
  /** The statistics line of the sidebar's toolbar (the summary and the treemap repeat it). */
  const stats = () => screen.getAllByTestId("selection-stats")[0]!;
  /** Lets pending answers and effects run. */
  const settle = async (ms = 0) => {
    await act(async () => {
      await new Promise((r) => setTimeout(r, ms));
    });
  };
  const sidebar = () => within(screen.getByTestId("sidebar-content"));
  const treePane = () => within(screen.getByTestId("tree-pane"));
  return { sidebar, treePane, shell, core, user, view, console, openFolder, box, stats, settle };
}
