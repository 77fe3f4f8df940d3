// Selecting a range on the transport's waveform with the pointer: a press and
// drag selects (scrolling a zoomed view when the pointer leaves the row), a
// drag inside the selection drags it out as a clip, Shift moves the nearer
// edge, a plain click seeks. Escape or leaving the window while selecting
// gives back the selection there was before. The settled selection is told
// to the shell once per change.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import type { FrameRange } from './playback-rules';
import { frameAt } from './viewport';
import type { WaveZoom } from './wave-zoom';

const DRAG_THRESHOLD_PX = 3;

export interface Press {
  x: number;
  anchor: number;
  kind: 'select' | 'move';
  dragging: boolean;
  clipStarted: boolean;
  before: FrameRange | null;
}

export interface SelectionHost extends ReactiveControllerHost, HTMLElement {
  readonly item: FileRow | null;
  readonly compact: boolean;
  readonly frames: number;
  readonly zoom: WaveZoom;
  waveRow(): HTMLElement | null;
  hoverGuide(): HTMLElement | null;
  paint(): void;
  rangePlay(range: FrameRange): void;
  seekClick(ratio: number): void;
  // A drag that began inside the selection carries it out as a clip.
  startClipDrag(press: Press): void;
}

export class WaveSelection implements ReactiveController {
  selection: FrameRange | null = null;
  press: Press | null = null;
  // Rows the panel did not start dragging are crossing the window: the
  // waveform neither guides nor selects for that pointer.
  foreignDrag = false;
  private lastCommitted = 'null';
  private lastPointerX = 0;
  private edgeScroll = 0;

  constructor(private readonly host: SelectionHost) {
    host.addController(this);
  }

  hostConnected(): void {
    window.addEventListener('keydown', this.onKeyWhileSelecting, true);
    window.addEventListener('blur', this.onBlur);
  }

  hostDisconnected(): void {
    window.removeEventListener('keydown', this.onKeyWhileSelecting, true);
    window.removeEventListener('blur', this.onBlur);
    cancelAnimationFrame(this.edgeScroll);
    this.edgeScroll = 0;
  }

  set(range: FrameRange | null): void {
    this.selection = range;
    this.host.paint();
    this.report();
  }

  clear(): void {
    if (this.selection) this.set(null);
  }

  // Another sound: nothing selected, told at once.
  forget(): void {
    this.selection = null;
    this.report();
  }

  hideHoverGuide(): void {
    this.host.hoverGuide()?.style.setProperty('left', '-10px');
  }

  private framesAtPointer(clientX: number): number {
    const row = this.host.waveRow();
    if (!row) return 0;
    const box = row.getBoundingClientRect();
    const x = Math.max(0, Math.min(box.width, clientX - box.left));
    return frameAt(x, box.width, this.host.frames, this.host.zoom.viewport);
  }

  readonly onPointerDown = (e: PointerEvent): void => {
    const h = this.host;
    if (e.button !== 0 || this.foreignDrag || h.compact || !h.item || h.frames <= 0) return;
    const at = this.framesAtPointer(e.clientX);
    const sel = this.selection;
    let kind: Press['kind'] = 'select';
    let anchor = at;
    if (e.shiftKey && sel) anchor = Math.abs(at - sel.start) > Math.abs(at - sel.end) ? sel.start : sel.end;
    else if (sel && at >= sel.start && at <= sel.end) kind = 'move';
    this.press = { x: e.clientX, anchor, kind, dragging: false, clipStarted: false, before: sel };
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  };

  readonly onPointerMove = (e: PointerEvent): void => {
    const p = this.press;
    if (!p) {
      this.moveHoverGuide(e);
      return;
    }
    if (!p.dragging && Math.abs(e.clientX - p.x) <= DRAG_THRESHOLD_PX) return;
    p.dragging = true;
    if (p.kind === 'move') {
      if (!p.clipStarted) {
        p.clipStarted = true;
        this.host.startClipDrag(p);
      }
      return;
    }
    this.lastPointerX = e.clientX;
    this.extend(p);
    if (this.host.zoom.viewport && !this.edgeScroll) this.edgeScroll = requestAnimationFrame(this.scrollAtEdge);
  };

  readonly onPointerUp = (e: PointerEvent): void => {
    const p = this.press;
    this.press = null;
    if (!p) return;
    if (p.dragging) {
      if (p.kind === 'move') return;
      if (!this.selection) this.selection = p.before;
      else this.host.rangePlay(this.selection);
      this.host.paint();
      this.report();
      return;
    }
    const at = this.framesAtPointer(e.clientX);
    if (e.shiftKey && this.selection) {
      const s = this.selection;
      this.selection = Math.abs(at - s.start) < Math.abs(at - s.end) ? { start: Math.min(at, s.end - 1), end: s.end } : { start: s.start, end: Math.max(at, s.start + 1) };
      this.host.rangePlay(this.selection);
      this.host.paint();
      this.report();
      return;
    }
    this.host.seekClick(at / this.host.frames);
  };

  readonly cancel = (): void => {
    if (this.press?.dragging && this.press.kind === 'select') this.selection = this.press.before;
    this.press = null;
    this.host.paint();
    this.report();
  };

  setForeignDrag(active: boolean): void {
    if (active === this.foreignDrag) return;
    this.foreignDrag = active;
    if (!active) return;
    this.press = null;
    this.hideHoverGuide();
  }

  private extend(p: Press): void {
    const at = this.framesAtPointer(this.lastPointerX);
    const [a, b] = at < p.anchor ? [at, p.anchor] : [p.anchor, at];
    this.selection = b - a >= 1 ? { start: a, end: b } : null;
    this.host.paint();
  }

  // Selecting with the pointer beyond the row scrolls the zoomed view that way.
  private scrollAtEdge = () => {
    this.edgeScroll = 0;
    const p = this.press;
    const zoom = this.host.zoom;
    const v = zoom.viewport;
    const row = this.host.waveRow();
    if (!p?.dragging || p.kind !== 'select' || !v || !row) return;
    const box = row.getBoundingClientRect();
    const over = this.lastPointerX < box.left ? this.lastPointerX - box.left : this.lastPointerX > box.right ? this.lastPointerX - box.right : 0;
    if (over !== 0) {
      const frames = Math.sign(over) * Math.min(Math.abs(over) / box.width, 0.25) * v.span * 0.16;
      zoom.set(zoom.clamp({ start: v.start + frames, span: v.span }));
      this.extend(p);
    }
    this.edgeScroll = requestAnimationFrame(this.scrollAtEdge);
  };

  // Escape while selecting gives back the selection there was before, and a
  // clip drag swallows it; neither reaches other key handlers.
  private onKeyWhileSelecting = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !this.press?.dragging) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (this.press.kind === 'select') this.cancel();
  };

  private onBlur = () => {
    if (this.press?.dragging && this.press.kind === 'select') this.cancel();
  };

  // Tells the shell when the settled selection changed.
  report(): void {
    if (this.press) return;
    const h = this.host;
    const F = h.frames;
    const s = this.selection;
    const detail = s && h.item && F > 0 ? { libraryId: h.item.libraryId, fileId: h.item.id, start: s.start / F, end: s.end / F } : null;
    const key = JSON.stringify(detail);
    if (key === this.lastCommitted) return;
    this.lastCommitted = key;
    emit(h, 'selection-committed', detail);
    h.requestUpdate();
  }

  private moveHoverGuide(e: PointerEvent): void {
    if (this.foreignDrag) return;
    const guide = this.host.hoverGuide();
    const row = this.host.waveRow();
    if (!guide || !row) return;
    guide.style.left = `${e.clientX - row.getBoundingClientRect().left}px`;
  }
}
