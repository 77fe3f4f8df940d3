// A toggle badge: a small button whose host listens to its clicks.
import { LitElement, css, html } from 'lit';
import { focusStyle } from './focus-style';

export class OvBadge extends LitElement {
  static override properties = { off: { type: Boolean, reflect: true }, disabled: { type: Boolean, reflect: true } };
  declare off: boolean;
  declare disabled: boolean;

  constructor() {
    super();
    this.off = false;
    this.disabled = false;
  }

  override render() {
    return html`<button type="button" ?disabled=${this.disabled}><slot></slot></button>`;
  }

  static override styles = [
    focusStyle,
    css`
      :host { display: inline-flex; }
      button {
        min-height: 22px; padding: 0 8px; font: inherit; font-size: 0.786rem; cursor: pointer; border-radius: var(--radius-pill);
        background: var(--badge-on-bg); color: var(--badge-on-fg); border: 1px solid var(--badge-on-border); transition: background 80ms;
      }
      button:hover { background: var(--badge-on-bg-hover); }
      :host([off]) button { background: transparent; color: var(--fg-dim); text-decoration: line-through; }
      :host([disabled]) button { opacity: 0.5; cursor: not-allowed; }
    `,
  ];
}
customElements.define('ov-badge', OvBadge);
