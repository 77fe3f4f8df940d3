// The selection of a list: selected row keys, the current row (focus outline)
// and the anchor of Shift ranges. Operations return new values: lists compare
// by identity to see a change.
export interface Selection {
  selected: ReadonlySet<string>;
  current: string | null;
  anchor: string | null;
}

export const EMPTY_SELECTION: Selection = { selected: new Set(), current: null, anchor: null };

export const single = (k: string): Selection => ({ selected: new Set([k]), current: k, anchor: k });

export function toggle(s: Selection, k: string): Selection {
  const selected = new Set(s.selected);
  if (selected.has(k)) selected.delete(k);
  else selected.add(k);
  return { selected, current: k, anchor: k };
}

export function range(s: Selection, keys: readonly string[], k: string): Selection {
  const a = s.anchor === null ? -1 : keys.indexOf(s.anchor);
  const b = keys.indexOf(k);
  if (a < 0 || b < 0) return single(k);
  const [lo, hi] = a < b ? [a, b] : [b, a];
  return { selected: new Set(keys.slice(lo, hi + 1)), current: k, anchor: s.anchor };
}

export function selectAll(s: Selection, keys: readonly string[]): Selection {
  const current = s.current !== null && keys.includes(s.current) ? s.current : keys[0] ?? null;
  return { selected: new Set(keys), current, anchor: current };
}

// After the list's items changed: drop what is gone; a lost current row moves
// to the first remaining selected row in list order.
export function filterTo(s: Selection, keys: readonly string[]): Selection {
  // A few chosen keys are looked for in the list; many go through a set of it.
  const listed = s.selected.size <= 16 ? { has: (k: string) => keys.includes(k) } : new Set(keys);
  const selected = new Set([...s.selected].filter((k) => listed.has(k)));
  let current = s.current !== null && listed.has(s.current) ? s.current : null;
  const anchor = s.anchor !== null && listed.has(s.anchor) ? s.anchor : null;
  if (current === null && selected.size > 0) current = keys.find((k) => selected.has(k)) ?? null;
  return { selected, current, anchor };
}

// The target of a page move from `index` (-1: none), as the list's geometry gives it.
export function pageTarget(index: number, dir: 1 | -1, rowCount: number, scrollTop: number, viewportH: number,
  rowH: number, headerH = 20): number {
  const page = Math.max(1, Math.floor((viewportH - headerH) / rowH));
  const first = Math.min(Math.floor(scrollTop / rowH), rowCount - 1);
  const last = Math.min(Math.max(0, Math.ceil((scrollTop + viewportH - headerH) / rowH) - 1), rowCount - 1);
  if (dir < 0) {
    const base = index >= 0 ? index : first;
    return base <= first ? base - page : first;
  }
  const base = index >= 0 ? index : last;
  return base >= last ? base + page : last;
}
