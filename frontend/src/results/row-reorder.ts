// Reordering a collection's rows by dragging their numbers: where the drop
// lands between rows, which row the moved ones go before, and how fast the
// list scrolls while the pointer rests near an edge.

// The gap between rows under the pointer: 0 (above the first) to n (below the last).
export function rowDropIndex(pointerY: number, listTop: number, scrollTop: number, rowH: number, rowCount: number,
  headerH = 20): number {
  return Math.max(0, Math.min(rowCount, Math.round((pointerY - listTop - headerH + scrollTop) / rowH)));
}

// The row the moved rows go before (null: the end). The list shows the
// collection's order ascending or descending; descending, the row "before"
// in the stored order is the nearest unmoved one above the gap.
export function reorderBefore(keys: readonly string[], moved: ReadonlySet<string>, dropIndex: number,
  direction: 'asc' | 'desc'): string | null {
  if (direction === 'asc') {
    for (let i = dropIndex; i < keys.length; i++) if (!moved.has(keys[i]!)) return keys[i]!;
    return null;
  }
  for (let i = dropIndex - 1; i >= 0; i--) if (!moved.has(keys[i]!)) return keys[i]!;
  return null;
}

const EDGE = 32;

// Pixels to scroll this frame for a pointer near the top (below the header)
// or bottom edge; negative scrolls up.
export function edgeScrollStep(pointerY: number, top: number, bottom: number, headerH = 20): number {
  const upper = top + headerH;
  if (pointerY < upper + EDGE) return -Math.ceil((Math.min(EDGE, upper + EDGE - pointerY) / EDGE) * 12);
  if (pointerY > bottom - EDGE) return Math.ceil((Math.min(EDGE, pointerY - (bottom - EDGE)) / EDGE) * 12);
  return 0;
}
