// A card with a header that opens and closes its body.
import { LitElement, css, html, nothing } from 'lit';
import { emit } from '../core/events';
import { focusStyle } from './focus-style';

export class OvSectionCard extends LitElement {
  static override properties = {
    heading: {},
    open: { type: Boolean, reflect: true },
    headingLevel: { attribute: 'heading-level' },
    noCollapse: { type: Boolean, attribute: 'no-collapse', reflect: true },
  };
  declare heading: string;
  declare open: boolean;
  declare headingLevel: string;
  declare noCollapse: boolean;

  constructor() {
    super();
    this.heading = '';
    this.open = true;
    this.headingLevel = 'h2';
    this.noCollapse = false;
  }

  private toggle(): void {
    if (this.noCollapse) return;
    this.open = !this.open;
    emit(this, 'section-toggled', { open: this.open });
  }

  private onKey(e: KeyboardEvent): void {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    this.toggle();
  }

  override render() {
    return html`
      <div class="header" role=${this.noCollapse ? nothing : 'button'} tabindex=${this.noCollapse ? -1 : 0}
        aria-expanded=${this.noCollapse ? nothing : String(this.open)} @click=${this.toggle} @keydown=${this.onKey}>
        ${this.noCollapse ? nothing : html`<span class="arrow" aria-hidden="true"></span>`}
        <span class="title"><slot name="title">${this.heading}</slot></span>
        <span class="actions" @click=${(e: Event) => e.stopPropagation()}><slot name="actions"></slot></span>
      </div>
      <div class="body" ?hidden=${!this.open}><slot></slot></div>
    `;
  }

  static override styles = [
    focusStyle,
    css`
      :host { display: flex; flex-direction: column; min-height: 0; }
      :host(:not([open])) { flex: none !important; height: auto !important; }
      .header {
        display: flex; align-items: center; gap: 6px; height: var(--section-header-h); padding: 0 10px; flex: none;
        background: var(--bg-side-header); color: var(--fg-section-heading); cursor: pointer;
      }
      :host([no-collapse]) .header { cursor: default; }
      .arrow { width: 0; height: 0; border-left: 4px solid transparent; border-right: 4px solid transparent; border-top: 5px solid currentColor; }
      :host(:not([open])) .arrow { transform: rotate(-90deg); }
      .title {
        flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap;
        text-transform: uppercase; font-weight: var(--font-weight-bold); font-size: 0.786rem; letter-spacing: var(--letter-spacing-section);
      }
      .actions { display: flex; gap: 4px; }
      .body { flex: 1; min-height: 0; overflow: auto; }
      .body[hidden] { display: none; }
    `,
  ];
}
customElements.define('ov-section-card', OvSectionCard);
