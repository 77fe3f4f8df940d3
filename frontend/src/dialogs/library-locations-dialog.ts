// The library location check: every library with the state of its root folder
// and files, and the ways to repair them — point a library at another folder,
// take a candidate a search found, search a folder for missing libraries,
// match one library (portable edition) or rescan one whose files changed.
import { css, html, LitElement, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { formatCount } from '../core/format';
import { byCount } from '../i18n/plural';
import { noticeInWindow } from '../core/native-texts';
import { errorText, listen } from '../bridge/bridge';
import { pickFolder, scanLibraryAsync, type ScanProgress } from '../bridge/commands';
import { cancelScan } from '../bridge/library-commands';
import {
  cancelStartupMatching, getPortableState, getStartupMissingLibraries, getStartupRootsReport, getStartupWatchedLibraries, listLibraryRecords, listScanBusyLibraries, rebindLibraryRoot,
  runPortableMatching, runPortableMatchingSingle, searchLibraryRoots, verifyLibraryLocations,
} from '../bridge/library-location-commands';
import { emit } from '../core/events';
import { logWarn } from '../core/log';
import { registerModal, unregisterModal, whenNoModal } from '../core/modal';
import { showLocationsHintOnce, StartupLocationsController, type NoticeGate, type StartupOutcome } from './library-locations-startup';
import { showInfoPopup } from './ov-info-popup';
import { rememberFocus, restoreFocus } from '../core/focus';
import { dialogStyles } from './dialog-styles';
import {
  applySearch, clampColumn, mergeRows, rowAfterRebind, rowsFromReport, rowsFromVerdicts,
  type LibraryRecord, type LocationRow, type StartupReport,
} from './library-locations-model';
import { loadPreferenceDocument, parsePreferenceDocument, savePreferenceDocument } from './preference-document';
import '../controls/progress-bar';
import { modalElementOpen } from './modal-element';
import { invalidNamesNotice } from '../trees/scan-name-notice';
import { refusedFilesNotice } from '../trees/scan-refusal-notice';
import { wordedNow, type ShownText } from '../i18n/shown-text';

type BusyKind = 'match' | 'rescan' | 'rebind' | 'search' | null;
type Column = 'name' | 'root' | 'status';
const DEFAULT_COLS: Record<Column, number> = { name: 150, root: 190, status: 240 };
const POLL_MS = 2000;

export class LibraryLocationsDialog extends LitElement {
  static override properties = {
    open: { type: Boolean, reflect: true },
    rows: { state: true },
    refreshing: { state: true },
    busyId: { state: true },
    busyKind: { state: true },
    scanProgress: { state: true },
    visited: { state: true },
    portable: { state: true },
    scanning: { state: true },
    footerError: { state: true },
    footerInfo: { state: true },
    cancelling: { state: true },
    cols: { state: true },
  };
  declare open: boolean;
  declare rows: LocationRow[];
  declare refreshing: boolean;
  declare busyId: number | null;
  declare busyKind: BusyKind;
  declare scanProgress: { phase: string; processed: number; total: number } | null;
  declare visited: number;
  declare portable: boolean;
  declare scanning: Set<number>;
  // Worded again in the window's language of the moment at each drawing.
  declare footerError: ShownText;
  declare footerInfo: ShownText;
  declare cancelling: boolean;
  declare cols: Record<Column, number>;
  private poll = 0;
  private registered = false;
  private generation = 0;
  private stopProgress: (() => void) | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.open = false;
    this.rows = [];
    this.refreshing = false;
    this.busyId = null;
    this.busyKind = null;
    this.scanProgress = null;
    this.visited = 0;
    this.portable = false;
    this.scanning = new Set();
    this.footerError = '';
    this.footerInfo = '';
    this.cancelling = false;
    this.cols = { ...DEFAULT_COLS };
  }

  override disconnectedCallback(): void {
    this.setOpen(false);
    super.disconnectedCallback();
  }

  private get busy(): boolean {
    return this.busyKind !== null;
  }

  private setOpen(on: boolean): void {
    if (on === this.open && on === this.registered) return;
    this.open = on;
    clearInterval(this.poll);
    this.stopProgress?.();
    this.stopProgress = null;
    if (on) {
      if (!this.registered) registerModal();
      this.registered = true;
      window.addEventListener('keydown', this.onKey, true);
      this.poll = window.setInterval(() => void this.readScanning(), POLL_MS);
      this.stopProgress = listen<{ visited?: number }>('portable-match-progress', (p) => (this.visited = p?.visited ?? this.visited));
      emit(this, 'dialog-opened');
    } else {
      if (this.registered) unregisterModal();
      this.registered = false;
      window.removeEventListener('keydown', this.onKey, true);
    }
  }

  private reset(): void {
    this.generation++;
    this.busyId = null;
    this.busyKind = null;
    this.refreshing = false;
    this.footerError = '';
    this.footerInfo = '';
    this.cancelling = false;
    this.scanProgress = null;
    this.visited = 0;
  }

  // Where the focus was before the dialog opened; it goes back there on close.
  private opener: Element | null = null;

  private rememberOpener(): void {
    if (this.open) return;
    const el = rememberFocus();
    this.opener = el === document.body ? null : el;
  }

  async openStartup(report: StartupReport): Promise<void> {
    this.rememberOpener();
    this.reset();
    await this.restoreWidths();
    this.portable = true;
    this.rows = rowsFromReport(await this.libraries(), report);
    void this.readScanning();
    this.setOpen(true);
    await this.focusClose();
  }

  async openFromMenu(): Promise<void> {
    if (this.open && this.busy) return;
    this.rememberOpener();
    this.reset();
    this.rows = [];
    this.setOpen(true);
    await this.restoreWidths();
    void this.readScanning();
    try {
      this.portable = (await getPortableState())?.isPortable === true;
    } catch (e) {
      logWarn(`get_portable_info: ${errorText(e)}`);
    }
    const libs = await this.libraries();
    if (this.portable) {
      let report: StartupReport | null = null;
      try {
        report = await getStartupRootsReport();
      } catch (e) {
        logWarn(`get_startup_roots_report: ${errorText(e)}`);
      }
      this.rows = rowsFromReport(libs, report);
    } else {
      this.rows = rowsFromVerdicts(libs, []);
    }
    await this.focusClose();
    await this.refreshAll();
  }

  private async libraries(): Promise<LibraryRecord[]> {
    try {
      return (await listLibraryRecords()) ?? [];
    } catch (e) {
      logWarn(`list_libraries: ${errorText(e)}`);
      return [];
    }
  }

  private async readScanning(): Promise<void> {
    if (!this.open || !this.isConnected) return;
    try {
      this.scanning = new Set((await listScanBusyLibraries()) ?? []);
    } catch (e) {
      logWarn(`list_scan_busy_libraries: ${errorText(e)}`);
    }
  }

  private async restoreWidths(): Promise<void> {
    const doc = await loadPreferenceDocument('load_library_locations_prefs');
    const cols = parsePreferenceDocument(doc.cols);
    this.cols = { name: clampColumn(cols.name, DEFAULT_COLS.name), root: clampColumn(cols.root, DEFAULT_COLS.root), status: clampColumn(cols.status, DEFAULT_COLS.status) };
  }

  private saveWidths(): void {
    savePreferenceDocument('save_library_locations_prefs', { cols: this.cols });
  }

  private async refreshAll(): Promise<void> {
    const gen = this.generation;
    this.refreshing = true;
    void this.focusClose();
    try {
      if (this.portable) {
        const report = await runPortableMatching();
        if (gen !== this.generation || !this.open) return;
        this.rows = mergeRows(rowsFromReport(await this.libraries(), report), this.rows);
        emit(this, 'locations-changed', { kind: 'match' });
      } else {
        const r = await verifyLibraryLocations();
        if (gen !== this.generation || !this.open) return;
        this.rows = mergeRows(rowsFromVerdicts(await this.libraries(), r?.verdicts ?? []), this.rows);
      }
    } catch (e) {
      if (gen === this.generation && this.open) this.footerError = errorText(e);
    } finally {
      if (gen === this.generation) this.refreshing = false;
      void this.focusClose();
    }
  }

  private cancelRefresh(): void {
    cancelStartupMatching().catch((e) => logWarn(`cancel_startup_matching: ${errorText(e)}`));
    this.close();
  }

  close(): void {
    if (!this.open) return;
    this.generation++;
    this.setOpen(false);
    const opener = this.opener;
    this.opener = null;
    restoreFocus(opener);
    emit(this, 'dialog-closed');
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || e.isComposing || modalElementOpen()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (this.refreshing) this.cancelRefresh();
    else if (this.busy) void this.cancelBusy();
    else this.close();
  };

  // The focus stays inside while the buttons are locked by a refresh or a
  // repair (a disabled button drops it to the page), and lands on Close after.
  private async focusClose(): Promise<void> {
    await this.updateComplete;
    const root = this.shadowRoot;
    if (!root || !this.open) return;
    const active = root.activeElement as HTMLButtonElement | null;
    if (active && !active.disabled && !active.classList.contains('dialog')) return;
    const close = root.querySelector<HTMLButtonElement>('.close-btn');
    if (close && !close.disabled) close.focus();
    else root.querySelector<HTMLElement>('.dialog')?.focus();
  }

  private async run(id: number | null, kind: BusyKind, work: () => Promise<void>): Promise<void> {
    if (this.busy || this.refreshing) return;
    this.busyId = id;
    this.busyKind = kind;
    this.footerError = '';
    this.footerInfo = '';
    this.cancelling = false;
    void this.focusClose();
    try {
      await work();
    } catch (e) {
      this.footerError = errorText(e);
    } finally {
      this.busyId = null;
      this.busyKind = null;
      this.scanProgress = null;
      this.visited = 0;
      this.cancelling = false;
      await this.focusClose();
    }
  }

  private async cancelBusy(): Promise<void> {
    if (this.cancelling || !this.busy) return;
    this.cancelling = true;
    try {
      if (this.busyKind === 'rescan' && this.busyId !== null) await cancelScan(this.busyId);
      else await cancelStartupMatching();
    } catch (e) {
      this.footerError = errorText(e);
    }
  }

  private update1(id: number, next: (r: LocationRow) => LocationRow): void {
    this.rows = this.rows.map((r) => (r.id === id ? next(r) : r));
  }

  private async rootOf(id: number, field: 'rootPath' | 'displayPath'): Promise<string | null> {
    const l = (await this.libraries()).find((x) => x.id === id);
    return l ? (field === 'displayPath' ? l.displayPath ?? l.rootPath : l.rootPath) : null;
  }

  private match(r: LocationRow): void {
    void this.run(r.id, 'match', async () => {
      const reply = await runPortableMatchingSingle(r.id);
      if ((reply?.resolved ?? 0) > 0) {
        const warned = reply?.warnings?.find((w) => w.libraryId === r.id);
        const root = await this.rootOf(r.id, 'rootPath');
        this.update1(r.id, (x) => ({ ...x, root: root ?? x.root, candidates: [],
          ...(warned ? { state: 'files-missing', missing: warned.missing ?? [] } : { state: x.state === 'ok' ? 'ok' : 'fixed', missing: [] }) }));
        emit(this, 'locations-changed', { kind: 'match' });
      } else if (!reply?.cancelled) {
        this.update1(r.id, (x) => ({ ...x, state: 'root-missing', missing: [] }));
      }
    });
  }

  private rescan(r: LocationRow): void {
    void this.run(r.id, 'rescan', async () => {
      // The row lists the files not found; its rescan is the user's word that they are gone.
      const end = await new Promise<ScanProgress>((resolve, reject) => {
        scanLibraryAsync(r.id, (p) => {
          this.scanProgress = { phase: p.phase, processed: p.processed ?? 0, total: p.total ?? 0 };
          if (p.phase === 'done' || p.phase === 'error' || p.phase === 'cancelled') resolve(p);
        }, { confirmRemovals: true }).catch(reject);
      });
      if (end.phase === 'done') {
        const root = await this.rootOf(r.id, this.portable ? 'rootPath' : 'displayPath');
        this.update1(r.id, (x) => ({ ...x, state: x.state === 'files-missing' ? 'fixed' : x.state, missing: [], partialRebind: false, root: root ?? x.root }));
        emit(this, 'locations-changed', { kind: 'rescan' });
        invalidNamesNotice(r.name, end);
        refusedFilesNotice(r.name, end);
      } else if (end.phase === 'error') {
        this.footerError = end.error || (() => msg('再スキャンに失敗しました', { id: 'lib-locations.rescan-failed' }));
      }
    });
  }

  private refusal(status: string, path: string): string {
    switch (status) {
      case 'other-storage': return msg('ポータブル版では、アプリと同じストレージ上のフォルダだけをライブラリとして登録できます', { id: 'lib-locations.rebind-other-storage' });
      case 'inside-library': return msg(str`「${path}」は既存のライブラリ内のフォルダです`, { id: 'notifications.folder-inside-lib' });
      case 'contains-library': return msg(str`「${path}」は既存のライブラリを含むフォルダです。先にそのライブラリを削除してください。`, { id: 'notifications.folder-contains-lib' });
      case 'scan-busy': return msg('スキャン中はルートフォルダを変更できません。スキャンが終わってからもう一度お試しください', { id: 'lib-locations.rebind-scan-busy' });
      default: return msg('選んだフォルダはこのライブラリと一致しません', { id: 'lib-locations.rebind-mismatch' });
    }
  }

  private async repoint(r: LocationRow, path: string): Promise<void> {
    const reply = await rebindLibraryRoot(r.id, path);
    const next = rowAfterRebind(r, path, reply ?? { status: 'mismatch' });
    if (next) {
      this.update1(r.id, () => next);
      emit(this, 'locations-changed', { kind: 'match' });
      return;
    }
    const status = reply?.status ?? 'mismatch';
    this.footerError = () => this.refusal(status, path);
    if (reply?.status === 'scan-busy') void this.readScanning();
  }

  private browse(r: LocationRow): void {
    if (this.scanning.has(r.id)) return;
    void this.run(r.id, 'rebind', async () => {
      const path = await pickFolder();
      if (path) await this.repoint(r, path);
    });
  }

  private pick(r: LocationRow, path: string): void {
    if (this.scanning.has(r.id)) return;
    void this.run(r.id, 'rebind', () => this.repoint(r, path));
  }

  private searchFolder(): void {
    const ids = this.rows.filter((r) => r.state === 'root-missing').map((r) => r.id);
    if (!ids.length || this.busy || this.refreshing) return;
    void this.run(null, 'search', async () => {
      const parent = await pickFolder();
      if (!parent) return;
      const reply = await searchLibraryRoots(parent, ids);
      if (!reply || reply.cancelled) return;
      const o = applySearch(this.rows, reply.rows ?? [], parent);
      this.rows = o.rows;
      if (o.adopted) emit(this, 'locations-changed', { kind: 'match' });
      if (o.firstError) this.footerError = o.firstError;
      else if (o.firstRejected) {
        const { status, path } = o.firstRejected;
        this.footerError = () => this.refusal(status, path);
      } else if (reply.incomplete) this.footerError = () => msg('フォルダが多すぎるため検索を中止しました。もっと下の階層のフォルダを選んでください', { id: 'lib-locations.search-incomplete' });
      else this.footerInfo = () => msg(str`再リンク: ${o.adopted} / 候補から選択: ${o.pending} / 見つからない: ${o.notFound}`, { id: 'lib-locations.search-summary' });
    });
  }

  // ---- column widths ----
  private resize(e: PointerEvent, col: Column): void {
    e.preventDefault();
    const startX = e.clientX;
    const start = this.cols[col];
    const move = (ev: PointerEvent) => (this.cols = { ...this.cols, [col]: clampColumn(start + ev.clientX - startX, start) });
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      this.saveWidths();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }

  // ---- rendering ----
  private status(r: LocationRow) {
    switch (r.state) {
      case 'root-missing': return html`${msg('ルートフォルダが見つかりません', { id: 'lib-locations.status-root-missing' })}`;
      case 'files-missing': {
        const text = r.partialRebind
          ? msg('一部のファイルが見つからない状態で再リンクしました。再スキャンすると、見つからないファイルはタグと一緒に削除されます', { id: 'lib-locations.status-partial-rebind' })
          : msg('一部のファイルまたはフォルダが見つかりません', { id: 'lib-locations.status-files-missing' });
        return html`<span title=${[...(r.partialRebind ? [text] : []), ...r.missing].join('\n')}>${text}</span>`;
      }
      case 'fixed': return html`${msg('エラーを解消しました', { id: 'lib-locations.status-fixed' })}`;
      case 'unverified': return html`${msg('確認できませんでした (応答なし)', { id: 'lib-locations.status-unverified' })}`;
      default: return html`-`;
    }
  }

  private action(r: LocationRow) {
    const off = this.busy || this.refreshing;
    if (r.state === 'root-missing' && this.portable) {
      return html`<button class="btn small" data-action="match" ?disabled=${off} @click=${() => this.match(r)}>${msg('マッチング', { id: 'lib-locations.action-match' })}</button>`;
    }
    if (r.state === 'files-missing') {
      return html`<button class="btn small" data-action="rescan" ?disabled=${off} @click=${() => this.rescan(r)}>${msg('再スキャン', { id: 'lib-locations.action-rescan' })}</button>`;
    }
    return nothing;
  }

  private renderRow(r: LocationRow) {
    const ok = r.state === 'ok' || r.state === 'fixed';
    const off = this.busy || this.refreshing || this.scanning.has(r.id);
    return html`<div class="tr" data-id=${r.id} data-state=${r.state}>
        <span class="icon ${ok ? 'ok' : 'warn'}">${ok ? '✓' : '⚠'}</span>
        <span class="cell name" title=${r.name}>${r.name}</span>
        <span class="cell root"><span class="path" title=${r.root}>${r.root}</span>
          <button class="btn small browse" aria-label=${msg('別のルートフォルダを選ぶ', { id: 'lib-locations.browse-aria' })}
            title=${msg('別のルートフォルダを選ぶ', { id: 'lib-locations.browse-aria' })} ?disabled=${off} @click=${() => this.browse(r)}>...</button></span>
        <span class="cell status">${this.status(r)}</span>
        <span class="cell act">${this.action(r)}</span>
      </div>
      ${r.state === 'root-missing' ? r.candidates.map((c) => html`<div class="cand">
        <span class="path" title=${c.path}>${c.path}</span>
        ${c.full
          ? html`<span class="tag">${msg('すべてのファイルが一致', { id: 'lib-locations.candidate-full' })}</span>`
          : html`<span class="tag warn" title=${c.missing.join('\n')}>${msg('一部が見つかりません', { id: 'lib-locations.candidate-partial' })}</span>`}
        ${c.nameMatches ? nothing : html`<span class="tag">${msg('フォルダ名が異なります', { id: 'lib-locations.candidate-renamed' })}</span>`}
        <button class="btn small" data-action="pick" ?disabled=${off} @click=${() => this.pick(r, c.path)}>${msg('この場所を使う', { id: 'lib-locations.candidate-pick' })}</button>
      </div>`) : nothing}`;
  }

  private footerProgress() {
    const k = this.busyKind;
    if (k === 'rescan') {
      return html`<progress-bar .current=${this.scanProgress?.processed ?? 0} .total=${this.scanProgress?.total ?? 0}
        label=${msg('再スキャン中', { id: 'lib-locations.rescan-progress' })}></progress-bar>`;
    }
    if (k === 'search' || k === 'match') {
      const label = k === 'search'
        ? this.visited > 0 ? byCount(this.visited, { one: () => msg(str`フォルダを検索中 (${formatCount(this.visited)} フォルダを検索済み)`, { id: 'lib-locations.search-progress-visited-one' }), other: () => msg(str`フォルダを検索中 (${formatCount(this.visited)} フォルダを検索済み)`, { id: 'lib-locations.search-progress-visited' }) }) : msg('フォルダを検索中', { id: 'lib-locations.search-progress' })
        : this.visited > 0 ? byCount(this.visited, { one: () => msg(str`マッチング中 (${formatCount(this.visited)} フォルダを検索済み)`, { id: 'lib-locations.match-progress-searching-one' }), other: () => msg(str`マッチング中 (${formatCount(this.visited)} フォルダを検索済み)`, { id: 'lib-locations.match-progress-searching' }) }) : msg('マッチング中', { id: 'lib-locations.match-progress' });
      return html`<progress-bar .current=${0} .total=${0} label=${label}></progress-bar>`;
    }
    return nothing;
  }

  override render() {
    if (!this.open) return nothing;
    const locked = this.busy || this.refreshing;
    const cancellable = this.busyKind === 'rescan' || this.busyKind === 'search' || this.busyKind === 'match';
    const grid = `24px ${this.cols.name}px ${this.cols.root}px ${this.cols.status}px 110px`;
    const head = (col: Column, label: string) => html`<span class="cell">${label}<span class="grip" @pointerdown=${(e: PointerEvent) => this.resize(e, col)}></span></span>`;
    return html`<div class="overlay" @mousedown=${(e: MouseEvent) => (this.pressedOnOverlay = e.target === e.currentTarget)}
        @mouseup=${(e: MouseEvent) => { if (this.pressedOnOverlay && e.target === e.currentTarget && !this.busy) this.close(); this.pressedOnOverlay = false; }}>
      <div class="dialog wide" tabindex="-1" role="dialog" aria-modal="true" aria-labelledby="loc-title" style="--cols:${grid}">
        <header><h2 id="loc-title">${msg('ライブラリの場所の確認', { id: 'lib-locations.title' })}</h2>
          <button class="x" aria-label=${msg('閉じる', { id: 'lib-locations.close' })} ?disabled=${locked} @click=${() => this.close()}>×</button></header>
        <ul class="guide">
          <li>${this.portable ? msg('ルートフォルダが見つからない場合は、正しいフォルダを指定してマッチングしてください', { id: 'lib-locations.guide-root' })
            : msg('ルートフォルダが見つからない場合は、正しいフォルダを指定してください', { id: 'lib-locations.guide-root-normal' })}</li>
          <li>${msg('ライブラリそのものが変わった場合 (ファイルが見つからないなど) は、再スキャンしてください', { id: 'lib-locations.guide-rescan' })}</li>
          <li>${msg('ルートフォルダを変更すると、そのライブラリのリアルタイム更新はオフになります', { id: 'lib-locations.guide-watch-off' })}</li>
        </ul>
        <div class="table">
          <div class="tr th"><span></span>${head('name', msg('ライブラリ名', { id: 'lib-locations.col-name' }))}${head('root', msg('ルートフォルダ', { id: 'lib-locations.col-root' }))}${head('status', msg('状態', { id: 'lib-locations.col-status' }))}<span class="cell">${msg('操作', { id: 'lib-locations.col-actions' })}</span></div>
          ${this.rows.length ? this.rows.map((r) => this.renderRow(r)) : html`<p class="empty">${msg('ライブラリがありません', { id: 'lib-locations.empty' })}</p>`}
          ${this.refreshing ? html`<div class="refreshing"><span>${msg('最新の状態を取得しています', { id: 'lib-locations.refreshing' })}</span>
            <button class="btn" @click=${() => this.cancelRefresh()}>${msg('キャンセル', { id: 'lib-locations.cancel' })}</button></div>` : nothing}
        </div>
        <footer>
          <div class="status-area">
            ${this.footerProgress()}
            ${cancellable ? html`<button class="btn small cancel" ?disabled=${this.cancelling} @click=${() => void this.cancelBusy()}>
              ${this.cancelling ? msg('キャンセル中…', { id: 'lib-locations.cancelling' }) : msg('キャンセル', { id: 'lib-locations.cancel' })}</button>` : nothing}
            ${this.footerError ? html`<span class="error" role="alert">${noticeInWindow(wordedNow(this.footerError))}</span>` : nothing}
            ${this.footerInfo ? html`<span class="info">${wordedNow(this.footerInfo)}</span>` : nothing}
          </div>
          <button class="btn search" ?disabled=${locked || !this.rows.some((r) => r.state === 'root-missing')}
            title=${msg('見つからないライブラリを指定のフォルダから探します', { id: 'lib-locations.search-folder-title' })}
            @click=${() => this.searchFolder()}>${msg('フォルダから探す...', { id: 'lib-locations.search-folder' })}</button>
          <button class="btn close-btn" ?disabled=${locked} @click=${() => this.close()}>${msg('閉じる', { id: 'lib-locations.close' })}</button>
        </footer>
      </div>
    </div>`;
  }

  private pressedOnOverlay = false;

  static override styles = [dialogStyles, css`
    .dialog.wide { width: 860px; max-height: calc(100vh - 60px); }
    .dialog:focus { outline: none; }
    .guide { margin: 0; padding-left: 18px; color: var(--fg-muted); font-size: 0.857rem; }
    .table { position: relative; border: 1px solid var(--border); border-radius: 4px; overflow: auto; min-height: 120px; max-height: 50vh; font-size: 0.857rem; }
    .tr { display: grid; grid-template-columns: var(--cols); align-items: center; min-height: 30px; border-bottom: 1px solid var(--border); }
    .th { position: sticky; top: 0; background: var(--bg-chrome); font-weight: 600; z-index: 1; }
    .cell { position: relative; padding: 0 8px; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; display: flex; align-items: center; gap: 4px; }
    .cell.status > span { min-width: 0; overflow: hidden; text-overflow: ellipsis; }
    .grip { position: absolute; right: 0; top: 4px; bottom: 4px; width: 5px; cursor: col-resize; border-right: 1px solid var(--border-strong); }
    .icon { text-align: center; }
    .icon.ok { color: var(--accent); }
    .icon.warn { color: var(--warning-accent); }
    .path { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .cand { display: flex; align-items: center; gap: 8px; padding: 4px 8px 4px 40px; border-bottom: 1px solid var(--border); background: var(--bg-pane); }
    .tag { color: var(--fg-muted); white-space: nowrap; }
    .tag.warn { color: var(--warning-accent); }
    button.small { padding: 2px 8px; font-size: 0.857rem; }
    .empty { margin: 12px; color: var(--fg-muted); }
    .refreshing { position: absolute; inset: 0; display: flex; gap: 12px; align-items: center; justify-content: center; background: var(--overlay-modal); z-index: 2; }
    footer { align-items: center; }
    .status-area { flex: 1; display: flex; align-items: center; gap: 8px; min-width: 0; font-size: 0.857rem; }
    .status-area progress-bar { flex: 1; }
    .error { color: var(--rec); overflow-wrap: anywhere; }
    .info { color: var(--fg-muted); }
  `];
}
customElements.define('library-locations-dialog', LibraryLocationsDialog);

export interface LocationsHooks {
  // After every change to a library.
  changed: () => void;
  closed?: () => void;
}

// One dialog for the window; the hooks of its first opener stay with it.
function locationsDialog(hooks: LocationsHooks): LibraryLocationsDialog {
  let el = document.querySelector<LibraryLocationsDialog>('library-locations-dialog');
  if (!el) {
    el = document.createElement('library-locations-dialog') as LibraryLocationsDialog;
    el.addEventListener('locations-changed', () => hooks.changed());
    el.addEventListener('dialog-closed', () => hooks.closed?.());
    document.body.append(el);
  }
  return el;
}

export async function openLibraryLocations(hooks: LocationsHooks): Promise<LibraryLocationsDialog> {
  const el = locationsDialog(hooks);
  await el.openFromMenu();
  return el;
}

export async function openLibraryLocationsAtStartup(report: StartupReport, hooks: LocationsHooks): Promise<LibraryLocationsDialog> {
  const el = locationsDialog(hooks);
  await el.openStartup(report);
  return el;
}

// The start-up check with the window's own bridge; `closed` usually shows the hint.
// It hears the dialog open, whether it opened it or the user did.
export async function checkLocationsAtStartup(hooks: LocationsHooks, gate: NoticeGate): Promise<StartupOutcome> {
  const controller = new StartupLocationsController({
    startupRootsReport: getStartupRootsReport,
    startupMissingLibraries: getStartupMissingLibraries,
    startupWatchedLibraries: getStartupWatchedLibraries,
    libraryCount: async () => (await listLibraryRecords())?.length ?? 0,
    portableInfo: getPortableState,
    listen: (event, cb) => listen(event, () => cb()),
    whenNoModal,
    openStartup: async (report) => void (await openLibraryLocationsAtStartup(report, hooks)),
    openFromMenu: async () => void (await openLibraryLocations(hooks)),
    gate,
    log: logWarn,
  });
  const onOpened = (e: Event) => {
    if (e.target instanceof LibraryLocationsDialog) controller.dialogOpened();
  };
  document.addEventListener('dialog-opened', onOpened);
  try {
    return await controller.run();
  } finally {
    document.removeEventListener('dialog-opened', onOpened);
  }
}

// The one-time hint, kept in the layout's list of shown pop-ups.
export const showLocationsHint = (shownPopups: () => readonly string[], markShown: (ids: string[]) => void) =>
  showLocationsHintOnce({ shownPopups, markShown, show: (o) => showInfoPopup(o) });
