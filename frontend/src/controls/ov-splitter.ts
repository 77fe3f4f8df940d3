// A drag handle between two panes: each pointer move during a drag is
// reported as `splitter-drag` with the movement since the previous one
// (`delta`, px along its axis); the host clamps the size itself. The end of
// a drag that moved is `splitter-drag-end`, wherever the pointer is released,
// for hosts that store the size once.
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
  private moved = false;

  constructor() {
    super();
    this.orientation = 'vertical';
    this.disabled = false;
  }

  private pos(e: MouseEvent): number {
    return this.orientation === 'vertical' ? e.clientX : e.clientY;
  }

  private down = (e: MouseEvent) => {
    if (this.disabled || e.button !== 0) return;
    e.preventDefault();
    this.last = this.pos(e);
    this.moved = false;
    this.toggleAttribute('dragging', true);
    window.addEventListener('mousemove', this.move);
    window.addEventListener('mouseup', this.up);
  };

  private move = (e: MouseEvent) => {
    const p = this.pos(e);
    const delta = p - this.last;
    if (delta === 0) return;
    this.last = p;
    this.moved = true;
    emit(this, 'splitter-drag', { delta });
  };

  private up = () => {
    window.removeEventListener('mousemove', this.move);
    window.removeEventListener('mouseup', this.up);
    this.toggleAttribute('dragging', false);
    if (this.moved) {
      this.moved = false;
      emit(this, 'splitter-drag-end');
    }
  };

  override connectedCallback(): void {
    super.connectedCallback();
    this.addEventListener('mousedown', this.down);
  }

  override disconnectedCallback(): void {
    this.up();
    super.disconnectedCallback();
  }

  override render() {
    return html``;
  }

  static override styles = css`
    :host { flex: none; position: relative; z-index: 5; background: var(--splitter-bg); }
    :host([orientation='vertical']) { width: var(--splitter); cursor: col-resize; }
    :host([orientation='horizontal']) { height: var(--splitter); cursor: row-resize; }
    :host([disabled]) { display: none; }
    :host(:hover) { background: var(--border-strong); }
    :host([dragging]) { background: var(--accent); }
  `;
}
customElements.define('ov-splitter', OvSplitter);
