// The pure parts of the popup menu: items, keyboard moves and panel placement.
export interface MenuItem {
  id: string;
  label: string;
  icon?: unknown;
  colorMark?: string | null;
  swatch?: string;
  title?: string;
  badge?: { color: string | null };
  starFill?: number;
  checked?: boolean;
  shortcut?: string;
  children?: MenuItem[];
  selectableBranch?: boolean;
  keepOpen?: boolean;
  disabled?: boolean;
  danger?: boolean;
  separatorBefore?: boolean;
}

// The next enabled item from `from` in direction `dir`, wrapping; unchanged when all are disabled.
export function nextEnabled<T extends { disabled?: boolean }>(items: readonly T[], from: number, dir: 1 | -1): number {
  const n = items.length;
  if (n === 0 || items.every((i) => i.disabled)) return from;
  let at = from < 0 ? (dir > 0 ? -1 : n) : from;
  for (let step = 0; step < n; step++) {
    at = (at + dir + n) % n;
    if (!items[at]!.disabled) return at;
  }
  return from;
}

const MARGIN = 4;

// A first panel kept inside the window with a 4 px margin.
export function placeRoot(x: number, y: number, w: number, h: number, winW: number, winH: number): { x: number; y: number } {
  const left = x + w > winW - MARGIN ? Math.max(MARGIN, winW - w - MARGIN) : x;
  const top = y + h > winH - MARGIN ? Math.max(MARGIN, winH - h - MARGIN) : y;
  return { x: left, y: top };
}

// A submenu beside its parent panel: right of it, else left; moved up to fit.
// With `towardLeft` (an outer level already went left) it keeps going left
// while there is room, so deeper levels never cover the ones they came from.
export function placeSubmenu(parent: { left: number; right: number }, itemTop: number, w: number, h: number,
  winW: number, winH: number, towardLeft = false): { x: number; y: number; left: boolean } {
  const rightFits = parent.right + w <= winW - MARGIN;
  const leftFits = parent.left - w >= MARGIN;
  const left = towardLeft ? leftFits || !rightFits : !rightFits;
  const x = left ? Math.max(MARGIN, parent.left - w) : parent.right;
  let y = itemTop;
  if (y + h > winH - MARGIN) y = Math.max(MARGIN, winH - h - MARGIN);
  return { x, y, left };
}
