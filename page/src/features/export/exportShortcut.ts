// Ctrl+C (Cmd+C) as the export button's key: with no text selected and the focus outside a text
// field it does what a click on the button does. With text selected, or in a text field, the
// key copies as usual.
//
// The key's default action is always prevented when the key stands for the button, also while
// the button is disabled: with nothing selected the webview's own copy would replace the
// clipboard with an empty entry, and the export placed there before would be lost.

import { useEffect, useRef } from "react";

/**
 * Ctrl+C or Cmd+C, without Shift or Alt: the key that types the letter c on the user's layout,
 * wherever it sits (its `key`, not the physical key's `code`: on a Dvorak layout the C key types
 * j and Ctrl+J is no copy). With CapsLock on the key reads "C". A layout whose letters are not
 * Latin (Cyrillic, Greek) has no c key, so there the key in the C key's place stands for it, as
 * it does for the platform's own shortcuts.
 */
export function isCopyKey(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey) return false;
  if (e.key === "c" || e.key === "C") return true;
  return e.code === "KeyC" && isNonLatinLetter(e.key);
}

/** A single letter outside the Latin script (the key's value on a Cyrillic or Greek layout). */
function isNonLatinLetter(key: string): boolean {
  return /^\p{L}$/u.test(key) && !/^\p{Script=Latin}$/u.test(key);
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
