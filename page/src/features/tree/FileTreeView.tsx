import { memo, useCallback, useLayoutEffect, useMemo, useRef, type CSSProperties } from "react";
import type { FileTreeNode } from "../../lib/bridge/types";
import { TriStateCheckbox } from "../../components/ui/TriStateCheckbox";
import { Spinner } from "../../components/ui/Spinner";
import { useVirtualRows } from "../../components/VirtualRows";
import { FolderChevron } from "./FolderChevron";
import { NodeLabel } from "./NodeLabel";
import { openRows } from "./openRows";
import { selectionIndexFor, type SelectedFileEntry } from "./selection";

/** A row's height before it is measured: a line of small text. */
const ROW_PX = 20;

interface FileTreeViewProps {
  nodes: FileTreeNode[];
  level: number;
  expandedFolders: Set<string>;
  selectedFiles: SelectedFileEntry[];
  handleFileSelect: (node: FileTreeNode) => void;
  onFoldersExpandedOrCollapsed: (expanded: Set<string>) => void;
}

/**
 * The rows of a node list and of its open folders: chevron, tri-state box, label and count cell.
 * The open part of the tree is laid out as one list of rows when the tree or the open set
 * changes, and only the rows in view of the scrolling parent element are drawn, so opening every
 * folder of a large tree costs one pass over its nodes and a screenful of rows. Each row is
 * handed only its own state, so a click or a merge of counts draws again only the rows whose
 * state changed.
 */
export function FileTreeView(props: FileTreeViewProps) {
  const { nodes, level, expandedFolders, selectedFiles, handleFileSelect, onFoldersExpandedOrCollapsed } = props;
  const rows = useMemo(() => openRows(nodes, level, expandedFolders), [nodes, level, expandedFolders]);
  const keys = useMemo(() => rows.map((r) => r.node.path), [rows]);

  // The element that scrolls the rows is the list's parent; it is known once the list is in
  // the page, before the rows in view are worked out (this effect runs before the hook's own).
  const list = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    scroller.current = list.current?.parentElement ?? null;
  }, []);
  const win = useVirtualRows(scroller, keys, rowEstimate, noGap);

  // Handlers that stay the same function while the open set changes, so no row draws again for
  // a folder opened elsewhere.
  const current = useRef({ expandedFolders, onFoldersExpandedOrCollapsed });
  useLayoutEffect(() => {
    current.current = { expandedFolders, onFoldersExpandedOrCollapsed };
  });
  const toggleFolder = useCallback((path: string) => {
    const next = new Set(current.current.expandedFolders);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    current.current.onFoldersExpandedOrCollapsed(next);
  }, []);

  const index = selectionIndexFor<SelectedFileEntry>(nodes).sync(selectedFiles);
  const drawn = [];
  for (let i = win.start; i < win.end; i++) {
    const { node, level: rowLevel } = rows[i]!;
    const isFolder = node.is_directory;
    const folderState = isFolder ? index.folderState(node.path) : "none";
    drawn.push(
      <TreeRow
        key={node.path}
        index={i}
        node={node}
        level={rowLevel}
        expanded={isFolder && expandedFolders.has(node.path)}
        checked={isFolder ? folderState === "all" : index.isSelected(node.path)}
        indeterminate={folderState === "partial"}
        entry={isFolder ? undefined : index.entry(node.path)}
        toggleFolder={toggleFolder}
        handleFileSelect={handleFileSelect}
        rowRef={win.rowRef}
      />,
    );
  }
  return (
    <div ref={list} style={{ paddingTop: win.padTop, paddingBottom: win.padBottom }}>
      {drawn}
    </div>
  );
}

const rowEstimate = () => ROW_PX;
const noGap = () => 0;

interface TreeRowProps {
  /** The row's place in the open part of the tree. */
  index: number;
  node: FileTreeNode;
  level: number;
  expanded: boolean;
  checked: boolean;
  indeterminate: boolean;
  entry: SelectedFileEntry | undefined;
  toggleFolder: (path: string) => void;
  handleFileSelect: (node: FileTreeNode) => void;
  rowRef: (el: HTMLElement | null) => (() => void) | undefined;
}

// A row draws again only when its own state changes: counts arriving for a large selection
// change few rows, and drawing every row of the tree each time cost more than the rest.
const TreeRow = memo(function TreeRow(props: TreeRowProps) {
  const { index, node, level, expanded, checked, indeterminate, entry, toggleFolder, handleFileSelect, rowRef } = props;
  const isFolder = node.is_directory;
  const toggleExpanded = () => toggleFolder(node.path);
  const select = () => handleFileSelect(node);
  return (
    <div data-level={level} data-key={node.path} data-index={index} ref={rowRef}>
      <div className="file-row" style={{ "--depth": level } as CSSProperties}>
        {isFolder ? <FolderChevron isExpanded={expanded} onClick={toggleExpanded} /> : <span />}
        <TriStateCheckbox checked={checked} indeterminate={indeterminate} onChange={select} label={node.name} />
        <NodeLabel onClick={isFolder ? toggleExpanded : select} isFolder={isFolder} isExpanded={expanded} node={node} />
        {!isFolder && <CountCell entry={entry} />}
      </div>
    </div>
  );
});

function CountCell({ entry }: { entry: SelectedFileEntry | undefined }) {
  if (entry?.isLoading) return <Spinner size={16} pulse label={`Counting ${entry.name}`} />;
  if (entry?.tokenCount !== undefined) {
    // In a narrow sidebar the name keeps the room and the count gives way.
    return <span className="pr-2 text-xs whitespace-nowrap text-gray-400 tabular-nums @max-[260px]:hidden">{entry.tokenCount} tokens</span>;
  }
  return <span />;
}
