import { useCallback, useMemo, useState } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";
import type { FileTreeNode } from "../lib/bridge/types";
import { chooseDirectory } from "../lib/bridge/facilities";
import { useRecentWorkspaces } from "../state/useRecentWorkspaces";
import { useWorkspace } from "../state/useWorkspace";
import { useSettings } from "../state/useSettings";
import { FileTreeView } from "../features/tree/FileTreeView";
import { SidebarToolbar } from "../features/tree/SidebarToolbar";
import { pathBaseName } from "../features/tree/format";
import { toggleSelection } from "../features/tree/selection";
import { useTokenCounting } from "../features/tree/useTokenCounting";
import { WelcomeScreen } from "../features/welcome/WelcomeScreen";
import { WorkspaceTopBar } from "../features/export/WorkspaceTopBar";
import { SelectionSummary } from "../features/summary/SelectionSummary";
import { deselectRow } from "../features/summary/summary";
import { TokenTreemap } from "../features/treemap/TokenTreemap";
import { SettingsDialog } from "../features/settings/SettingsDialog";
import { UpdateBanner } from "../features/settings/UpdateBanner";
import type { SelectedFileEntry } from "../features/tree/selection";

/** The page's root view: the settings gate, then the sidebar and the main area side by side. */
export function App() {
  const { recentWorkspaces, addToRecentWorkspaces } = useRecentWorkspaces();
  const workspace = useWorkspace(addToRecentWorkspaces);
  const { settings, saveSettings } = useSettings();
  const [showSettings, setShowSettings] = useState(false);
  const {
    workspacePath,
    status,
    error,
    selectedFiles,
    expandedFolders,
    fileTree,
    loadWorkspace,
    setSelectedFiles,
    setExpandedFolders,
    close,
  } = workspace;
  const { selection } = workspace;
  const { totalTokens, countNow } = useTokenCounting(selectedFiles, selection);
  const tree = fileTree.data;

  const handleChooseDirectory = useCallback(async () => {
    try {
      const path = await chooseDirectory();
      if (path === null) return;
      await loadWorkspace(path);
    } catch (err) {
      console.error("Error opening directory:", err);
    }
  }, [loadWorkspace]);

  const openRecent = useCallback(
    (path: string) => {
      // A failed open has already written its console line and shows the welcome screen.
      loadWorkspace(path).catch(() => {});
    },
    [loadWorkspace],
  );

  // The refresh puts back copies of the lists as they are now, which may hold changes not drawn yet.
  const onRefresh = useCallback(() => {
    loadWorkspace(workspacePath).catch(() => {});
    setSelectedFiles((current) => current.map((e) => ({ ...e })));
    setExpandedFolders((current) => new Set(current));
  }, [workspacePath, loadWorkspace, setSelectedFiles, setExpandedFolders]);

  // A selection handler that stays the same function while counts arrive, so that the tree's rows
  // need not draw again for each merge. It toggles the current list in the latest tree, either of
  // which may hold changes not drawn yet (a merge, a change batch, a reload).
  const handleFileSelect = useCallback(
    (node: FileTreeNode) => {
      try {
        const next = toggleSelection(node, selection.tree, selection.current);
        setSelectedFiles(next);
        countNow(next);
      } catch {
        // The list stays as it was.
      }
    },
    [selection, setSelectedFiles, countNow],
  );

  const onDeselect = useCallback(
    (row: SelectedFileEntry) => setSelectedFiles((current) => deselectRow(current, row)),
    [setSelectedFiles],
  );

  // The main area does not depend on the open folders: opening or closing folders in the tree
  // (every folder at once on a large tree) draws the sidebar alone, not the summary and treemap.
  const mainArea = useMemo(
    () =>
      settings && (
        <div className="flex h-full flex-col bg-gray-900" data-testid="main-area">
          {status === "loaded" ? (
            <>
              <WorkspaceTopBar
                settings={settings}
                selectedFiles={selectedFiles}
                workspacePath={workspacePath}
                handleClose={close}
                onSettingsClick={() => setShowSettings(true)}
                onQuickOpenClick={() => void handleChooseDirectory()}
              />
              <div className="min-h-0 flex-1 overflow-y-auto px-4">
                <div className="flex h-full flex-col gap-4">
                  <Group orientation="vertical" aria-orientation="vertical" className="split-group">
                    <Panel id="summary" defaultSize="25%" minSize="0%" maxSize="100%">
                      <SelectionSummary
                        selectedFiles={selectedFiles}
                        dir={workspacePath}
                        totalTokens={totalTokens}
                        groupByDirectory
                        onDeselect={onDeselect}
                        onSorted={setSelectedFiles}
                      />
                    </Panel>
                    <Separator className="split-handle-summary" />
                    <Panel id="treemap" defaultSize="75%" minSize="0%" maxSize="100%">
                      <TokenTreemap
                        selectedFiles={selectedFiles}
                        setSelectedFiles={setSelectedFiles}
                        totalTokens={totalTokens}
                        className="h-full"
                      />
                    </Panel>
                  </Group>
                </div>
              </div>
            </>
          ) : (
            <div className="flex flex-1 items-center justify-center">
              <div className="flex flex-col gap-4">
                <UpdateBanner />
              </div>
            </div>
          )}
        </div>
      ),
    [status, settings, selectedFiles, workspacePath, totalTokens, close, handleChooseDirectory, onDeselect, setSelectedFiles],
  );

  if (!settings) {
    return (
      <div className="flex h-screen flex-col bg-gray-900 text-white">
        <div className="border-b border-gray-600 py-4 pr-4 pl-6">Loading settings...</div>
      </div>
    );
  }

  return (
    <div className="flex h-screen flex-col bg-gray-900">
      <div className="flex flex-1 overflow-hidden">
        {showSettings && (
          <SettingsDialog settings={settings} onClose={() => setShowSettings(false)} onSave={saveSettings} />
        )}
        <Group orientation="horizontal" aria-orientation="horizontal" className="split-group">
          <Panel id="sidebar" defaultSize="25%" minSize="15%" maxSize="50%">
            <div className="h-full overflow-y-auto bg-gray-800 text-white" data-testid="sidebar-content">
              {status === "not-loaded" ? (
                <WelcomeScreen
                  handleChooseDirectory={() => void handleChooseDirectory()}
                  recentWorkspaces={recentWorkspaces}
                  setDir={openRecent}
                />
              ) : (
                <div className="flex h-full flex-col gap-2">
                  <div className="border-b border-gray-600 py-4 pr-4 pl-6 truncate" title={workspacePath}>
                    {pathBaseName(workspacePath)}
                  </div>
                  <div className="border-b border-gray-600 px-2 pb-2">
                    <SidebarToolbar
                      selectedFiles={selectedFiles}
                      numExpandedFolders={expandedFolders.size}
                      totalTokens={totalTokens}
                      setExpandedFolders={setExpandedFolders}
                      fileTree={tree}
                      onRefresh={onRefresh}
                    />
                  </div>
                  {/* Paint containment keeps the rows of a large tree out of the work of every
                      frame that something elsewhere on the page changes (a turning spinner): without
                      it each frame walks every row's box, which on a tree of a thousand rows takes
                      most of the page's time while counts arrive. */}
                  <div
                    className="@container flex-1 overflow-x-hidden overflow-y-auto pt-2 pl-2 [contain:paint]"
                    data-testid="tree-pane"
                  >
                    {tree.length > 0 ? (
                      <FileTreeView
                        nodes={tree}
                        level={0}
                        expandedFolders={expandedFolders}
                        selectedFiles={selectedFiles}
                        handleFileSelect={handleFileSelect}
                        onFoldersExpandedOrCollapsed={setExpandedFolders}
                      />
                    ) : (
                      (error ?? "Loading files...")
                    )}
                  </div>
                </div>
              )}
            </div>
          </Panel>
          <Separator className="split-handle-sidebar" />
          <Panel id="main" defaultSize="75%" minSize="50%" maxSize="85%">
            {mainArea}
          </Panel>
        </Group>
      </div>
    </div>
  );
}
