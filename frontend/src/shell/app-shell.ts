// The main window: top bar with the search box, the library pane, the result
// list, the transport and the status line. It owns the search and playback
// orchestration and hands the splash over once the index is ready.
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText, invoke, listen } from '../bridge/bridge';
import {
  closeSplashscreen, historyRecord, isStartupIndexReady, listLibraries, logMessage, nextPlayEndSeq, playFile, reportSearchSnapshot,
  searchFiles, setAudioSpeed, setAudioVolume, setMcpSearchFields, sortSearchResults, stopAudio, openHelpWindow,
  type FileRow, type LibraryInfo, type SearchFields, type SortSpec,
} from '../bridge/commands';
import { applyListRowScale, applyTextScale, applyTreeRowScale, listRowHeight } from '../core/display-scale';
import { logLocate, logWarn } from '../core/log';
import { notifications, notify } from '../core/notify';
import { applyThemePreference, currentTheme, type ThemePreference } from '../core/theme';
import { isModalOpen } from '../core/modal';
import { ACTIONS, MouseBindings, Shortcuts, type WheelGesture } from '../core/shortcuts';
import type { ShortcutSettingsDialog } from '../dialogs/shortcut-settings-dialog';
import '../dialogs/shortcut-settings-dialog';
import '../dialogs/library-set-dialog';
import '../dialogs/license-dialog';
import { SettingsHost } from '../dialogs/settings-host';
import { NavigationHistory, type SearchSnapshot } from '../search/navigation-history';
import { formatDurationClock, formatSizeAuto } from '../core/format';
import { detectLocale } from '../i18n/detect';
import { getLocale, switchLocale } from '../i18n/localization';
import { LayoutSaver, readLayout } from '../layout/persistence';
import type { Layout } from '../layout/schema';
import { addToHistory, addToPool, appendPoolWord, rankPoolWords } from '../search/keyword-pool';
import { FEATURES } from '../core/features';
import '../search/keyword-pool-view';
import { rowKey, type ResultList, type SelectionDetail } from '../results/result-list';
import type { ColumnConfig } from '../results/columns';
import { showInfoPopup } from '../dialogs/ov-info-popup';
import { addLibrariesFromFolders } from './add-libraries';
import { attachShellDrops } from '../drops/shell-drops';
import { openLibraryMenu, openLibrarySetMenu, type LibraryMenuHost, type LibraryMenuRequest } from '../menus/library-menu';
import { checkLocationsAtStartup, openLibraryLocations, showLocationsHint, type LocationsHooks } from '../dialogs/library-locations-dialog';
import { openTagMenu, type TagMenuHost, type TagMenuRequest } from '../menus/tag-menu';
import { openScopeMenu, type ScopeMenuHost } from '../menus/scope-menu';
import type { TagSection } from '../trees/tag-section';
import type { LibrarySetDialog } from '../dialogs/library-set-dialog';
import type { ShellDrops } from '../drops/shell-drops';
import { SPLASH_MIN_MS, waitForIndexReady } from './startup';
import type { SearchBar } from '../search/search-bar';
import type { OvToast } from '../controls/ov-toast';
import '../search/search-bar';
import '../results/result-list';
import '../transport/app-transport';
import '../controls/ov-toast';
import '../controls/ov-splitter';
import '../controls/ov-status-bar';
import '../drops/path-resolution-status';
import '../controls/ov-menu';
import type { MenuItem, OvMenu } from '../controls/ov-menu';
import './left-pane';
import { setPathDisplayMappings } from '../scope/display-path';
import type { LeftPane } from './left-pane';
import '../search/ov-search-config-popup';
import '../trees/collection-section';
import '../trees/tag-section';
import '../menus/ov-context-menu';
import '../overlays/activity-overlays';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { openRowMenu } from '../menus/result-row-menu';
import '../trees/library-tree';
import type { LibraryTree } from '../trees/library-tree';
import type { ScopeRef } from '../smart/smart-scope';
import '../detail/detail-panel';
import type { DetailPanel } from '../detail/detail-panel';
import '../dialogs/collection-file-dialog';
import '../dialogs/library-bundle-dialog';
import type { CollectionIoDialog } from '../dialogs/collection-file-dialog';
import type { LibraryIoDialog } from '../dialogs/library-bundle-dialog';
import type { CollectionTree } from '../trees/collection-tree';
import { hasDawTarget, refreshDawTarget, sendRowsToDaw } from '../dialogs/daw-flow';
import { showMcpBadge } from '../overlays/activity-overlays';
import '../filters/format-filter-bar';
import { fromStoredFormatFilter, isFormatFilterInactive, toRequestFormatFilters, toStoredFormatFilter, type FormatFilterState } from '../filters/format-filter';
import { ResultTabs } from '../tabs/result-tabs';
import { CollectionTabs, type NodeClick } from '../tabs/collection-tabs';
import { ratingApplier, type RatingChange } from '../detail/rating-change';
import { loadTagDisplays, type TagDisplays } from '../detail/tag-displays';
import { paneRows, renderPaneTabs } from '../tabs/pane-tabs';
import type { AnchorRect } from '../search/ov-search-config-popup';

type StartState = 'starting' | 'ready' | 'failed';

// Shortcuts that work wherever the focus is (the search box included).
const GLOBAL_ACTIONS = new Set([
  'focusSearch', 'openScopeMenu', 'clearSearch', 'closeTab', 'switchTabNext', 'switchTabPrev', 'saveSmartSearch',
  'collectionizeSearch', 'pinSearch', 'openHelp', 'locatePlayingInList', 'findSimilar', 'revealInLibrary',
  'toggleSearchMode', 'historyBack', 'historyForward', 'selectHome',
]);

declare global {
  interface Window {
    __orvaneBeforeClose?: () => Promise<void>;
  }
}

function isEditable(el: HTMLElement | undefined): boolean {
  if (!el) return false;
  if (el.isContentEditable || ['BUTTON', 'A', 'SELECT', 'TEXTAREA'].includes(el.tagName)) return true;
  return el.tagName === 'INPUT' && !['checkbox', 'radio', 'range'].includes((el as HTMLInputElement).type);
}

const pageStart = performance.now();
const QUIET_RERUN_MS = 300;
const HISTORY_LONG_PRESS_MS = 450;
const POPUP_DELAY_MS = 300;
const USER_GUIDE_POPUP = 'user-guide-intro';

interface EngineEvent {
  type?: string;
  payload?: { reason?: { type?: string }; message?: string };
}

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
    tagDisplays: { state: true },
    keywordHistory: { state: true },
    layout: { state: true },
    shown: { state: true },
    searchConfigAnchor: { state: true },
    liveQuery: { state: true },
    licenseOpen: { state: true },
  };
  declare licenseOpen: boolean;
  // The text now in the search box (the keyword pool greys the words it holds).
  declare liveQuery: string;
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
  declare tagDisplays: TagDisplays;
  declare keywordHistory: string[];
  declare layout: Layout;
  // The main window is visible (the splash has handed over).
  declare shown: boolean;
  // Where the search settings popup hangs from; null while it is closed.
  declare searchConfigAnchor: AnchorRect | null;

  private shortcuts = new Shortcuts();
  // The settings and UCS auto-tag dialogs and what their events change.
  private settingsHost = new SettingsHost(this, () => this.restoreZone());
  private mouse = new MouseBindings();
  private history = new NavigationHistory();
  private runId = 0;
  private completedSearches = 0;
  private saver = new LayoutSaver(() => this.layout);
  // The search index generation of the last search, quoted back by rating and tag changes.
  private indexGeneration: number | null = null;
  private unlisten: Array<() => void> = [];
  private playingContext: FileRow[] = [];
  private continuousTimer = 0;
  private rerunTimer = 0;
  private lastZone: 'search' | 'list' = 'list';
  // The search tab and the pins above the result list.
  private resultTabs = new ResultTabs(this);
  private collectionTabs = new CollectionTabs(this);
  // Tags chosen in the tag tree narrow the search.
  private selectedTagIds: number[] = [];
  // Libraries, folders and organizing folders chosen in the library tree.
  private scopeRefs: ScopeRef[] = [];

  private get libraryExpanded() {
    const t = (this.layout.treeExpanded as { libs?: number[]; folders?: string[] } | undefined) ?? {};
    const folders = t.folders ?? [];
    return { libs: t.libs ?? [], folders: folders.filter((f) => !f.startsWith('of:')),
      orgs: folders.filter((f) => f.startsWith('of:')).map((f) => Number(f.slice(3))) };
  }

  // The scope as search arguments: libraries (an organizing folder stands for those below it) and folders.
  private scopeArgs() {
    const tree = this.renderRoot.querySelector<LibraryTree>('library-tree');
    const libs = new Set<number>();
    const dirs: number[] = [];
    for (const r of this.scopeRefs) {
      if (r.kind === 'lib') libs.add(r.id);
      else if (r.kind === 'dir') dirs.push(r.id);
      else tree?.libraryIdsOfFolder(r.id).forEach((id) => libs.add(id));
    }
    return { libraryIds: libs.size ? [...libs] : null, scopeDirIds: dirs.length ? dirs : null };
  }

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
    this.tagDisplays = { paths: new Map(), colors: new Map() };
    this.keywordHistory = [];
    this.layout = {};
    this.shown = false;
    this.searchConfigAnchor = null;
    this.liveQuery = '';
    this.licenseOpen = false;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.unlisten.push(
      listen<{ domains?: string[] }>('data-changed', (p) => this.onDataChanged(p?.domains ?? [])),
      listen<RatingChange>('rating-changed', (p) => this.onRatingChanged(p ?? {})),
      listen<EngineEvent>('audio:playback-event', (e) => this.onEngineEvent(e)),
      listen<{ libraryName?: string }>('watch-auto-disabled', (p) => notifications.watchAutoDisabled(p?.libraryName ?? '')),
      listen<{ libraryName?: string }>('watch-root-missing', (p) => notifications.watchRootMissing(p?.libraryName ?? '', () => this.libraryMenuHost.openLocations())),
    );
    window.addEventListener('pagehide', this.flushLayout);
    if (FEATURES.tags) void this.refreshTagDisplays();
    // The window shell calls this and waits for it before the main window closes.
    window.__orvaneBeforeClose = async () => {
      await this.saver.flush();
      await logMessage('locate', '[renderer] main page flushed before closing').catch(() => {});
    };
    window.addEventListener('keydown', this.filterBrowserKeys, true);
    window.addEventListener('keydown', this.onGlobalKey);
    window.addEventListener('ov-focus-orphaned', this.restoreZone);
    window.addEventListener('mousedown', this.onMouseButton);
    this.addEventListener('open-shortcut-settings', () => this.openShortcutSettings());
    this.addEventListener('open-license', () => (this.licenseOpen = true));
    this.addEventListener('open-ucs-autotag', () => this.settingsHost.openUcsAutotag());
    this.addEventListener('collection-export-requested', () => void this.collectionIo?.openExport());
    this.addEventListener('collection-import-requested', () => void this.collectionIo?.openImport());
    this.addEventListener('daw-config-changed', () => void refreshDawTarget());
    void refreshDawTarget(true);
    void showMcpBadge(this.renderRoot, this.updateComplete);
    window.addEventListener('mouseup', this.onMouseButton);
    this.fileDrops = attachShellDrops({
      root: this.renderRoot,
      activeCollection: () => {
        const t = this.collectionTabs;
        if (!t.showing || !t.active) return null;
        const label = t.tabSpecs().find((x) => x.id === t.active)?.label ?? '';
        return { id: t.active, label, smart: t.list?.smart === true, locked: t.list?.locked === true, combined: t.list?.combined === true || t.active.startsWith('unified:') };
      },
      addLibraries: (paths) => this.addLibraryFolders(paths),
      scratchChanged: (added) => {
        if (added) this.collectionTabs.openFromTree({ double: true, selection: { id: 'sys-scratch', label: msg('スクラッチ', { id: 'app-shell.scratch-tab-label' }), smart: false } });
        else if (this.collectionTabs.active === 'sys-scratch') this.collectionTabs.activate('sys-scratch');
      },
      collectionChanged: (id) => {
        if (this.collectionTabs.active === String(id)) this.collectionTabs.activate(String(id));
      },
    });
    void this.start();
  }

  private fileDrops: ShellDrops | null = null;

  override disconnectedCallback(): void {
    this.fileDrops?.drops.detach();
    this.fileDrops = null;
    for (const u of this.unlisten) u();
    this.unlisten = [];
    window.removeEventListener('pagehide', this.flushLayout);
    window.removeEventListener('keydown', this.filterBrowserKeys, true);
    window.removeEventListener('keydown', this.onGlobalKey);
    window.removeEventListener('ov-focus-orphaned', this.restoreZone);
    window.removeEventListener('mousedown', this.onMouseButton);
    window.removeEventListener('mouseup', this.onMouseButton);
    clearTimeout(this.continuousTimer);
    clearTimeout(this.rerunTimer);
    super.disconnectedCallback();
  }

  private flushLayout = () => void this.saver.flush();

  private get collectionIo(): CollectionIoDialog | null {
    return this.renderRoot.querySelector('collection-io-dialog');
  }

  private reloadCollectionTree = () =>
    void this.renderRoot.querySelector('collection-section')?.shadowRoot?.querySelector<CollectionTree>('collection-tree')?.reload();

  private get list(): ResultList | null {
    return this.renderRoot.querySelector('result-list');
  }

  private get searchBar(): SearchBar | null {
    return this.renderRoot.querySelector('search-bar');
  }

  private restoreZone = () => {
    if (this.lastZone === 'search') this.searchBar?.focus();
    else this.list?.focus();
  };

  // --- start-up ---------------------------------------------------------------
  private async start(): Promise<void> {
    const { layout, firstLaunch } = await readLayout();
    const locale = firstLaunch
      ? detectLocale(navigator.languages?.length ? navigator.languages : [navigator.language])
      : String(layout.locale);
    // Overlays start off each run; with "reset gray-out on close" only this run's plays count.
    this.layout = {
      ...layout,
      locale,
      statsOverlayOn: false,
      similarScoreOn: false,
      recentOn: FEATURES.recent && layout.recentOn === true,
      formatOn: FEATURES.formatFilter && layout.formatOn === true,
      tagsVisible: FEATURES.tags && layout.tagsVisible !== false,
      searchFieldFileName: true,
      ...(layout.playedResetOnExit === true ? { grayResetAt: Math.floor(Date.now() / 1000) } : {}),
    };
    void this.resultTabs.reconcile();
    void this.collectionTabs.restore();
    await switchLocale(locale).catch((e) => logWarn(`locale: ${errorText(e)}`));
    await applyThemePreference(layout.theme as ThemePreference);
    applyTextScale(layout.textScale);
    applyListRowScale(layout.rowSpacingScale);
    applyTreeRowScale(layout.rowSpacingScale);
    this.sort = { key: String(layout.resultListSortKey), direction: layout.resultListSortDirection as 'asc' | 'desc' };
    this.keywordHistory = [];
    if (this.shortcuts.load(layout.shortcuts as Record<string, Array<{ code: string }>>)) {
      this.updateLayout({ shortcuts: this.shortcuts.toLayout() });
    }
    if (!this.mouse.load(layout.mouseBindings as Record<string, Partial<WheelGesture>>)) {
      logWarn('マウス操作の保存値で波形ズームと波形スクロールの修飾キーが重複していたため、既定に戻しました');
    }
    setMcpSearchFields(this.searchFields).catch((e) => logWarn(`set_mcp_search_fields: ${errorText(e)}`));
    if (typeof layout.deviceId === 'string') invoke('set_audio_device', { deviceId: layout.deviceId }).catch(() => {});
    if (firstLaunch) {
      await this.updateComplete;
      (this.renderRoot.querySelector('left-pane') as LeftPane | null)?.applyDefaultTreeHeights();
    }

    const outcome = await waitForIndexReady({
      isReady: isStartupIndexReady,
      onReadyEvent: (cb) => listen('startup-index-ready', cb),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      errorText,
    });
    if (outcome.ready) {
      this.startState = 'ready';
      invoke('set_splash_phase', { phase: 'config' }).catch(() => {});
    } else {
      // Shown as an error, never as a ready index; the window must still come
      // up, or the user would be left looking at the splash for ever.
      this.startState = 'failed';
      this.startError = outcome.error;
      notify.error(msg(str`検索インデックスの準備を確認できませんでした: ${outcome.error}`, { id: 'app-shell.startup.index-error' }));
    }
    this.dataset.startupState = this.startState;
    await this.handOver();
    void this.loadLibraries();
    this.dataset.startupHomeDone = '1';
  }

  private async handOver(): Promise<void> {
    const wait = SPLASH_MIN_MS - (performance.now() - pageStart);
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    try {
      await closeSplashscreen();
    } catch (e) {
      logWarn(`close_splashscreen: ${errorText(e)}`);
      this.shown = true;
      return;
    }
    this.shown = true;
    logLocate('main window handed over from the splash');
    // Someone quick may already be working in the list; only an idle window gets the search box.
    if (!this.shadowRoot?.activeElement) {
      this.lastZone = 'search';
      this.searchBar?.focus();
    }
    setTimeout(() => void this.startupPopups(), POPUP_DELAY_MS);
    void checkLocationsAtStartup(this.locationsHooks);
  }

  private async startupPopups(): Promise<void> {
    const shownPopups = (this.layout.shownPopups as string[]) ?? [];
    if (shownPopups.includes(USER_GUIDE_POPUP)) return;
    await showInfoPopup({
      title: msg('ユーザーガイドについて', { id: 'welcome.guide-title' }),
      message: msg('右上の「?」ボタンからユーザーガイドを開けます。操作方法の確認にお使いください。', { id: 'welcome.guide-message' }),
      okText: msg('閉じる', { id: 'welcome.guide-ok' }),
    });
    this.updateLayout({ shownPopups: [...shownPopups, USER_GUIDE_POPUP] });
    this.highlightHelpButton();
  }

  // The button the hint spoke of pulses for a moment.
  private highlightHelpButton(): void {
    const button = this.renderRoot.querySelector('.tb.help');
    if (!button) return;
    button.classList.add('pulse');
    window.setTimeout(() => button.classList.remove('pulse'), 3000);
  }

  private async loadLibraries(): Promise<void> {
    try {
      this.libraries = await listLibraries();
      setPathDisplayMappings(this.libraries);
    } catch (e) {
      logWarn(`list_libraries: ${errorText(e)}`);
    }
  }

  // The row menu acts on the selection; a row outside it is selected by the list's own click first.
  private onListMenu = (e: MouseEvent): void => {
    // The header's own menu (display settings) has taken the press already.
    if (e.defaultPrevented) return;
    e.preventDefault();
    const menu = this.renderRoot.querySelector<OvContextMenu>('ov-context-menu.row-menu');
    if (!menu) return;
    const onSearchTab = !this.collectionTabs.showing && this.resultTabs.active === 'search';
    void openRowMenu(menu, e.clientX, e.clientY, [...this.selection], {
      play: (row) => void this.play(row),
      pin: onSearchTab ? () => void this.resultTabs.pin() : null,
      collectionize: (rows) => void this.resultTabs.collectionize(rows.length ? rows : null),
      speedPercent: Number(this.layout.pitchPercent ?? 100),
    });
  };

  // Tag paths and colours for the chips outside the tag tree.
  private async refreshTagDisplays(): Promise<void> {
    const next = await loadTagDisplays();
    if (next) this.tagDisplays = next;
  }

  // A rating set anywhere shows at once in the lists, the selection and the playing sound.
  private onRatingChanged(change: RatingChange): void {
    const apply = ratingApplier(change);
    this.rows = apply(this.rows);
    this.selection = apply(this.selection);
    const list = this.collectionTabs.list;
    if (list) this.collectionTabs.list = { ...list, rows: apply(list.rows) };
    if (this.current) this.current = apply([this.current])[0] ?? this.current;
    this.requestUpdate();
  }

  setLayout(patch: Layout): void {
    this.updateLayout(patch);
  }

  clearSearch(): void {
    void this.runSearch('');
  }

  private updateLayout(patch: Layout): void {
    this.layout = { ...this.layout, ...patch };
    this.saver.schedule();
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('layout')) this.dataset.layout = JSON.stringify(this.layout);
  }

  // The format filter narrows searches only while its bar is shown.
  private get formatFilter(): FormatFilterState {
    return fromStoredFormatFilter(this.layout.formatFilterDisabled);
  }

  private requestFormatFilters() {
    const f = this.formatFilter;
    return FEATURES.formatFilter && this.layout.formatOn === true && !isFormatFilterInactive(f) ? toRequestFormatFilters(f) : null;
  }

  private onFormatFilterChanged(e: CustomEvent<FormatFilterState>): void {
    this.updateLayout({ formatFilterDisabled: toStoredFormatFilter(e.detail) });
    if (this.query.trim()) void this.runSearch(this.query, { quiet: true });
  }

  private toggleFormatBar(): void {
    this.updateLayout({ formatOn: this.layout.formatOn !== true });
    if (this.query.trim()) void this.runSearch(this.query, { quiet: true });
  }

  // --- native events ----------------------------------------------------------
  private onDataChanged(domains: string[]): void {
    if (domains.includes('tags') || domains.includes('libraries')) this.renderRoot.querySelector<DetailPanel>('detail-panel')?.clearDetailCache();
    if (domains.includes('tags')) void this.refreshTagDisplays();
    if (!domains.includes('libraries')) return;
    this.resultTabs.dropCachedRows();
    void this.renderRoot.querySelector<LibraryTree>('library-tree')?.refresh();
    void this.loadLibraries();
    // The catalogue changed under the results: run the current search again, quietly.
    clearTimeout(this.rerunTimer);
    const run = this.runId;
    this.rerunTimer = window.setTimeout(() => {
      if (run === this.runId && this.query.trim()) void this.runSearch(this.query, { quiet: true });
    }, QUIET_RERUN_MS);
  }

  private onEngineEvent(e: EngineEvent): void {
    if (e?.type === 'Started') {
      this.playing = true;
      return;
    }
    if (e?.type === 'Error') {
      notifications.playbackError(this.current?.fileName ?? '', e.payload?.message ?? '');
      this.playing = false;
      return;
    }
    if (e?.type !== 'Stopped') return;
    this.playing = false;
    if (e.payload?.reason?.type === 'EndOfFile' && this.layout.continuousOn === true && this.current) this.playNextLater();
  }

  // Continuous play: the row after the one that ended, in the list it was played
  // from, provided that list is still the one shown.
  private playNextLater(): void {
    const context = this.playingContext;
    const at = context.findIndex((r) => rowKey(r) === rowKey(this.current!));
    const next = at >= 0 ? context[at + 1] : undefined;
    if (!next || context !== this.rows) return;
    clearTimeout(this.continuousTimer);
    this.continuousTimer = window.setTimeout(() => {
      const index = this.rows.indexOf(next);
      if (index >= 0) this.list?.selectIndex(index);
      void this.play(next);
    }, Number(this.layout.continuousIntervalMs ?? 100));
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

  private snapshot(query: string): SearchSnapshot {
    return {
      query, scopeNodes: [], tags: [], sortKey: this.sort.key, sortDirection: this.sort.direction,
      searchFields: this.searchFields, similarSeed: null,
    };
  }

  // Back and forward: the snapshot's query, sort and fields, run without recording.
  private goHistory(dir: 'back' | 'forward'): void {
    this.applySnapshot(dir === 'back' ? this.history.back() : this.history.forward());
  }

  // Holding a history button (or its context click) lists the entries that way, nearest first.
  private historyPressTimer = 0;
  private historyLongPress = false;

  private historyPress(e: PointerEvent, dir: 'back' | 'forward'): void {
    if (e.button !== 0) return;
    clearTimeout(this.historyPressTimer);
    this.historyLongPress = false;
    const button = e.currentTarget as HTMLElement;
    this.historyPressTimer = window.setTimeout(() => {
      this.historyLongPress = true;
      this.openHistoryMenu(dir, button);
    }, HISTORY_LONG_PRESS_MS);
  }

  private historyClick(dir: 'back' | 'forward'): void {
    clearTimeout(this.historyPressTimer);
    if (this.historyLongPress) {
      this.historyLongPress = false;
      return;
    }
    this.goHistory(dir);
  }

  private openHistoryMenu(dir: 'back' | 'forward', button: HTMLElement): void {
    const entries = this.history.menu(dir);
    if (entries.length === 0) return;
    const r = button.getBoundingClientRect();
    const items: MenuItem[] = entries.map((s, i) => ({
      id: `history:${dir === 'back' ? -(i + 1) : i + 1}`,
      label: s.query.trim() && s.query.trim() !== '*' ? s.query : msg('すべてのライブラリ', { id: 'app-shell.history.all-libraries' }),
    }));
    const menu = this.renderRoot.querySelector('ov-menu.history') as OvMenu | null;
    menu?.openAt(r.left, r.bottom + 2, items);
  }

  private onHistoryMenu(e: CustomEvent<{ id: string }>): void {
    const steps = Number(e.detail.id.replace('history:', ''));
    this.applySnapshot(this.history.go(steps));
  }

  private applySnapshot(s: SearchSnapshot | null): void {
    if (!s) return;
    this.sort = { key: s.sortKey, direction: s.sortDirection };
    this.updateLayout({
      resultListSortKey: s.sortKey, resultListSortDirection: s.sortDirection,
      searchFieldFolderPath: s.searchFields.folderPath, searchFieldTitle: s.searchFields.title,
      searchFieldArtist: s.searchFields.artist, searchFieldDescription: s.searchFields.description,
      searchFieldGenre: s.searchFields.genre, searchFieldUcs: s.searchFields.ucs,
    });
    this.searchBar?.setValue(s.query);
    this.liveQuery = s.query;
    void this.runSearch(s.query, { record: false });
  }

  private onMouseButton = (e: MouseEvent) => {
    if (e.button !== 3 && e.button !== 4) return;
    e.preventDefault();
    if (e.type === 'mouseup' && !isModalOpen()) this.goHistory(e.button === 3 ? 'back' : 'forward');
  };

  async runSearch(
    query: string,
    { focusAfter = false, quiet = false, record }: { focusAfter?: boolean; quiet?: boolean; record?: boolean } = {},
  ): Promise<void> {
    record ??= !quiet;
    const run = ++this.runId;
    this.query = query;
    const trimmed = query.trim();
    if (record && trimmed) this.history.push(this.snapshot(query));
    if (!trimmed) {
      this.rows = [];
      this.searching = false;
      await this.updateComplete;
      if (run === this.runId) this.publishSearchDone(null);
      return;
    }
    if (!quiet && trimmed !== '*') {
      this.keywordHistory = addToHistory(this.keywordHistory, trimmed);
      this.updateLayout({ keywordPoolQueries: addToPool((this.layout.keywordPoolQueries as string[]) ?? [], trimmed) });
    }
    this.searching = true;
    const searchFields = this.searchFields;
    try {
      const tagMode = this.layout.tagMode === 'AND' ? 'AND' : 'OR';
      const reply = await searchFiles(query, { runId: run, sort: this.sort, searchFields, tagMode, formatFilters: this.requestFormatFilters(),
        tagIds: this.selectedTagIds.length ? this.selectedTagIds : null, ...this.scopeArgs() });
      if (run !== this.runId) return; // a newer search owns the list
      this.rows = reply.files;
      this.indexGeneration = reply.indexGeneration;
    } catch (e) {
      if (run !== this.runId) return;
      this.rows = [];
      notifications.searchError(errorText(e));
    }
    this.searching = false;
    await this.updateComplete;
    if (run !== this.runId) return;
    this.publishSearchDone(JSON.stringify({ version: 1, query: trimmed, searchFields, sort: this.sort }));
    const list = this.list;
    if (focusAfter && list && this.rows.length > 0 && !isModalOpen()) {
      list.selectIndex(0);
      list.focus();
      this.lastZone = 'list';
    }
  }

  private onPoolWord(e: CustomEvent<{ word: string; exclude: boolean }>): void {
    const next = appendPoolWord(this.liveQuery, e.detail.word, e.detail.exclude);
    if (next === null) return;
    this.liveQuery = next;
    this.searchBar?.setValue(next);
    void this.runSearch(next);
  }

  private onQueryChanged(e: CustomEvent<{ query: string; source: string }>): void {
    this.liveQuery = e.detail.query;
    const focus = this.layout.activateResultListAfterSearch !== false && (e.detail.source === 'enter' || e.detail.source === 'history');
    void this.runSearch(e.detail.query, { focusAfter: focus });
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
      notifications.resultSortError(errorText(err));
    }
  }

  // The settings dialog asks for this; the dialog edits the live models.
  openShortcutSettings(): void {
    const dialog = document.createElement('shortcut-settings-dialog') as ShortcutSettingsDialog;
    dialog.shortcuts = this.shortcuts;
    dialog.mouse = this.mouse;
    dialog.addEventListener('shortcuts-changed', () =>
      this.updateLayout({ shortcuts: this.shortcuts.toLayout(), mouseBindings: this.mouse.toLayout() }));
    dialog.addEventListener('dialog-closed', () => this.restoreZone());
    document.body.appendChild(dialog);
  }

  // --- search settings --------------------------------------------------------
  private toggleSearchConfig(e: Event): void {
    if (this.searchConfigAnchor) {
      this.closeSearchConfig();
      return;
    }
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    this.searchConfigAnchor = { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  }

  private closeSearchConfig(): void {
    this.searchConfigAnchor = null;
    this.restoreZone();
  }

  // The native side learns the fields (its assistants search the same way), then the search runs again.
  private applySearchFields(patch: Layout): void {
    this.updateLayout(patch);
    setMcpSearchFields(this.searchFields).catch((e) => logWarn(`set_mcp_search_fields: ${errorText(e)}`));
    if (this.query.trim()) void this.runSearch(this.query, { quiet: true });
  }

  private onSearchFieldChanged(e: CustomEvent<{ field: string; value: boolean }>): void {
    if (e.detail.field === 'fileName') return; // the file name is always searched
    const key = `searchField${e.detail.field[0]!.toUpperCase()}${e.detail.field.slice(1)}`;
    this.applySearchFields({ [key]: e.detail.value });
  }

  private allFields(folderPath: boolean): Layout {
    return {
      searchFieldFileName: true, searchFieldFolderPath: folderPath, searchFieldTitle: true, searchFieldArtist: true,
      searchFieldDescription: true, searchFieldGenre: true, searchFieldUcs: true,
    };
  }

  private renderSearchConfig() {
    if (!this.searchConfigAnchor) return nothing;
    return html`<ov-search-config-popup .anchorRect=${this.searchConfigAnchor} .fields=${this.searchFields}
      tag-mode=${String(this.layout.tagMode ?? 'OR')} clear-scope-target=${String(this.layout.clearScopeTarget ?? 'all')}
      similar-population=${String(this.layout.similarPopulation ?? 'all')}
      @popup-close-requested=${this.closeSearchConfig}
      @search-field-changed=${this.onSearchFieldChanged}
      @search-fields-select-all=${() => this.applySearchFields(this.allFields(true))}
      @search-fields-reset=${() => this.applySearchFields({ ...this.allFields(false), tagMode: 'OR', clearScopeTarget: 'all', similarPopulation: 'all' })}
      @tag-mode-changed=${(e: CustomEvent<{ value: string }>) => {
        this.updateLayout({ tagMode: e.detail.value });
        if (this.query.trim()) void this.runSearch(this.query, { quiet: true });
      }}
      @clear-scope-target-changed=${(e: CustomEvent<{ value: string }>) => this.updateLayout({ clearScopeTarget: e.detail.value })}
      @similar-population-changed=${(e: CustomEvent<{ value: string }>) => this.updateLayout({ similarPopulation: e.detail.value })}
    ></ov-search-config-popup>`;
  }

  // --- playback ---------------------------------------------------------------
  async play(row: FileRow | null | undefined): Promise<void> {
    if (!row) return;
    clearTimeout(this.continuousTimer);
    this.current = row;
    this.playingContext = this.rows;
    historyRecord(row.libraryId, row.id).catch((e) => logWarn(`history_record: ${errorText(e)}`));
    try {
      await playFile(row.absolutePath);
      this.playing = true;
      this.playSeq++;
      await setAudioVolume(Number(this.layout.volumePercent ?? 100) / 100);
      await setAudioSpeed(Number(this.layout.pitchPercent ?? 100) / 100);
    } catch (e) {
      if (this.current !== row) return;
      this.playing = false;
      notifications.playbackError(row.fileName, errorText(e));
    }
  }

  // Playing: the engine jumps; stopped with a sound loaded: it plays from there.
  private async seek(ratio: number): Promise<void> {
    const row = this.current;
    if (!row) return;
    clearTimeout(this.continuousTimer);
    const frame = Math.round(Math.min(1, Math.max(0, ratio)) * ((row.durationMs ?? 0) / 1000) * (row.sampleRate ?? 0));
    try {
      if (this.playing) {
        await invoke('seek_audio', { fileFrame: frame, playEnd: null, playEndSeq: null });
      } else {
        await invoke('play_file_from', { path: row.absolutePath, fileFrame: frame, playEnd: null, playEndSeq: nextPlayEndSeq() });
        this.playing = true; // the transport keeps the position it was clicked at
      }
    } catch (e) {
      notifications.playbackError(row.fileName, errorText(e));
    }
  }

  // A selected range plays from its start and stops at its end.
  private async playRange(start: number, end: number): Promise<void> {
    const row = this.current;
    if (!row) return;
    clearTimeout(this.continuousTimer);
    try {
      if (this.playing) await invoke('seek_audio', { fileFrame: start, playEnd: end, playEndSeq: nextPlayEndSeq() });
      else await invoke('play_file_from', { path: row.absolutePath, fileFrame: start, playEnd: end, playEndSeq: nextPlayEndSeq() });
      this.playing = true;
    } catch (e) {
      notifications.playbackError(row.fileName, errorText(e));
    }
  }

  private async stop(): Promise<void> {
    clearTimeout(this.continuousTimer);
    this.playing = false;
    try {
      await stopAudio();
    } catch (e) {
      logWarn(`stop_audio: ${errorText(e)}`);
    }
  }

  private onSelection(e: CustomEvent<SelectionDetail>): void {
    this.selection = e.detail.selectedItems;
    if (!this.playing && e.detail.item) this.current = e.detail.item;
  }

  // Keeps the web view from opening its find bar, reloading, zooming, saving
  // or printing; the shortcut dispatch still sees these keys.
  private filterBrowserKeys = (e: KeyboardEvent) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if (['F3', 'F5', 'F7'].includes(e.code) || (ctrl && ['KeyG', 'KeyR'].includes(e.code))) e.preventDefault();
    else if (ctrl && !e.altKey && ['KeyF', 'KeyS', 'KeyP', 'KeyO', 'KeyJ', 'KeyU', 'Digit0', 'Equal', 'Minus', 'NumpadAdd', 'NumpadSubtract'].includes(e.code)) {
      e.preventDefault();
    }
  };

  private onGlobalKey = (e: KeyboardEvent) => {
    const target = e.composedPath()[0] as HTMLElement | undefined;
    const editable = isEditable(target);
    if ((e.isComposing || e.keyCode === 229) && editable) return;
    const action = this.shortcuts.findAction(e);
    if (action && GLOBAL_ACTIONS.has(action)) {
      e.preventDefault();
      if (!isModalOpen()) this.runGlobalAction(action);
      return;
    }
    if (editable && !(action === 'stop' && e.code === 'Escape')) return;
    if (isModalOpen()) {
      if (['Space', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'].includes(e.code)) e.preventDefault();
      return;
    }
    if (!action) return;
    const def = ACTIONS.find((a) => a.id === action)!;
    if (def.category === 'playback' || def.category === 'speed') {
      if (action === 'stop' && !this.playing) return;
      e.preventDefault();
      this.runPlaybackAction(action);
    } else if (action === 'toggleDetailPanel') {
      this.updateLayout({ detailOn: this.layout.detailOn !== true });
    } else if ((action === 'sendToDaw' || action === 'sendWholeToDaw') && hasDawTarget() && this.selection.length > 0) {
      e.preventDefault();
      void sendRowsToDaw(this.selection, Number(this.layout.pitchPercent ?? 100), action === 'sendWholeToDaw');
    }
  };

  private runGlobalAction(action: string): void {
    if (action === 'focusSearch') {
      this.lastZone = 'search';
      this.searchBar?.focus();
    } else if (action === 'clearSearch') {
      this.searchBar?.setValue('');
      this.liveQuery = '';
      void this.runSearch('');
    } else if (action === 'historyBack' || action === 'historyForward') {
      this.goHistory(action === 'historyBack' ? 'back' : 'forward');
    } else if (action === 'openHelp') {
      this.openHelp();
    } else if (action === 'openScopeMenu') {
      const r = this.searchBar?.getBoundingClientRect();
      if (r) openScopeMenu(this.scopeMenuHost, r.left, r.bottom + 2);
    }
  }

  // The user guide, in the theme and language shown now.
  private openHelp(): void {
    openHelpWindow(currentTheme(), getLocale()).catch((e) => notifications.passthroughError(errorText(e)));
  }

  private runPlaybackAction(action: string): void {
    const percent = (key: 'volumePercent' | 'pitchPercent', fallback: number) => Number(this.layout[key] ?? fallback);
    switch (action) {
      case 'play': {
        // "alwaysPlay" restarts the current row; the other modes stop a playing sound.
        if (this.playing && this.layout.spaceKeyMode !== 'alwaysPlay') void this.stop();
        else void this.play(this.list?.cursorRow ?? this.selection[0] ?? this.current);
        break;
      }
      case 'stop':
        void this.stop();
        break;
      case 'autoPlay':
        this.updateLayout({ autoPlayOn: this.layout.autoPlayOn !== true });
        break;
      case 'continuous':
        this.updateLayout({ continuousOn: this.layout.continuousOn !== true });
        break;
      case 'loop':
        this.updateLayout({ loopOn: this.layout.loopOn !== true });
        break;
      case 'volumeUp':
      case 'volumeDown': {
        const v = Math.min(100, Math.max(0, percent('volumePercent', 100) + (action === 'volumeUp' ? 10 : -10)));
        this.updateLayout({ volumePercent: v });
        setAudioVolume(v / 100).catch((err) => logWarn(`set_audio_volume: ${errorText(err)}`));
        break;
      }
      case 'speedUp':
      case 'speedDown':
      case 'speedReset': {
        const p = action === 'speedReset' ? 100 : Math.min(400, Math.max(25, percent('pitchPercent', 100) + (action === 'speedUp' ? 10 : -10)));
        this.updateLayout({ pitchPercent: p });
        setAudioSpeed(p / 100).catch((err) => logWarn(`set_audio_speed: ${errorText(err)}`));
        break;
      }
    }
  }

  // --- libraries --------------------------------------------------------------
  private async addLibrary(): Promise<void> {
    if ((await addLibrariesFromFolders(this.libraries, this.renderRoot.querySelector<LibraryTree>('library-tree'))).length) await this.loadLibraries();
  }

  // Folders dropped on the window or handed over by a test register the same way.
  async addLibraryFolders(paths: string[]): Promise<void> {
    if ((await addLibrariesFromFolders(this.libraries, this.renderRoot.querySelector<LibraryTree>('library-tree'), paths)).length) await this.loadLibraries();
  }

  // The library locations dialog refreshes the libraries and, the first time it closes, shows its hint.
  private locationsHooks: LocationsHooks = {
    changed: () => this.onDataChanged(['libraries']),
    closed: () => void showLocationsHint(() => (this.layout.shownPopups as string[]) ?? [], (ids) => this.updateLayout({ shownPopups: ids })),
  };

  // What the library tree's menus act through.
  private libraryMenuHost: LibraryMenuHost = {
    tree: () => this.renderRoot.querySelector<LibraryTree>('library-tree'),
    selection: () => this.scopeRefs,
    addLibrary: () => void this.addLibrary(),
    setHome: (target) => this.dispatchEvent(new CustomEvent('set-home-requested', { detail: { target }, bubbles: true, composed: true })),
    openLibrarySets: () => void this.renderRoot.querySelector<LibrarySetDialog>('library-set-dialog')?.openDialog(),
    openLocations: () => void openLibraryLocations(this.locationsHooks),
    openTransfer: (mode, libraryId) => {
      const dialog = this.renderRoot.querySelector<LibraryIoDialog>('library-io-dialog');
      void (mode === 'export' ? dialog?.openExport(libraryId) : dialog?.openImport());
    },
    activateSet: async (uuid) => {
      try {
        await invoke('set_active_library_set', { uuid });
      } catch {
        notify.error(msg('ライブラリセットを切り替えられませんでした', { id: 'app.library-set-activate-failed' }));
      }
      await this.reloadLibrarySets();
    },
    toggleShowOutOfSet: () => this.updateLayout({ libraryTreeShowOutOfSet: this.layout.libraryTreeShowOutOfSet !== true }),
    librariesDeleted: async (ids) => {
      const tree = this.renderRoot.querySelector<LibraryTree>('library-tree');
      const kept = this.scopeRefs.filter((r) => !ids.includes(r.kind === 'lib' ? r.id : r.libraryId ?? -1));
      const scopeLost = kept.length !== this.scopeRefs.length;
      this.scopeRefs = kept;
      this.requestUpdate();
      await tree?.refresh();
      this.onDataChanged(['libraries']);
      if (scopeLost && this.query.trim()) void this.runSearch(this.query, { quiet: true });
    },
    scopeFolderDeleted: (ids) => {
      if (!this.scopeRefs.some((r) => r.kind === 'org' && ids.includes(r.id))) return;
      this.scopeRefs = [];
      this.requestUpdate();
      if (this.query.trim()) void this.runSearch(this.query, { quiet: true });
    },
    layoutFlag: (key) => this.layout[key] === true,
    setLayoutFlag: (key, on) => this.updateLayout({ [key]: on }),
  };

  private tagMenuHost: TagMenuHost = {
    tree: () => this.renderRoot.querySelector<TagSection>('tag-section')?.tree ?? null,
    selectedTagIds: () => this.selectedTagIds,
    openUcsAutotag: () => this.settingsHost.openUcsAutotag(),
  };

  private scopeMenuHost: ScopeMenuHost = {
    libraryTree: () => this.libraryMenuHost.tree(),
    tagTree: () => this.tagMenuHost.tree(),
    selectedTagIds: () => this.selectedTagIds,
  };

  private async reloadLibrarySets(): Promise<void> {
    const tree = this.renderRoot.querySelector<LibraryTree>('library-tree');
    try {
      const r = await invoke<{ sets?: LibraryTree['librarySets']; activeUuid?: string | null }>('list_library_sets');
      if (tree) {
        tree.librarySets = r?.sets ?? [];
        tree.activeLibrarySetUuid = r?.activeUuid ?? null;
      }
    } catch {
      notify.error(msg('ライブラリセットの設定を読み込めませんでした', { id: 'app.library-set-load-failed' }));
    }
  }

  private treeToggle(key: 'librariesVisible' | 'tagsVisible' | 'collectionsVisible', glyph: string, aria: string, title: string) {
    const on = this.layout[key] !== false;
    return html`<button class="tb tree ${key}" aria-pressed=${on} aria-label=${aria} title=${title}
      @click=${() => this.updateLayout({ [key]: !on })}>${glyph}</button>`;
  }

  private toggleTheme(): void {
    const next = currentTheme() === 'dark' ? 'light' : 'dark';
    this.updateLayout({ theme: next });
    void applyThemePreference(next);
  }

  private statusLine(): string {
    const shown = paneRows(this.resultTabs, this.collectionTabs, this.rows).length;
    const total = msg(str`${shown.toLocaleString()} 件`, { id: 'app-shell.status.items' });
    if (this.selection.length === 0) return total;
    const size = formatSizeAuto(this.selection.reduce((s, r) => s + r.sizeBytes, 0));
    const length = formatDurationClock(this.selection.reduce((s, r) => s + (r.durationMs ?? 0), 0));
    let line = `${total} ${msg(str`${this.selection.length.toLocaleString()} 件選択`, { id: 'app-shell.status.selection' })}`;
    if (size || length) {
      line += ` ( ${msg('合計:', { id: 'app-shell.status.selection-total' })}`;
      if (size) line += ` ${size}`;
      if (length) line += ` ${length}`;
      line += ' )';
    }
    return line;
  }

  // Pane sizes follow the drag; the next save of the layout takes them along.
  private clampLayout(key: 'transportH', value: number, min: number, max: number): void {
    this.layout = { ...this.layout, [key]: Math.min(max, Math.max(min, value)) };
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('shown')) {
      const host = this.renderRoot.querySelector('ov-toast') as OvToast | null;
      if (host) host.held = !this.shown;
    }
  }

  override render() {
    const leftW = Number(this.layout.leftW ?? 250);
    const transportH = Number(this.layout.transportH ?? 180);
    return html`
      <header class="topbar" @focusin=${() => (this.lastZone = 'search')}>
        <span class="brand">Orvane</span>
        ${this.treeToggle('librariesVisible', '▤', msg('ライブラリツリーを表示', { id: 'topbar.tree-libraries-aria' }), msg('ライブラリ', { id: 'topbar.tree-libraries-title' }))}
        ${FEATURES.tags ? this.treeToggle('tagsVisible', '#', msg('タグツリーを表示', { id: 'topbar.tree-tags-aria' }), msg('タグ', { id: 'topbar.tree-tags-title' })) : nothing}
        ${FEATURES.collections ? this.treeToggle('collectionsVisible', '★', msg('コレクションツリーを表示', { id: 'topbar.tree-collections-aria' }), msg('コレクション', { id: 'topbar.tree-collections-title' })) : nothing}
        <span class="sep"></span>
        ${(['back', 'forward'] as const).map((dir) => html`<button class="tb ${dir}"
          ?disabled=${dir === 'back' ? !this.history.canBack : !this.history.canForward}
          aria-label=${dir === 'back' ? msg('検索履歴を戻る', { id: 'topbar.history-prev' }) : msg('検索履歴を進む', { id: 'topbar.history-next' })}
          title=${dir === 'back' ? msg('戻る (長押しまたは右クリックで一覧)', { id: 'topbar.history-prev-title' }) : msg('進む (長押しまたは右クリックで一覧)', { id: 'topbar.history-next-title' })}
          @pointerdown=${(e: PointerEvent) => this.historyPress(e, dir)}
          @pointerup=${() => clearTimeout(this.historyPressTimer)} @pointerleave=${() => clearTimeout(this.historyPressTimer)}
          @click=${() => this.historyClick(dir)}
          @contextmenu=${(e: MouseEvent) => {
            e.preventDefault();
            e.stopPropagation();
            this.openHistoryMenu(dir, e.currentTarget as HTMLElement);
          }}>${dir === 'back' ? '‹' : '›'}</button>`)}
        <search-bar .history=${this.keywordHistory} @query-changed=${this.onQueryChanged}
          @query-input=${(e: CustomEvent<{ query: string }>) => (this.liveQuery = e.detail.query)}
          @clear-all=${() => void this.runSearch('')}></search-bar>
        <button class="tb recent" aria-pressed=${this.layout.recentOn === true}
          title=${msg('キーワードプール', { id: 'topbar.recent-toggle' })} aria-label=${msg('キーワードプール', { id: 'topbar.recent-toggle' })}
          @click=${() => this.updateLayout({ recentOn: this.layout.recentOn !== true })}>#</button>
        <button class="tb config" title=${msg('検索設定', { id: 'search-config.button-title' })}
          aria-label=${msg('検索設定', { id: 'search-config.button-title' })} aria-expanded=${this.searchConfigAnchor !== null}
          @click=${this.toggleSearchConfig}>☰</button>
        ${FEATURES.formatFilter
          ? html`<button class="tb format" aria-pressed=${this.layout.formatOn === true}
              title=${msg('フォーマットフィルタを表示', { id: 'topbar.format-toggle-title' })}
              aria-label=${msg('フォーマットフィルタを表示', { id: 'topbar.format-toggle-aria' })} @click=${this.toggleFormatBar}>♒</button>`
          : nothing}
        <button class="tb detail" aria-pressed=${this.layout.detailOn === true}
          title=${msg('詳細パネルを表示', { id: 'topbar.detail-toggle-title' })} aria-label=${msg('詳細パネルを表示', { id: 'topbar.detail-toggle-aria' })}
          @click=${() => this.updateLayout({ detailOn: this.layout.detailOn !== true })}>ⓘ</button>
        <button class="tb theme" title=${msg('テーマを切り替え', { id: 'topbar.theme-toggle' })}
          aria-label=${msg('テーマを切り替え', { id: 'topbar.theme-toggle' })} @click=${this.toggleTheme}>◐</button>
        <button class="tb settings" title=${msg('設定', { id: 'topbar.settings-title' })} aria-label=${msg('設定', { id: 'topbar.settings-title' })}
          @click=${(e: MouseEvent) => void this.settingsHost.openSettings((e.currentTarget as HTMLElement).getBoundingClientRect())}>⚙</button>
        <button class="tb help" title=${msg('ユーザーガイド', { id: 'topbar.help-title' })}
          aria-label=${msg('ユーザーガイド', { id: 'topbar.help-aria' })} @click=${() => this.openHelp()}>?</button>
      </header>
      ${FEATURES.recent && this.layout.recentOn === true
        ? html`<keyword-pool .words=${rankPoolWords((this.layout.keywordPoolQueries as string[]) ?? [])} .currentQuery=${this.liveQuery}
            @pool-word=${this.onPoolWord} @pool-cleared=${() => this.updateLayout({ keywordPoolQueries: [] })}></keyword-pool>`
        : nothing}
      <div class="middle">
        <left-pane ?libraries-visible=${this.layout.librariesVisible !== false} ?tags-visible=${this.layout.tagsVisible !== false}
          ?collections-visible=${this.layout.collectionsVisible !== false}
          .leftW=${leftW} .tagsH=${Number(this.layout.tagsH ?? 180)} .collsH=${Number(this.layout.collsH ?? 180)}
          @pane-metrics-changed=${(e: CustomEvent<Layout>) => (this.layout = { ...this.layout, ...e.detail })}>
          <button slot="libraries-actions" class="add" title=${msg('新しいライブラリ…', { id: 'app-shell.libmenu.add' })}
            aria-label=${msg('新しいライブラリ…', { id: 'app-shell.libmenu.add' })} @click=${this.addLibrary}>＋</button>
          <button slot="libraries-actions" class="add lib-menu" title=${msg('ライブラリのメニュー', { id: 'app-shell.libmenu.header-aria' })}
            aria-label=${msg('ライブラリのメニュー', { id: 'app-shell.libmenu.header-aria' })}
            @click=${(e: MouseEvent) => {
              const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
              openLibraryMenu(this.libraryMenuHost, { x: r.left, y: r.bottom + 2, source: 'header', target: null });
            }}>⋯</button>
          <div slot="libraries">
            <library-tree .selection=${this.scopeRefs} .expanded=${this.libraryExpanded}
            ?filter-on=${this.layout.libraryTreeFilterOn === true} filter-text=${String(this.layout.libraryTreeFilterText ?? '')}
            ?show-out-of-set=${this.layout.libraryTreeShowOutOfSet === true}
            @library-context-menu=${(e: CustomEvent<LibraryMenuRequest>) => openLibraryMenu(this.libraryMenuHost, e.detail)}
            @library-set-menu=${(e: CustomEvent<{ x: number; y: number }>) => openLibrarySetMenu(this.libraryMenuHost, e.detail.x, e.detail.y)}
            @expand-changed=${(e: CustomEvent<{ libs: number[]; folders: string[]; orgs: number[] }>) =>
              this.updateLayout({ treeExpanded: { libs: e.detail.libs, folders: [...e.detail.folders, ...e.detail.orgs.map((o) => `of:${o}`)] } })}
            @tree-filter-input=${(e: CustomEvent<{ text: string }>) => { e.stopPropagation(); this.updateLayout({ libraryTreeFilterText: e.detail.text }); }}
            @scope-selection-changed=${(e: CustomEvent<{ nodes: Array<{ ref: ScopeRef }> }>) => {
              this.scopeRefs = e.detail.nodes.map((n) => n.ref);
              this.requestUpdate();
              if (this.query.trim()) void this.runSearch(this.query, { quiet: true });
            }}></library-tree>
            ${this.libraries.length === 0
              ? html`<p class="hint">${msg('フォルダを登録すると、ここにライブラリが表示されます。', { id: 'app-shell.left.empty' })}</p>`
              : nothing}
          </div>
          ${FEATURES.tags
            ? html`<tag-section slot="tags" .expanded=${new Set((this.layout.tagTreeExpanded as { tags?: number[] } | undefined)?.tags ?? [])}
                ?filter-on=${this.layout.tagTreeFilterOn === true} filter-text=${String(this.layout.tagTreeFilterText ?? '')}
                ?full-path=${this.layout.tagFullPath === true}
                @tag-context-menu=${(e: CustomEvent<TagMenuRequest>) => openTagMenu(this.tagMenuHost, e.detail)}
                @tag-expand-changed=${(e: CustomEvent<{ tags: number[] }>) => this.updateLayout({ tagTreeExpanded: { tags: e.detail.tags } })}
                @tag-filter-toggled=${(e: CustomEvent<{ on: boolean }>) => this.updateLayout({ tagTreeFilterOn: e.detail.on })}
                @tree-filter-input=${(e: CustomEvent<{ text: string }>) => { e.stopPropagation(); this.updateLayout({ tagTreeFilterText: e.detail.text }); }}
                @tag-selection-changed=${(e: CustomEvent<{ tags: Array<{ id: number }> }>) => {
                  this.selectedTagIds = e.detail.tags.map((t) => t.id);
                  if (this.query.trim() || this.selectedTagIds.length) void this.runSearch(this.query.trim() || '*', { quiet: true });
                }}></tag-section>`
            : nothing}
          <collection-section slot="collections" @scratch-add-requested=${() => void this.fileDrops?.pickIntoScratch()}
            @collection-node-clicked=${(e: CustomEvent<NodeClick>) => this.collectionTabs.openFromTree(e.detail)}
            @collection-lock-toggle-requested=${(e: CustomEvent<{ id: number; locked: boolean }>) => void this.collectionTabs.requestLock(e.detail.id, e.detail.locked)}
            @smart-warnings=${(e: CustomEvent<{ ids: number[] }>) => this.collectionTabs.closeBroken(e.detail.ids)}
            .previewId=${this.collectionTabs.previewId} .pinnedIds=${this.collectionTabs.openIds}
            ?filter-on=${this.layout.collectionTreeFilterOn === true}
            filter-text=${String(this.layout.collectionTreeFilterText ?? '')}
            @collection-filter-toggled=${(e: CustomEvent<{ on: boolean }>) => this.updateLayout({ collectionTreeFilterOn: e.detail.on })}
            @tree-filter-input=${(e: CustomEvent<{ text: string }>) => this.updateLayout({ collectionTreeFilterText: e.detail.text })}></collection-section>
        </left-pane>
        <div class="center" @focusin=${() => (this.lastZone = 'list')}>
          ${FEATURES.formatFilter && this.layout.formatOn === true
            ? html`<format-filter-bar .filter=${this.formatFilter} @filter-changed=${this.onFormatFilterChanged}></format-filter-bar>`
            : nothing}
          ${renderPaneTabs(this.resultTabs, this.collectionTabs, this.searching)}
          <result-list .rows=${paneRows(this.resultTabs, this.collectionTabs, this.rows)} .query=${this.query} .sort=${this.sort} ?searching=${this.searching}
            .playingKey=${this.playing && this.current ? rowKey(this.current) : null}
            .rowHeight=${listRowHeight(this.layout.rowSpacingScale)}
            .columnConfig=${this.layout.columnConfig as ColumnConfig | undefined}
            .searchFields=${this.searchFields}
            ?selectAutoPlay=${this.layout.autoPlayOn === true && this.layout.autoPlayTrigger !== 'hover'}
            @selection-changed=${this.onSelection}
            @column-config-changed=${(e: CustomEvent<{ config: ColumnConfig }>) => this.updateLayout({ columnConfig: e.detail.config })}
            ?playedDimEnabled=${this.layout.playedDimEnabled !== false} ?playedResetOnExit=${this.layout.playedResetOnExit === true}
            @played-dim-changed=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ playedDimEnabled: e.detail.value })}
            @played-reset-on-exit-changed=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ playedResetOnExit: e.detail.value })}
            @play-requested=${(e: CustomEvent<{ item: FileRow }>) => void this.play(e.detail.item)}
            @sort-changed=${this.onSortChanged}
            @contextmenu=${this.onListMenu}></result-list>
          <ov-status-bar role="status" state=${this.startState === 'failed' ? 'error' : this.searching ? 'updating' : 'ok'}>
            ${this.statusLine()}
            <path-resolution-status slot="right"></path-resolution-status>
            ${this.startState === 'failed'
              ? html`<span slot="right" class="start-error" role="alert">${msg(str`検索インデックスを利用できません: ${this.startError}`, { id: 'app-shell.startup.index-unavailable' })}</span>`
              : nothing}
          </ov-status-bar>
        </div>
        ${this.layout.detailOn === true
          ? html`<detail-panel .items=${this.selection} .indexGeneration=${this.indexGeneration}
            .tagPathMap=${this.tagDisplays.paths} .tagColorMap=${this.tagDisplays.colors} ?tagFullPath=${this.layout.tagFullPath === true}></detail-panel>`
          : nothing}
      </div>
      <ov-splitter orientation="horizontal"
        @splitter-drag=${(e: CustomEvent<{ delta: number }>) => this.clampLayout('transportH', transportH - e.detail.delta, 180, 480)}></ov-splitter>
      <app-transport .item=${this.current} ?playing=${this.playing} .playSeq=${this.playSeq}
        .volumePercent=${Number(this.layout.volumePercent ?? 100)} .pitchPercent=${Number(this.layout.pitchPercent ?? 100)}
        ?loopOn=${this.layout.loopOn === true} ?autoPlayOn=${this.layout.autoPlayOn === true} ?continuousOn=${this.layout.continuousOn === true}
        @loop-toggled=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ loopOn: e.detail.value })}
        @autoplay-toggled=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ autoPlayOn: e.detail.value })}
        @continuous-toggled=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ continuousOn: e.detail.value })}
        @seek-requested=${(e: CustomEvent<{ ratio: number }>) => void this.seek(e.detail.ratio)}
        @range-play-requested=${(e: CustomEvent<{ start: number; end: number }>) => void this.playRange(e.detail.start, e.detail.end)}
        .mouseBindings=${this.mouse}
        style="height:${transportH}px"
        @play-requested=${(e: CustomEvent<{ item: FileRow }>) => void this.play(e.detail.item)}
        @stop-requested=${() => void this.stop()}
        @playback-ended=${() => (this.playing = false)}
        @transport-position=${(e: CustomEvent<{ progress: number }>) => this.list?.setPlaybackProgress(e.detail.progress)}
        @volume-changed=${(e: CustomEvent<{ value: number }>) => this.updateLayout({ volumePercent: e.detail.value })}
        @pitch-changed=${(e: CustomEvent<{ value: number }>) => this.updateLayout({ pitchPercent: e.detail.value })}></app-transport>
      ${this.renderSearchConfig()}
      <ov-menu class="history" aria-label=${msg('検索履歴', { id: 'app-shell.history.menu-aria' })} @menu-select=${this.onHistoryMenu}></ov-menu>
      ${this.licenseOpen ? html`<license-dialog @dialog-closed=${() => { this.licenseOpen = false; this.restoreZone(); }}></license-dialog>` : nothing}
      ${this.settingsHost.render()}
      <library-set-dialog @library-sets-applied=${() => { void this.loadLibraries(); void this.reloadLibrarySets(); }}
        @library-set-error=${(e: CustomEvent<{ message: string }>) => notify.error(e.detail.message)}
        @dialog-closed=${this.restoreZone}></library-set-dialog>
      <ov-context-menu class="row-menu"></ov-context-menu>
      <collection-io-dialog @collections-imported=${this.reloadCollectionTree} @dialog-closed=${this.restoreZone}></collection-io-dialog>
      <library-io-dialog @library-imported=${() => void this.loadLibraries()} @dialog-closed=${this.restoreZone}></library-io-dialog>
      <mcp-mutation-overlay></mcp-mutation-overlay>
      <mcp-status-badge></mcp-status-badge>
      <ov-toast ?held=${!this.shown}></ov-toast>
    `;
  }

  static override styles = css`
    :host {
      display: flex; flex-direction: column; height: 100vh; overflow: hidden;
      background: var(--bg-app); color: var(--fg-primary);
    }
    .topbar {
      flex: none; display: flex; align-items: center; gap: 12px; padding: 6px 12px; background: var(--bg-chrome);
      border-bottom: 1px solid var(--border);
    }
    .brand { font-weight: 700; letter-spacing: 0.02em; color: var(--fg-primary); }
    .tb, .add {
      background: var(--btn-bg); color: var(--fg-primary); border: 1px solid var(--border); border-radius: 4px;
      height: 28px; min-width: 28px; cursor: pointer;
    }
    .add { height: 22px; min-width: 22px; padding: 0; }
    .tb:disabled { opacity: 0.4; cursor: default; }
    .sep { width: 1px; height: 20px; background: var(--border-strong); }
    .tb[aria-pressed='true'] { background: var(--btn-toggle-bg); border-color: var(--btn-toggle-border); color: var(--btn-toggle-fg); }
    .tb.help.pulse { animation: help-pulse 0.8s ease-out 3; }
    @keyframes help-pulse { from { box-shadow: 0 0 0 0 var(--accent-bright); } to { box-shadow: 0 0 0 6px transparent; } }
    @media (prefers-reduced-motion: reduce) { .tb.help.pulse { animation: none; outline: 2px solid var(--accent-bright); } }
    .middle { flex: 1; display: flex; min-height: 0; }
    collection-section { flex: 1; min-height: 120px; }
    tag-section { flex: 1; min-height: 100px; }
    library-tree { flex: 1; min-height: 80px; }
    detail-panel { flex: none; width: 300px; border-left: 1px solid var(--border); }
    .center { flex: 1; display: flex; flex-direction: column; min-width: 0; min-height: 0; }
    .libs { list-style: none; margin: 0; padding: 0; }
    .libs li {
      height: var(--row-h-tree, 28px); line-height: var(--row-h-tree, 28px); padding: 0 14px;
      overflow: hidden; white-space: nowrap; text-overflow: ellipsis;
    }
    .hint { padding: 0 14px; color: var(--fg-muted); font-size: calc(12px * var(--text-scale, 1)); }
    result-list { flex: 1; min-height: 0; }
    .results-bar {
      flex: none; display: flex; align-items: center; gap: 6px; height: 28px; padding: 0 8px; border-bottom: 1px solid var(--border);
      font-size: calc(12px * var(--text-scale, 1)); color: var(--fg-muted);
    }
    .rb {
      background: var(--bg-input); color: var(--fg); border: 1px solid var(--border); border-radius: 4px; height: 22px; cursor: pointer; font: inherit;
    }
    .rb:disabled { opacity: 0.45; cursor: default; }
    app-transport { flex: none; min-height: 0; }
    .start-error { color: var(--rec); }
  `;
}
customElements.define('app-shell', AppShell);
