// The bar under a list: text on the left, a slot on the right, an optional dot.
import { LitElement, css, html, nothing } from 'lit';

export class OvStatusBar extends LitElement {
  static override properties = { state: { reflect: true }, dotTitle: { attribute: 'dot-title' } };
  declare state: 'ok' | 'updating' | 'error';
  declare dotTitle: string;

  constructor() {
    super();
    this.state = 'ok';
    this.dotTitle = '';
  }

  override render() {
    return html`${this.dotTitle ? html`<span class="dot" title=${this.dotTitle}></span>` : nothing}
      <span class="left"><slot></slot></span><span class="right"><slot name="right"></slot></span>`;
  }

  static override styles = css`
    :host {
      display: flex; align-items: center; gap: 8px; height: var(--row-h-status); padding: 0 10px; flex: none;
      background: var(--bg-status); border-top: 1px solid var(--border); color: var(--fg-muted);
      font-size: calc(11px * var(--text-scale, 1));
    }
    .left { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .right { display: flex; gap: 6px; align-items: center; }
    .dot { width: 8px; height: 8px; border-radius: 50%; background: var(--check-color); flex: none; }
    :host([state='updating']) .dot { background: var(--star-fill); animation: pulse 1.4s ease-in-out infinite; }
    :host([state='error']) .dot { background: var(--rec); }
    @keyframes pulse { 50% { opacity: 0.3; } }
  `;
}
customElements.define('ov-status-bar', OvStatusBar);
