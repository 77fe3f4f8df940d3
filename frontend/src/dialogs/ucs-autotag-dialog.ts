// Tags whole libraries from their UCS metadata: choose libraries, run with
// per-library progress, cancel. The native command does the tagging; the shell
// reloads tags and cached details on `ucs-autotagged`.
import { LitElement, css, html, nothing } from 'lit';
import { byCount } from '../i18n/plural';
import { noticeInWindow } from '../core/native-texts';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { itemsCount, librariesFailedCount } from '../i18n/count-phrases';
import { errorText } from '../bridge/bridge';
import {
  applyUcsAutotag, cancelUcsAutotag, loadUcsAutotagPrefs, resetUcsAutotagCancel, saveUcsAutotagPrefs, ucsAutotagTargets,
  type UcsAutotagProgress,
} from '../bridge/settings-commands';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { registerModal, unregisterModal } from '../core/modal';
import '../controls/progress-bar';
import {
  DEFAULT_WIDTHS, applyResults, clampColumn, mergeWidths, rowsFromTargets, widthsFromPrefs, type AutotagRow,
} from './ucs-autotag-model';
import { modalElementOpen } from './modal-element';
import { takeFocus } from './dialog-focus';
import { OverlayPress } from './in-place-modal';
import { wordedNow, type ShownText } from '../i18n/shown-text';

type Tone = 'default' | 'done' | 'error' | 'rebuilding';
const TRANSIENT_MS = 5000;

export class UcsAutotagDialog extends LitElement {
  static override properties = {
    open: { type: Boolean, reflect: true },
    rows: { state: true },
    busy: { state: true },
    runDone: { state: true },
    progress: { state: true },
    statusMessage: { state: true },
    statusTone: { state: true },
    nameW: { state: true },
    countW: { state: true },
  };
  declare open: boolean;
  declare rows: AutotagRow[];
  declare busy: boolean;
  declare runDone: boolean;
  declare progress: UcsAutotagProgress | null;
  // Worded again in the window's language of the moment at each drawing.
  declare statusMessage: ShownText;
  declare statusTone: Tone;
  declare nameW: number;
  declare countW: number;
  private abortRequested = false;
  private prefs: Record<string, unknown> = {};
  private statusTimer = 0;
  private registered = false;
  private backdrop = new OverlayPress(() => this.close());

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.open = false;
    this.rows = [];
    this.busy = false;
    this.runDone = false;
    this.progress = null;
    this.statusMessage = '';
    this.statusTone = 'default';
    this.nameW = DEFAULT_WIDTHS.name;
    this.countW = DEFAULT_WIDTHS.count;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('keydown', this.onKey, true);
    this.syncModal();
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKey, true);
    clearTimeout(this.statusTimer);
    this.open = false;
    this.syncModal();
    super.disconnectedCallback();
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('open')) this.syncModal();
  }

  private syncModal(): void {
    const want = this.open && this.isConnected;
    if (want === this.registered) return;
    this.registered = want;
    if (want) {
      registerModal();
      void takeFocus(this);
    } else unregisterModal();
  }

  async openDialog(): Promise<void> {
    clearTimeout(this.statusTimer);
    this.rows = [];
    this.busy = false;
    this.runDone = false;
    this.progress = null;
    this.setStatus('', 'default');
    this.open = true;
    try {
      this.prefs = await loadUcsAutotagPrefs();
    } catch {
      this.prefs = {};
    }
    const w = widthsFromPrefs(this.prefs);
    this.nameW = w.name;
    this.countW = w.count;
    try {
      this.rows = rowsFromTargets(await ucsAutotagTargets());
    } catch (e) {
      this.setStatus(errorText(e), 'error');
    }
  }

  close(): void {
    if (!this.open || this.busy) return;
    this.open = false;
    emit(this, 'dialog-closed');
  }

  private onKey = (e: KeyboardEvent) => {
    if (!this.open || e.key !== 'Escape' || e.isComposing || e.keyCode === 229 || modalElementOpen()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.close();
  };

  // Error texts stay until replaced; the others go after a while.
  private setStatus(message: ShownText, tone: Tone, transient = false): void {
    clearTimeout(this.statusTimer);
    this.statusMessage = message;
    this.statusTone = tone;
    if (transient) this.statusTimer = window.setTimeout(() => this.setStatus('', 'default'), TRANSIENT_MS);
  }

  private setChecked(index: number | 'all', checked: boolean): void {
    if (this.busy) return;
    this.rows = this.rows.map((r, i) => (index === 'all' || i === index ? { ...r, checked } : r));
    this.runDone = false;
  }

  private get canRun(): boolean {
    return !this.busy && !this.runDone && this.rows.some((r) => r.checked);
  }

  private onProgress = (p: UcsAutotagProgress) => {
    if (p.phase === 'libraryDone') {
      this.rows = this.rows.map((r) => (r.target.libraryId === p.libraryId ? { ...r, status: { kind: 'done', taggedFiles: p.taggedFiles } } : r));
      if (this.progress?.libraryId === p.libraryId) this.progress = null;
    } else if (p.phase === 'rebuilding') {
      this.progress = null;
      this.setStatus(() => msg('タグ情報を再構築しています…(しばらくお待ちください)', { id: 'ucs-autotag.rebuilding' }), 'rebuilding');
    } else {
      this.progress = p;
    }
  };

  async run(): Promise<void> {
    if (!this.canRun) return;
    this.busy = true;
    this.abortRequested = false;
    this.setStatus('', 'default');
    this.rows = this.rows.map((r) => (r.checked ? { ...r, status: { kind: 'idle' } } : r));
    await resetUcsAutotagCancel().catch(() => {});
    const ids = this.rows.filter((r) => r.checked).map((r) => r.target.libraryId);
    try {
      const results = await applyUcsAutotag(ids, this.onProgress);
      const summary = applyResults(this.rows, results);
      this.rows = summary.rows;
      if (summary.succeeded > 0) emit(this, 'ucs-autotagged');
      this.runDone = !this.abortRequested;
      const failed = summary.failed;
      if (this.abortRequested) this.setStatus(() => msg('キャンセルしました', { id: 'ucs-autotag.cancelled' }), 'default', true);
      else if (failed > 0) {
        this.setStatus(() => msg(str`完了: ${itemsCount(summary.tagged)}にタグを付けました(${librariesFailedCount(failed)})`, { id: 'ucs-autotag.done-partial' }), 'error');
      } else {
        const n = formatCount(summary.tagged);
        this.setStatus(() => byCount(summary.tagged, {
          one: () => msg(str`完了: ${n} 件にタグを付けました`, { id: 'ucs-autotag.done-one' }),
          other: () => msg(str`完了: ${n} 件にタグを付けました`, { id: 'ucs-autotag.done' }),
        }), 'done', true);
      }
    } catch (e) {
      this.setStatus(errorText(e), 'error');
    } finally {
      this.progress = null;
      this.busy = false;
    }
  }

  private cancelOrClose(): void {
    if (this.busy) {
      this.abortRequested = true;
      cancelUcsAutotag().catch(() => {});
    } else {
      this.close();
    }
  }

  // Column widths follow the pointer and are stored when the drag ends.
  private startResize(e: PointerEvent, col: 'name' | 'count'): void {
    e.preventDefault();
    const handle = e.currentTarget as HTMLElement;
    handle.setPointerCapture?.(e.pointerId);
    const startX = e.clientX;
    const start = col === 'name' ? this.nameW : this.countW;
    const move = (m: PointerEvent) => {
      const w = clampColumn(start + m.clientX - startX);
      if (col === 'name') this.nameW = w;
      else this.countW = w;
    };
    const up = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', up);
      handle.removeEventListener('pointercancel', up);
      this.prefs = mergeWidths(this.prefs, { name: this.nameW, count: this.countW });
      saveUcsAutotagPrefs(this.prefs).catch(() => {});
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', up);
    handle.addEventListener('pointercancel', up);
  }

  private statusCell(row: AutotagRow) {
    const p = this.progress;
    if (this.busy && p && p.libraryId === row.target.libraryId) {
      return html`<progress-bar .current=${p.processed} .total=${p.total} label=${msg('タグ付け中', { id: 'ucs-autotag.progress' })}></progress-bar>`;
    }
    if (row.status.kind === 'done') {
      const n = row.status.taggedFiles.toLocaleString();
      return html`<span class="done">${msg(str`${n} 件にタグ付け`, { id: 'ucs-autotag.row-done' })}</span>`;
    }
    if (row.status.kind === 'error') return html`<span class="failed" title=${noticeInWindow(row.status.message)}>${msg('失敗', { id: 'ucs-autotag.row-error' })}</span>`;
    if (this.busy && row.checked) return html`<span class="muted">${msg('待機中', { id: 'ucs-autotag.row-waiting' })}</span>`;
    if (row.target.targetCount === 0) return html`<span class="muted">${msg('UCS メタデータなし', { id: 'ucs-autotag.row-no-meta' })}</span>`;
    return html`<span class="muted">-</span>`;
  }

  override render() {
    if (!this.open) return nothing;
    const allChecked = this.rows.length > 0 && this.rows.every((r) => r.checked);
    const cols = `34px ${this.nameW}px ${this.countW}px minmax(140px, 1fr)`;
    const cancelLabel = this.busy || !this.runDone ? msg('キャンセル', { id: 'ucs-autotag.cancel' }) : msg('閉じる', { id: 'ucs-autotag.close' });
    return html`<div class="backdrop" @mousedown=${this.backdrop.down} @mouseup=${this.backdrop.up}>
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="ucs-title">
        <header>
          <h2 id="ucs-title">${msg('UCS で自動タグ付け', { id: 'ucs-autotag.title' })}</h2>
          <button class="x" aria-label=${msg('閉じる', { id: 'ucs-autotag.close-aria' })} ?disabled=${this.busy} @click=${() => this.close()}>×</button>
        </header>
        <p class="guide">${msg('UCS メタデータをもとにファイルへ自動でタグを付けます', { id: 'ucs-autotag.guide' })}</p>
        <div class="table" role="table">
          <div class="row head" role="row" style="grid-template-columns:${cols}">
            <span role="columnheader"><input type="checkbox" class="select-all" aria-label=${msg('すべて選択', { id: 'ucs-autotag.select-all' })}
              .checked=${allChecked} ?disabled=${this.busy || this.rows.length === 0}
              @change=${(e: Event) => this.setChecked('all', (e.target as HTMLInputElement).checked)} /></span>
            <span role="columnheader" class="resizable">${msg('ライブラリ', { id: 'ucs-autotag.col-library' })}
              <span class="handle name" @pointerdown=${(e: PointerEvent) => this.startResize(e, 'name')}></span></span>
            <span role="columnheader" class="resizable num">${msg('対象 / 全体', { id: 'ucs-autotag.col-count' })}
              <span class="handle count" @pointerdown=${(e: PointerEvent) => this.startResize(e, 'count')}></span></span>
            <span role="columnheader">${msg('状態', { id: 'ucs-autotag.col-status' })}</span>
          </div>
          <div class="rows">
            ${this.rows.length === 0
              ? html`<p class="empty">${msg('ライブラリがありません', { id: 'ucs-autotag.empty' })}</p>`
              : this.rows.map((r, i) => html`<div class="row" role="row" data-library=${r.target.libraryId} style="grid-template-columns:${cols}">
                  <span role="cell"><input type="checkbox" .checked=${r.checked} ?disabled=${this.busy} aria-label=${r.target.name}
                    @change=${(e: Event) => this.setChecked(i, (e.target as HTMLInputElement).checked)} /></span>
                  <span role="cell" class="name" title=${r.target.name}>${r.target.name}</span>
                  <span role="cell" class="num count">${r.target.targetCount.toLocaleString()} / ${r.target.totalCount.toLocaleString()}</span>
                  <span role="cell" class="status">${this.statusCell(r)}</span>
                </div>`)}
          </div>
        </div>
        <footer>
          <span class="footer-status ${this.statusTone}" role="status">${noticeInWindow(wordedNow(this.statusMessage))}</span>
          <button class="btn cancel" @click=${() => this.cancelOrClose()}>${cancelLabel}</button>
          <button class="btn primary run" ?disabled=${!this.canRun} @click=${() => void this.run()}>${msg('実行', { id: 'ucs-autotag.run' })}</button>
        </footer>
      </div>
    </div>`;
  }

  static override styles = css`
    .backdrop { position: fixed; inset: 0; background: var(--overlay-modal); display: grid; place-items: center; z-index: 1500; }
    .dialog {
      width: 720px; max-width: calc(100vw - 40px); max-height: calc(100vh - 60px); display: flex; flex-direction: column; gap: 8px;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border-strong); border-radius: var(--radius-lg);
      box-shadow: 0 6px 24px var(--shadow-modal-strong); padding: 12px 16px; box-sizing: border-box; font-size: 0.857rem;
    }
    header { display: flex; justify-content: space-between; align-items: center; }
    h2 { margin: 0; font-size: 1rem; }
    .guide { margin: 0; color: var(--fg-muted); }
    .x { border: none; background: none; color: var(--fg-muted); font-size: 18px; cursor: pointer; padding: 0 4px; }
    .table { border: 1px solid var(--border); border-radius: var(--radius-md); min-height: 120px; max-height: 50vh; overflow: auto; }
    .rows { min-width: max-content; }
    .row { display: grid; align-items: center; min-height: 28px; border-bottom: 1px solid var(--grid-line); min-width: max-content; }
    .row > span { padding: 0 8px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .row > span:first-child { padding: 0 0 0 10px; overflow: visible; }
    .row.head { background: var(--bg-header); color: var(--fg-section-heading); font-size: 0.786rem; position: sticky; top: 0; z-index: 1; }
    .resizable { position: relative; }
    .handle { position: absolute; top: 0; right: 0; bottom: 0; width: 6px; cursor: col-resize; border-right: 1px solid var(--border); }
    .num { text-align: right; font-variant-numeric: tabular-nums; }
    .muted { color: var(--fg-muted); }
    .done { color: var(--color-green-accent); }
    .failed { color: var(--fg-error); cursor: help; }
    .empty { color: var(--fg-muted); text-align: center; margin: 24px 0; }
    input[type='checkbox'] { accent-color: var(--accent); margin: 0; }
    footer { display: flex; align-items: center; gap: 8px; }
    .footer-status { flex: 1; min-width: 0; color: var(--fg-muted); }
    .footer-status.done { color: var(--color-green-accent); }
    .footer-status.error { color: var(--fg-error); }
    .footer-status.rebuilding { color: var(--accent-bright); }
    .btn {
      padding: 5px 14px; border-radius: var(--radius-md); border: 1px solid var(--btn-border); background: var(--btn-bg);
      color: var(--btn-fg); cursor: pointer; font: inherit;
    }
    .btn.primary { background: var(--accent); border-color: var(--accent); color: var(--fg-on-accent); }
    button:disabled { opacity: 0.45; cursor: default; }
  `;
}
customElements.define('ucs-autotag-dialog', UcsAutotagDialog);
