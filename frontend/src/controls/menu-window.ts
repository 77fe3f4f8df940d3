// The rows a long menu panel draws: where each item stands (a separator above
// it adds its own height) and which of them a scroll position shows, so a
// level of any size puts only about a screenful of items in the page.

// A level with at least this many items is drawn as a window over them.
export const WINDOWED_FROM = 60;

export interface PanelGeometry {
  // tops[i]: where item i begins, its separator included; tops[n]: the whole height.
  tops: Float64Array;
  rowHeight: number;
  separatorHeight: number;
}

export function panelGeometry(items: readonly { separatorBefore?: boolean }[], rowHeight: number, separatorHeight: number): PanelGeometry {
  const tops = new Float64Array(items.length + 1);
  let y = 0;
  for (let i = 0; i < items.length; i++) {
    tops[i] = y;
    y += rowHeight + (items[i]!.separatorBefore && i > 0 ? separatorHeight : 0);
  }
  tops[items.length] = y;
  return { tops, rowHeight, separatorHeight };
}

// The first item whose bottom lies below `y`; the last one for a `y` past the end.
function itemAt(g: PanelGeometry, y: number): number {
  let lo = 0;
  let hi = Math.max(0, g.tops.length - 2);
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (g.tops[mid + 1]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The items to draw for a panel scrolled to `scrollTop` and `height` tall, with `overscan` more on each side.
export function shownItems(g: PanelGeometry, scrollTop: number, height: number, overscan = 8): { start: number; end: number } {
  const n = g.tops.length - 1;
  if (n <= 0) return { start: 0, end: 0 };
  const first = itemAt(g, Math.max(0, scrollTop));
  const last = itemAt(g, Math.max(0, scrollTop + height - 1));
  return { start: Math.max(0, first - overscan), end: Math.min(n, last + 1 + overscan) };
}

// The scroll position that shows item `index` whole, moving as little as it can.
export function scrollToShowItem(g: PanelGeometry, index: number, scrollTop: number, height: number): number {
  const top = g.tops[index + 1]! - g.rowHeight;
  const bottom = g.tops[index + 1]!;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return bottom - height;
  return scrollTop;
}
