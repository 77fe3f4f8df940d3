// A square icon button; pressing it keeps the keyboard focus where it was.
import { LitElement, css, html } from 'lit';
import { focusStyle } from './focus-style';

export class OvIconBtn extends LitElement {
  static override properties = {
    active: { type: Boolean, reflect: true },
    primary: { type: Boolean, reflect: true },
    disabled: { type: Boolean, reflect: true },
    ghost: { type: Boolean, reflect: true },
    seamLeft: { type: Boolean, reflect: true, attribute: 'seam-left' },
    seamRight: { type: Boolean, reflect: true, attribute: 'seam-right' },
    insetFill: { type: Boolean, reflect: true, attribute: 'inset-fill' },
    insetHover: { type: Boolean, reflect: true, attribute: 'inset-hover' },
  };
  declare active: boolean;
  declare primary: boolean;
  declare disabled: boolean;
  declare ghost: boolean;
  declare seamLeft: boolean;
  declare seamRight: boolean;
  declare insetFill: boolean;
  // An inset button's hover fills the whole button unless this keeps the inset.
  declare insetHover: boolean;

  constructor() {
    super();
    this.active = this.primary = this.disabled = this.ghost = this.seamLeft = this.seamRight = this.insetFill = this.insetHover = false;
  }

  override render() {
    return html`<button type="button" ?disabled=${this.disabled} @mousedown=${(e: Event) => e.preventDefault()}>
      <slot></slot></button>`;
  }

  static override styles = [
    focusStyle,
    css`
      :host { display: inline-flex; position: relative; }
      button {
        width: var(--ctrl-h); height: var(--ctrl-h); display: grid; place-items: center; padding: 0; cursor: pointer; font: inherit;
        background: var(--btn-bg); color: var(--btn-fg); border: 1px solid var(--btn-border); border-radius: var(--radius-md);
      }
      button:hover { background: var(--btn-hover-bg); border-color: var(--btn-hover-border); color: var(--btn-hover-fg); }
      :host([active]) button, :host([primary]) button {
        background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg);
      }
      :host([ghost]) button { background: transparent; border-color: transparent; color: var(--fg-dim); }
      :host([ghost]) button:hover { background: var(--row-hover-bg); }
      :host([disabled]) { opacity: 0.4; }
      :host([disabled]) button { cursor: default; }
      :host([seam-left]) { margin-left: -1px; }
      :host([seam-left]) button { border-top-left-radius: 0; border-bottom-left-radius: 0; }
      :host([seam-right]) button { border-top-right-radius: 0; border-bottom-right-radius: 0; }
      :host([seam-left]:hover), :host([seam-left][active]) { z-index: 1; }
      :host([inset-fill]) button { background-clip: content-box; padding: 3px; }
      :host([inset-fill][active]) button { border-color: transparent; }
      :host([inset-fill]:not([inset-hover])) button:hover { background-clip: border-box; }
    `,
  ];
}
customElements.define('ov-icon-btn', OvIconBtn);
