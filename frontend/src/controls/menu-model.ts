// The pure parts of the popup menu: items, keyboard moves and panel placement.
export interface MenuItem {
  id: string;
  label: string;
  // Drawn in place of the label's text (chips, for instance); the label stays its name.
  content?: unknown;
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
  // Run when the item is chosen (after the menu closed, unless it stays open).
  action?: () => void;
  testid?: string;
  // Levels of indentation of the label.
  indent?: number;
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

export interface PanelRect {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// The area of `a` that `b` covers.
function covered(a: PanelRect, b: PanelRect): number {
  const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// A submenu beside its parent, the last of the open panels `open` (root
// first), level with the item it opens from (`item`: its top and bottom) and
// moved up to fit: right of the parent when it fits there, else left of it,
// inside the window and over no outer level. Outer levels stay uncovered
// because the pointer travels back over their items. When neither side is
// free it takes, of the places inside the window that still touch the
// parent, the one covering least of the outer levels, then least of the
// parent: pushed back over the parent on the side with more room, and then
// below the item (above it when there is no room below) so that the item it
// opened from stays readable. `lift`: how far above the item's top a level
// beside it starts, so that their first rows line up.
export function placeSubmenu(open: readonly PanelRect[], item: { top: number; bottom: number }, w: number, h: number,
  winW: number, winH: number, lift = 0): { x: number; y: number } {
  const parent = open[open.length - 1]!;
  const outer = open.slice(0, -1);
  const level = item.top - lift;
  const y = level + h > winH - MARGIN ? Math.max(MARGIN, winH - h - MARGIN) : level;
  const at = (x: number, top = y): PanelRect => ({ left: x, right: x + w, top, bottom: top + h });
  const overOuter = (r: PanelRect) => outer.reduce((sum, p) => sum + covered(p, r), 0);
  const free = (x: number) => x >= MARGIN && x + w <= winW - MARGIN && overOuter(at(x)) === 0;
  if (free(parent.right)) return { x: parent.right, y };
  if (free(parent.left - w)) return { x: parent.left - w, y };
  const lo = Math.max(MARGIN, parent.left - w);
  const hi = Math.min(winW - w - MARGIN, parent.right);
  if (lo >= hi) return { x: Math.max(MARGIN, hi), y };
  // Both costs change slope only where an edge meets an edge, so the best
  // place is one of those.
  const places = [hi, lo, ...outer.flatMap((p) => [p.left - w, p.left, p.right - w, p.right])].filter((x) => x >= lo && x <= hi);
  let best = { x: hi, outer: Infinity, parent: Infinity };
  for (const x of places) {
    const cost = { x, outer: overOuter(at(x)), parent: covered(parent, at(x)) };
    if (cost.outer < best.outer - 0.5 || (cost.outer < best.outer + 0.5 && cost.parent < best.parent - 0.5)) best = cost;
  }
  if (best.parent === 0 && best.outer < 0.5) return { x: best.x, y };
  // Below (or above) the item, and past the outer levels it would still lie over there.
  const across = outer.filter((p) => Math.min(p.right, best.x + w) - Math.max(p.left, best.x) > 0);
  const below = Math.max(item.bottom, ...across.map((p) => p.bottom));
  const above = Math.min(item.top, ...across.map((p) => p.top)) - h;
  const clear = below + h <= winH - MARGIN ? below : above >= MARGIN ? above
    : item.bottom + h <= winH - MARGIN ? item.bottom : item.top - h >= MARGIN ? item.top - h : null;
  return { x: best.x, y: clear !== null && overOuter(at(best.x, clear)) <= best.outer + 0.5 ? clear : y };
}
