import { ROW_ICONS } from "./rowIcons";

/**
 * A right-pointing chevron that turns down, lighter, while the folder is open. The chevron is the
 * button's background, so the button itself turns.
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
      className={`row-chevron h-[14px] w-[14px] cursor-pointer transition-transform duration-200 ${
        isExpanded ? `rotate-90 ${ROW_ICONS.chevronOpen.className}` : ROW_ICONS.chevronClosed.className
      }`}
    />
  );
}
