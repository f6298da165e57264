import type { FileTreeNode } from "../../lib/bridge/types";
import { FILE_ICON, FOLDER_ICON, FOLDER_OPEN_ICON } from "./rowIcons";

interface NodeLabelProps {
  onClick: () => void;
  isFolder: boolean;
  isExpanded: boolean;
  node: FileTreeNode;
}

/** The row's icon and name; the name is cut with an ellipsis when the row is too narrow. */
export function NodeLabel({ onClick, isFolder, isExpanded, node }: NodeLabelProps) {
  return (
    <span className="flex min-w-0 cursor-pointer items-center gap-1.5 select-none" onClick={onClick} title={node.path}>
      <span className="flex w-4 shrink-0 items-center justify-center text-gray-400">
        {isFolder ? (isExpanded ? FOLDER_OPEN_ICON : FOLDER_ICON) : FILE_ICON}
      </span>
      <span className="truncate text-sm text-gray-200">{node.name}</span>
    </span>
  );
}
