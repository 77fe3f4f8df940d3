// Text and row-spacing scales, and the arithmetic of every virtual list: which
// rows to draw for a scroll position and how far to scroll to show a row.

function scale(percent: unknown, min: number, max: number): number {
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return 100;
  return Math.min(max, Math.max(min, Math.round(percent)));
}

export const clampTextScale = (p: unknown) => scale(p, 80, 150);
export const clampRowScale = (p: unknown) => scale(p, 50, 120);
export const listRowHeight = (rowScale: unknown) => Math.round((33 * clampRowScale(rowScale)) / 100);
export const treeRowHeight = (rowScale: unknown) => Math.round((28 * clampRowScale(rowScale)) / 100);

export function applyTextScale(percent: unknown, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--text-scale', String(clampTextScale(percent) / 100));
}
export function applyListRowScale(percent: unknown, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--row-h-list', `${listRowHeight(percent)}px`);
}
export function applyTreeRowScale(percent: unknown, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--row-h-tree', `${treeRowHeight(percent)}px`);
  root.style.setProperty('--detail-row-gap', `${Math.round((6 * clampRowScale(percent)) / 100)}px`);
}

export interface RowGeometry {
  rowHeight?: number;
  headerHeight?: number;
  overscan?: number;
  bottomInset?: number;
  // At the top, the rows not drawn ahead above are drawn below instead, so the
  // window keeps one size (true unless said otherwise).
  fixedSize?: boolean;
}

export function visibleRowWindow(
  scrollTop: number,
  viewportHeight: number,
  rowCount: number,
  { rowHeight = 33, headerHeight = 20, overscan = 8, fixedSize = true }: RowGeometry = {},
): { start: number; end: number } {
  if (rowCount <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop - headerHeight) / rowHeight);
  const start = Math.max(0, first - overscan);
  const count = Math.max(1, Math.ceil(viewportHeight / rowHeight) + 1);
  return { start, end: Math.min(rowCount, (fixedSize ? start + overscan : first) + count + overscan) };
}

export function scrollTopToReveal(
  rowIndex: number,
  scrollTop: number,
  viewportHeight: number,
  { rowHeight = 33, headerHeight = 20, bottomInset = 0 }: RowGeometry = {},
): number {
  const top = headerHeight + rowIndex * rowHeight;
  const bottom = top + rowHeight;
  if (top >= scrollTop + headerHeight && bottom <= scrollTop + viewportHeight - bottomInset) return scrollTop;
  if (top < scrollTop + headerHeight) return Math.max(0, top - headerHeight);
  return bottom - viewportHeight + bottomInset;
}
