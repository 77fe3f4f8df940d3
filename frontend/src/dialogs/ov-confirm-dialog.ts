// A yes/no confirmation.
import { html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { ModalElement, openModal } from './modal-element';
import { dialogStyles } from './dialog-styles';

export interface ConfirmOptions {
  title?: string;
  message: string;
  confirmText?: string;
  // An empty text hides the cancel button; Escape still answers no.
  cancelText?: string;
  danger?: boolean;
  dismissOnOverlay?: boolean;
}

export class OvConfirmDialog extends ModalElement<boolean> {
  static override properties = { options: { attribute: false } };
  static override styles = dialogStyles;
  declare options: ConfirmOptions;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.options = { message: '' };
  }

  protected onKey(e: KeyboardEvent): boolean {
    if (e.key === 'Escape') this.answer(false);
    else if (e.key === 'Enter') this.answer(true);
    else return false;
    return true;
  }

  override firstUpdated(): void {
    this.renderRoot.querySelector<HTMLButtonElement>('.confirm')?.focus();
  }

  override render() {
    const o = this.options;
    const cancel = o.cancelText ?? msg('キャンセル', { id: 'dialog.cancel' });
    return html`<div class="overlay" @mousedown=${this.overlayDown}
      @mouseup=${(e: MouseEvent) => this.overlayUp(e, () => o.dismissOnOverlay !== false && this.answer(false))}>
      <div class="dialog" role="alertdialog" aria-modal="true">
        ${o.title ? html`<header><h2>${o.title}</h2></header>` : nothing}
        <p class="message">${o.message}</p>
        <footer>
          ${cancel ? html`<button class="btn cancel" @click=${() => this.answer(false)}>${cancel}</button>` : nothing}
          <button class="btn confirm ${o.danger ? 'danger' : 'primary'}" @click=${() => this.answer(true)}>
            ${o.confirmText ?? msg('OK', { id: 'dialog.ok' })}</button>
        </footer>
      </div>
    </div>`;
  }
}
customElements.define('ov-confirm-dialog', OvConfirmDialog);

export const confirmDialog = (options: ConfirmOptions) =>
  openModal<boolean, OvConfirmDialog>('ov-confirm-dialog', (el) => (el.options = options));
