// Wrappers over the window shell's facilities: events, dialogs, the recent-folder store, the
// application version, updates and relaunching. Every rejection is passed on unchanged.

import { invoke, transformCallback, unregisterCallback } from "./ipc";
import type { RecentWorkspace } from "./types";

/** What the shell delivers to an event handler. */
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => void;

/** Subscribes to a named event; resolves to the operation that drops the subscription. */
export async function listenToEvent<T>(name: string, handler: (event: EventRecord<T>) => void): Promise<Unsubscribe> {
  const handlerId = transformCallback((record) => handler(record as EventRecord<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event: name, target: { kind: "Any" }, handler: handlerId });
  } catch (err) {
    unregisterCallback(handlerId);
    throw err;
  }
  return () => {
    unregisterCallback(handlerId);
    invoke<unknown>("plugin:event|unlisten", { event: name, eventId }).catch((err: unknown) => {
      console.error("Failed to unlisten:", err);
    });
  };
}

/** Shows the native folder picker: the chosen folder's path, or null when the user cancels. */
export async function chooseDirectory(): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", { options: { directory: true } });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}

export interface ConfirmOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** Asks a native yes/no question; a text option is the title. Left-out members are not sent. */
export async function confirmDialog(message: string, options?: string | ConfirmOptions): Promise<boolean> {
  const opts: ConfirmOptions = typeof options === "string" ? { title: options } : (options ?? {});
  const args: Record<string, unknown> = { message: String(message) };
  if (opts.title !== undefined) args.title = opts.title;
  if (opts.kind !== undefined) args.kind = opts.kind;
  if (opts.okLabel !== undefined) args.okButtonLabel = opts.okLabel;
  if (opts.cancelLabel !== undefined) args.cancelButtonLabel = opts.cancelLabel;
  return (await invoke<boolean>("plugin:dialog|confirm", args)) === true;
}

export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version", {});
}

export function relaunchApp(): Promise<void> {
  return invoke<void>("plugin:process|restart", {});
}

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: Record<string, unknown>;
}

/** An update on offer, as the update facility described it. */
export class Update {
  readonly available = true;
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | undefined;
  readonly body: string | undefined;
  readonly rawJson: Record<string, unknown>;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date ?? undefined;
    this.body = meta.body ?? undefined;
    this.rawJson = meta.rawJson;
  }

  /** Downloads and installs the update; the progress channel's messages are not looked at. */
  async downloadAndInstall(): Promise<void> {
    const channel = transformCallback(() => {});
    try {
      await invoke<unknown>("plugin:updater|download_and_install", { onEvent: channel, rid: this.rid });
    } finally {
      unregisterCallback(channel);
    }
  }
}

/** Null when no update is on offer. */
export async function checkForUpdate(): Promise<Update | null> {
  const meta = await invoke<UpdateMetadata | null>("plugin:updater|check", {});
  return meta ? new Update(meta) : null;
}

// The store facility answers every load of one file name with the same store, so one handle
// serves the page for its whole life. Concurrent first uses share one load.
let recentStore: Promise<number> | null = null;

export function getRecentStore(): Promise<number> {
  if (!recentStore) {
    recentStore = invoke<number>("plugin:store|load", { path: "workspaces.json" });
    recentStore.catch(() => {
      recentStore = null;
    });
  }
  return recentStore;
}

/** Forgets the held handle, as a page reload does. */
export function resetRecentStoreHandle(): void {
  recentStore = null;
}

/** The stored recent list when the key is present, undefined otherwise (not null, not []). */
export async function loadRecentWorkspaces(): Promise<RecentWorkspace[] | undefined> {
  const rid = await getRecentStore();
  const [value, present] = await invoke<[unknown, boolean]>("plugin:store|get", { rid, key: "recent" });
  return present ? (value as RecentWorkspace[]) : undefined;
}

/** Sets the list; the store facility writes the file itself shortly after (and at exit). */
export async function saveRecentWorkspaces(list: RecentWorkspace[]): Promise<void> {
  const rid = await getRecentStore();
  await invoke<unknown>("plugin:store|set", { rid, key: "recent", value: list });
}
