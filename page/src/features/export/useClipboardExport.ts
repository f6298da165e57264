import { useCallback, useEffect, useRef, useState } from "react";
import { copyFilesWithTreeToClipboard } from "../../lib/bridge/commands";
import type { ApplicationSettings, TreeOption } from "../../lib/bridge/types";
import type { SelectedFileEntry } from "../tree/selection";

export type ExportStatus = "idle" | "copying" | "success";

export const SUCCESS_SHOWN_MS = 1000;

/** Sends the selected files, in list order, to the core, which puts the export on the clipboard. */
export function useClipboardExport(
  selectedFiles: SelectedFileEntry[],
  workspacePath: string,
  settings: ApplicationSettings | null,
) {
  const [status, setStatus] = useState<ExportStatus>("idle");
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
    };
  }, []);

  const copyExportToClipboard = useCallback(
    async (treeOption?: TreeOption) => {
      setStatus("copying");
      const paths = selectedFiles.filter((e) => !e.is_directory).map((e) => e.path);
      if (paths.length === 0) {
        setStatus("idle");
        return;
      }
      try {
        await copyFilesWithTreeToClipboard(workspacePath, paths, treeOption ?? settings?.treeOption ?? "include");
      } catch (err) {
        console.error("Export failed:", err);
        setStatus("idle");
        return;
      }
      setStatus("success");
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setStatus("idle");
      }, SUCCESS_SHOWN_MS);
      timers.current.add(timer);
    },
    [selectedFiles, workspacePath, settings],
  );

  return { status, copyExportToClipboard };
}
