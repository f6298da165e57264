import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from "react";
import type { FileTreeNode } from "../../lib/bridge/types";
import { TriStateCheckbox } from "../../components/ui/TriStateCheckbox";
import { Spinner } from "../../components/ui/Spinner";
import { watchScrollAndSize } from "../../components/VirtualRows";
import { paceAfter, spanToDraw, type BoxScroll } from "../../components/scrollSpan";
import { FolderChevron } from "./FolderChevron";
import { NodeLabel } from "./NodeLabel";
import { openRows } from "./openRows";
import { installRowIcons } from "./rowIcons";
import { selectionIndexFor, type SelectedFileEntry } from "./selection";

/** The height of every row (the stylesheet fixes it: a line of small text). */
export const ROW_PX = 20;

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

/** The rows drawn for a scroll of the box: from `start` up to, not including, `end`. */
function rowsToDraw(scroll: BoxScroll, count: number): { start: number; end: number } {
  const { from, to } = spanToDraw(scroll, count * ROW_PX);
  return { start: Math.min(count, Math.floor(from / ROW_PX)), end: Math.min(count, Math.ceil(to / ROW_PX)) };
}

/**
 * The rows in view of the list's scrolling parent and those drawn beyond it (`spanToDraw`).
 * Every row has the same height, so the rows follow from the scroll alone: a scroll reads the
 * box once and draws again only when the rows to draw changed.
 */
function useRowWindow(list: RefObject<HTMLDivElement | null>, count: number): { start: number; end: number } {
  const [scroll, setScroll] = useState<BoxScroll>({ top: 0, height: 0, pace: 0 });
  const rowCount = useRef(count);
  rowCount.current = count;
  useLayoutEffect(() => {
    const box = list.current?.parentElement;
    if (!box) return;
    let height = 0;
    let lastTop = box.scrollTop;
    let pace = 0;
    const read = () => {
      const top = box.scrollTop;
      pace = paceAfter(pace, top - lastTop);
      lastTop = top;
      const next = { top, height, pace };
      setScroll((v) => {
        const [a, b] = [rowsToDraw(v, rowCount.current), rowsToDraw(next, rowCount.current)];
        return a.start === b.start && a.end === b.end && v.height === height ? v : next;
      });
    };
    const resized = () => {
      height = box.clientHeight;
      read();
    };
    resized();
    return watchScrollAndSize(box, read, resized);
  }, [list]);
  return rowsToDraw(scroll, count);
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
