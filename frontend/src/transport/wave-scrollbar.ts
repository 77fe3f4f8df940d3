// The scrollbar under a zoomed waveform: the thumb shows the visible part of
// the file; dragging it moves the view, pressing the track pages by one view.
import { LitElement, css, html } from 'lit';
import { emit } from '../core/events';
import { startAfterThumbDrag, thumbGeometry, type Viewport } from './viewport';

export class WaveScrollbar extends LitElement {
  static override properties = {
    total: { type: Number },
    viewport: { attribute: false },
  };
  declare total: number;
  declare viewport: Viewport | null;

  private drag: { x: number; start: number } | null = null;

  constructor() {
    super();
    this.total = 0;
    this.viewport = null;
    // Presses on the bar never reach the waveform underneath.
    for (const type of ['mousedown', 'click', 'dblclick', 'pointerdown']) this.addEventListener(type, (e) => e.stopPropagation());
  }

  private get trackPx(): number {
    return this.getBoundingClientRect().width;
  }

  private change(start: number): void {
    const v = this.viewport;
    if (!v) return;
    emit(this, 'wave-viewport-change', { start, span: v.span });
  }

  private onTrackDown(e: PointerEvent): void {
    const v = this.viewport;
    if (!v || e.button !== 0) return;
    const { offset, length } = thumbGeometry(v, this.total, this.trackPx);
    const x = e.clientX - this.getBoundingClientRect().left;
    if (x >= offset && x <= offset + length) {
      this.drag = { x: e.clientX, start: v.start };
      (e.currentTarget as Element).setPointerCapture(e.pointerId);
      return;
    }
    this.change(Math.max(0, Math.min(this.total - v.span, v.start + (x < offset ? -v.span : v.span))));
  }

  private onMove(e: PointerEvent): void {
    const v = this.viewport;
    if (!this.drag || !v) return;
    this.change(startAfterThumbDrag(this.drag.start, e.clientX - this.drag.x, v, this.total, this.trackPx));
  }

  private onUp(): void {
    this.drag = null;
  }

  override render() {
    const v = this.viewport;
    const g = v && this.total > 0 ? thumbGeometry(v, this.total, this.trackPx || 1) : null;
    return html`<div class="track" @pointerdown=${this.onTrackDown} @pointermove=${this.onMove} @pointerup=${this.onUp}
      @pointercancel=${this.onUp}>${g ? html`<div class="thumb" style="left:${g.offset}px;width:${g.length}px"></div>` : ''}</div>`;
  }

  static override styles = css`
    :host { display: block; height: 12px; }
    .track { position: relative; height: 100%; background: var(--bg-elevated); border-radius: 6px; }
    .thumb { position: absolute; top: 2px; bottom: 2px; border-radius: 4px; background: var(--border-strong); cursor: grab; }
    .thumb:hover { background: var(--fg-muted); }
  `;
}
customElements.define('wave-scrollbar', WaveScrollbar);
