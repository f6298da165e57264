import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { FileChangeEvent } from "../lib/bridge/types";
import type { SelectedFileEntry } from "../features/tree/selection";
import { contentChangedPaths, markForRecount, reloadedTimes } from "../features/tree/recount";
import { useFileTree } from "./useFileTree";

export type WorkspaceStatus = "not-loaded" | "loaded";

/** The open folder, its selection list and its open folders; owns the displayed tree. */
export function useWorkspace(addToRecentWorkspaces: (path: string) => void) {
  const [workspacePath, setWorkspacePathState] = useState("");
  const [status, setStatus] = useState<WorkspaceStatus>("not-loaded");
  const [error, setError] = useState<string | null>(null);
  const [selectedFiles, setSelectedFiles] = useState<SelectedFileEntry[]>([]);
  const [expandedFolders, setExpandedFolders] = useState<Set<string>>(() => new Set());
  const pathRef = useRef("");
  // Numbers every open (and close); an open that waited for a running load goes on only when no
  // later open or close came in meanwhile, so the user's last choice wins.
  const latestRequest = useRef(0);
  // The request number current when the folder was last closed: an open already loading when
  // the user closes must not bring its folder back when its answer lands.
  const closedAt = useRef(0);

  const setWorkspacePath = (p: string) => {
    pathRef.current = p;
    setWorkspacePathState(p);
  };

  // The selection as last drawn, for the handlers below, which are made once.
  const latestSelection = useRef(selectedFiles);
  latestSelection.current = selectedFiles;
  // The paths whose counts must not be merged from calls sent before their files changed: each
  // time some go back to pending, a new object, which the counting hook hands to its merger.
  const [recounted, setRecounted] = useState<{ paths: readonly string[] } | null>(null);
  // Files that went back to pending on a change event since the last tree arrived: the reload
  // that the event started walks the folder after the change, as the count they wait for reads
  // it, so the tree's new time for them is taken without counting them a second time.
  const recountedByEvent = useRef(new Set<string>());

  // Removed files leave the selection; created or modified ones are counted again.
  const onFilesChanged = useCallback((batch: FileChangeEvent[]) => {
    const removed = new Set(batch.filter((e) => e.kind === "remove").map((e) => e.path));
    const changed = contentChangedPaths(batch);
    if (changed.size > 0) {
      const selected = latestSelection.current.filter((e) => !e.is_directory && changed.has(e.path)).map((e) => e.path);
      for (const path of selected) recountedByEvent.current.add(path);
      if (selected.length > 0) setRecounted({ paths: selected });
    }
    if (removed.size === 0 && changed.size === 0) return;
    setSelectedFiles((current) => {
      const kept = removed.size === 0 ? current : current.filter((e) => !removed.has(e.path));
      return markForRecount(kept.length === current.length ? current : kept, changed);
    });
  }, []);

  const fileTree = useFileTree(onFilesChanged);

  // A tree that arrives (after a change event, a refresh or an open) may give a selected file
  // another modification time: its count is of older content, so it goes back to pending.
  const tree = fileTree.data;
  useEffect(() => {
    const times = reloadedTimes(latestSelection.current, tree);
    const byEvent = recountedByEvent.current;
    recountedByEvent.current = new Set();
    if (times.size === 0) return;
    const pending = new Set([...times.keys()].filter((p) => !byEvent.has(p)));
    if (pending.size > 0) setRecounted({ paths: [...pending] });
    setSelectedFiles((current) => markForRecount(current, pending, times));
  }, [tree]);
  const { loadFileTree, close: closeTree, whenIdle } = fileTree;

  const loadWorkspace = useCallback(
    async (path: string): Promise<boolean> => {
      // An open that arrives while a tree loads (another open, or a reload after a change
      // event) waits for that load and then loads its own folder, so the workspace path, the
      // selection and the displayed tree always name the same folder. Of several opens that
      // wait behind the same load only the last one loads; the others resolve to false without
      // touching the workspace or the recent list.
      const request = ++latestRequest.current;
      await whenIdle();
      if (request !== latestRequest.current) return false;
      const previous = pathRef.current;
      try {
        await loadFileTree(path);
      } catch (err) {
        setError(err instanceof Error ? err.message : String(err));
        setStatus("not-loaded");
        setWorkspacePath("");
        throw err;
      }
      if (closedAt.current >= request) {
        void closeTree();
        return false;
      }
      addToRecentWorkspaces(path);
      setWorkspacePath(path);
      setStatus("loaded");
      if (path !== previous) {
        setSelectedFiles([]);
        setExpandedFolders(new Set([path]));
      }
      return true;
    },
    [loadFileTree, whenIdle, addToRecentWorkspaces, closeTree],
  );

  const close = useCallback(() => {
    closedAt.current = ++latestRequest.current; // opens still waiting for a load are dropped
    setSelectedFiles([]);
    setExpandedFolders(new Set());
    setWorkspacePath("");
    setStatus("not-loaded");
    setError(null);
    void closeTree();
  }, [closeTree]);

  return {
    workspacePath,
    status,
    error,
    selectedFiles,
    expandedFolders,
    fileTree,
    recounted,
    loadWorkspace,
    close,
    setSelectedFiles: setSelectedFiles as Dispatch<SetStateAction<SelectedFileEntry[]>>,
    setExpandedFolders: setExpandedFolders as Dispatch<SetStateAction<Set<string>>>,
  };
}
