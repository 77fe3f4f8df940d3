// The licence notices of the components the program is built from.
import { LitElement, css, html } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { getLicenseText } from '../bridge/settings-commands';
import { emit } from '../core/events';
import { registerModal, unregisterModal } from '../core/modal';
import { OverlayPress } from './in-place-modal';

export class LicenseDialog extends LitElement {
  static override properties = { text: { state: true }, failed: { state: true } };
  declare text: string | null;
  declare failed: boolean;
  private backdrop = new OverlayPress(() => this.close());

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.text = null;
    this.failed = false;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    registerModal();
    window.addEventListener('keydown', this.onKey, true);
    if (this.text === null && !this.failed) {
      getLicenseText().then(
        (t) => (this.text = t),
        () => (this.failed = true),
      );
    }
  }

  // The text takes the focus, so the keys scroll it and never reach the page behind.
  override firstUpdated(): void {
    this.renderRoot.querySelector<HTMLElement>('.body')?.focus({ preventScroll: true });
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKey, true);
    unregisterModal();
    super.disconnectedCallback();
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || e.isComposing) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.close();
  };

  private close(): void {
    emit(this, 'dialog-closed');
  }

  override render() {
    const close = msg('閉じる', { id: 'license.close' });
    return html`<div class="backdrop" @mousedown=${this.backdrop.down} @mouseup=${this.backdrop.up}>
      <div class="dialog" role="dialog" aria-modal="true">
        <header><h2>${msg('ライセンス', { id: 'license.dialog-title' })}</h2>
          <button class="x" aria-label=${close} @click=${() => this.close()}>×</button></header>
        <div class="body" tabindex="0">
          ${this.failed
            ? html`<p class="error">${msg('ライセンス情報を読み込めませんでした', { id: 'license.load-error' })}</p>`
            : this.text === null
              ? html`<p class="muted">${msg('読み込み中…', { id: 'license.loading' })}</p>`
              : html`<pre>${this.text}</pre>`}
        </div>
        <footer><button class="btn" @click=${() => this.close()}>${close}</button></footer>
      </div>
    </div>`;
  }

  static override styles = css`
    .backdrop { position: fixed; inset: 0; background: var(--overlay-modal); display: grid; place-items: center; z-index: 1600; }
    .dialog {
      width: 720px; max-width: calc(100vw - 40px); height: 80vh; display: flex; flex-direction: column;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-lg);
    }
    header, footer { display: flex; justify-content: space-between; align-items: center; padding: 10px 14px; }
    footer { justify-content: flex-end; border-top: 1px solid var(--border); }
    h2 { margin: 0; font-size: 1rem; }
    .body { flex: 1; overflow: auto; padding: 0 14px; user-select: text; outline: none; }
    pre { font-family: var(--font-mono); font-size: 0.786rem; white-space: pre-wrap; }
    .error { color: var(--fg-error); }
    .muted { color: var(--fg-muted); }
    .x { border: none; background: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; }
    .btn { padding: 5px 14px; border-radius: var(--radius-md); border: 1px solid var(--btn-border); background: var(--btn-bg); color: var(--btn-fg); cursor: pointer; font: inherit; }
  `;
}
customElements.define('license-dialog', LicenseDialog);
