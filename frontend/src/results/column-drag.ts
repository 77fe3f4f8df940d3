// Moving and sizing columns by their headers: where a dragged header lands,
// the new order, and the width that fits a column's texts.
import { clampWidth } from './columns';

export interface HeaderBox {
  key: string;
  left: number;
  right: number;
}

// The key a dragged column goes before (null: the end), for a pointer at `x`
// over the data column headers in display order.
export function columnDropTarget(headers: readonly HeaderBox[], x: number): string | null {
  if (headers.length === 0) return null;
  if (x < headers[0]!.left) return headers[0]!.key;
  for (let i = 0; i < headers.length; i++) {
    const h = headers[i]!;
    if (x >= h.left && x < h.right) {
      if (x < (h.left + h.right) / 2) return h.key;
      return headers[i + 1]?.key ?? null;
    }
  }
  return null;
}

// `key` moved before `before` (null: to the end) in the full column order.
export function moveColumn(order: readonly string[], key: string, before: string | null): string[] {
  if (before === key) return [...order];
  const rest = order.filter((k) => k !== key);
  const at = before === null ? -1 : rest.indexOf(before);
  return at < 0 ? [...rest, key] : [...rest.slice(0, at), key, ...rest.slice(at)];
}

// The width that shows the widest of a column's contents (padding included) whole.
export const fitWidth = (widest: number) => clampWidth(Math.ceil(widest + 10));

export const DRAG_THRESHOLD = 5;
export const movedEnough = (dx: number, dy: number) => Math.abs(dx) + Math.abs(dy) >= DRAG_THRESHOLD;
