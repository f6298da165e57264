// Access to the window shell's page runtime, injected before the page's own script as
// `window.__VANTREL_IPC__`. This module is the only user of that object; tests install an
// in-memory fake in its place.

export type IpcArgs = Record<string, unknown>;

export interface VantrelIpc {
  /** Sends a call; resolves with the JSON result or rejects with the JSON error value. */
  invoke(cmd: string, args: IpcArgs): Promise<unknown>;
  /** Registers a callback and returns its numeric id (event handlers, progress channels). */
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  /** Called by the shell to deliver an event record or a channel message. */
  runCallback(id: number, payload: unknown): void;
}

declare global {
  interface Window {
    __VANTREL_IPC__?: VantrelIpc;
  }
}

function runtime(): VantrelIpc {
  const ipc = window.__VANTREL_IPC__;
  if (!ipc) throw new Error("The window shell's page runtime is missing");
  return ipc;
}

/** Calls a command; a call without arguments sends an empty object. Never throws synchronously. */
export function invoke<T>(cmd: string, args: IpcArgs = {}): Promise<T> {
  try {
    return runtime().invoke(cmd, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

export function transformCallback(fn: (payload: unknown) => void, once = false): number {
  return runtime().transformCallback(fn, once);
}

export function unregisterCallback(id: number): void {
  runtime().unregisterCallback(id);
}
