import { useCallback, useEffect, useRef, useState } from "react";
import { closeWorkspace, openWorkspace } from "../lib/bridge/commands";
import { listenToEvent, type Unsubscribe } from "../lib/bridge/facilities";
import type { FileChangeEvent, FileTreeNode } from "../lib/bridge/types";

export type FileTreeStatus = "idle" | "loading" | "loaded" | "error";

export const FILES_CHANGED_EVENT = "files-changed-event";

/**
 * The displayed tree of the open folder, its loading status, and the subscription to the
 * core's change event while a tree is loaded. Each change batch reloads the tree and is then
 * handed to `onFilesChanged`.
 */
export function useFileTree(onFilesChanged: (batch: FileChangeEvent[]) => void) {
  const [data, setData] = useState<FileTreeNode[]>([]);
  const [currentDirPath, setCurrentDirPathState] = useState<string | null>(null);
  const [status, setStatusState] = useState<FileTreeStatus>("idle");
  const [error, setError] = useState<string | null>(null);

  // Async operations read the latest values through these, not through stale closures.
  const statusRef = useRef<FileTreeStatus>("idle");
  const dirRef = useRef<string | null>(null);
  const onFilesChangedRef = useRef(onFilesChanged);
  onFilesChangedRef.current = onFilesChanged;
  // Drops the current change subscription; idempotent. Close calls it before telling the core,
  // so that a change event arriving meanwhile cannot reload (and so reopen) the closed folder.
  const dropSubscription = useRef<(() => void) | null>(null);
  // The load in progress, so that an open can wait for it instead of being ignored.
  const runningLoad = useRef<Promise<void> | null>(null);

  // These write through refs and stable state setters, so the callbacks below, made once, stay
  // valid for the holder's whole life.
  const setStatus = (s: FileTreeStatus) => {
    statusRef.current = s;
    setStatusState(s);
  };
  const setCurrentDirPath = (p: string | null) => {
    dirRef.current = p;
    setCurrentDirPathState(p);
  };

  const loadFileTree = useCallback((path: string): Promise<void> => {
    if (statusRef.current === "loading") return Promise.resolve();
    const run = async () => {
      setStatus("loading");
      setError(null);
      const { tree, error: openError } = await openWorkspace(path);
      console.log("openworkspace", tree, openError);
      if (openError) {
        setError(openError.message);
        setStatus("error");
        setCurrentDirPath(null);
        console.error(`Error loading file tree for ${path}:`, openError.message);
        throw openError;
      }
      setData(tree);
      setCurrentDirPath(path);
      setStatus("loaded");
      console.log(`File tree loaded for: ${path}`);
    };
    const load = run();
    runningLoad.current = load;
    const clear = () => {
      if (runningLoad.current === load) runningLoad.current = null;
    };
    load.then(clear, clear);
    return load;
  }, []);

  /** Resolves once no load is running (whatever its outcome). */
  const whenIdle = useCallback(async (): Promise<void> => {
    while (runningLoad.current) await runningLoad.current.catch(() => {});
  }, []);

  const close = useCallback(async (): Promise<void> => {
    dropSubscription.current?.();
    const dir = dirRef.current;
    if (dir) {
      try {
        await closeWorkspace();
        console.log(`Workspace closed for: ${dir}`);
      } catch (err) {
        console.error("Error closing workspace:", err);
      }
    }
    setData([]);
    setCurrentDirPath(null);
    setStatus("idle");
    setError(null);
  }, []);

  useEffect(() => {
    if (status !== "loaded" || !currentDirPath) return;
    const dir = currentDirPath;
    let dropped = false;
    let unsubscribe: Unsubscribe | null = null;
    console.log(`Setting up listener for files-changed-event in ${dir}`);
    listenToEvent<FileChangeEvent[]>(FILES_CHANGED_EVENT, (event) => {
      console.log("Files changed event received:", event.payload);
      console.log("Reloading file tree due to change detection...");
      // A failed reload has written its own console line; the tree status shows "error".
      loadFileTree(dir).catch(() => {});
      onFilesChangedRef.current(event.payload);
    }).then(
      (unlisten) => {
        // A subscription that answers after it was dropped is dropped at once.
        if (dropped) unlisten();
        else unsubscribe = unlisten;
      },
      (err: unknown) => {
        if (dropped) return;
        console.error("Failed to set up file change listener:", err);
        setError("Failed to listen for file changes.");
        setStatus("error");
      },
    );
    const drop = () => {
      if (dropped) return;
      dropped = true;
      console.log(`Cleaning up listener for files-changed-event in ${dir}`);
      unsubscribe?.();
    };
    dropSubscription.current = drop;
    return () => {
      if (dropSubscription.current === drop) dropSubscription.current = null;
      drop();
    };
  }, [status, currentDirPath, loadFileTree]);

  return { data, currentDirPath, status, error, loadFileTree, close, whenIdle };
}
