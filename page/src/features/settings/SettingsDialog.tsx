import { useEffect, useState } from "react";
import { X } from "lucide-react";
import { getAppVersion } from "../../lib/bridge/facilities";
import type { ApplicationSettings, TreeOption } from "../../lib/bridge/types";
import { runUpdateFlow } from "./updateFlow";

export const TREE_OPTIONS: { id: string; value: TreeOption; label: string }[] = [
  { id: "tree-include", value: "include", label: "Include full file tree" },
  { id: "tree-include-selected", value: "include-only-selected", label: "Include only selected files in tree" },
  { id: "tree-do-not-include", value: "do-not-include", label: "Do not include file tree" },
];

interface SettingsDialogProps {
  settings: ApplicationSettings;
  onClose: () => void;
  onSave: (settings: ApplicationSettings) => void;
}

/** The modal settings dialog: the tree option, the version and the update check. */
export function SettingsDialog({ settings, onClose, onSave }: SettingsDialogProps) {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => {
        if (live) setVersion(v);
      },
      (err: unknown) => console.error("Failed to get app version:", err),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        className="w-full max-w-2xl rounded-lg border border-gray-700 bg-gray-800 p-6 text-white shadow-xl"
      >
        <div className="mb-5 flex flex-wrap items-center justify-between gap-3">
          <h2 id="settings-title" className="text-lg font-semibold">
            Application Settings
          </h2>
          {version !== null && (
            <div className="flex items-center gap-3">
              <button
                type="button"
                onClick={() => void runUpdateFlow(false)}
                className="cursor-pointer text-sm text-blue-300 underline-offset-2 hover:underline"
              >
                Check for Updates
              </button>
              <span className="rounded-full bg-gray-700 px-2 py-0.5 text-xs text-gray-200">v{version}</span>
            </div>
          )}
        </div>
        <fieldset>
          <legend className="mb-2 text-sm font-medium text-gray-200">File Tree Options</legend>
          <div className="flex flex-col gap-2">
            {TREE_OPTIONS.map((o) => (
              <label key={o.id} htmlFor={o.id} className="flex cursor-pointer items-center gap-2 text-sm">
                <input
                  id={o.id}
                  type="radio"
                  name="treeOption"
                  value={o.value}
                  checked={settings.treeOption === o.value}
                  onChange={() => onSave({ ...settings, treeOption: o.value })}
                  className="radio"
                />
                {o.label}
              </label>
            ))}
          </div>
        </fieldset>
        <div className="mt-6 flex justify-end border-t border-gray-700 pt-4">
          <button
            type="button"
            onClick={onClose}
            className="flex cursor-pointer items-center gap-1 rounded border border-gray-600 bg-gray-700 px-3 py-1.5 text-sm hover:bg-gray-600"
          >
            <X size={14} aria-hidden /> Close
          </button>
        </div>
      </div>
    </div>
  );
}
