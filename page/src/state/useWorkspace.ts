import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { FileChangeEvent } from "../lib/bridge/types";
import type { SelectedFileEntry } from "../features/tree/selection";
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

  // Removed files leave the selection; other kinds change nothing here.
  const onFilesChanged = useCallback((batch: FileChangeEvent[]) => {
    const removed = new Set(batch.filter((e) => e.kind === "remove").map((e) => e.path));
    if (removed.size === 0) return;
    setSelectedFiles((current) => {
      const kept = current.filter((e) => !removed.has(e.path));
      return kept.length === current.length ? current : kept;
    });
  }, []);

  const fileTree = useFileTree(onFilesChanged);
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
    loadWorkspace,
    close,
    setSelectedFiles: setSelectedFiles as Dispatch<SetStateAction<SelectedFileEntry[]>>,
    setExpandedFolders: setExpandedFolders as Dispatch<SetStateAction<Set<string>>>,
  };
}
