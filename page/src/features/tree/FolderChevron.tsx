import { ROW_ICONS } from "./rowIcons";

/**
 * A right-pointing chevron that turns down, lighter, while the folder is open (the chevron is an
 * element whose content is the icon's image).
 */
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
      <span
        className={`h-[14px] w-[14px] transition-transform duration-200 ${
          isExpanded ? `rotate-90 ${ROW_ICONS.chevronOpen.className}` : ROW_ICONS.chevronClosed.className
        }`}
      />
    </button>
  );
}
