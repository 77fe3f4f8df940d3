// Moving a tree's own nodes with the pointer: a press arms the drag, 10 px of
// movement start it, 6 px of vertical movement arm the edge auto-scroll, and
// a release over a valid target drops. Window blur or a cancelled pointer end
// the drag without a drop; the click that follows a drop is swallowed. While
// the drag is under way the page-wide drag store names its kind, so drop
// targets elsewhere tell a moved node from files.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { beginDrag, endDrag, type DragKind } from '../controls/drag-payload';
import type { DropMode } from './collection-tree-model';
import { dragEdgeScrollStep, passedDragThreshold, passedVerticalThreshold } from './tree-filter';

export interface DragTarget<T> {
  target: T;
  mode: DropMode;
}

export interface TreeDragOptions<T> {
  kind: (item: T) => DragKind;
  scroller: () => HTMLElement | null;
  // Where the rows show inside the scroller, when something stays put over its top.
  rowArea?: (box: HTMLElement) => { top: number; bottom: number };
  targetAt: (x: number, y: number, dragged: T) => DragTarget<T> | null;
  drop: (dragged: T, to: DragTarget<T>) => void;
}

export interface DragState<T> {
  item: T;
  x: number;
  y: number;
  active: boolean;
  to: DragTarget<T> | null;
}

export class TreeDrag<T> implements ReactiveController {
  state: DragState<T> | null = null;
  // The kind the drag store was given when the drag started.
  private kind: DragKind | null = null;
  private start = { x: 0, y: 0 };
  private armed = false;
  private frame = 0;
  private swallow = false;

  constructor(private readonly host: ReactiveControllerHost, private readonly o: TreeDragOptions<T>) {
    host.addController(this);
  }

  hostDisconnected(): void {
    this.end();
  }

  press(e: PointerEvent, item: T): void {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
    this.start = { x: e.clientX, y: e.clientY };
    this.armed = false;
    this.state = { item, x: e.clientX, y: e.clientY, active: false, to: null };
    window.addEventListener('pointermove', this.move);
    window.addEventListener('pointerup', this.up);
    window.addEventListener('pointercancel', this.cancel);
    window.addEventListener('blur', this.cancel);
    this.frame = requestAnimationFrame(this.scroll);
  }

  // True once for the click that a drop produces.
  consumeClick(): boolean {
    const s = this.swallow;
    this.swallow = false;
    return s;
  }

  private move = (e: PointerEvent) => {
    const s = this.state;
    if (!s) return;
    s.x = e.clientX;
    s.y = e.clientY;
    if (!s.active && passedDragThreshold(this.start, { x: e.clientX, y: e.clientY })) {
      s.active = true;
      this.kind = this.o.kind(s.item);
      beginDrag(this.kind, this);
    }
    if (!this.armed && passedVerticalThreshold(this.start.y, e.clientY)) this.armed = true;
    if (s.active) s.to = this.o.targetAt(s.x, s.y, s.item);
    this.host.requestUpdate();
  };

  private scroll = () => {
    const s = this.state;
    if (!s) return;
    const box = this.o.scroller();
    if (s.active && this.armed && box) {
      const step = dragEdgeScrollStep(this.o.rowArea?.(box) ?? box.getBoundingClientRect(), s.y);
      if (step) {
        box.scrollTop += step;
        s.to = this.o.targetAt(s.x, s.y, s.item);
        this.host.requestUpdate();
      }
    }
    this.frame = requestAnimationFrame(this.scroll);
  };

  private up = () => {
    const s = this.state;
    this.end();
    if (!s?.active) return;
    this.swallow = true;
    if (s.to) this.o.drop(s.item, s.to);
  };

  private cancel = () => this.end();

  private end(): void {
    window.removeEventListener('pointermove', this.move);
    window.removeEventListener('pointerup', this.up);
    window.removeEventListener('pointercancel', this.cancel);
    window.removeEventListener('blur', this.cancel);
    cancelAnimationFrame(this.frame);
    if (this.kind) endDrag(this.kind, this);
    this.kind = null;
    this.state = null;
    this.host.requestUpdate();
  }
}
