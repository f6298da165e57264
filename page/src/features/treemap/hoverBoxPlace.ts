/** How far the hover box stands from the point where the pointer entered its tile, each way. */
export const HOVER_BOX_OFFSET = 10;

/** A size in CSS pixels. */
export interface BoxSize {
  width: number;
  height: number;
}

/** A point, or a box's top-left corner, in client coordinates (CSS pixels). */
export interface ClientPoint {
  x: number;
  y: number;
}

/**
 * Where the hover box of size `box` goes for the entry point `at`, in a window (viewport) of
 * size `view`: `HOVER_BOX_OFFSET` right of and below the point, its usual place, where it fits
 * there; otherwise, each way apart, on the other side of the point (left of it, above it, or
 * both), as the popovers take the side with room. A box that fits on neither side of the
 * point one way is pushed back into the window that way, its start edge kept in view first: the
 * file's name and counts head the box.
 */
export function hoverBoxPlace(at: ClientPoint, box: BoxSize, view: BoxSize): ClientPoint {
  return { x: placeAlong(at.x, box.width, view.width), y: placeAlong(at.y, box.height, view.height) };
}

/** The box's start along one axis: after the point, else before it, else as far in as it goes. */
function placeAlong(point: number, size: number, room: number): number {
  const after = point + HOVER_BOX_OFFSET;
  if (after + size <= room) return after;
  const before = point - HOVER_BOX_OFFSET - size;
  if (before >= 0) return before;
  return Math.max(0, Math.min(after, room - size));
}
