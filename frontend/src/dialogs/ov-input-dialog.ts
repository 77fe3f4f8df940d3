// A one-line text input; answers the trimmed text or null.
import { html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { ModalElement, openModal } from './modal-element';
import { dialogStyles } from './dialog-styles';

export interface InputOptions {
  title: string;
  message?: string;
  label?: string;
  placeholder?: string;
  initialValue?: string;
  validate?: (text: string) => string;
  confirmText?: string;
  cancelText?: string;
}

export class OvInputDialog extends ModalElement<string | null> {
  static override properties = { options: { attribute: false }, text: { state: true } };
  static override styles = dialogStyles;
  declare options: InputOptions;
  declare text: string;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.options = { title: '' };
    this.text = '';
  }

  private get error(): string {
    return this.options.validate?.(this.text) ?? '';
  }

  private get canConfirm(): boolean {
    return !this.error && this.text.trim() !== '';
  }

  private confirm(): void {
    if (this.canConfirm) this.answer(this.text.trim());
  }

  protected onKey(e: KeyboardEvent): boolean {
    if (e.key === 'Escape') this.answer(null);
    else if (e.key === 'Enter') this.confirm();
    else return false;
    return true;
  }

  override firstUpdated(): void {
    const input = this.renderRoot.querySelector('input');
    input?.focus();
    input?.select();
  }

  override render() {
    const o = this.options;
    return html`<div class="overlay" @mousedown=${this.overlayDown} @mouseup=${(e: MouseEvent) => this.overlayUp(e, () => this.answer(null))}>
      <div class="dialog" role="dialog" aria-modal="true">
        <header><h2>${o.title}</h2></header>
        ${o.message ? html`<p class="message">${o.message}</p>` : nothing}
        <label>${o.label ?? ''}
          <input .value=${this.text} placeholder=${o.placeholder ?? ''}
            @input=${(e: Event) => (this.text = (e.target as HTMLInputElement).value)} />
        </label>
        <div class="error" role="alert">${this.error}</div>
        <footer>
          <button class="btn" @click=${() => this.answer(null)}>${o.cancelText ?? msg('キャンセル', { id: 'dialog.cancel' })}</button>
          <button class="btn primary confirm" ?disabled=${!this.canConfirm} @click=${() => this.confirm()}>
            ${o.confirmText ?? msg('OK', { id: 'dialog.ok' })}</button>
        </footer>
      </div>
    </div>`;
  }
}
customElements.define('ov-input-dialog', OvInputDialog);

export const inputDialog = (options: InputOptions) =>
  openModal<string | null, OvInputDialog>('ov-input-dialog', (el) => {
    el.options = options;
    el.text = options.initialValue ?? '';
  });
