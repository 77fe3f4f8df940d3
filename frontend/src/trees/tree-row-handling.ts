// What every tree does alike with its rows: what a click means, which row lies
// under a point, and a right click that belongs to the tree alone.

export type RowClick = 'toggle-selected' | 'toggle-open' | 'select';

// With Ctrl (or Meta) the row joins or leaves the selection; the second click
// of a double click on a row with children opens or closes it; any other click
// selects the row alone. `isDouble` is asked only for a plain click, so a
// Ctrl-click never counts as the first half of a double click.
export function rowClick(e: Pick<MouseEvent, 'ctrlKey' | 'metaKey'>, isDouble: () => boolean, hasChildren: boolean): RowClick {
  if (e.ctrlKey || e.metaKey) return 'toggle-selected';
  if (isDouble() && hasChildren) return 'toggle-open';
  return 'select';
}

// The row (an element carrying `data-<attribute>`) under a point of the tree's shadow root, or null.
export function rowAtPoint(root: ShadowRoot | null, x: number, y: number, attribute: string): HTMLElement | null {
  const selector = `[data-${attribute.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}]`;
  for (const el of root?.elementsFromPoint(x, y) ?? []) {
    const row = (el as HTMLElement).closest?.(selector) as HTMLElement | null;
    if (row) return row;
  }
  return null;
}

// That row's `data-<attribute>` value, or null.
export function rowDataAt(root: ShadowRoot | null, x: number, y: number, attribute: string): string | null {
  return rowAtPoint(root, x, y, attribute)?.dataset[attribute] ?? null;
}

// A right click on a tree opens the tree's own menu, never the page's nor an outer one.
export function claimContextMenu(e: MouseEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

// The scroll position that brings row `index` fully into view, nearest edge first.
export function scrollToShowRow(index: number, scrollTop: number, viewport: number, rowHeight: number): number {
  if (index * rowHeight < scrollTop) return index * rowHeight;
  if ((index + 1) * rowHeight > scrollTop + viewport) return (index + 1) * rowHeight - viewport;
  return scrollTop;
}
