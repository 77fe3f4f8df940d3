// One tab of a tab bar: a label (kept in data-label so the bold active label
// reserves its width), an optional count and a close button.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { focusStyle } from './focus-style';

export class OvTab extends LitElement {
  static override properties = {
    active: { type: Boolean, reflect: true },
    italic: { type: Boolean, reflect: true },
    closable: { type: Boolean, reflect: true },
    count: { type: Number },
    kind: {},
  };
  declare active: boolean;
  declare italic: boolean;
  declare closable: boolean;
  declare count: number | null;
  declare kind: string;
  private observer = new MutationObserver(() => this.copyLabel());

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.active = this.italic = this.closable = false;
    this.count = null;
    this.kind = '';
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.setAttribute('role', 'tab');
    this.addEventListener('click', this.onClick);
  }

  override disconnectedCallback(): void {
    this.removeEventListener('click', this.onClick);
    this.observer.disconnect();
    super.disconnectedCallback();
  }

  override firstUpdated(): void {
    this.observer.observe(this, { childList: true, characterData: true, subtree: true });
    this.copyLabel();
  }

  private onClick = () => emit(this, 'tab-click');

  // The label's own text: the icon beside it (a spinner while a search
  // runs) is no part of the width the bold label reserves.
  private copyLabel(): void {
    const label = this.renderRoot.querySelector('.label');
    const slot = label?.querySelector('slot');
    if (!label || !slot) return;
    const text = slot.assignedNodes({ flatten: true }).map((n) => n.textContent ?? '').join('').trim();
    if (label.getAttribute('data-label') !== text) label.setAttribute('data-label', text);
  }

  override render() {
    return html`<span class="icon"><slot name="icon"></slot></span>
      <span class="label"><span class="text"><slot></slot></span></span>
      ${this.count == null ? nothing : html`<span class="count">${formatCount(this.count)}</span>`}
      ${this.closable
        ? html`<button class="close" type="button" aria-label=${msg('閉じる', { id: 'tab.close-button-aria-label' })}
            @click=${(e: Event) => {
              e.stopPropagation();
              emit(this, 'tab-closed');
            }}>×</button>`
        : nothing}`;
  }

  static override styles = [
    focusStyle,
    css`
      :host {
        display: inline-flex; align-items: center; gap: 6px; max-width: calc(240px * var(--text-scale, 1)); height: var(--tabbar-h); padding: 0 10px;
        box-sizing: border-box; color: var(--fg-muted); cursor: pointer; position: relative; border-bottom: 2px solid transparent;
        font-size: calc(12px * var(--text-scale, 1));
      }
      :host([active]) { color: var(--fg-primary); border-bottom-color: var(--tab-accent, var(--accent)); font-weight: var(--font-weight-semibold); }
      :host([active]) .icon { color: var(--tab-accent, var(--accent)); }
      :host([italic]) .label { font-style: italic; }
      :host(:hover) { background: var(--row-hover-bg); }
      /* The grid stacks the text over the hidden bold copy; the text's own box
         clips it, as an ellipsis is drawn only by a block that holds the text. */
      .label { overflow: hidden; white-space: nowrap; display: inline-grid; min-width: 0; }
      .text { display: block; overflow: hidden; text-overflow: ellipsis; min-width: 0; }
      .label::after { content: attr(data-label); font-weight: var(--font-weight-semibold); visibility: hidden; height: 0; overflow: hidden; }
      .count { color: var(--fg-dim); font-variant-numeric: tabular-nums; }
      .close {
        width: 16px; height: 16px; border: none; border-radius: 3px; padding: 0; background: none; color: inherit;
        cursor: pointer; visibility: hidden;
      }
      :host(:hover) .close, :host([active]) .close { visibility: visible; }
      .close:hover { background: var(--chrome-btn-hover); }
    `,
  ];
}
customElements.define('ov-tab', OvTab);
