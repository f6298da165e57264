// The look of the treemap's popovers (a tile's and a legend chip's) and of their actions.

export const popoverClass =
  "z-50 rounded-md border border-gray-700 bg-gray-800 p-3 text-sm text-white shadow-lg outline-none";

export const actionClass = "mt-2 w-full cursor-pointer rounded bg-gray-700 px-2 py-1 text-left hover:bg-red-600";
