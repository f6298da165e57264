// Ctrl+C (Cmd+C) as the export button's key: with no text selected and the focus outside a text
// field it does what a click on the button does. With text selected, or in a text field, the
// key copies as usual.
//
// The key's default action is always prevented when the key stands for the button, also while
// the button is disabled: with nothing selected the webview's own copy would replace the
// clipboard with an empty entry, and the export placed there before would be lost.

import { useEffect, useRef } from "react";

/** Ctrl+C or Cmd+C, without Shift or Alt (on any keyboard layout: the C key or the letter c). */
export function isCopyKey(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey) return false;
  return e.key === "c" || e.key === "C" || e.code === "KeyC";
}

/** Input types that take no typed text: a key pressed in one is not meant for its content. */
const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "image", "radio", "range", "reset", "submit"]);

/** Whether the element takes typed text (a text input, a text area, editable content). */
export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(el.type);
  return el instanceof HTMLElement && el.isContentEditable;
}

/**
 * Whether a copy key pressed now stands for the export button: no text selected, the focus
 * outside a text field, and no modal dialog over the page (the button cannot be reached then).
 */
export function copyKeyExports(doc: Document): boolean {
  if (isTextField(doc.activeElement)) return false;
  const selection = doc.getSelection();
  if (selection && !selection.isCollapsed && selection.toString() !== "") return false;
  return doc.querySelector("[aria-modal='true']") === null;
}

/**
 * Listens for the copy key while mounted: when it stands for the export button, its default
 * action is prevented and `start` runs unless `disabled` (a held key's repeats start nothing).
 */
export function useExportShortcut(disabled: boolean, start: () => void): void {
  const latest = useRef({ disabled, start });
  latest.current = { disabled, start };
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !isCopyKey(e) || !copyKeyExports(document)) return;
      e.preventDefault();
      if (!e.repeat && !latest.current.disabled) latest.current.start();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);
}
