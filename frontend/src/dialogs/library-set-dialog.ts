// Editing the library sets: all sets as drafts, written in one call on Apply.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { listLibrariesAs } from '../bridge/library-commands';
import { applyLibrarySets, listLibrarySets } from '../bridge/library-set-commands';
import { emit } from '../core/events';
import { logWarn } from '../core/log';
import { loadPreferenceDocument, savePreferenceDocument } from './preference-document';
import { applyInput, draftError, firstInvalid, moveDraft, uniqueName, type LibrarySetDraft } from './library-set-model';
import type { LibraryInfo } from '../bridge/commands';
import '../controls/ov-splitter';
import '../controls/ov-menu';
import type { OvMenu } from '../controls/ov-menu';
import { modalElementOpen } from './modal-element';
import { InPlaceModal } from './in-place-modal';

const LEFT_MIN = 160;
const LEFT_MAX = 480;

export class LibrarySetDialog extends LitElement {
  static override properties = {
    open: { state: true },
    drafts: { state: true },
    selectedKey: { state: true },
    libraries: { state: true },
    errorText: { state: true },
    busy: { state: true },
    leftW: { state: true },
    drag: { state: true },
  };
  // A reorder by the handle: armed on press, live after 10 px of movement.
  declare drag: { key: string; from: number; startY: number; active: boolean; dropIndex: number | null; x: number; y: number } | null;
  private clickAfterDrag = false;
  declare open: boolean;
  declare drafts: LibrarySetDraft[];
  declare selectedKey: string | null;
  declare libraries: Array<LibraryInfo & { fileCount?: number }>;
  declare errorText: string;
  declare busy: boolean;
  declare leftW: number;
  private removed: string[] = [];
  private knownIds: number[] = [];
  private newCounter = 0;
  private prefs: Record<string, unknown> = {};
  private modal = new InPlaceModal(this, (e) => this.onKey(e));

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.open = false;
    this.drafts = [];
    this.selectedKey = null;
    this.libraries = [];
    this.errorText = '';
    this.busy = false;
    this.leftW = 220;
    this.drag = null;
  }

  override disconnectedCallback(): void {
    this.endDrag();
    this.modal.set(false);
    super.disconnectedCallback();
  }

  async openDialog(): Promise<void> {
    this.errorText = '';
    this.removed = [];
    this.busy = false;
    // The program keeps the document as text.
    this.prefs = await loadPreferenceDocument('load_library_set_prefs', 'library-set: 記憶値の読み込みに失敗');
    const w = this.prefs.leftWidth;
    if (typeof w === 'number' && Number.isFinite(w)) this.leftW = Math.min(LEFT_MAX, Math.max(LEFT_MIN, w));
    try {
      const [libraries, sets] = await Promise.all([
        listLibrariesAs<LibraryInfo & { fileCount?: number }>(),
        listLibrarySets<{ uuid: string; name: string; libraryIds: number[] }>(),
      ]);
      this.libraries = libraries;
      this.knownIds = libraries.map((l) => l.id);
      this.drafts = sets!.sets!.map((s) => ({ uuid: s.uuid, key: s.uuid, name: s.name, libraryIds: [...s.libraryIds] }));
      this.selectedKey = this.drafts[0]?.key ?? null;
    } catch (e) {
      logWarn(`library-set: 一覧の読み込みに失敗 (${errorText(e)})`);
      emit(this, 'library-set-error', { message: msg('ライブラリセットを読み込めませんでした', { id: 'library-set.load-failed' }) });
      return;
    }
    this.open = true;
    this.modal.set(true);
  }

  private close(): void {
    if (this.busy) return;
    this.open = false;
    this.modal.set(false);
    emit(this, 'dialog-closed');
  }

  private get rowMenu(): OvMenu | null {
    return this.renderRoot.querySelector<OvMenu>('ov-menu');
  }

  // The press that closed the menu on its own button does not open it again.
  private openRowMenu(e: MouseEvent, key: string): void {
    e.stopPropagation();
    const menu = this.rowMenu;
    const button = e.currentTarget as HTMLElement;
    if (!menu || menu.closedBy(button)) return;
    const r = button.getBoundingClientRect();
    menu.openAt(r.left, r.bottom + 2, [
      { id: `dup:${key}`, label: msg('複製', { id: 'library-set.menu-duplicate' }) },
      { id: `del:${key}`, label: msg('削除', { id: 'library-set.menu-delete' }), danger: true },
    ]);
  }

  private onRowMenu(id: string): void {
    const m = /^(dup|del):(.+)$/.exec(id);
    const d = m ? this.drafts.find((x) => x.key === m[2]) : undefined;
    if (!m || !d || this.busy) return;
    if (m[1] === 'dup') this.addNew(d);
    else this.remove_(d);
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.keyCode === 229 || e.key !== 'Escape' || modalElementOpen()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (this.rowMenu?.open) this.rowMenu.close();
    else if (this.drag) this.endDrag();
    else this.close();
  };

  private pressHandle(e: PointerEvent, key: string, from: number): void {
    if (e.button !== 0 || this.busy) return;
    e.preventDefault();
    this.drag = { key, from, startY: e.clientY, active: false, dropIndex: null, x: e.clientX, y: e.clientY };
    window.addEventListener('pointermove', this.onDragMove);
    window.addEventListener('pointerup', this.onDragUp);
    window.addEventListener('pointercancel', this.endDrag);
    window.addEventListener('blur', this.endDrag);
  }

  // The drop place: before the row under the pointer (its upper half) or after it;
  // over the list but below the rows, the end.
  private dropIndexAt(x: number, y: number): number | null {
    const list = this.renderRoot.querySelector('ul');
    const r = list?.getBoundingClientRect();
    if (!list || !r || x < r.left || x > r.right || y < r.top || y > r.bottom) return null;
    const rows = [...list.querySelectorAll<HTMLElement>('li[data-key]')];
    for (const [i, row] of rows.entries()) {
      const b = row.getBoundingClientRect();
      if (y >= b.top && y < b.bottom) return y < b.top + b.height / 2 ? i : i + 1;
    }
    return rows.length;
  }

  private onDragMove = (e: PointerEvent) => {
    const d = this.drag;
    if (!d) return;
    const active = d.active || Math.abs(e.clientY - d.startY) >= 10;
    this.drag = { ...d, active, x: e.clientX, y: e.clientY, dropIndex: active ? this.dropIndexAt(e.clientX, e.clientY) : null };
  };

  private onDragUp = () => {
    const d = this.drag;
    this.endDrag();
    if (!d?.active) return;
    this.clickAfterDrag = true;
    setTimeout(() => (this.clickAfterDrag = false), 0);
    if (d.dropIndex !== null) this.drafts = moveDraft(this.drafts, d.from, d.dropIndex);
  };

  private endDrag = () => {
    this.drag = null;
    window.removeEventListener('pointermove', this.onDragMove);
    window.removeEventListener('pointerup', this.onDragUp);
    window.removeEventListener('pointercancel', this.endDrag);
    window.removeEventListener('blur', this.endDrag);
  };

  private get selected(): LibrarySetDraft | null {
    return this.drafts.find((d) => d.key === this.selectedKey) ?? null;
  }

  private update_(key: string, patch: Partial<LibrarySetDraft>): void {
    this.drafts = this.drafts.map((d) => (d.key === key ? { ...d, ...patch } : d));
    this.errorText = '';
  }

  private addNew(copyOf?: LibrarySetDraft): void {
    const base = copyOf ? copyOf.name : msg('新しいライブラリセット', { id: 'library-set.new-name' });
    const draft: LibrarySetDraft = {
      uuid: null,
      key: `new:${++this.newCounter}`,
      name: uniqueName(base, this.drafts),
      libraryIds: copyOf ? [...copyOf.libraryIds] : this.libraries.map((l) => l.id),
    };
    this.drafts = [...this.drafts, draft];
    this.selectedKey = draft.key;
  }

  private remove_(d: LibrarySetDraft): void {
    if (d.uuid) this.removed = [...this.removed, d.uuid];
    this.drafts = this.drafts.filter((x) => x.key !== d.key);
    this.selectedKey = this.drafts[0]?.key ?? null;
  }

  private toggleLibrary(id: number, on: boolean): void {
    const d = this.selected;
    if (!d) return;
    const ids = new Set(d.libraryIds);
    if (on) ids.add(id);
    else ids.delete(id);
    this.update_(d.key, { libraryIds: [...ids].sort((a, b) => a - b) });
  }

  private async apply(): Promise<void> {
    const bad = firstInvalid(this.drafts);
    if (bad) {
      this.selectedKey = bad.key;
      this.errorText = bad.error;
      return;
    }
    this.busy = true;
    try {
      await applyLibrarySets(applyInput(this.drafts, this.removed, this.knownIds));
      this.busy = false;
      emit(this, 'library-sets-applied');
      this.close();
    } catch (e) {
      const text = errorText(e);
      logWarn(`library-set: 適用に失敗 (${text})`);
      this.errorText = text || msg('ライブラリセットを保存できませんでした', { id: 'library-set.err-apply' });
      this.busy = false;
    }
  }

  private saveWidth(): void {
    this.prefs = { ...this.prefs, leftWidth: this.leftW };
    savePreferenceDocument('save_library_set_prefs', this.prefs, 'library-set: 記憶値の保存に失敗');
  }

  override render() {
    if (!this.open) return nothing;
    const d = this.selected;
    const liveError = d ? draftError(d, this.drafts) : null;
    const shownError = this.errorText || liveError || '';
    const allOn = d !== null && this.libraries.length > 0 && this.libraries.every((l) => d.libraryIds.includes(l.id));
    return html`<div class="overlay"><div class="dialog" role="dialog" aria-modal="true">
      <header>
        <h2>${msg('ライブラリセットの編集', { id: 'library-set.dialog-title' })}</h2>
        <button class="x" ?disabled=${this.busy} aria-label=${msg('閉じる', { id: 'library-set.close-aria' })} @click=${() => this.close()}>×</button>
      </header>
      ${this.drag?.active
        ? html`<div class="ghost" style="left:${this.drag.x + 12}px;top:${this.drag.y + 8}px">${this.drafts.find((x) => x.key === this.drag!.key)?.name ?? ''}</div>`
        : nothing}
      <div class="columns">
        <div class="left" style="width:${this.leftW}px">
          <button class="btn new" ?disabled=${this.busy} @click=${() => this.addNew()}>+ ${msg('新しいライブラリセット', { id: 'library-set.new-button' })}</button>
          <h3>${msg('ライブラリセット', { id: 'library-set.list-header' })}</h3>
          ${this.drafts.length === 0 ? html`<p class="muted">${msg('ライブラリセットはありません', { id: 'library-set.list-empty' })}</p>` : nothing}
          <ul>
            ${this.drafts.map((x, i) => html`<li class="${x.key === this.selectedKey ? 'selected' : ''} ${this.drag?.active && this.drag.key === x.key ? 'dragged' : ''}
                ${this.drag?.active && this.drag.dropIndex === i ? 'drop-before' : ''} ${this.drag?.active && this.drag.dropIndex === this.drafts.length && i === this.drafts.length - 1 ? 'drop-after' : ''}"
                data-key=${x.key} @click=${() => { if (!this.clickAfterDrag) this.selectedKey = x.key; }}>
              <span class="handle" title=${msg('ドラッグして並べ替え', { id: 'library-set.drag-handle-title' })}
                @pointerdown=${(e: PointerEvent) => this.pressHandle(e, x.key, i)}>⋮⋮</span>
              <span class="name" title=${x.name}>${x.name}</span>
              <button class="mini row-menu" ?disabled=${this.busy} aria-label=${msg('ライブラリセットの操作', { id: 'library-set.row-menu-aria' })}
                title=${msg('ライブラリセットの操作', { id: 'library-set.row-menu-aria' })}
                @click=${(e: MouseEvent) => this.openRowMenu(e, x.key)}>⋯</button>
            </li>`)}
          </ul>
          <ov-menu @menu-select=${(e: CustomEvent<{ id: string }>) => this.onRowMenu(e.detail.id)}></ov-menu>
        </div>
        <ov-splitter orientation="vertical"
          @splitter-drag=${(e: CustomEvent<{ delta: number }>) => (this.leftW = Math.min(LEFT_MAX, Math.max(LEFT_MIN, this.leftW + e.detail.delta)))}
          @splitter-drag-end=${() => this.saveWidth()}></ov-splitter>
        <div class="right">
          <p class="muted">${msg('このライブラリセットに含めるライブラリを選んでください', { id: 'library-set.guide-1' })}</p>
          <p class="muted">${msg('新しく追加したライブラリは、追加したときに有効だったライブラリセットにだけ含まれます', { id: 'library-set.guide-2' })}</p>
          <p class="muted">${msg('ほかのライブラリセットに含めるには、このエディタで設定してください', { id: 'library-set.guide-3' })}</p>
          <hr />
          ${!d
            ? html`<p class="muted">${msg('左の一覧からライブラリセットを選ぶか、新しく作成してください', { id: 'library-set.no-selection' })}</p>`
            : html`<label>${msg('ライブラリセット名', { id: 'library-set.name-label' })}
                <input .value=${d.name} ?disabled=${this.busy} @input=${(e: Event) => this.update_(d.key, { name: (e.target as HTMLInputElement).value })} />
              </label>
              <div class="error" role="alert">${shownError}</div>
              <table>
                <thead><tr>
                  <th><input type="checkbox" aria-label=${msg('すべて選択', { id: 'library-set.select-all' })} .checked=${allOn}
                    ?disabled=${this.busy || this.libraries.length === 0}
                    @change=${(e: Event) => this.update_(d.key, { libraryIds: (e.target as HTMLInputElement).checked ? this.libraries.map((l) => l.id).sort((a, b) => a - b) : [] })} /></th>
                  <th>${msg('ライブラリ', { id: 'library-set.col-library' })}</th>
                  <th class="num">${msg('ファイル数', { id: 'library-set.col-files' })}</th>
                </tr></thead>
                <tbody>
                  ${this.libraries.length === 0 ? html`<tr><td colspan="3" class="muted">${msg('ライブラリはありません', { id: 'library-set.lib-empty' })}</td></tr>` : nothing}
                  ${this.libraries.map((l) => html`<tr>
                    <td><input type="checkbox" data-library=${l.id} .checked=${d.libraryIds.includes(l.id)} ?disabled=${this.busy}
                      @change=${(e: Event) => this.toggleLibrary(l.id, (e.target as HTMLInputElement).checked)} /></td>
                    <td>${l.name}</td><td class="num">${(l.fileCount ?? 0).toLocaleString()}</td>
                  </tr>`)}
                </tbody>
              </table>`}
        </div>
      </div>
      <footer>
        <button class="btn" ?disabled=${this.busy} @click=${() => this.close()}>${msg('キャンセル', { id: 'library-set.cancel' })}</button>
        <button class="btn primary apply" ?disabled=${this.busy || !!shownError} @click=${() => void this.apply()}>${msg('適用', { id: 'library-set.apply' })}</button>
      </footer>
    </div></div>`;
  }

  static override styles = css`
    .overlay { position: fixed; inset: 0; background: var(--overlay-modal); display: grid; place-items: center; z-index: 1500; }
    .dialog {
      width: 760px; max-width: calc(100vw - 40px); height: 520px; max-height: calc(100vh - 40px); display: flex; flex-direction: column;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-lg);
      box-shadow: 0 6px 24px var(--shadow-modal-strong); font-size: 0.857rem;
    }
    header, footer { display: flex; justify-content: space-between; align-items: center; padding: 10px 14px; }
    footer { justify-content: flex-end; gap: 8px; border-top: 1px solid var(--border); }
    h2 { margin: 0; font-size: 1rem; }
    h3 { font-size: 0.786rem; color: var(--fg-section-heading); margin: 10px 0 4px; }
    .columns { flex: 1; display: flex; min-height: 0; border-top: 1px solid var(--border); }
    .left { padding: 10px; overflow: auto; flex: none; }
    .right { flex: 1; padding: 10px 14px; overflow: auto; }
    ul { list-style: none; margin: 0; padding: 0; }
    li { display: flex; align-items: center; gap: 2px; padding: 3px 6px; border-radius: var(--radius-md); cursor: pointer; }
    li.selected { background: var(--row-selected-bg); }
    .name { flex: 1; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .handle { cursor: grab; color: var(--fg-muted); padding: 0 4px 0 0; user-select: none; letter-spacing: -2px; }
    li.dragged { opacity: 0.5; }
    li.drop-before { box-shadow: inset 0 2px 0 var(--accent); }
    li.drop-after { box-shadow: inset 0 -2px 0 var(--accent); }
    .ghost { position: fixed; z-index: 2000; pointer-events: none; padding: 2px 8px; border-radius: 4px; background: var(--bg-elevated); border: 1px solid var(--border-strong); }
    .mini { border: none; background: none; color: var(--fg-muted); cursor: pointer; padding: 0 3px; font: inherit; }
    .mini.dup { display: inline-flex; align-items: center; align-self: stretch; }
    .muted { color: var(--fg-muted); margin: 2px 0; }
    label { display: flex; flex-direction: column; gap: 4px; }
    input:not([type]) { padding: 5px 8px; background: var(--bg-search); color: var(--fg-primary); border: 1px solid var(--btn-border); border-radius: var(--radius-md); font: inherit; }
    .error { color: var(--fg-error); min-height: 1.2em; }
    table { width: 100%; border-collapse: collapse; }
    th, td { text-align: left; padding: 3px 6px; border-bottom: 1px solid var(--grid-line); }
    .num { text-align: right; }
    .btn { padding: 5px 14px; border-radius: var(--radius-md); border: 1px solid var(--btn-border); background: var(--btn-bg); color: var(--btn-fg); cursor: pointer; font: inherit; }
    .primary { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
    button:disabled { opacity: 0.5; cursor: default; }
    .x { border: none; background: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; }
    hr { border: none; border-top: 1px solid var(--border); }
  `;
}
customElements.define('library-set-dialog', LibrarySetDialog);
