// Where a dragged tab lands: the first tab whose top is below the pointer or
// that the pointer is left of the middle of on its row; else the end.
export interface TabBox {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export function insertionIndex(tabs: readonly TabBox[], x: number, y: number): number {
  for (let i = 0; i < tabs.length; i++) {
    const t = tabs[i]!;
    if (y < t.top) return i;
    if (y <= t.bottom && x < (t.left + t.right) / 2) return i;
  }
  return tabs.length;
}

// The index the dragged tab moves to once it is taken out of the row; null when unchanged.
export function reorderTarget(from: number, drop: number): number | null {
  const to = drop > from ? drop - 1 : drop;
  return to === from ? null : to;
}

// A drop over no tab is allowed only within the row's extent.
export function withinTabs(tabs: readonly TabBox[], x: number, y: number): boolean {
  if (tabs.length === 0) return false;
  const left = Math.min(...tabs.map((t) => t.left));
  const right = Math.max(...tabs.map((t) => t.right));
  return x >= left && x <= right && tabs.some((t) => y >= t.top && y <= t.bottom);
}
