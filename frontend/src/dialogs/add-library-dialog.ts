// The dialog that names a folder being registered as a library. Opened per
// folder; answers the trimmed name and the two switches, or null.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { registerModal, unregisterModal } from '../core/modal';
import { restoreFocus, rememberFocus } from '../core/focus';

export interface AddLibraryOptions {
  folderPath: string;
  initialName: string;
  ucsAutotag: boolean;
  validate?: (name: string) => string | null;
}

export interface AddLibraryResult {
  name: string;
  ucsAutotag: boolean;
  watchEnabled: boolean;
}

export class AddLibraryDialog extends LitElement {
  static override properties = { name: { state: true }, ucs: { state: true }, watch: { state: true } };
  declare name: string;
  declare ucs: boolean;
  declare watch: boolean;
  options!: AddLibraryOptions;
  resolve!: (r: AddLibraryResult | null) => void;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.name = '';
    this.ucs = false;
    this.watch = false;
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
    const input = this.renderRoot.querySelector('input');
    input?.focus();
    input?.select();
  }

  private get message(): string | null {
    return this.options.validate?.(this.name.trim()) || null;
  }

  private get canConfirm(): boolean {
    return this.name.trim() !== '' && !this.message;
  }

  private finish(result: AddLibraryResult | null): void {
    this.resolve(result);
    this.remove();
  }

  private confirm(): void {
    if (this.canConfirm) this.finish({ name: this.name.trim(), ucsAutotag: this.ucs, watchEnabled: this.watch });
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      this.confirm();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      this.finish(null);
    }
  };

  private backdropDown = false;

  override render() {
    const message = this.message;
    return html`
      <div class="backdrop"
        @mousedown=${(e: MouseEvent) => (this.backdropDown = e.target === e.currentTarget)}
        @mouseup=${(e: MouseEvent) => {
          if (this.backdropDown && e.target === e.currentTarget) this.finish(null);
          this.backdropDown = false;
        }}>
        <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="title">
          <header>
            <h2 id="title">${msg('新しいライブラリ', { id: 'add-library.title' })}</h2>
            <button class="x" aria-label=${msg('閉じる', { id: 'add-library.close-aria' })} @click=${() => this.finish(null)}>×</button>
          </header>
          ${this.options.folderPath
            ? html`<p class="folder">${msg('追加するフォルダ:', { id: 'add-library.folder-label' })}
                <span title=${this.options.folderPath}>${this.options.folderPath}</span></p>`
            : nothing}
          <label>${msg('ライブラリ名', { id: 'add-library.name-label' })}
            <input .value=${this.name} @input=${(e: Event) => (this.name = (e.target as HTMLInputElement).value)} />
          </label>
          <div class="error" role="alert">${message ?? ''}</div>
          <div class="toggles">
            <button class="toggle" aria-pressed=${this.ucs} @click=${() => (this.ucs = !this.ucs)}>
              ${msg('UCS で自動タグ付け', { id: 'add-library.ucs-toggle' })}</button>
            <button class="toggle" aria-pressed=${this.watch} @click=${() => (this.watch = !this.watch)}>
              ${msg('リアルタイム更新の対象にする', { id: 'add-library.watch-toggle' })}</button>
          </div>
          <footer>
            <button @click=${() => this.finish(null)}>${msg('キャンセル', { id: 'add-library.cancel' })}</button>
            <button class="primary" ?disabled=${!this.canConfirm} @click=${() => this.confirm()}>
              ${msg('追加', { id: 'add-library.confirm' })}</button>
          </footer>
        </div>
      </div>
    `;
  }

  static override styles = css`
    .backdrop { position: fixed; inset: 0; background: var(--backdrop); display: grid; place-items: center; z-index: 900; }
    .dialog {
      width: 440px; max-width: calc(100vw - 40px); background: var(--bg-elevated); color: var(--fg);
      border: 1px solid var(--border); border-radius: 8px; padding: 16px 18px; box-shadow: var(--shadow);
      display: flex; flex-direction: column; gap: 10px;
    }
    header { display: flex; justify-content: space-between; align-items: center; }
    h2 { margin: 0; font-size: 15px; }
    .x { background: none; border: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; }
    .folder { margin: 0; color: var(--fg-muted); word-break: break-all; }
    label { display: flex; flex-direction: column; gap: 4px; }
    input { padding: 6px 8px; background: var(--bg-input); color: var(--fg); border: 1px solid var(--border); border-radius: 4px; font: inherit; }
    .error { color: var(--danger); min-height: 1.2em; font-size: 12px; }
    .toggles { display: flex; gap: 8px; flex-wrap: wrap; }
    button { padding: 6px 12px; border-radius: 4px; border: 1px solid var(--border); background: var(--bg-input); color: var(--fg); cursor: pointer; font: inherit; }
    .toggle[aria-pressed='true'] { border-color: var(--accent); color: var(--accent); }
    footer { display: flex; justify-content: flex-end; gap: 8px; margin-top: 6px; }
    .primary { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
    .primary:disabled { opacity: 0.5; cursor: default; }
  `;
}
customElements.define('add-library-dialog', AddLibraryDialog);

export function openAddLibraryDialog(options: AddLibraryOptions): Promise<AddLibraryResult | null> {
  const opener = rememberFocus();
  return new Promise((resolve) => {
    const dialog = document.createElement('add-library-dialog') as AddLibraryDialog;
    dialog.options = options;
    dialog.name = options.initialName;
    dialog.ucs = options.ucsAutotag;
    dialog.resolve = (r) => {
      restoreFocus(opener);
      resolve(r);
    };
    document.body.appendChild(dialog);
  });
}
