import { Copy, FolderOpen, Settings, X } from "lucide-react";
import type { ApplicationSettings } from "../../lib/bridge/types";
import { pathBaseName } from "../tree/format";
import type { SelectedFileEntry } from "../tree/selection";
import { useClipboardExport } from "./useClipboardExport";
import { useExportShortcut } from "./exportShortcut";

interface WorkspaceTopBarProps {
  settings: ApplicationSettings | null;
  selectedFiles: SelectedFileEntry[];
  workspacePath: string;
  handleClose: () => void;
  onSettingsClick: () => void;
  onQuickOpenClick: () => void;
}

/** The bar over the main area: export, the folder's name with its close button, Quick Open, Settings. */
export function WorkspaceTopBar({
  settings,
  selectedFiles,
  workspacePath,
  handleClose,
  onSettingsClick,
  onQuickOpenClick,
}: WorkspaceTopBarProps) {
  const { status, copyExportToClipboard } = useClipboardExport(selectedFiles, workspacePath, settings);
  const disabled = selectedFiles.length === 0 || status === "copying";
  const startExport = () => void copyExportToClipboard();
  // The key that the button's tooltip names.
  useExportShortcut(disabled, startExport);
  // Three equal thirds keep the folder name centred over the bar. The sides never shrink below
  // their content, so when room runs short the name gives way first (ellipsis; its third keeps
  // 3rem for the close button and a trace of the name); when even that does not fit on one line
  // the bar wraps its items onto further lines instead of cutting them, and only a bar narrower
  // than the export button alone ellipsizes that button's label.
  return (
    <header className="flex min-h-14 shrink-0 flex-wrap items-center gap-x-4 gap-y-1 border-b border-gray-700 px-4 py-2 text-white">
      <div className="flex max-w-full flex-1 basis-0 justify-start">
        <button
          type="button"
          disabled={disabled}
          title={disabled ? "No files selected" : "Copy ⌘/Ctrl+C"}
          onClick={startExport}
          className="flex min-w-0 items-center gap-2 rounded border border-gray-600 bg-gray-800 px-3 py-1.5 text-sm enabled:cursor-pointer enabled:hover:bg-gray-700 disabled:cursor-not-allowed disabled:opacity-50"
        >
          <span className="flex h-4 w-4 shrink-0 items-center justify-center" data-testid="export-status" data-status={status}>
            {status === "copying" ? (
              <span className="h-4 w-4 animate-spin rounded-full border-2 border-gray-300 border-t-transparent" aria-label="Copying" />
            ) : status === "success" ? (
              <span className="text-green-400" aria-label="Copied">
                ✓
              </span>
            ) : (
              <Copy size={16} className="text-blue-400" aria-hidden />
            )}
          </span>
          <span className="truncate">Export Selection to Clipboard</span>
        </button>
      </div>
      <div className="flex min-w-12 flex-1 basis-0 justify-center">
        <div className="flex min-w-0 items-center gap-2" data-testid="workspace-name">
          <span className="truncate text-sm font-medium" title={workspacePath}>
            {pathBaseName(workspacePath)}
          </span>
          <button
            type="button"
            title="Close directory"
            aria-label="Close directory"
            onClick={handleClose}
            className="flex h-5 w-5 shrink-0 cursor-pointer items-center justify-center rounded-full bg-gray-700 text-gray-300 hover:bg-gray-600 hover:text-white"
          >
            <X size={12} aria-hidden />
          </button>
        </div>
      </div>
      <div className="flex max-w-full flex-1 basis-0 flex-wrap items-center justify-end gap-1">
        <BarButton label="Quick Open" onClick={onQuickOpenClick} icon={<FolderOpen size={16} aria-hidden />} />
        <BarButton label="Settings" onClick={onSettingsClick} icon={<Settings size={16} aria-hidden />} />
      </div>
    </header>
  );
}

function BarButton({ label, onClick, icon }: { label: string; onClick: () => void; icon: React.ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex cursor-pointer flex-col items-center rounded px-2 py-1 text-[0.7rem] text-gray-300 hover:bg-gray-800 hover:text-white"
    >
      {icon}
      <span className="whitespace-nowrap">{label}</span>
    </button>
  );
}
