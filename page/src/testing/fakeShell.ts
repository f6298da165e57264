// An in-memory stand-in for the window shell's page runtime (`window.__VANTREL_IPC__`), for
// tests and for driving the built page in a browser without the core. It answers the facility
// commands exactly as the real shell does, takes handlers for the core's own commands, records
// every call, and can hold answers back so a test decides when (and in which order) they arrive.
// Free of test-runner imports so that it can be bundled into a page.

export type Args = Record<string, unknown>;
export type Handler = (args: Args) => unknown;

export interface RecordedCall {
  cmd: string;
  args: Args;
}

/** A call whose answer is held back until the test settles it. */
export interface HeldCall extends RecordedCall {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface FakeUpdate {
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

const ALLOWED_URL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

export class FakeShell {
  readonly calls: RecordedCall[] = [];
  /** Texts shown through alert ("plugin:dialog|message"). */
  readonly messages: string[] = [];
  /** Answers of the folder picker, used in order; null is a cancel. Empty means cancel. */
  readonly folderAnswers: (string | null)[] = [];
  /** Answers of confirmation boxes, used in order; empty means "no". */
  readonly confirmAnswers: boolean[] = [];
  /** Store files by name: key -> value. */
  readonly stores = new Map<string, Map<string, unknown>>();
  version = "0.1.6";
  update: FakeUpdate | null = null;
  installedUpdates = 0;
  restarts = 0;
  opened: string[] = [];

  private readonly handlers = new Map<string, Handler>();
  private readonly held = new Map<string, HeldCall[]>();
  private readonly holding = new Set<string>();
  private readonly callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>();
  private readonly listeners = new Map<number, { event: string; handler: number }>();
  private readonly storeIds = new Map<string, number>();
  private nextId = 1;

  /** Sets the handler of a command; its return value (or promise) is the answer, a throw the rejection. */
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** From now on, calls of `cmd` wait in `heldCalls(cmd)` until the test answers them. */
  hold(cmd: string): this {
    this.holding.add(cmd);
    return this;
  }

  release(cmd: string): this {
    this.holding.delete(cmd);
    return this;
  }

  heldCalls(cmd: string): HeldCall[] {
    let list = this.held.get(cmd);
    if (!list) {
      list = [];
      this.held.set(cmd, list);
    }
    return list;
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Delivers an event to every subscription of that name. */
  emit(event: string, payload: unknown): void {
    for (const [eventId, l] of this.listeners) {
      if (l.event === event) this.runCallback(l.handler, { event, id: eventId, payload: clone(payload) });
    }
  }

  listenerCount(event: string): number {
    let n = 0;
    for (const l of this.listeners.values()) if (l.event === event) n++;
    return n;
  }

  storeValue(file: string, key: string): unknown {
    return this.stores.get(file)?.get(key);
  }

  setStoreValue(file: string, key: string, value: unknown): void {
    let store = this.stores.get(file);
    if (!store) {
      store = new Map();
      this.stores.set(file, store);
    }
    store.set(key, clone(value));
  }

  /** Installs this fake as the page runtime, with the dialog facility's alert and confirm. */
  install(target: Window = window): this {
    target.__VANTREL_IPC__ = {
      invoke: (cmd, args) => this.invoke(cmd, args),
      transformCallback: (fn, once) => this.transformCallback(fn, once ?? false),
      unregisterCallback: (id) => {
        this.callbacks.delete(id);
      },
      runCallback: (id, payload) => this.runCallback(id, payload),
    };
    target.alert = (message?: unknown) => {
      void this.invoke("plugin:dialog|message", { message: String(message) });
    };
    return this;
  }

  invoke(cmd: string, rawArgs: Args): Promise<unknown> {
    if (typeof rawArgs !== "object" || rawArgs === null || Array.isArray(rawArgs)) {
      return Promise.reject(`invalid args for command ${cmd}: not a JSON object`);
    }
    const args = clone(rawArgs);
    this.calls.push({ cmd, args });
    if (this.holding.has(cmd)) {
      return new Promise((resolve, reject) => {
        this.heldCalls(cmd).push({
          cmd,
          args,
          resolve: (v) => resolve(clone(v)),
          reject: (e) => reject(clone(e)),
        });
      });
    }
    return new Promise((resolve, reject) => {
      // Answers arrive later than the call, as they do over the real bridge.
      queueMicrotask(() => {
        try {
          Promise.resolve(this.answer(cmd, args)).then(
            (v) => resolve(clone(v)),
            (e: unknown) => reject(e instanceof Error ? e : clone(e)),
          );
        } catch (e) {
          reject(e instanceof Error ? e : clone(e));
        }
      });
    });
  }

  private transformCallback(fn: (payload: unknown) => void, once: boolean): number {
    const id = this.nextId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  private runCallback(id: number, payload: unknown): void {
    const cb = this.callbacks.get(id);
    if (!cb) return;
    if (cb.once) this.callbacks.delete(id);
    cb.fn(payload);
  }

  private answer(cmd: string, args: Args): unknown {
    const own = this.handlers.get(cmd);
    if (own) return own(args);
    switch (cmd) {
      case "plugin:event|listen": {
        const eventId = this.nextId++;
        this.listeners.set(eventId, { event: String(args.event), handler: Number(args.handler) });
        return eventId;
      }
      case "plugin:event|unlisten":
        this.listeners.delete(Number(args.eventId));
        return null;
      case "plugin:store|load": {
        const path = String(args.path);
        if (path.includes("/") || path.includes("\\") || path === "" || path === "..") {
          throw `invalid store path: ${path}`;
        }
        let rid = this.storeIds.get(path);
        if (rid === undefined) {
          rid = this.nextId++;
          this.storeIds.set(path, rid);
          if (!this.stores.has(path)) this.stores.set(path, new Map());
        }
        return rid;
      }
      case "plugin:store|get": {
        const store = this.storeByRid(Number(args.rid));
        const key = String(args.key);
        return store.has(key) ? [store.get(key), true] : [null, false];
      }
      case "plugin:store|set":
        this.storeByRid(Number(args.rid)).set(String(args.key), args.value);
        return null;
      case "plugin:dialog|open":
        return this.folderAnswers.length > 0 ? this.folderAnswers.shift() : null;
      case "plugin:dialog|confirm":
        return this.confirmAnswers.length > 0 ? this.confirmAnswers.shift() : false;
      case "plugin:dialog|message":
        this.messages.push(String(args.message));
        return null;
      case "plugin:app|version":
        return this.version;
      case "plugin:updater|check":
        if (!this.update) return null;
        return { rid: this.nextId++, rawJson: { ...this.update }, ...this.update };
      case "plugin:updater|download_and_install":
        this.runCallback(Number(args.onEvent), { event: "Finished" });
        this.installedUpdates++;
        return null;
      case "plugin:process|restart":
        this.restarts++;
        return new Promise(() => {});
      case "plugin:opener|open_url": {
        const url = new URL(String(args.url));
        if (!ALLOWED_URL_SCHEMES.has(url.protocol)) throw `url not allowed: ${url.protocol}`;
        this.opened.push(url.href);
        return null;
      }
      default:
        throw `Command ${cmd} not found`;
    }
  }

  private storeByRid(rid: number): Map<string, unknown> {
    for (const [name, id] of this.storeIds) {
      if (id === rid) return this.stores.get(name)!;
    }
    throw `resource id ${rid} is invalid`;
  }
}
