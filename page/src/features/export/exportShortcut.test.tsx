import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { renderApp } from "../../testing/renderApp";
import { isCopyKey } from "./exportShortcut";

const exported = (app: Awaited<ReturnType<typeof renderApp>>) =>
  app.shell.callsOf("copy_files_with_tree_to_clipboard").map((c) => c.args.selectedFilePaths);

/** Presses the key on the focused element; true when its default action was left to the page. */
const press = (init: KeyboardEventInit, target: Element = document.activeElement ?? document.body) =>
  fireEvent.keyDown(target, { key: "c", code: "KeyC", ...init });

describe("the copy key", () => {
  it.each([
    [{ key: "c", code: "KeyC", ctrlKey: true }, true],
    [{ key: "c", code: "KeyC", metaKey: true }, true],
    [{ key: "C", code: "KeyC", ctrlKey: true }, true], // CapsLock on
    [{ key: "c", code: "KeyI", ctrlKey: true }, true], // Dvorak: the letter c sits on the I key
    [{ key: "j", code: "KeyC", ctrlKey: true }, false], // Dvorak: the C key types j
    [{ key: "с", code: "KeyC", ctrlKey: true }, true], // Cyrillic: no Latin c, the C key stands for it
    [{ key: "ψ", code: "KeyC", ctrlKey: true }, true], // Greek likewise
    [{ key: "с", code: "KeyS", ctrlKey: true }, false], // a Cyrillic letter on another key
    [{ key: "ç", code: "KeyC", ctrlKey: true }, false], // a Latin letter that is not c
    [{ key: "c", code: "KeyC" }, false],
    [{ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true }, false],
    [{ key: "c", code: "KeyC", ctrlKey: true, altKey: true }, false],
    [{ key: "v", code: "KeyV", ctrlKey: true }, false],
  ])("%o is the copy key: %s", (init, expected) => {
    expect(isCopyKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...init })).toBe(expected);
  });

  it("with nothing selected and no text field focused, exports as the button does", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts", "b.ts"] }, tokens: { "/w/a.ts": 5 } });
    await app.openFolder("/w");
    // With the button disabled the key does nothing, and the webview's own copy is held back too.
    expect(screen.getByRole("button", { name: /Export Selection/ })).toBeDisabled();
    expect(press({ ctrlKey: true })).toBe(false);
    await app.settle(5);
    expect(exported(app)).toEqual([]);

    await app.user.click(app.box("b.ts"));
    await app.user.click(app.box("a.ts"));
    expect(press({ metaKey: true }, document.body)).toBe(false);
    await waitFor(() => expect(exported(app)).toEqual([["/w/b.ts", "/w/a.ts"]]));
    expect(screen.getByTestId("export-status")).toHaveAttribute("data-status", "success");
    // A held key's repeats start nothing more.
    expect(press({ ctrlKey: true, repeat: true })).toBe(false);
    await app.settle(5);
    expect(exported(app)).toHaveLength(1);
    // Ctrl+J on a Dvorak layout (the physical C key) is left to the webview and exports nothing;
    // the key that types c there (the physical I key) exports.
    expect(press({ ctrlKey: true, key: "j", code: "KeyC" }, document.body)).toBe(true);
    await app.settle(5);
    expect(exported(app)).toHaveLength(1);
    expect(press({ ctrlKey: true, key: "c", code: "KeyI" }, document.body)).toBe(false);
    await waitFor(() => expect(exported(app)).toHaveLength(2));
  });

  it("with text selected, in a text field or under the settings dialog, leaves the key to the webview", async () => {
    const app = await renderApp({ folders: { "/w": ["a.ts"] }, tokens: { "/w/a.ts": 5 } });
    await app.openFolder("/w");
    await app.user.click(app.box("a.ts"));

    const name = screen.getByTestId("workspace-name");
    act(() => {
      const range = document.createRange();
      range.selectNodeContents(name);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
    });
    expect(press({ ctrlKey: true }, document.body)).toBe(true);
    act(() => document.getSelection()!.removeAllRanges());

    const field = document.body.appendChild(document.createElement("input"));
    field.focus();
    expect(press({ ctrlKey: true }, field)).toBe(true);
    field.remove();

    await app.user.click(screen.getByRole("button", { name: "Settings" }));
    expect(press({ ctrlKey: true }, document.body)).toBe(true);
    await app.settle(5);
    expect(exported(app)).toEqual([]);
  });
});
