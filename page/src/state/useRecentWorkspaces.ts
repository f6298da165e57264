import { useCallback, useEffect, useRef, useState } from "react";
import { loadRecentWorkspaces, saveRecentWorkspaces } from "../lib/bridge/facilities";
import type { RecentWorkspace } from "../lib/bridge/types";

export const MAX_RECENT_WORKSPACES = 5;

/** The list of recently opened folders, newest first, read once when the page starts. */
export function useRecentWorkspaces() {
  const [recentWorkspaces, setRecentWorkspaces] = useState<RecentWorkspace[]>([]);
  const current = useRef<RecentWorkspace[]>([]);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      try {
        const stored = await loadRecentWorkspaces();
        if (stored !== undefined) {
          current.current = stored;
          setRecentWorkspaces(stored);
        }
      } catch (err) {
        console.error("Error loading recent workspaces:", err);
        try {
          await saveRecentWorkspaces([]);
        } catch (saveErr) {
          console.error("Failed to create new store:", saveErr);
        }
      }
    })();
  }, []);

  const addToRecentWorkspaces = useCallback((path: string) => {
    const list = current.current;
    if (list.some((w) => w.path === path)) return;
    const next = [{ name: path, path }, ...list].slice(0, MAX_RECENT_WORKSPACES);
    current.current = next;
    setRecentWorkspaces(next);
    saveRecentWorkspaces(next).catch((err: unknown) => {
      console.error("Failed to save recent workspaces:", err);
    });
  }, []);

  return { recentWorkspaces, addToRecentWorkspaces };
}
