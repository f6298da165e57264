// One typed wrapper per command of the core. Only openWorkspace, getSettings and updateSettings
// normalise failures (and never reject); the others pass a rejection on unchanged.

import { invoke } from "./ipc";
import { AppError, normalizeError } from "./errors";
import type { ApplicationSettings, FileTreeNode, TokenCounts, TreeOption } from "./types";

export async function openWorkspace(
  dirPath: string,
): Promise<{ tree: FileTreeNode[]; error: null } | { tree: null; error: AppError }> {
  try {
    const tree = await invoke<FileTreeNode[]>("open_workspace", { dirPath });
    return { tree, error: null };
  } catch (err) {
    return { tree: null, error: normalizeError(err).error };
  }
}

export async function closeWorkspace(): Promise<void> {
  await invoke<unknown>("close_workspace", {});
}

export function calculateTokensForFiles(filePaths: string[]): Promise<TokenCounts> {
  return invoke<TokenCounts>("calculate_tokens_for_files", { filePaths });
}

export function copyFilesWithTreeToClipboard(
  dirPath: string,
  selectedFilePaths: string[],
  treeOption: TreeOption,
): Promise<unknown> {
  return invoke<unknown>("copy_files_with_tree_to_clipboard", { dirPath, selectedFilePaths, treeOption });
}

export async function getSettings(): Promise<
  { settings: ApplicationSettings; error: null } | { settings: null; error: AppError }
> {
  try {
    const settings = await invoke<ApplicationSettings>("get_application_settings", {});
    return { settings, error: null };
  } catch (err) {
    const error =
      normalizeError(err).error ??
      new AppError("Unknown error occurred while fetching settings.", "unknown_settings_error");
    return { settings: null, error };
  }
}

export async function updateSettings(settings: ApplicationSettings): Promise<{ error: AppError | null }> {
  try {
    await invoke<unknown>("update_application_settings", { settings });
    return { error: null };
  } catch (err) {
    return { error: normalizeError(err).error };
  }
}

export async function clearCache(): Promise<void> {
  await invoke<unknown>("clear_cache", {});
}
