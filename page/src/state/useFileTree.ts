import { useCallback, useEffect, useRef, useState } from "react";
import { closeWorkspace, openWorkspace } from "../lib/bridge/commands";
import { listenToEvent, type Unsubscribe } from "../lib/bridge/facilities";
import type { FileChangeEvent, FileTreeNode } from "../lib/bridge/types";

export type FileTreeStatus = "idle" | "loading" | "loaded" | "error";

export const FILES_CHANGED_EVENT = "files-changed-event";

/**
 * The displayed tree of the open folder, its loading status, and the subscription to the
 * core's change event while a folder's tree is shown. Each change batch reloads the tree and is
 * then handed to `onFilesChanged`; a batch that lands while a load runs has its reload run once
 * that load ends. Each tree that arrives goes to `onTreeLoaded` in the step that shows it.
 */
export function useFileTree(
  onFilesChanged: (batch: FileChangeEvent[]) => void,
  onTreeLoaded: (tree: FileTreeNode[]) => void = () => {},
) {
  const [data, setData] = useState<FileTreeNode[]>([]);
  const [currentDirPath, setCurrentDirPathState] = useState<string | null>(null);
  const [status, setStatusState] = useState<FileTreeStatus>("idle");
  const [error, setError] = useState<string | null>(null);

  // Async operations read the latest values through these, not through stale closures.
  const statusRef = useRef<FileTreeStatus>("idle");
  const dirRef = useRef<string | null>(null);
  const onFilesChangedRef = useRef(onFilesChanged);
  onFilesChangedRef.current = onFilesChanged;
  const onTreeLoadedRef = useRef(onTreeLoaded);
  onTreeLoadedRef.current = onTreeLoaded;
  // Drops the current change subscription; idempotent. Close calls it before telling the core,
  // so that a change event arriving meanwhile cannot reload (and so reopen) the closed folder.
  const dropSubscription = useRef<(() => void) | null>(null);
  // The load in progress, so that an open can wait for it instead of being ignored.
  const runningLoad = useRef<Promise<void> | null>(null);
  // The folder of a change batch that landed while a load ran: one more load runs when that load
  // ends, however many batches came, since its walk may have read the folder before they did.
  const reloadAfterLoad = useRef<string | null>(null);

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
      onTreeLoadedRef.current(tree);
      setCurrentDirPath(path);
      setStatus("loaded");
      console.log(`File tree loaded for: ${path}`);
    };
    const load = run();
    runningLoad.current = load;
    const ended = () => {
      if (runningLoad.current === load) runningLoad.current = null;
      const again = reloadAfterLoad.current;
      reloadAfterLoad.current = null;
      // Only while the batch's folder is still the one shown: a batch of the previous folder that
      // landed while another one loaded, or before a failed load, reloads nothing.
      if (again !== null && again === dirRef.current) reload(again);
    };
    // Runs before anyone else waiting on the load (`whenIdle`), who then finds the reload running.
    load.then(ended, ended);
    return load;
  }, []);

  // A reload after a change batch. A failed reload has written its own console line; the tree
  // status shows "error".
  const reload = (path: string) => {
    if (statusRef.current === "loading") reloadAfterLoad.current = path;
    else loadFileTree(path).catch(() => {});
  };

  /** Resolves once no load is running (whatever its outcome). */
  const whenIdle = useCallback(async (): Promise<void> => {
    while (runningLoad.current) await runningLoad.current.catch(() => {});
  }, []);

  const close = useCallback(async (): Promise<void> => {
    dropSubscription.current?.();
    reloadAfterLoad.current = null;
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

  // The subscription belongs to the folder whose tree is shown: it is made once that tree has
  // loaded and kept while the tree reloads, so that a batch landing during a reload is not lost;
  // it goes when another folder's tree is shown, when a load or the subscription fails, and on close.
  const watchedDir = status === "loaded" || status === "loading" ? currentDirPath : null;
  useEffect(() => {
    if (!watchedDir) return;
    const dir = watchedDir;
    let dropped = false;
    let unsubscribe: Unsubscribe | null = null;
    console.log(`Setting up listener for files-changed-event in ${dir}`);
    listenToEvent<FileChangeEvent[]>(FILES_CHANGED_EVENT, (event) => {
      console.log("Files changed event received:", event.payload);
      console.log("Reloading file tree due to change detection...");
      reload(dir);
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
    // `reload` of any render does the same: it reads refs and calls `loadFileTree`, made once.
  }, [watchedDir, loadFileTree]);

  return { data, currentDirPath, status, error, loadFileTree, close, whenIdle };
}
