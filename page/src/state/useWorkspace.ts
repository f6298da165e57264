import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { FileChangeEvent, FileTreeNode } from "../lib/bridge/types";
import type { SelectedFileEntry } from "../features/tree/selection";
import { SelectionList } from "./selectionList";
import { useFileTree } from "./useFileTree";

export type WorkspaceStatus = "not-loaded" | "loaded";

/** The open folder, its selection list and its open folders; owns the displayed tree. */
export function useWorkspace(addToRecentWorkspaces: (path: string) => void) {
  const [workspacePath, setWorkspacePathState] = useState("");
  const [status, setStatus] = useState<WorkspaceStatus>("not-loaded");
  const [error, setError] = useState<string | null>(null);
  const [selectedFiles, setSelectedFilesState] = useState<SelectedFileEntry[]>([]);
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

  // Every writer of the selection list goes through this holder, which derives each new list from
  // the current one (not the one last drawn) and hands it to React to draw.
  const [selection] = useState(() => new SelectionList(setSelectedFilesState));
  const setSelectedFiles = selection.set;

  // A change batch takes removed files out of the selection and sends created or modified ones
  // back to pending; the tree that its reload brings then drops the files moved away.
  const onFilesChanged = useCallback((batch: FileChangeEvent[]) => selection.applyBatch(batch), [selection]);
  const onTreeLoaded = useCallback((tree: FileTreeNode[]) => selection.applyTree(tree), [selection]);

  const fileTree = useFileTree(onFilesChanged, onTreeLoaded);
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
    [loadFileTree, whenIdle, addToRecentWorkspaces, closeTree, setSelectedFiles],
  );

  const close = useCallback(() => {
    closedAt.current = ++latestRequest.current; // opens still waiting for a load are dropped
    setSelectedFiles([]);
    setExpandedFolders(new Set());
    setWorkspacePath("");
    setStatus("not-loaded");
    setError(null);
    void closeTree();
  }, [closeTree, setSelectedFiles]);

  return {
    workspacePath,
    status,
    error,
    selectedFiles,
    expandedFolders,
    fileTree,
    selection,
    loadWorkspace,
    close,
    setSelectedFiles: setSelectedFiles as Dispatch<SetStateAction<SelectedFileEntry[]>>,
    setExpandedFolders: setExpandedFolders as Dispatch<SetStateAction<Set<string>>>,
  };
}
