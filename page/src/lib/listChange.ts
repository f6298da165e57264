// A selection list changes by ticks, unticks and merged counts: entries leave it, entries are
// replaced in place by copies of the same path, and new entries are appended. Views that keep
// something per entry follow such a change rather than starting over from the whole list.

/**
 * Walks `prev` and `next` side by side as that kind of change: `replaced(a, b)` for an entry of
 * `prev` whose place `next` holds with another object of the same path, `removed(a)` for an entry
 * of `prev` that `next` skips (those past the end of `next` included). The same object in both
 * lists is passed over. A list in another order comes out as removals and appends, which is
 * still a true account of it. Answers the index in `next` at which its appended entries start,
 * or null as soon as a callback answers false.
 */
export function walkListChange<E extends { path: string }>(
  prev: readonly E[],
  next: readonly E[],
  replaced: (before: E, after: E) => boolean,
  removed: (before: E) => boolean,
): number | null {
  let i = 0;
  let j = 0;
  while (i < prev.length && j < next.length) {
    const a = prev[i]!;
    const b = next[j]!;
    if (a === b) {
      j++;
    } else if (a.path === b.path) {
      if (!replaced(a, b)) return null;
      j++;
    } else if (!removed(a)) {
      return null;
    }
    i++;
  }
  for (; i < prev.length; i++) if (!removed(prev[i]!)) return null;
  return j;
}
