// The main window: top bar with the search box, the library pane, the result
// list, the transport and the status line. It owns the search and playback
// orchestration and hands the splash over once the index is ready.
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText, listen } from '../bridge/bridge';
import {
  closeSplashscreen, historyRecord, isStartupIndexReady, listLibraries, playFile, reportSearchSnapshot,
  searchFiles, sortSearchResults, stopAudio, type FileRow, type LibraryInfo, type SearchFields, type SortSpec,
} from '../bridge/commands';
import { applyListRowScale, applyTextScale, applyTreeRowScale, listRowHeight } from '../core/display-scale';
import { logLocate, logWarn } from '../core/log';
import { notify } from '../core/notify';
import { applyThemePreference, currentTheme, type ThemePreference } from '../core/theme';
import { isModalOpen } from '../core/modal';
import { formatDurationClock, formatSizeAuto } from '../core/format';
import { detectLocale } from '../i18n/detect';
import { switchLocale } from '../i18n/localization';
import { LayoutSaver, readLayout } from '../layout/persistence';
import type { Layout } from '../layout/schema';
import { addToHistory, addToPool } from '../search/keyword-pool';
import { ResultList, rowKey } from '../results/result-list';
import { addLibrariesFromFolders } from './add-libraries';
import { SPLASH_MIN_MS, waitForIndexReady } from './startup';
import '../search/search-bar';
import '../results/result-list';
import '../transport/app-transport';
import '../controls/ov-toasts';
import type { SearchBar } from '../search/search-bar';

type StartState = 'starting' | 'ready' | 'failed';

const pageStart = performance.now();

export class AppShell extends LitElement {
  static override properties = {
    startState: { state: true },
    startError: { state: true },
    rows: { state: true },
    query: { state: true },
    searching: { state: true },
    sort: { state: true },
    libraries: { state: true },
    current: { state: true },
    playing: { state: true },
    playSeq: { state: true },
    selection: { state: true },
    keywordHistory: { state: true },
    layout: { state: true },
  };
  declare startState: StartState;
  declare startError: string;
  declare rows: FileRow[];
  declare query: string;
  declare searching: boolean;
  declare sort: SortSpec;
  declare libraries: LibraryInfo[];
  declare current: FileRow | null;
  declare playing: boolean;
  declare playSeq: number;
  declare selection: FileRow[];
  declare keywordHistory: string[];
  declare layout: Layout;

  private runId = 0;
  private completedSearches = 0;
  private saver = new LayoutSaver(() => this.layout);
  private unlisten: Array<() => void> = [];

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.startState = 'starting';
    this.startError = '';
    this.rows = [];
    this.query = '';
    this.searching = false;
    this.sort = { key: 'filename', direction: 'asc' };
    this.libraries = [];
    this.current = null;
    this.playing = false;
    this.playSeq = 0;
    this.selection = [];
    this.keywordHistory = [];
    this.layout = {};
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.unlisten.push(
      listen('data-changed', () => void this.loadLibraries()),
      listen<{ type?: string }>('audio:playback-event', (e) => {
        if (e?.type === 'Stopped') this.playing = false;
        if (e?.type === 'Error') this.playing = false;
      }),
    );
    window.addEventListener('pagehide', this.flushLayout);
    void this.start();
  }

  override disconnectedCallback(): void {
    for (const u of this.unlisten) u();
    this.unlisten = [];
    window.removeEventListener('pagehide', this.flushLayout);
    super.disconnectedCallback();
  }

  private flushLayout = () => void this.saver.flush();

  // --- start-up ---------------------------------------------------------------
  private async start(): Promise<void> {
    const { layout, firstLaunch } = await readLayout();
    this.layout = layout;
    const locale = firstLaunch ? detectLocale(navigator.languages?.length ? navigator.languages : [navigator.language]) : String(layout.locale);
    if (firstLaunch) this.layout = { ...layout, locale };
    await switchLocale(locale).catch((e) => logWarn(`locale: ${errorText(e)}`));
    await applyThemePreference(layout.theme as ThemePreference);
    applyTextScale(layout.textScale);
    applyListRowScale(layout.rowSpacingScale);
    applyTreeRowScale(layout.rowSpacingScale);
    this.sort = { key: String(layout.resultListSortKey), direction: layout.resultListSortDirection as 'asc' | 'desc' };
    this.keywordHistory = [];

    const outcome = await waitForIndexReady({
      isReady: isStartupIndexReady,
      onReadyEvent: (cb) => listen('startup-index-ready', cb),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      errorText,
    });
    if (!outcome.ready) {
      this.startState = 'failed';
      this.startError = outcome.error;
      this.dataset.startupState = 'failed';
      notify.error(msg(str`検索インデックスの準備を確認できませんでした: ${outcome.error}`, { id: 'app-shell.startup.index-error' }));
      // The window must still appear, or the user is left with a splash forever.
    } else {
      this.startState = 'ready';
      this.dataset.startupState = 'ready';
    }
    const wait = SPLASH_MIN_MS - (performance.now() - pageStart);
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    await closeSplashscreen().catch((e) => logWarn(`close_splashscreen: ${errorText(e)}`));
    this.dataset.startupHomeDone = 'true';
    logLocate('main window handed over from the splash');
    void this.loadLibraries();
    (this.renderRoot.querySelector('search-bar') as SearchBar | null)?.focus();
  }

  private async loadLibraries(): Promise<void> {
    try {
      this.libraries = await listLibraries();
    } catch (e) {
      logWarn(`list_libraries: ${errorText(e)}`);
    }
  }

  private updateLayout(patch: Layout): void {
    this.layout = { ...this.layout, ...patch };
    this.saver.schedule();
  }

  // --- search -----------------------------------------------------------------
  private get searchFields(): SearchFields {
    const l = this.layout;
    return {
      fileName: true,
      folderPath: l.searchFieldFolderPath === true,
      title: l.searchFieldTitle !== false,
      artist: l.searchFieldArtist !== false,
      description: l.searchFieldDescription !== false,
      genre: l.searchFieldGenre !== false,
      ucs: l.searchFieldUcs !== false,
    };
  }

  private publishSearchDone(report: string | null): void {
    this.completedSearches++;
    this.dataset.lastSearchId = String(this.completedSearches);
    reportSearchSnapshot(report).catch(() => {});
  }

  async runSearch(query: string, focusAfter = false): Promise<void> {
    const run = ++this.runId;
    this.query = query;
    const trimmed = query.trim();
    if (!trimmed) {
      this.rows = [];
      this.searching = false;
      await this.updateComplete;
      if (run === this.runId) this.publishSearchDone(null);
      return;
    }
    if (trimmed !== '*') {
      this.keywordHistory = addToHistory(this.keywordHistory, trimmed);
      this.updateLayout({ keywordPoolQueries: addToPool((this.layout.keywordPoolQueries as string[]) ?? [], trimmed) });
    }
    this.searching = true;
    const searchFields = this.searchFields;
    try {
      const reply = await searchFiles(query, { runId: run, sort: this.sort, searchFields });
      if (run !== this.runId) return; // a newer search owns the list
      this.rows = reply.files;
    } catch (e) {
      if (run !== this.runId) return;
      this.rows = [];
      notify.error(msg(str`検索に失敗しました: ${errorText(e)}`, { id: 'notifications.search-error' }));
    }
    this.searching = false;
    await this.updateComplete;
    if (run !== this.runId) return;
    this.publishSearchDone(JSON.stringify({ version: 1, query: trimmed, searchFields, sort: this.sort }));
    const list = this.renderRoot.querySelector('result-list') as ResultList | null;
    if (focusAfter && list && this.rows.length > 0 && !isModalOpen()) {
      list.selectIndex(0);
      list.focus();
    }
  }

  private onQueryChanged(e: CustomEvent<{ query: string; source: string }>): void {
    const focus = this.layout.activateResultListAfterSearch !== false && (e.detail.source === 'enter' || e.detail.source === 'history');
    void this.runSearch(e.detail.query, focus);
  }

  private async onSortChanged(e: CustomEvent<SortSpec>): Promise<void> {
    this.sort = { key: e.detail.key, direction: e.detail.direction };
    this.updateLayout({ resultListSortKey: this.sort.key, resultListSortDirection: this.sort.direction });
    if (this.rows.length === 0) return;
    const run = this.runId;
    try {
      const reply = await sortSearchResults(this.sort);
      if (run === this.runId) this.rows = reply.files;
    } catch (err) {
      notify.error(msg(str`並べ替えできませんでした: ${errorText(err)}`, { id: 'notifications.result-sort-error' }));
    }
  }

  // --- playback ---------------------------------------------------------------
  async play(row: FileRow | null | undefined): Promise<void> {
    if (!row) return;
    this.current = row;
    try {
      await playFile(row.absolutePath);
      this.playing = true;
      this.playSeq++;
      historyRecord(row.libraryId, row.id).catch((e) => logWarn(`history_record: ${errorText(e)}`));
    } catch (e) {
      this.playing = false;
      notify.error(msg(str`再生できませんでした: ${errorText(e)}`, { id: 'notifications.playback-error' }));
    }
  }

  private async stop(): Promise<void> {
    this.playing = false;
    try {
      await stopAudio();
    } catch (e) {
      notify.error(msg(str`停止できませんでした: ${errorText(e)}`, { id: 'notifications.stop-error' }));
    }
  }

  private onSelection(e: CustomEvent<{ rows: FileRow[]; cursor: FileRow }>): void {
    this.selection = e.detail.rows;
    if (!this.playing) this.current = e.detail.cursor;
    if (this.layout.autoPlayOn === true) void this.play(e.detail.cursor);
  }

  private onGlobalKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.keyCode === 229 || isModalOpen()) return;
    const inText = (e.composedPath()[0] as HTMLElement | undefined)?.tagName === 'INPUT';
    if (e.code === 'Space' && !inText) {
      e.preventDefault();
      if (this.playing) void this.stop();
      else void this.play(this.selection[0] ?? this.current);
    } else if ((e.ctrlKey || e.metaKey) && e.code === 'KeyF') {
      e.preventDefault();
      (this.renderRoot.querySelector('search-bar') as SearchBar | null)?.focus();
    }
  };

  override firstUpdated(): void {
    window.addEventListener('keydown', this.onGlobalKey);
  }

  // --- libraries --------------------------------------------------------------
  private async addLibrary(): Promise<void> {
    const added = await addLibrariesFromFolders(this.libraries);
    if (added) await this.loadLibraries();
  }

  // Folders dropped on the window or handed over by a test register the same way.
  async addLibraryFolders(paths: string[]): Promise<void> {
    if (await addLibrariesFromFolders(this.libraries, paths)) await this.loadLibraries();
  }

  private toggleTheme(): void {
    const next = currentTheme() === 'dark' ? 'light' : 'dark';
    this.updateLayout({ theme: next });
    void applyThemePreference(next);
  }

  private statusLine(): string {
    const total = msg(str`${this.rows.length.toLocaleString()} 件`, { id: 'app-shell.status.items' });
    if (this.selection.length === 0) return total;
    const size = this.selection.reduce((s, r) => s + r.sizeBytes, 0);
    const ms = this.selection.reduce((s, r) => s + (r.durationMs ?? 0), 0);
    const sel = msg(str`${this.selection.length.toLocaleString()} 件選択`, { id: 'app-shell.status.selection' });
    return `${total} ${sel} ( ${msg('合計:', { id: 'app-shell.status.selection-total' })} ${formatSizeAuto(size)} ${formatDurationClock(ms)} )`;
  }

  override render() {
    return html`
      <header class="topbar">
        <span class="brand">Orvane</span>
        <search-bar .history=${this.keywordHistory} @query-changed=${this.onQueryChanged}
          @clear-all=${() => void this.runSearch('')}></search-bar>
        <button class="tb" title=${msg('テーマを切り替え', { id: 'topbar.theme-toggle' })} @click=${this.toggleTheme}>◐</button>
      </header>
      <div class="middle" style="--left-w:${Number(this.layout.leftW ?? 250)}px">
        <aside class="left">
          <div class="pane-title">
            <span>${msg('ライブラリ', { id: 'app-shell.left.libraries' })}</span>
            <button class="add" title=${msg('新しいライブラリ…', { id: 'app-shell.left.add-library' })}
              aria-label=${msg('新しいライブラリ…', { id: 'app-shell.left.add-library' })} @click=${this.addLibrary}>＋</button>
          </div>
          <ul class="libs">
            ${this.libraries.map((l) => html`<li title=${l.rootPath} @click=${() => void this.runSearch('*')}>${l.name}</li>`)}
          </ul>
          ${this.libraries.length === 0
            ? html`<p class="hint">${msg('フォルダを登録すると、ここにライブラリが表示されます。', { id: 'app-shell.left.empty' })}</p>`
            : nothing}
        </aside>
        <result-list .rows=${this.rows} .query=${this.query} .sort=${this.sort} ?searching=${this.searching}
          .playingKey=${this.playing && this.current ? rowKey(this.current) : null}
          .rowHeight=${listRowHeight(this.layout.rowSpacingScale)}
          @selection-changed=${this.onSelection} @play-requested=${(e: CustomEvent<{ row: FileRow }>) => void this.play(e.detail.row)}
          @sort-changed=${this.onSortChanged}></result-list>
      </div>
      <app-transport .item=${this.current} ?playing=${this.playing} .playSeq=${this.playSeq}
        .volumePercent=${Number(this.layout.volumePercent ?? 100)} .pitchPercent=${Number(this.layout.pitchPercent ?? 100)}
        style="height:${Number(this.layout.transportH ?? 180)}px"
        @play-requested=${(e: CustomEvent<{ row: FileRow }>) => void this.play(e.detail.row)}
        @stop-requested=${() => void this.stop()}
        @playback-ended=${() => (this.playing = false)}
        @volume-changed=${(e: CustomEvent<{ percent: number }>) => this.updateLayout({ volumePercent: e.detail.percent })}
        @pitch-changed=${(e: CustomEvent<{ percent: number }>) => this.updateLayout({ pitchPercent: e.detail.percent })}></app-transport>
      <footer class="status">
        <span>${this.statusLine()}</span>
        ${this.startState === 'failed'
          ? html`<span class="start-error" role="alert">${msg(str`検索インデックスを利用できません: ${this.startError}`, { id: 'app-shell.startup.index-unavailable' })}</span>`
          : nothing}
      </footer>
      <ov-toasts></ov-toasts>
    `;
  }

  static override styles = css`
    :host {
      display: grid; grid-template-rows: auto 1fr auto auto; height: 100vh; overflow: hidden;
      background: var(--bg); color: var(--fg);
    }
    .topbar {
      display: flex; align-items: center; gap: 12px; padding: 6px 12px; background: var(--bg-chrome);
      border-bottom: 1px solid var(--border);
    }
    .brand { font-weight: 700; letter-spacing: 0.02em; color: var(--fg); }
    .tb, .add {
      background: var(--bg-input); color: var(--fg); border: 1px solid var(--border); border-radius: 4px;
      height: 28px; min-width: 28px; cursor: pointer;
    }
    .middle { display: grid; grid-template-columns: var(--left-w) 1fr; min-height: 0; }
    .left { border-right: 1px solid var(--border); background: var(--bg-pane); overflow: auto; min-height: 0; }
    .pane-title {
      display: flex; justify-content: space-between; align-items: center; padding: 6px 10px;
      font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted); text-transform: uppercase;
    }
    .libs { list-style: none; margin: 0; padding: 0; }
    .libs li {
      height: var(--row-h-tree, 28px); line-height: var(--row-h-tree, 28px); padding: 0 14px; cursor: pointer;
      overflow: hidden; white-space: nowrap; text-overflow: ellipsis;
    }
    .libs li:hover { background: var(--bg-hover); }
    .hint { padding: 0 14px; color: var(--fg-muted); font-size: calc(12px * var(--text-scale, 1)); }
    result-list { min-height: 0; }
    app-transport { min-height: 0; }
    .status {
      display: flex; gap: 16px; height: 22px; align-items: center; padding: 0 10px; background: var(--bg-chrome);
      border-top: 1px solid var(--border); font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted);
    }
    .start-error { color: var(--danger); }
  `;
}
customElements.define('app-shell', AppShell);
