// A modal message with one button, for one-time hints.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { registerModal, unregisterModal } from '../core/modal';
import { rememberFocus, restoreFocus } from '../core/focus';

export interface InfoPopupOptions {
  title?: string;
  message: string;
  okText?: string;
  showIcon?: boolean;
}

export class OvInfoPopup extends LitElement {
  static override properties = { options: { attribute: false } };
  declare options: InfoPopupOptions;
  onClose: () => void = () => {};
  private closed = false;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.options = { message: '' };
  }

  override connectedCallback(): void {
    super.connectedCallback();
    registerModal();
    window.addEventListener('keydown', this.onKey, true);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKey, true);
    unregisterModal();
    super.disconnectedCallback();
  }

  override firstUpdated(): void {
    this.renderRoot.querySelector('button')?.focus();
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Escape' || e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      this.close();
    }
  };

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.remove();
    this.dispatchEvent(new Event('closed'));
    this.onClose();
  }

  override render() {
    const o = this.options;
    return html`<div class="backdrop">
      <div class="card" role="dialog" aria-modal="true">
        ${o.showIcon !== false ? html`<div class="icon" aria-hidden="true">i</div>` : nothing}
        ${o.title ? html`<h2>${o.title}</h2>` : nothing}
        <p>${o.message}</p>
        <button @click=${() => this.close()}>${o.okText || msg('OK', { id: 'dialog.ok' })}</button>
      </div>
    </div>`;
  }

  static override styles = css`
    .backdrop { position: fixed; inset: 0; background: var(--backdrop); display: grid; place-items: center; z-index: 1500; }
    .card {
      min-width: 300px; max-width: 400px; background: var(--bg-elevated); color: var(--fg); border: 1px solid var(--border);
      border-radius: 8px; padding: 20px; box-shadow: var(--shadow); display: flex; flex-direction: column; align-items: center; gap: 10px;
      text-align: center;
    }
    .icon {
      width: 48px; height: 48px; border-radius: 50%; background: var(--accent); color: var(--fg-on-accent);
      display: grid; place-items: center; font: italic 700 26px serif;
    }
    h2 { margin: 0; font-size: 15px; }
    p { margin: 0; white-space: pre-wrap; }
    button { padding: 6px 18px; border-radius: 4px; border: 1px solid var(--accent); background: var(--accent); color: var(--fg-on-accent); cursor: pointer; font: inherit; }
  `;
}
customElements.define('ov-info-popup', OvInfoPopup);

export function showInfoPopup(options: InfoPopupOptions): Promise<void> {
  const opener = rememberFocus();
  return new Promise((resolve) => {
    const popup = document.createElement('ov-info-popup') as OvInfoPopup;
    popup.options = options;
    popup.onClose = () => {
      restoreFocus(opener);
      resolve();
    };
    document.body.appendChild(popup);
  });
}
