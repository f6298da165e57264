import { createContext, memo, useContext, useMemo, type CSSProperties } from "react";
import type { FileTreeNode } from "../../lib/bridge/types";
import { TriStateCheckbox } from "../../components/ui/TriStateCheckbox";
import { Spinner } from "../../components/ui/Spinner";
import { FolderChevron } from "./FolderChevron";
import { NodeLabel } from "./NodeLabel";
import { buildSelectionIndex, type SelectedFileEntry, type SelectionIndex } from "./selection";

interface FileTreeViewProps {
  nodes: FileTreeNode[];
  level: number;
  expandedFolders: Set<string>;
  selectedFiles: SelectedFileEntry[];
  handleFileSelect: (node: FileTreeNode) => void;
  onFoldersExpandedOrCollapsed: (expanded: Set<string>) => void;
}

// The box states of the whole tree, computed once per selection change by the top-level view
// and read by every nested level, so no row walks its own subtree; with them the list they
// were computed from, which the nested levels pass on.
interface TreeSelection {
  index: SelectionIndex<SelectedFileEntry>;
  list: SelectedFileEntry[];
}
const SelectionIndexContext = createContext<TreeSelection | null>(null);

/** The rows of a node list, recursively: chevron, tri-state box, label and count cell. */
export function FileTreeView(props: FileTreeViewProps) {
  const inherited = useContext(SelectionIndexContext);
  const { nodes, selectedFiles } = props;
  const own = useMemo(
    () => (inherited ? null : { index: buildSelectionIndex(nodes, selectedFiles), list: selectedFiles }),
    [inherited, nodes, selectedFiles],
  );
  const rows = <TreeRows {...props} index={(inherited ?? own!).index} />;
  return inherited ? rows : <SelectionIndexContext.Provider value={own}>{rows}</SelectionIndexContext.Provider>;
}

function TreeRows(props: FileTreeViewProps & { index: SelectionIndex<SelectedFileEntry> }) {
  const { nodes, level, expandedFolders, index, handleFileSelect, onFoldersExpandedOrCollapsed } = props;
  return (
    <>
      {nodes.map((node) => (
        <TreeRow
          key={node.path}
          node={node}
          level={level}
          expanded={expandedFolders.has(node.path)}
          selected={index.isSelected(node.path)}
          folderState={node.is_directory ? index.folderState(node.path) : "none"}
          entry={node.is_directory ? undefined : index.entry(node.path)}
          expandedFolders={expandedFolders}
          handleFileSelect={handleFileSelect}
          onFoldersExpandedOrCollapsed={onFoldersExpandedOrCollapsed}
        />
      ))}
    </>
  );
}

interface TreeRowProps {
  node: FileTreeNode;
  level: number;
  expanded: boolean;
  selected: boolean;
  folderState: "none" | "all" | "partial";
  entry: SelectedFileEntry | undefined;
  expandedFolders: Set<string>;
  handleFileSelect: (node: FileTreeNode) => void;
  onFoldersExpandedOrCollapsed: (expanded: Set<string>) => void;
}

// A row draws again only when its own state changes: counts arriving for a large selection
// change few rows, and drawing every row of the tree each time cost more than the rest.
const TreeRow = memo(function TreeRow(props: TreeRowProps) {
  const { node, level, expanded, selected, folderState, entry, expandedFolders, handleFileSelect, onFoldersExpandedOrCollapsed } = props;
  const isFolder = node.is_directory;
  const toggleExpanded = () => {
    const next = new Set(expandedFolders);
    if (next.has(node.path)) next.delete(node.path);
    else next.add(node.path);
    onFoldersExpandedOrCollapsed(next);
  };
  const select = () => handleFileSelect(node);
  return (
    <div data-level={level}>
      <div className="file-row" style={{ "--depth": level } as CSSProperties}>
        {isFolder ? <FolderChevron isExpanded={expanded} onClick={toggleExpanded} /> : <span />}
        <TriStateCheckbox
          checked={isFolder ? folderState === "all" : selected}
          indeterminate={isFolder && folderState === "partial"}
          onChange={select}
          label={node.name}
        />
        <NodeLabel onClick={isFolder ? toggleExpanded : select} isFolder={isFolder} isExpanded={expanded} node={node} />
        {!isFolder && <CountCell entry={entry} />}
      </div>
      {isFolder && expanded && node.children && (
        <Subtree
          nodes={node.children}
          level={level + 1}
          expandedFolders={expandedFolders}
          handleFileSelect={handleFileSelect}
          onFoldersExpandedOrCollapsed={onFoldersExpandedOrCollapsed}
        />
      )}
    </div>
  );
});

/** The rows below an open folder, over the selection list of the top-level view. */
function Subtree(props: Omit<FileTreeViewProps, "selectedFiles">) {
  const selection = useContext(SelectionIndexContext)!;
  return <FileTreeView {...props} selectedFiles={selection.list} />;
}

function CountCell({ entry }: { entry: SelectedFileEntry | undefined }) {
  if (entry?.isLoading) return <Spinner size={16} pulse label={`Counting ${entry.name}`} />;
  if (entry?.tokenCount !== undefined) {
    // In a narrow sidebar the name keeps the room and the count gives way.
    return <span className="pr-2 text-xs whitespace-nowrap text-gray-400 tabular-nums @max-[260px]:hidden">{entry.tokenCount} tokens</span>;
  }
  return <span />;
}
