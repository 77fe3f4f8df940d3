// A deletion confirmation with option toggles; its message follows the toggles.
import { html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { ModalElement, openModal } from './modal-element';
import { dialogStyles } from './dialog-styles';

export interface DeleteToggle {
  key: string;
  label: string;
  initial: boolean;
  warning?: boolean;
  guide?: string;
}

export type ToggleState = Record<string, boolean>;

export interface DeleteOptions {
  title: string;
  messageFor: (toggles: ToggleState) => string;
  toggles?: DeleteToggle[];
  settingsLabel?: string;
  confirmText?: string;
  danger?: boolean;
  // A question the user did not ask as a deletion (a rescan that takes sounds
  // out): Cancel has the focus and Enter answers the focused button.
  cancelFocused?: boolean;
  confirmDisabledFor?: (toggles: ToggleState) => boolean;
}

export interface DeleteAnswer {
  ok: boolean;
  toggles: ToggleState;
}

export class OvDeleteConfirmDialog extends ModalElement<DeleteAnswer> {
  static override properties = { options: { attribute: false }, state: { state: true } };
  static override styles = dialogStyles;
  declare options: DeleteOptions;
  declare state: ToggleState;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.options = { title: '', messageFor: () => '' };
    this.state = {};
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.state = Object.fromEntries((this.options.toggles ?? []).map((t) => [t.key, t.initial]));
  }

  private get disabled(): boolean {
    return this.options.confirmDisabledFor?.(this.state) ?? false;
  }

  private done(ok: boolean): void {
    if (ok && this.disabled) return;
    this.answer({ ok, toggles: { ...this.state } });
  }

  protected onKey(e: KeyboardEvent): boolean {
    if (e.key === 'Escape') this.done(false);
    else if (e.key === 'Enter' && this.options.cancelFocused) this.pressFocused();
    else if (e.key === 'Enter') this.done(true);
    else return false;
    return true;
  }

  private pressFocused(): void {
    const focused = (this.renderRoot as ShadowRoot).activeElement;
    if (focused instanceof HTMLButtonElement && !focused.classList.contains('confirm')) focused.click();
    else if (focused instanceof HTMLButtonElement) this.done(true);
    else this.done(false);
  }

  // The focus moves in, so typing never reaches the page behind.
  override firstUpdated(): void {
    const confirm = this.renderRoot.querySelector<HTMLButtonElement>('.confirm');
    const cancel = this.renderRoot.querySelector<HTMLButtonElement>('footer .btn');
    (confirm && !confirm.disabled && !this.options.cancelFocused ? confirm : cancel)?.focus();
  }

  override render() {
    const o = this.options;
    const lines = o.messageFor(this.state).split('\n').filter((l) => l.trim() !== '');
    return html`<div class="overlay" @mousedown=${this.overlayDown} @mouseup=${(e: MouseEvent) => this.overlayUp(e, () => this.done(false))}>
      <div class="dialog" role="alertdialog" aria-modal="true">
        <header>
          <h2>${o.title}</h2>
          <button class="x" aria-label=${msg('閉じる', { id: 'delete-dialog.close-aria' })} @click=${() => this.done(false)}>×</button>
        </header>
        <div class="message">${lines.map((l) => html`<div class="line">${l}</div>`)}</div>
        ${(o.toggles ?? []).length
          ? html`<div class="settings">${o.settingsLabel ?? msg('削除の設定:', { id: 'delete-dialog.settings-label' })}</div>
              ${o.toggles!.map((t) => html`<div>
                <button class="btn toggle ${t.warning ? 'warning' : ''}" aria-pressed=${this.state[t.key] === true}
                  data-key=${t.key} @click=${() => (this.state = { ...this.state, [t.key]: !this.state[t.key] })}>${t.label}</button>
                ${t.guide ? html`<div class="guide">${t.guide}</div>` : nothing}
              </div>`)}`
          : nothing}
        <footer>
          <button class="btn" @click=${() => this.done(false)}>${msg('キャンセル', { id: 'delete-dialog.cancel' })}</button>
          <button class="btn confirm ${o.danger === false ? 'primary' : 'danger'}" ?disabled=${this.disabled}
            @click=${() => this.done(true)}>${o.confirmText ?? msg('削除', { id: 'delete-dialog.confirm' })}</button>
        </footer>
      </div>
    </div>`;
  }
}
customElements.define('ov-delete-confirm-dialog', OvDeleteConfirmDialog);

export const deleteConfirmDialog = (options: DeleteOptions) =>
  openModal<DeleteAnswer, OvDeleteConfirmDialog>('ov-delete-confirm-dialog', (el) => (el.options = options));
