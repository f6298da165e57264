import type { FileTreeNode } from "../../lib/bridge/types";
import { ROW_ICONS } from "./rowIcons";

interface NodeLabelProps {
  onClick: () => void;
  isFolder: boolean;
  isExpanded: boolean;
  node: FileTreeNode;
}

/**
 * The row's icon and name; the name is cut with an ellipsis when the row is too narrow. The icon
 * is a 1rem cell whose content is the icon's image.
 */
export function NodeLabel({ onClick, isFolder, isExpanded, node }: NodeLabelProps) {
  const icon = isFolder ? (isExpanded ? ROW_ICONS.folderOpen : ROW_ICONS.folder) : ROW_ICONS.file;
  return (
    <span className="flex min-w-0 cursor-pointer items-center gap-1.5 select-none" onClick={onClick} title={node.path}>
      <span className={`h-4 w-4 shrink-0 ${icon.className}`} />
      <span className="truncate text-sm text-gray-200">{node.name}</span>
    </span>
  );
}
