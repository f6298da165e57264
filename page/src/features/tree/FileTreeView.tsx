import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from "react";
import type { FileTreeNode } from "../../lib/bridge/types";
import { TriStateCheckbox } from "../../components/ui/TriStateCheckbox";
import { Spinner } from "../../components/ui/Spinner";
import { watchScrollAndSize } from "../../components/VirtualRows";
import { FolderChevron } from "./FolderChevron";
import { NodeLabel } from "./NodeLabel";
import { openRows } from "./openRows";
import { installRowIcons } from "./rowIcons";
import { selectionIndexFor, type SelectedFileEntry } from "./selection";

/** The height of every row (the stylesheet fixes it: a line of small text). */
export const ROW_PX = 20;
/** Rows drawn beyond each edge of the view, so a scroll does not show a gap first. */
const OVERSCAN_ROWS = 20;
/** The view's height when the scrolling box has no layout (a document that is not laid out). */
const FALLBACK_VIEW_PX = 800;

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

  const list = useRef<HTMLDivElement>(null);
  const { start, end } = useRowWindow(list, rows.length);
  useLayoutEffect(installRowIcons, []);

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
  for (let i = start; i < end; i++) {
    const { node, level: rowLevel } = rows[i]!;
    const isFolder = node.is_directory;
    const folderState = isFolder ? index.folderState(node.path) : "none";
    drawn.push(
      <TreeRow
        key={node.path}
        node={node}
        level={rowLevel}
        expanded={isFolder && expandedFolders.has(node.path)}
        checked={isFolder ? folderState === "all" : index.isSelected(node.path)}
        indeterminate={folderState === "partial"}
        entry={isFolder ? undefined : index.entry(node.path)}
        toggleFolder={toggleFolder}
        handleFileSelect={handleFileSelect}
      />,
    );
  }
  return (
    <div ref={list} style={{ paddingTop: start * ROW_PX, paddingBottom: (rows.length - end) * ROW_PX }}>
      {drawn}
    </div>
  );
}

/**
 * The rows in view of the list's scrolling parent, with `OVERSCAN_ROWS` more on each side. Every
 * row has the same height, so the window follows from the scroll position alone: a scroll reads
 * the position once and draws again only when the window moved by a row.
 */
function useRowWindow(list: RefObject<HTMLDivElement | null>, count: number): { start: number; end: number } {
  const [view, setView] = useState({ first: 0, last: Math.ceil(FALLBACK_VIEW_PX / ROW_PX) });
  useLayoutEffect(() => {
    const box = list.current?.parentElement;
    if (!box) return;
    let height = 0;
    const read = () => {
      const top = box.scrollTop;
      const h = height > 0 ? height : FALLBACK_VIEW_PX;
      const first = Math.floor(top / ROW_PX);
      const last = Math.ceil((top + h) / ROW_PX);
      setView((v) => (v.first === first && v.last === last ? v : { first, last }));
    };
    const resized = () => {
      height = box.clientHeight;
      read();
    };
    resized();
    return watchScrollAndSize(box, read, resized);
  }, [list]);
  // A list that became shorter than the place scrolled to is drawn from where the box will be
  // scrolled back to, before the box reports that scroll.
  const shown = view.last - view.first;
  const first = Math.max(0, Math.min(view.first, count - shown));
  return { start: Math.max(0, first - OVERSCAN_ROWS), end: Math.min(count, first + shown + OVERSCAN_ROWS) };
}

interface TreeRowProps {
  node: FileTreeNode;
  level: number;
  expanded: boolean;
  checked: boolean;
  indeterminate: boolean;
  entry: SelectedFileEntry | undefined;
  toggleFolder: (path: string) => void;
  handleFileSelect: (node: FileTreeNode) => void;
}

// A row draws again only when its own state changes: counts arriving for a large selection
// change few rows, and drawing every row of the tree each time cost more than the rest.
const TreeRow = memo(function TreeRow(props: TreeRowProps) {
  const { node, level, expanded, checked, indeterminate, entry, toggleFolder, handleFileSelect } = props;
  const isFolder = node.is_directory;
  const toggleExpanded = () => toggleFolder(node.path);
  const select = () => handleFileSelect(node);
  return (
    <div className="tree-row" data-level={level} data-key={node.path}>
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
