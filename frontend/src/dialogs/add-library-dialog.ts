// The dialog that names a folder being registered as a library. Opened per
// folder; answers the trimmed name and the two switches, or null.
import { css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { ModalElement } from './modal-element';
import { dialogStyles } from './dialog-styles';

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

export class AddLibraryDialog extends ModalElement<AddLibraryResult | null> {
  static override properties = { name: { state: true }, ucs: { state: true }, watch: { state: true } };
  static override styles = [
    dialogStyles,
    css`
      .folder { margin: 0; display: flex; flex-direction: column; gap: 2px; }
      .folder .path { color: var(--fg-muted); overflow-wrap: anywhere; }
      .toggles { display: flex; flex-wrap: wrap; gap: 6px; }
    `,
  ];
  declare name: string;
  declare ucs: boolean;
  declare watch: boolean;
  options: AddLibraryOptions = { folderPath: '', initialName: '', ucsAutotag: false };

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.name = '';
    this.ucs = false;
    this.watch = false;
  }

  override firstUpdated(): void {
    const input = this.renderRoot.querySelector('input');
    input?.focus();
    input?.select();
  }

  private get message(): string | null {
    return this.options.validate?.(this.name.trim()) || null;
  }

  private confirm(): void {
    if (this.name.trim() !== '' && !this.message) {
      this.answer({ name: this.name.trim(), ucsAutotag: this.ucs, watchEnabled: this.watch });
    }
  }

  protected onKey(e: KeyboardEvent): boolean {
    if (e.key === 'Enter') this.confirm();
    else if (e.key === 'Escape') this.answer(null);
    else return false;
    return true;
  }

  override render() {
    const message = this.message;
    const canConfirm = this.name.trim() !== '' && !message;
    return html`
      <div class="overlay" @mousedown=${this.overlayDown} @mouseup=${(e: MouseEvent) => this.overlayUp(e, () => this.answer(null))}>
        <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="title">
          <header>
            <h2 id="title">${msg('新しいライブラリ', { id: 'add-library.title' })}</h2>
            <button class="x" aria-label=${msg('閉じる', { id: 'add-library.close-aria' })} @click=${() => this.answer(null)}>×</button>
          </header>
          ${this.options.folderPath
            ? html`<p class="folder">${msg('追加するフォルダ:', { id: 'add-library.folder-label' })}<span class="path"
                title=${this.options.folderPath}>${this.options.folderPath}</span></p>`
            : nothing}
          <label>${msg('ライブラリ名', { id: 'add-library.name-label' })}
            <input .value=${this.name} @input=${(e: Event) => (this.name = (e.target as HTMLInputElement).value)} />
          </label>
          <div class="error" role="alert">${message ?? ''}</div>
          <div class="toggles">
            <button class="btn toggle" aria-pressed=${this.ucs} @click=${() => (this.ucs = !this.ucs)}>
              ${msg('UCS で自動タグ付け', { id: 'add-library.ucs-toggle' })}</button>
            <button class="btn toggle" aria-pressed=${this.watch} @click=${() => (this.watch = !this.watch)}>
              ${msg('リアルタイム更新の対象にする', { id: 'add-library.watch-toggle' })}</button>
          </div>
          <footer>
            <button class="btn" @click=${() => this.answer(null)}>${msg('キャンセル', { id: 'add-library.cancel' })}</button>
            <button class="btn primary" ?disabled=${!canConfirm} @click=${() => this.confirm()}>
              ${msg('追加', { id: 'add-library.confirm' })}</button>
          </footer>
        </div>
      </div>
    `;
  }
}
customElements.define('add-library-dialog', AddLibraryDialog);

// What a new box starts with.
export const setUpAddLibraryDialog = (options: AddLibraryOptions) => (el: AddLibraryDialog) => {
  el.options = options;
  el.name = options.initialName;
  el.ucs = options.ucsAutotag;
};
