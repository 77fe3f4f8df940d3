// Moving a column by dragging its header and sizing it by the header's edge:
// the pointer is followed on the window until the button is released, the
// list draws the preview, and hears the result once.
import { beginDrag, endDrag } from '../controls/drag-payload';
import { columnDropTarget, movedEnough, type HeaderBox } from './column-drag';
import { clampWidth } from './columns';

export interface HeaderGestureHost {
  // The data column headers in display order, in window coordinates.
  headerBoxes(): HeaderBox[];
  // The host's own box, for placing the preview.
  bounds(): DOMRect;
  preview(widths: Record<string, number>, drop: ColumnDropPreview | null): void;
  moved(key: string, before: string | null): void;
  resized(key: string, width: number): void;
}

export interface ColumnDropPreview {
  x: number;
  y: number;
  label: string;
  lineX: number;
}

interface Gesture {
  kind: 'move' | 'resize';
  key: string;
  label: string;
  startX: number;
  startY: number;
  startWidth: number;
  active: boolean;
}

export class HeaderGestures {
  private gesture: Gesture | null = null;
  // The click that ends a move or a resize does not sort.
  private swallow = false;

  constructor(private readonly host: HeaderGestureHost, private readonly owner: object) {}

  begin(e: MouseEvent, kind: 'move' | 'resize', key: string, label: string, width: number): void {
    e.preventDefault();
    e.stopPropagation();
    this.gesture = { kind, key, label, startX: e.clientX, startY: e.clientY, startWidth: width, active: kind === 'resize' };
    this.swallow = false;
    window.addEventListener('mousemove', this.onMove, true);
    window.addEventListener('mouseup', this.onUp, true);
  }

  // True once for the click that ended a gesture.
  takeClick(): boolean {
    const swallowed = this.swallow;
    this.swallow = false;
    return swallowed;
  }

  private onMove = (e: MouseEvent) => {
    const g = this.gesture;
    if (!g) return;
    const dx = e.clientX - g.startX;
    if (g.kind === 'resize') {
      this.host.preview({ [g.key]: clampWidth(g.startWidth + dx) }, null);
      return;
    }
    if (!g.active && !movedEnough(dx, e.clientY - g.startY)) return;
    if (!g.active) beginDrag('column', this.owner);
    g.active = true;
    const boxes = this.host.headerBoxes();
    const target = columnDropTarget(boxes, e.clientX);
    const at = target === null ? boxes[boxes.length - 1]?.right ?? 0 : boxes.find((b) => b.key === target)!.left;
    const box = this.host.bounds();
    this.host.preview({}, { x: e.clientX - box.left + 12, y: e.clientY - box.top + 12, label: g.label, lineX: at - box.left });
  };

  private onUp = (e: MouseEvent) => {
    const g = this.gesture;
    this.cancel();
    if (!g || !g.active) return;
    this.swallow = true;
    if (g.kind === 'resize') {
      const width = clampWidth(g.startWidth + e.clientX - g.startX);
      if (width !== g.startWidth) this.host.resized(g.key, width);
      return;
    }
    this.host.moved(g.key, columnDropTarget(this.host.headerBoxes(), e.clientX));
  };

  cancel = () => {
    window.removeEventListener('mousemove', this.onMove, true);
    window.removeEventListener('mouseup', this.onUp, true);
    if (this.gesture?.kind === 'move' && this.gesture.active) endDrag('column', this.owner);
    const had = this.gesture !== null;
    this.gesture = null;
    if (had) this.host.preview({}, null);
  };
}
