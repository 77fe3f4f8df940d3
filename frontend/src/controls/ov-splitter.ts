// A drag handle between two panes: reports each pointer move as `splitter-drag`
// with the movement since the last report (`delta`, px along its axis).
import { LitElement, css, html } from 'lit';
import { emit } from '../core/events';

export class OvSplitter extends LitElement {
  static override properties = {
    orientation: { reflect: true },
    disabled: { type: Boolean, reflect: true },
  };
  // "vertical": a vertical bar moved left and right; "horizontal": moved up and down.
  declare orientation: 'vertical' | 'horizontal';
  declare disabled: boolean;
  private last = 0;

  constructor() {
    super();
    this.orientation = 'vertical';
    this.disabled = false;
  }

  private pos(e: PointerEvent): number {
    return this.orientation === 'vertical' ? e.clientX : e.clientY;
  }

  private down = (e: PointerEvent) => {
    if (this.disabled || e.button !== 0) return;
    e.preventDefault();
    this.last = this.pos(e);
    this.setPointerCapture(e.pointerId);
    this.addEventListener('pointermove', this.move);
    this.addEventListener('pointerup', this.up, { once: true });
    this.addEventListener('pointercancel', this.up, { once: true });
  };

  private move = (e: PointerEvent) => {
    const p = this.pos(e);
    const delta = p - this.last;
    if (delta === 0) return;
    this.last = p;
    emit(this, 'splitter-drag', { delta });
  };

  private up = () => {
    this.removeEventListener('pointermove', this.move);
    emit(this, 'splitter-end');
  };

  override connectedCallback(): void {
    super.connectedCallback();
    this.addEventListener('pointerdown', this.down);
  }

  override render() {
    return html`<div class="line"></div>`;
  }

  static override styles = css`
    :host { flex: none; position: relative; z-index: 5; background: transparent; }
    :host([orientation='vertical']) { width: 5px; margin: 0 -2px; cursor: col-resize; }
    :host([orientation='horizontal']) { height: 5px; margin: -2px 0; cursor: row-resize; }
    :host([disabled]) { cursor: default; }
    .line { position: absolute; background: var(--border); }
    :host([orientation='vertical']) .line { left: 2px; top: 0; bottom: 0; width: 1px; }
    :host([orientation='horizontal']) .line { top: 2px; left: 0; right: 0; height: 1px; }
    :host(:hover:not([disabled])) .line { background: var(--accent); }
  `;
}
customElements.define('ov-splitter', OvSplitter);
