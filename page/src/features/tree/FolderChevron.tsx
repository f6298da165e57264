import { CHEVRON_CLOSED, CHEVRON_OPEN } from "./rowIcons";

/** A right-pointing chevron that turns down, lighter, while the folder is open. */
export function FolderChevron({ isExpanded, onClick }: { isExpanded: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label={isExpanded ? "Collapse folder" : "Expand folder"}
      aria-expanded={isExpanded}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className="flex h-[14px] w-[14px] cursor-pointer items-center justify-center"
    >
      {isExpanded ? CHEVRON_OPEN : CHEVRON_CLOSED}
    </button>
  );
}
