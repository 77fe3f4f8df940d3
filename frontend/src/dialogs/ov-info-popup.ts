// A modal message with one button, for one-time hints.
import { css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { ModalElement, openModal } from './modal-element';
import { dialogStyles } from './dialog-styles';

export interface InfoPopupOptions {
  title?: string;
  message: string;
  okText?: string;
  showIcon?: boolean;
}

export class OvInfoPopup extends ModalElement<void> {
  static override properties = { options: { attribute: false } };
  declare options: InfoPopupOptions;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.options = { message: '' };
  }

  protected onKey(e: KeyboardEvent): boolean {
    if (e.key === 'Escape' || e.key === 'Enter') {
      this.close();
      return true;
    }
    // Modal: a key aimed behind the popup (a box that kept the focus) reaches
    // nothing there, and the focus comes to the popup's one button.
    if (e.key === 'Tab' || !e.composedPath().includes(this)) {
      this.focusButton();
      return true;
    }
    return false;
  }

  override firstUpdated(): void {
    this.focusButton();
  }

  private focusButton(): void {
    this.renderRoot.querySelector('button')?.focus();
  }

  close(): void {
    this.answer();
    this.dispatchEvent(new Event('closed'));
  }

  override render() {
    const o = this.options;
    return html`<div class="overlay">
      <div class="dialog card" role="dialog" aria-modal="true">
        ${o.showIcon !== false ? html`<div class="icon" aria-hidden="true">i</div>` : nothing}
        ${o.title ? html`<h2>${o.title}</h2>` : nothing}
        <p class="message">${o.message}</p>
        <button class="btn primary" @click=${() => this.close()}>${o.okText || msg('OK', { id: 'dialog.ok' })}</button>
      </div>
    </div>`;
  }

  static override styles = [
    dialogStyles,
    css`
      .card { width: auto; min-width: 300px; max-width: 400px; align-items: center; text-align: center; }
      .icon {
        width: 48px; height: 48px; border-radius: 50%; background: var(--accent); color: var(--fg-on-accent);
        display: grid; place-items: center; font: italic 700 26px serif;
      }
    `,
  ];
}
customElements.define('ov-info-popup', OvInfoPopup);

export const showInfoPopup = (options: InfoPopupOptions) =>
  openModal<void, OvInfoPopup>('ov-info-popup', (el) => (el.options = options));
