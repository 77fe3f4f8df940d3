// Reordering a collection's rows by dragging their numbers: where the drop
// lands between rows, which row the moved ones go before, how fast the list
// scrolls while the pointer rests near an edge, and the drag itself.
import { beginDrag, endDrag } from '../controls/drag-payload';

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

export interface RowDropPreview {
  lineY: number;
  x: number;
  y: number;
  label: string;
}

export interface RowReorderHost {
  scroller(): HTMLElement | null;
  bounds(): DOMRect;
  rowHeight(): number;
  keys(): readonly string[];
  direction(): 'asc' | 'desc';
  preview(drop: RowDropPreview | null): void;
  // The moved row keys and the key they go before (null: the end).
  dropped(moved: string[], before: string | null): void;
}

interface RowGesture {
  keys: string[];
  startY: number;
  active: boolean;
  label: string;
  pointerX: number;
  pointerY: number;
}

const HEADER_H = 20;

// The drag of rows by their numbers: starts after 4 px of vertical movement,
// scrolls near the edges every frame, and reports the drop once.
export class RowReorderDrag {
  private gesture: RowGesture | null = null;
  private frame = 0;
  // The click that ends a reorder selects nothing.
  private ended = false;

  constructor(private readonly host: RowReorderHost, private readonly owner: object) {}

  begin(e: MouseEvent, keys: string[], label: string): void {
    e.preventDefault();
    e.stopPropagation();
    this.gesture = { keys, startY: e.clientY, active: false, label, pointerX: e.clientX, pointerY: e.clientY };
    window.addEventListener('mousemove', this.onMove, true);
    window.addEventListener('mouseup', this.onUp, true);
  }

  takeClick(): boolean {
    const ended = this.ended;
    this.ended = false;
    return ended;
  }

  private gap(): number {
    const s = this.host.scroller()!;
    return rowDropIndex(this.gesture!.pointerY, s.getBoundingClientRect().top, s.scrollTop, this.host.rowHeight(),
      this.host.keys().length, HEADER_H);
  }

  private onMove = (e: MouseEvent) => {
    const g = this.gesture;
    if (!g) return;
    g.pointerX = e.clientX;
    g.pointerY = e.clientY;
    if (!g.active && Math.abs(e.clientY - g.startY) < 4) return;
    if (!g.active) {
      g.active = true;
      beginDrag('collectionItem', this.owner);
      this.frame = requestAnimationFrame(this.tick);
    }
    this.show();
  };

  private show(): void {
    const g = this.gesture;
    const s = this.host.scroller();
    if (!g || !s) return;
    const host = this.host.bounds();
    const box = s.getBoundingClientRect();
    const lineY = box.top - host.top + HEADER_H + this.gap() * this.host.rowHeight() - s.scrollTop;
    this.host.preview({ lineY, x: g.pointerX - host.left + 12, y: g.pointerY - host.top + 8, label: g.label });
  }

  // Each frame: scroll while the pointer rests near an edge.
  private tick = () => {
    const s = this.host.scroller();
    if (!this.gesture?.active || !s) return;
    const box = s.getBoundingClientRect();
    const step = edgeScrollStep(this.gesture.pointerY, box.top, box.bottom, HEADER_H);
    if (step) {
      s.scrollTop += step;
      this.show();
    }
    this.frame = requestAnimationFrame(this.tick);
  };

  private onUp = () => {
    const g = this.gesture;
    const gap = g?.active ? this.gap() : -1;
    this.cancel();
    if (!g?.active) return;
    this.ended = true;
    setTimeout(() => (this.ended = false), 0);
    this.host.dropped(g.keys, reorderBefore(this.host.keys(), new Set(g.keys), gap, this.host.direction()));
  };

  cancel(): void {
    window.removeEventListener('mousemove', this.onMove, true);
    window.removeEventListener('mouseup', this.onUp, true);
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (this.gesture?.active) endDrag('collectionItem', this.owner);
    const had = this.gesture !== null;
    this.gesture = null;
    if (had) this.host.preview(null);
  }
}
