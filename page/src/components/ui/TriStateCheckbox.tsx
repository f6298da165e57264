import type { KeyboardEvent, MouseEvent } from "react";

interface TriStateCheckboxProps {
  checked: boolean;
  indeterminate: boolean;
  onChange: () => void;
  label?: string;
}

/**
 * A 12 px box: blue with a tick, blue with a minus, or dark with a grey border. The tick and the
 * minus are an element whose content is the mark's image (classes `row-box-tick` and
 * `row-box-minus`, drawn by the tree's row icons).
 */
export function TriStateCheckbox({ checked, indeterminate, onChange, label }: TriStateCheckboxProps) {
  const on = checked || indeterminate;
  const click = (e: MouseEvent) => {
    e.stopPropagation();
    onChange();
  };
  const key = (e: KeyboardEvent) => {
    if (e.key === " " || e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      onChange();
    }
  };
  const mark = indeterminate ? "row-box-minus" : checked ? "row-box-tick" : null;
  return (
    <span
      role="checkbox"
      aria-checked={indeterminate ? "mixed" : checked}
      aria-label={label}
      tabIndex={0}
      onClick={click}
      onKeyDown={key}
      className={`flex h-3 w-3 shrink-0 cursor-pointer items-center justify-center rounded-[2px] border ${
        on ? "border-blue-500 bg-blue-500 text-white" : "border-gray-500 bg-gray-800"
      }`}
    >
      {mark && <span className={`h-[10px] w-[10px] ${mark}`} />}
    </span>
  );
}
