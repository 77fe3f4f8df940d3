// The main window: top bar with the search box, the library pane, the result
// list, the transport and the status line. It owns the playback orchestration
// and hands the splash over once the index is ready; searching is the search
// orchestrator's.
import { LitElement, css, html, nothing } from 'lit';
import { byCount } from '../i18n/plural';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText, invoke, listen } from '../bridge/bridge';
import {
  closeSplashscreen, isStartupIndexReady, listLibraries, logMessage, openHelpWindow,
  type FileRow, type LibraryInfo, type SortSpec,
} from '../bridge/commands';
import { applyListRowScale, applyTextScale, applyTreeRowScale, listRowHeight } from '../core/display-scale';
import { logLocate, logWarn } from '../core/log';
import { notifications, notify } from '../core/notify';
import { applyThemePreference, currentTheme, type ThemePreference } from '../core/theme';
import { isModalOpen } from '../core/modal';
import { tabTarget, type FocusZone } from '../core/focus-zones';
import { ACTIONS, MouseBindings, Shortcuts, type WheelGesture } from '../core/shortcuts';
import type { ShortcutSettingsDialog } from '../dialogs/shortcut-settings-dialog';
import '../dialogs/shortcut-settings-dialog';
import '../dialogs/library-set-dialog';
import '../dialogs/license-dialog';
import { SettingsHost } from '../dialogs/settings-host';
import { formatDurationClock, formatSizeAuto, formatCount } from '../core/format';
import { detectLocale } from '../i18n/detect';
import { getLocale, switchLocale } from '../i18n/localization';
import { LayoutSaver, readLayout } from '../layout/persistence';
import type { Layout } from '../layout/schema';
import { rankPoolWords } from '../search/keyword-pool';
import { SearchOrchestrator } from '../search/search-orchestrator';
import type { ScopeNode } from '../search/search-model';
import { refreshSavedScope, type LibraryReplacement, type ScopeTreeLookups } from '../search/scope-reconcile';
import { FEATURES } from '../core/features';
import '../search/keyword-pool-view';
import { rowKey, type ResultList, type SelectionDetail } from '../results/result-list';
import type { ColumnConfig } from '../results/columns';
import { showInfoPopup } from '../dialogs/ov-info-popup';
import { addLibrariesFromFolders } from './add-libraries';
import { attachShellDrops } from '../drops/shell-drops';
import { RowDrops } from '../drops/row-drops';
import { attachNativeDragHooks, type NativeDragHooks } from '../drops/native-drag-hooks';
import { dragOwner } from '../controls/drag-payload';
import { openLibraryMenu, openLibrarySetMenu, type LibraryMenuHost, type LibraryMenuRequest } from '../menus/library-menu';
import { checkLocationsAtStartup, openLibraryLocations, showLocationsHint, type LocationsHooks } from '../dialogs/library-locations-dialog';
import { openTagMenu, type TagMenuHost, type TagMenuRequest } from '../menus/tag-menu';
import { openScopeMenu, type ScopeMenuHost } from '../menus/scope-menu';
import type { TagSection } from '../trees/tag-section';
import type { LibrarySetDialog } from '../dialogs/library-set-dialog';
import type { ShellDrops } from '../drops/shell-drops';
import { SPLASH_MIN_MS, waitForIndexReady } from './startup';
import { StartupRootToastGate } from './startup-root-toast-gate';
import { followAiSwitches } from './ai-switches';
import { onCliScreenQuery, onScratchCli, type ScreenQuery } from './cli-bridges';
import { LaunchRequests, onLaunchRejected, type LaunchPhase } from './launch-requests';
import { answerScreenQuery, type EngineTotals } from './screen-queries';
import type { SearchBar } from '../search/search-bar';
import type { OvToast } from '../controls/ov-toast';
import '../search/search-bar';
import '../results/result-list';
import '../transport/app-transport';
import type { AppTransport } from '../transport/app-transport';
import { PlaybackOrchestrator, type TransportSelection } from '../transport/playback-orchestrator';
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
import { addToCollection } from '../results/file-actions';
import { listCache } from '../results/list-cache';
import '../trees/library-tree';
import type { LibraryTree } from '../trees/library-tree';
import '../detail/detail-panel';
import type { DetailPanel } from '../detail/detail-panel';
import '../dialogs/collection-file-dialog';
import '../dialogs/library-bundle-dialog';
import type { CollectionIoDialog } from '../dialogs/collection-file-dialog';
import type { LibraryIoDialog } from '../dialogs/library-bundle-dialog';
import type { CollectionTree } from '../trees/collection-tree';
import { dawTargetName, hasDawTarget, refreshDawTarget } from '../dialogs/daw-flow';
import { sendToDaw } from '../dialogs/daw-send';
import { sendWholeToDaw } from '../dialogs/daw-send-whole-dialog';
import { showMcpBadge } from '../overlays/activity-overlays';
import '../filters/format-filter-bar';
import type { FormatFilterState } from '../filters/format-filter';
import { ResultTabs, SEARCH_TAB, type RankedSearch, type SavedScopeNode, type SavedTag } from '../tabs/result-tabs';
import { listRanks } from '../tabs/list-ranks';
import { savedScopeNode } from '../tabs/pin-conditions';
import { CollectionTabs, type NodeClick } from '../tabs/collection-tabs';
import { ratingApplier, type RatingChange } from '../detail/rating-change';
import { loadTagDisplays, type TagDisplays } from '../detail/tag-displays';
import { paneRows, paneSort, renderPaneTabs, routeSort } from '../tabs/pane-tabs';
import { MemoryTrim } from './memory-trim';
import { draggedCenterSplit, hasCollectionPane, ownRows, ownSort, renderOwnTabs, renderSplitButtons, routeOwnSort, shownPaneInNone, splitButtonsHost, splitOrientOf, type Pane, type SplitOrient } from './centre-panes';
import { runTabAction, type TabActionContext } from '../tabs/tab-actions';
import { locatePlaying } from '../tabs/locate-playing';
import { saveSearchAsSmart } from '../tabs/save-smart-search';
import type { CollectionSection } from '../trees/collection-section';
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
    launchPhase: { state: true },
  };
  // The command line's similar search in progress (its overlay), or null.
  declare launchPhase: LaunchPhase;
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
  // Start-up notices about missing folders wait while the location check decides;
  // the toast host itself holds every notice until the main window is shown.
  private readonly rootToasts = new StartupRootToastGate(logWarn);
  // The settings and UCS auto-tag dialogs and what their events change.
  private settingsHost = new SettingsHost(this, () => this.restoreZone());
  private mouse = new MouseBindings();
  // --- search orchestration (search/search-orchestrator.ts) ---
  readonly search = new SearchOrchestrator(this);
  private saver = new LayoutSaver(() => this.layout);
  // The search index generation of the last search, quoted back by rating and tag changes.
  private get indexGeneration(): number {
    return this.search.indexGeneration;
  }
  private unlisten: Array<() => void> = [];
  private shownLoaded: FileRow | null = null;
  // Playback, check marks and the play history live in the orchestrator.
  private playback: PlaybackOrchestrator = new PlaybackOrchestrator({
    getLayout: () => this.layout,
    updateLayout: (patch) => this.updateLayout(patch),
    changed: () => {
      this.playing = this.playback.isPlaying;
      this.playSeq = this.playback.playbackSeq;
      // A newly loaded sound is shown; a row chosen since then stays shown otherwise.
      const loaded = this.playback.playingItem;
      if (loaded && loaded !== this.shownLoaded) this.current = loaded;
      this.shownLoaded = loaded;
      this.requestUpdate();
    },
    activeRows: () => paneRows(this.resultTabs, this.collectionTabs, this.rows),
    showAsCurrent: (row) => {
      const index = this.list?.rows.indexOf(row) ?? -1;
      if (index >= 0) this.list?.selectIndex(index);
    },
    shownItem: () => this.current,
    setListProgress: (ratio) => this.list?.setPlaybackProgress(ratio),
    transportSelection: (row) => this.renderRoot.querySelector<AppTransport>('app-transport')?.selectionFor(row) ?? null,
    clearTransportSelection: () => this.renderRoot.querySelector<AppTransport>('app-transport')?.clearSelection(),
    activeSeed: () => this.resultTabs.pins.find((t) => t.id === this.resultTabs.active)?.similarSeed ?? null,
    resultPaneActive: () => !this.collectionTabs.showing,
    currentRow: () => this.list?.cursorRow ?? null,
    selectSegment: (r) => new Promise((done) => {
      const transport = this.renderRoot.querySelector<AppTransport>('app-transport');
      if (!transport) return done('dropped');
      transport.requestSegmentSelection({ ...r, onApplied: () => done('selected'), onAppliedWhole: () => done('whole'), onDropped: () => done('dropped') });
    }),
    // Sends go through the DAW send flow (ordered, with progress and notices);
    // a whole-file send asks its split-at-silence question there.
    dawSend: async (req) => {
      const items = req.items.map(({ libraryId, fileId }) => ({ libraryId, fileId }));
      const ranged = req.items.find((i) => i.startS !== undefined && i.endS !== undefined);
      const range = ranged ? { libraryId: ranged.libraryId, fileId: ranged.fileId, startS: ranged.startS!, endS: ranged.endS! } : null;
      const speed = Number(this.layout.pitchPercent ?? 100);
      const options = { source: req.source, range, replaceDrop: req.replaceDrop ?? null, clipPath: req.clipPath ?? null };
      const result = req.whole ? await sendWholeToDaw(items, speed, dawTargetName(), options) : await sendToDaw(items, speed, options);
      if (result === 'needsSetup') await refreshDawTarget();
    },
    confirmWholeSend: async () => ({ stripSilence: false }),
    checksAdded: () => {
      if (this.layout.openCheckListOnCheck === false || this.collectionTabs.openIds.has('sys-check')) return;
      this.collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: msg('チェック済み', { id: 'app-shell.check-tab-label' }), smart: false } });
    },
    systemListTouched: (id) => {
      if (this.collectionTabs.showing && this.collectionTabs.active === id) this.collectionTabs.activate(id);
    },
    segmentHint: (hint, seq) => this.renderRoot.querySelector<AppTransport>('app-transport')?.showSegmentHint(hint, seq),
  });
  private rerunTimer = 0;
  private lastZone: 'search' | 'list' = 'list';
  // The search tab and the pins above the result list.
  private resultTabs = new ResultTabs(this);
  private collectionTabs = new CollectionTabs(this);


  private get libraryExpanded() {
    const t = (this.layout.treeExpanded as { libs?: number[]; folders?: string[] } | undefined) ?? {};
    const folders = t.folders ?? [];
    return { libs: t.libs ?? [], folders: folders.filter((f) => !f.startsWith('of:')),
      orgs: folders.filter((f) => f.startsWith('of:')).map((f) => Number(f.slice(3))) };
  }

  // --- what the search orchestrator asks of the shell ---
  searchBox(): SearchBar | null {
    return this.searchBar;
  }

  resultList(): ResultList | null {
    return this.list;
  }

  // A new search (not a quiet re-run) shows the search tab and starts the
  // similar-segment navigator afresh.
  showSearchTab(): void {
    this.playback.segments.reset();
    this.collectionTabs.showing = false;
    this.resultTabs.activate(SEARCH_TAB);
    this.requestUpdate();
  }

  focusListZone(): void {
    this.list?.focus();
    this.lastZone = 'list';
  }

  libraryIdsOfFolder(folderId: number): number[] {
    return this.renderRoot.querySelector<LibraryTree>('library-tree')?.libraryIdsOfFolder(folderId) ?? [];
  }

  scopeNodeFor(libraryId: number, dir: { dirId: number; path: string } | null): ScopeNode | null {
    const lib = this.libraries.find((l) => l.id === libraryId);
    if (!lib) return null;
    if (!dir) return { ref: { kind: 'lib', id: libraryId, libraryId }, name: lib.name, color: null, libraryIds: [libraryId] };
    const name = dir.path.split('/').filter(Boolean).pop() ?? dir.path;
    return { ref: { kind: 'dir', id: dir.dirId, libraryId }, name, color: null, libraryIds: [libraryId], path: dir.path };
  }

  // --- the command line's bridges: launch requests and screen queries ---
  private launch = new LaunchRequests({
    focusWindow: () => this.focusWindow(),
    revealInLibrary: (libraryId, fileId) => this.search.revealInLibrary(libraryId, fileId),
    findSimilar: (seed) => this.search.runSimilar(seed),
    setLaunchPhase: (phase) => (this.launchPhase = phase),
    scratchAnalysing: () => this.scratchAnalysing,
  });
  private engineTotals: EngineTotals | null = null;
  private scratchAnalysing = false;

  private listenToCommandLine(): void {
    this.unlisten.push(
      listen<{ type?: string; payload?: { total_file_frames?: number; file_sample_rate?: number; file_path?: string } }>('audio:playback-event', (e) => {
        if (e?.type !== 'Started') return;
        const frames = Number(e.payload?.total_file_frames ?? 0);
        const rate = Number(e.payload?.file_sample_rate ?? 0);
        const loaded = this.playback.playingItem;
        const row = loaded && loaded.absolutePath === e.payload?.file_path ? loaded : null;
        this.engineTotals = { frames, seconds: rate > 0 ? frames / rate : 0, sound: row ? { libraryId: row.libraryId, id: row.id } : null };
      }),
      listen<{ libraryId?: number; active?: boolean; done?: number; total?: number }>('similarity-index-progress', (p) => {
        if (p?.libraryId === 0) this.scratchAnalysing = p.active === true && Number(p.done) < Number(p.total);
      }),
      onScratchCli({ request: (r) => this.launch.handle(r), rejected: onLaunchRejected },
        { onRejected: (e) => logWarn(`CLI からのスクラッチ取り込みに失敗: ${errorText(e)}`) }),
      onCliScreenQuery((q) => this.answerScreen(q), {
        onRejected: (e) => logWarn(`CLI の画面への問い合わせに答えられませんでした: ${errorText(e)}`),
        onReadyFailed: (e) => logWarn(`CLI の画面連携の準備通知 (cli_screen_ready) が送り直しても届きませんでした。再読み込みまで get selection / get playing は notReady になります: ${errorText(e)}`),
      }),
    );
  }

  // The lists, the seed menu and the launch requests ask for these on the shell element.
  private listenForRankedSearches(): void {
    this.addEventListener('find-similar-requested', (e) => {
      const d = (e as CustomEvent<{ libraryId?: number; fileId?: number; id?: number; fileName?: string; item?: FileRow }>).detail ?? {};
      const row = d.item;
      const libraryId = row?.libraryId ?? d.libraryId;
      const fileId = row?.id ?? d.fileId ?? d.id;
      if (typeof libraryId === 'number' && typeof fileId === 'number') void this.search.runSimilar({ libraryId, fileId, fileName: row?.fileName ?? d.fileName });
    });
    this.addEventListener('similar-cleared', () => this.search.clearSimilar());
    this.addEventListener('reveal-in-library-requested', (e) => {
      const d = (e as CustomEvent<{ libraryId: number; fileId: number }>).detail;
      if (d) void this.search.revealInLibrary(d.libraryId, d.fileId);
    });
  }

  private focusWindow(): void {
    window.focus();
  }

  private answerScreen(q: ScreenQuery): unknown {
    const list = this.list;
    const transport = this.renderRoot.querySelector<AppTransport>('app-transport');
    return answerScreenQuery(q?.kind, {
      modalOpen: isModalOpen(),
      selectedRows: list?.selectedRows ?? [],
      cursorRow: list?.cursorRow ?? null,
      loaded: this.playback.playingItem,
      transportSpan: transport?.selectionFor(this.playback.playingItem) ?? null,
      playingRange: null,
      engine: this.engineTotals,
      pitchPercent: Number(this.layout.pitchPercent ?? 100),
      loopOn: this.layout.loopOn === true,
    }, {
      focusWindow: () => this.focusWindow(),
      playKey: () => this.playKey(),
      stopIfPlaying: () => {
        if (!this.playback.isPlaying) return false;
        void this.playback.stop();
        return true;
      },
      step: (delta) => {
        const moved = list?.navigate(delta) ?? false;
        const auditioned = moved && this.layout.autoPlayOn === true && this.layout.autoPlayTrigger !== 'hover';
        if (auditioned) void this.playback.play(list?.cursorRow);
        return { moved, auditioned };
      },
    });
  }

  // The play key: "playStop" stops a playing sound, "smart" only when the
  // current row is the one playing, "alwaysPlay" (re)starts the current row.
  private playKey(): 'stop' | 'play' | 'none' {
    const mode = this.layout.spaceKeyMode ?? 'alwaysPlay';
    const row = this.list?.cursorRow ?? null;
    const loaded = this.playback.playingItem;
    const isLoaded = row !== null && loaded !== null && row.libraryId === loaded.libraryId && row.id === loaded.id;
    if (this.playback.isPlaying && (mode === 'playStop' || (mode === 'smart' && isLoaded))) {
      void this.playback.stop();
      return 'stop';
    }
    if (!row) return 'none';
    void this.playback.play(row);
    return 'play';
  }

  applyTreeSelection(scope: readonly ScopeNode[] | null, tagIds: readonly number[] | null): void {
    if (scope) this.requestUpdate();
    if (tagIds) this.renderRoot.querySelector<TagSection>('tag-section')?.tree?.applySelection([...tagIds]);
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
    this.launchPhase = null;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.unlisten.push(
      listen<{ domains?: string[] }>('data-changed', (p) => this.onDataChanged(p?.domains ?? [])),
      listen<RatingChange>('rating-changed', (p) => this.onRatingChanged(p ?? {})),
      listen<{ libraryName?: string }>('watch-auto-disabled', (p) => notifications.watchAutoDisabled(p?.libraryName ?? '')),
      listen<{ libraryId?: number; libraryName?: string; atStartup?: boolean }>('watch-root-missing', (p) => this.rootToasts.offer({
        libraryId: Number(p?.libraryId),
        atStartup: p?.atStartup === true,
        show: () => notifications.watchRootMissing(p?.libraryName ?? '', () => this.libraryMenuHost.openLocations()),
      })),
    );
    this.unlisten.push(followAiSwitches(this.settingsHost, () => this.requestUpdate()));
    this.listenToCommandLine();
    this.listenForRankedSearches();
    window.addEventListener('pagehide', this.flushLayout);
    // The window shell calls this and waits for it before the main window closes.
    window.__orvaneBeforeClose = async () => {
      await this.saver.flush();
      await logMessage('locate', '[renderer] main page flushed before closing').catch(() => {});
    };
    window.addEventListener('keydown', this.filterBrowserKeys, true);
    window.addEventListener('keydown', this.onGlobalKey);
    window.addEventListener('ov-focus-orphaned', this.restoreZone);
    window.addEventListener('mousedown', this.onMouseButton);
    window.addEventListener('tree-filter-tab', this.onTreeFilterTab);
    this.memoryTrim.start();
    this.searchDone.observe(this, { attributes: true, attributeFilter: ['data-last-search-id'] });
    this.addEventListener('open-shortcut-settings', () => this.openShortcutSettings());
    this.addEventListener('open-license', () => (this.licenseOpen = true));
    this.addEventListener('open-ucs-autotag', () => this.settingsHost.openUcsAutotag());
    this.addEventListener('collection-export-requested', () => void this.collectionIo?.openExport());
    this.addEventListener('collection-import-requested', () => void this.collectionIo?.openImport());
    this.addEventListener('daw-config-changed', () => void refreshDawTarget());
    void refreshDawTarget(true);
    void showMcpBadge(this.renderRoot, this.updateComplete);
    window.addEventListener('mouseup', this.onMouseButton);
    const activeCollection = () => this.shownCollection(false);
    // A collection that received sounds is read again when its list is the one shown.
    const collectionChanged = (id: number) => {
      if (this.collectionTabs.showing && this.collectionTabs.active === String(id)) this.collectionTabs.activate(String(id));
    };
    this.fileDrops = attachShellDrops({
      root: this.renderRoot,
      activeCollection,
      // A split centre's collection pane takes drops whichever pane is active.
      dropCollection: () => this.shownCollection(this.orient() !== 'none'),
      addLibraries: (paths) => this.addLibraryFolders(paths),
      scratchChanged: (added, count) => {
        if (count !== null) this.collectionTabs.setScratchCount(count);
        if (added) this.collectionTabs.openFromTree({ double: true, selection: { id: 'sys-scratch', label: msg('スクラッチ', { id: 'app-shell.scratch-tab-label' }), smart: false } });
        else if (this.collectionTabs.active === 'sys-scratch') this.collectionTabs.activate('sys-scratch');
      },
      collectionChanged,
      ownDrop: (x, y, hasPaths) => this.nativeDrag?.ownDrop(x, y, hasPaths) ?? false,
    });
    const transport = () => this.renderRoot.querySelector<AppTransport>('app-transport');
    this.rowDrops = new RowDrops({
      root: this.renderRoot,
      activeCollection,
      collectionTab: (id) => {
        const t = this.collectionTabs.tabSpecs().find((x) => x.id === id);
        return t ? { smart: t.kind !== 'collection', locked: t.locked === true } : null;
      },
      activateCollectionTab: (id) => this.collectionTabs.activate(id),
      indexGeneration: () => this.indexGeneration,
      collectionChanged,
      frame: (rect) => this.fileDrops?.drops.frame(rect),
      // The transport takes no pointer input from rows it did not start dragging.
      passing: (on) => transport()?.setForeignDrag(on && dragOwner() !== transport()),
    });
    this.rowDrops.attach();
    this.nativeDrag = attachNativeDragHooks(this.rowDrops, transport);
    this.addEventListener('similar-seed-play-requested', (e) => void this.playback.playSeed((e as CustomEvent).detail));
    this.playback.connect();
    void this.start();
  }

  private fileDrops: ShellDrops | null = null;
  private rowDrops: RowDrops | null = null;
  private nativeDrag: NativeDragHooks | null = null;

  override disconnectedCallback(): void {
    this.fileDrops?.drops.detach();
    this.fileDrops = null;
    this.rowDrops?.detach();
    this.rowDrops = null;
    this.nativeDrag?.detach();
    this.nativeDrag = null;
    for (const u of this.unlisten) u();
    this.unlisten = [];
    window.removeEventListener('pagehide', this.flushLayout);
    window.removeEventListener('keydown', this.filterBrowserKeys, true);
    window.removeEventListener('keydown', this.onGlobalKey);
    window.removeEventListener('ov-focus-orphaned', this.restoreZone);
    window.removeEventListener('mousedown', this.onMouseButton);
    window.removeEventListener('tree-filter-tab', this.onTreeFilterTab);
    this.memoryTrim.stop();
    this.searchDone.disconnect();
    window.removeEventListener('mouseup', this.onMouseButton);
    this.playback.disconnect();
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
    if (this.orient() !== 'none' && this.collectionTabs.showing) {
      return this.renderRoot.querySelector('.pane.collection result-list') ?? this.renderRoot.querySelector('result-list');
    }
    return this.renderRoot.querySelector('result-list');
  }

  // --- split modes of the centre pane ------------------------------------------
  private paneSelections: Record<Pane, FileRow[]> = { result: [], collection: [] };

  private orient(): SplitOrient {
    return splitOrientOf(this.layout.splitOrient);
  }

  private get activePane(): Pane {
    return this.collectionTabs.showing && this.collectionTabs.active ? 'collection' : 'result';
  }

  private setActivePane(pane: Pane): void {
    if (pane === this.activePane || (pane === 'collection' && !this.collectionTabs.active)) return;
    this.collectionTabs.showing = pane === 'collection';
    this.selection = this.paneSelections[pane];
    this.requestUpdate();
  }

  private onPaneSelection(pane: Pane, e: CustomEvent<SelectionDetail>): void {
    this.paneSelections = { ...this.paneSelections, [pane]: e.detail.selectedItems };
    if (pane === this.activePane) this.onSelection(e);
    else this.requestUpdate();
  }

  // Switching keeps both lists' scroll positions and selections.
  private async setSplitOrient(next: SplitOrient): Promise<void> {
    const before = this.orient();
    if (next === before) return;
    const states = new Map<Pane, ReturnType<ResultList['captureViewState']>>();
    if (before === 'none') {
      const l = this.renderRoot.querySelector<ResultList>('result-list');
      if (l) states.set(this.activePane, l.captureViewState());
    } else {
      for (const pane of ['result', 'collection'] as const) {
        const l = this.renderRoot.querySelector<ResultList>(`.pane.${pane} result-list`);
        if (l) states.set(pane, l.captureViewState());
      }
    }
    if (next === 'none') this.collectionTabs.showing = shownPaneInNone(this.activePane, !!this.collectionTabs.active) === 'collection';
    this.updateLayout({ splitOrient: next });
    await this.updateComplete;
    for (const [pane, state] of states) {
      const l = next === 'none'
        ? (pane === this.activePane ? this.renderRoot.querySelector<ResultList>('result-list') : null)
        : this.renderRoot.querySelector<ResultList>(`.pane.${pane} result-list`);
      if (!l) continue;
      await l.updateComplete;
      l.applyViewState(state);
    }
  }

  private onCenterDrag = (e: CustomEvent<{ delta: number }>) => {
    const box = this.renderRoot.querySelector<HTMLElement>('.panes');
    const size = !box ? 0 : this.orient() === 'v' ? box.clientWidth : box.clientHeight;
    this.layout = { ...this.layout, centerSplit: draggedCenterSplit(Number(this.layout.centerSplit ?? 0.5), e.detail.delta, size) };
  };

  private splitButtons(host: 'unified' | 'collection' | 'result') {
    const orient = this.orient();
    return splitButtonsHost(orient, hasCollectionPane(this.collectionTabs)) === host
      ? renderSplitButtons(orient, (o) => void this.setSplitOrient(o)) : nothing;
  }

  private renderSplitPanes() {
    const orient = this.orient();
    const both = hasCollectionPane(this.collectionTabs);
    const share = Number(this.layout.centerSplit ?? 0.5);
    const active = this.activePane;
    const pane = (p: Pane, grow: number) => html`<div class="pane ${p} ${both && active === p ? 'active' : ''}" style="flex: ${grow} 1 0"
        @pointerdown=${{ handleEvent: () => this.setActivePane(p), capture: true }}
        @focusin=${(e: FocusEvent) => { if (e.composedPath().some((n) => (n as Element).tagName === 'RESULT-LIST')) this.setActivePane(p); }}>
        ${renderOwnTabs(p, this.resultTabs, this.collectionTabs, this.searching, this.splitButtons(p))}
        ${this.renderList(p)}
        ${this.renderStatus(p)}
        ${both && active !== p ? html`<div class="inactive-overlay" aria-hidden="true"></div>` : nothing}
      </div>`;
    return html`<div class="panes ${orient}">
      ${pane('result', both ? share : 1)}
      ${both ? html`<ov-splitter class="center-splitter" orientation=${orient === 'v' ? 'vertical' : 'horizontal'} @splitter-drag=${this.onCenterDrag}></ov-splitter>
        ${pane('collection', 1 - share)}` : nothing}
    </div>`;
  }

  // One list: the unified pane's (null) or a split pane's own.
  private renderList(pane: Pane | null) {
    // A collection list tells the list what its rows are (Scratch, smart,
    // combined, removable), for its menu and its Delete key.
    const inCollection = pane === 'collection' || (pane === null && this.collectionTabs.showing);
    const shown = inCollection ? this.collectionTabs.list : null;
    const ranks = listRanks(inCollection, this.resultTabs, this.collectionTabs, this.search.rankNumbers);
    return html`<result-list .rows=${pane ? ownRows(pane, this.resultTabs, this.collectionTabs, this.rows) : paneRows(this.resultTabs, this.collectionTabs, this.rows)} .query=${this.query} .sort=${pane ? ownSort(pane, this.resultTabs, this.collectionTabs, this.search.shownSort) : paneSort(this.resultTabs, this.collectionTabs, this.search.shownSort)} ?searching=${this.searching}
            .intrinsicOrder=${ranks.intrinsicOrder} .numberRank=${ranks.numberRank} .similarScores=${ranks.similarScores} .showSimilarScore=${this.layout.similarScoreOn === true}
            .playingKey=${this.playing && this.playback.playingItem ? rowKey(this.playback.playingItem) : null}
            .rowHeight=${listRowHeight(this.layout.rowSpacingScale)}
            .columnConfig=${this.layout.columnConfig as ColumnConfig | undefined}
            .searchFields=${this.search.searchFields}
            ?selectAutoPlay=${this.layout.autoPlayOn === true && this.layout.autoPlayTrigger !== 'hover'}
            @selection-changed=${pane ? (e: CustomEvent<SelectionDetail>) => this.onPaneSelection(pane, e) : this.onSelection}
            @column-config-changed=${(e: CustomEvent<{ config: ColumnConfig }>) => this.updateLayout({ columnConfig: e.detail.config })}
            .numberColumnWidth=${Number(this.layout.numberColumnWidth ?? 48)} .collectionColumnWidth=${Number(this.layout.collectionColumnWidth ?? 160)}
            @system-column-width-changed=${(e: CustomEvent<{ key: string; width: number }>) =>
              this.updateLayout(e.detail.key === '__number' ? { numberColumnWidth: e.detail.width } : { collectionColumnWidth: e.detail.width })}
            ?playedDimEnabled=${this.layout.playedDimEnabled !== false} ?playedResetOnExit=${this.layout.playedResetOnExit === true}
            @played-dim-changed=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ playedDimEnabled: e.detail.value })}
            @played-reset-on-exit-changed=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ playedResetOnExit: e.detail.value })}
            @play-requested=${(e: CustomEvent<{ item: FileRow }>) => void this.play(e.detail.item)}
            @sort-changed=${(e: CustomEvent<SortSpec>) => { if (!(pane ? routeOwnSort(pane, this.resultTabs, this.collectionTabs, e.detail) : routeSort(this.resultTabs, this.collectionTabs, e.detail))) void this.search.onSortChanged(e.detail); }}
            .shortcuts=${this.shortcuts} .indexGeneration=${this.indexGeneration}
            .dimPlayed=${this.layout.playedDimEnabled !== false && !(inCollection && !this.collectionTabs.dimsPlayed)}
            ?pinnable=${(pane ? pane === 'result' : !this.collectionTabs.showing) && this.resultTabs.active === 'search'} ?collectionizable=${pane ? pane === 'result' : !this.collectionTabs.showing}
            .dawTargetName=${hasDawTarget() ? dawTargetName() : null}
            .ownCollectionId=${pane === 'result' ? null : this.collectionTabs.shownCollectionId}
            ?locked=${pane !== 'result' && this.collectionTabs.shownCollectionId !== null && this.collectionTabs.list?.locked === true}
            @collection-lock-toggle-requested=${(e: CustomEvent<{ id: number; locked: boolean }>) => void this.collectionTabs.requestLock(e.detail.id, e.detail.locked)}
            @pin-requested=${this.onListRequest} @collectionize-requested=${this.onListRequest} @stop-requested=${this.onListRequest}
            @create-collection-from-selection=${this.onListRequest} @add-to-collection-requested=${this.onListRequest}
            .checkedKeys=${this.playback.checkedKeys} .greyKeys=${this.playback.greyKeys} .transportSelection=${this.playback.listSelection}
            @check-toggle=${(e: CustomEvent<{ items: FileRow[]; add: boolean }>) => void this.playback.toggleCheck(e.detail.items, e.detail.add)}
            @seek-requested=${(e: CustomEvent<{ ratio: number }>) => this.playback.seekRatio(e.detail.ratio, 'list')}
            @segment-play-requested=${(e: CustomEvent<{ item: FileRow }>) => this.playback.stepSegments(1, e.detail.item)}
            @daw-send-requested=${(e: CustomEvent<{ items: Array<{ libraryId: number; fileId: number }>; whole: boolean }>) =>
              void this.playback.daw.sendRequested(e.detail.items, e.detail.whole, 'list')}
            @daw-drop-send=${(e: CustomEvent<Parameters<PlaybackOrchestrator['daw']['dropSend']>[0]>) => void this.playback.daw.dropSend(e.detail)}
            @save-search-requested=${() => this.tabContext().saveSmartSearch()}
            ?collectionPaneList=${inCollection} ?scratchList=${inCollection && this.collectionTabs.active === 'sys-scratch'}
            .collectionOrigins=${inCollection && this.collectionTabs.list?.combined ? this.collectionTabs.list.origins ?? null : null}
            ?smartList=${shown?.smart === true} ?unifiedList=${shown?.combined === true} ?itemsRemovable=${inCollection && this.collectionTabs.removable}
            ?manualReorder=${inCollection && this.collectionTabs.manualReorder} .emptyHint=${inCollection ? this.collectionTabs.emptyHint : ''}
            @paste-files-requested=${() => this.fileDrops?.paste(null)}
            @remove-items-requested=${(e: CustomEvent<{ keys: Array<{ libraryId: number; fileId: number }> }>) => void this.collectionTabs.removeRows(e.detail.keys, this.list ?? null)}
            @reorder-items-requested=${(e: CustomEvent<{ moved: Array<{ libraryId: number; fileId: number }>; before: { libraryId: number; fileId: number } | null }>) =>
              void this.collectionTabs.reorderRows(e.detail.moved, e.detail.before)}></result-list>`;
  }

  private renderStatus(pane: Pane | null) {
    const count = pane ? ownRows(pane, this.resultTabs, this.collectionTabs, this.rows).length : undefined;
    const failed = this.startState === 'failed' && pane !== 'collection';
    const checksPaths = pane === 'collection' || (pane === null && this.collectionTabs.showing);
    return html`<ov-status-bar role="status" state=${failed ? 'error' : this.searching && pane !== 'collection' ? 'updating' : 'ok'}>
            ${pane ? this.statusLine(count, this.paneSelections[pane]) : this.statusLine()}${checksPaths ? this.collectionTabs.statusNote : ''}
            ${failed
              ? html`<span slot="right" class="start-error" role="alert">${msg(str`検索インデックスを利用できません: ${this.startError}`, { id: 'app-shell.startup.index-unavailable' })}</span>`
              : checksPaths ? html`<path-resolution-status slot="right"></path-resolution-status>` : nothing}
          </ov-status-bar>`;
  }

  private get searchBar(): SearchBar | null {
    return this.renderRoot.querySelector('search-bar');
  }

  // The collection list in use (`anyPane`: the collection pane's even while
  // the result pane is the active one).
  private shownCollection(anyPane: boolean) {
    const t = this.collectionTabs;
    if ((!anyPane && !t.showing) || !t.active) return null;
    const label = t.tabSpecs().find((x) => x.id === t.active)?.label ?? '';
    return { id: t.active, label, smart: t.list?.smart === true, locked: t.list?.locked === true, combined: t.list?.combined === true || t.active.startsWith('unified:') };
  }

  private readonly memoryTrim = new MemoryTrim();
  // Every completed search run asks for a memory-trim pulse.
  private readonly searchDone = new MutationObserver(() => this.memoryTrim.searchCompleted());

  // Tab out of a tree's filter box: Shift goes to the search box, else to a list.
  private onTreeFilterTab = (e: Event) => {
    if ((e as CustomEvent<{ shift?: boolean }>).detail?.shift) {
      this.lastZone = 'search';
      this.searchBar?.focus();
      return;
    }
    this.lastZone = 'list';
    (this.orient() === 'none' ? this.list : this.renderRoot.querySelector<ResultList>('.pane.result result-list'))?.focus();
  };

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
    // Grey marks count from the restored reset time.
    void this.playback.reloadHistory();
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
    this.search.tellSearchFields();
    this.search.tellHome();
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
    // The index is built: what counts or labels through it loads again, and the
    // home is chosen once the library tree knows the folders and sets it may name.
    const handedOver = this.handOver();
    if (FEATURES.tags) void this.refreshTagDisplays();
    this.reloadCollectionTree();
    await Promise.all([handedOver, this.reloadLibrariesAtStartup()]);
    await this.updateComplete;
    // Start-up selects the home quietly: the list stays empty until the user searches.
    try {
      this.search.selectHome(true);
    } catch (e) {
      logWarn(`起動時のホームライブラリ選択に失敗: ${errorText(e)}`);
    }
    this.dataset.startupHomeDone = '1';
  }

  private async reloadLibrariesAtStartup(): Promise<void> {
    try {
      await this.loadLibraries();
      // The tree reads the library sets with its first load.
      await this.renderRoot.querySelector<LibraryTree>('library-tree')?.refresh();
    } catch (e) {
      logWarn(`起動時のライブラリツリー / セットの読込に失敗: ${errorText(e)}`);
    }
  }

  private async handOver(): Promise<void> {
    const wait = SPLASH_MIN_MS - (performance.now() - pageStart);
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    try {
      await closeSplashscreen();
    } catch (e) {
      logWarn(`close_splashscreen: ${errorText(e)}`);
      this.shown = true;
      void checkLocationsAtStartup(this.locationsHooks, this.rootToasts);
      return;
    }
    this.shown = true;
    logLocate('main window handed over from the splash');
    // Someone quick may already be working in the list; only an idle window gets the search box.
    if (!this.shadowRoot?.activeElement) {
      this.lastZone = 'search';
      this.searchBar?.focus();
    }
    void checkLocationsAtStartup(this.locationsHooks, this.rootToasts);
    setTimeout(() => void this.startupPopups(), POPUP_DELAY_MS);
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

  // Requests from the list's row menu that the tabs carry out.
  private onListRequest = (e: CustomEvent<{ listId?: number; keys?: Array<{ libraryId: number; fileId: number }>; name?: string }>): void => {
    if (e.type === 'pin-requested') void this.resultTabs.pin();
    else if (e.type === 'collectionize-requested') void this.resultTabs.collectionize(null);
    else if (e.type === 'create-collection-from-selection') void this.resultTabs.collectionize([...this.selection]);
    else if (e.type === 'add-to-collection-requested') void addToCollection(e.detail.listId!, e.detail.keys ?? [], e.detail.name ?? '');
    else if (e.type === 'stop-requested') void this.playback.stop();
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

  unloadSounds(keys: ReadonlySet<string>): void {
    this.playback.unloadSounds(keys);
    if (this.current && keys.has(rowKey(this.current))) this.current = null;
  }

  addToScratch(): void {
    void this.fileDrops?.pickIntoScratch();
  }

  clearSearch(): void {
    this.search.clearSearch();
  }

  private updateLayout(patch: Layout): void {
    this.layout = { ...this.layout, ...patch };
    this.saver.schedule();
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('layout')) this.dataset.layout = JSON.stringify(this.layout);
  }

  private onFormatFilterChanged(e: CustomEvent<FormatFilterState>): void {
    this.search.onFormatFilterChanged(e.detail);
  }

  private toggleFormatBar(): void {
    this.search.toggleFormatBar();
  }

  // --- native events ----------------------------------------------------------
  private onDataChanged(domains: string[]): void {
    if (domains.includes('tags') || domains.includes('libraries')) this.renderRoot.querySelector<DetailPanel>('detail-panel')?.clearDetailCache();
    if (domains.includes('tags')) void this.refreshTagDisplays();
    // Tags changed under a search that filters by tags: the same search, quietly.
    const tagsMatter = domains.includes('tags') && !this.search.ranked && this.search.tags.length > 0;
    if (!domains.includes('libraries') && !tagsMatter) return;
    if (domains.includes('libraries')) {
      listCache.clear();
      this.resultTabs.dropCachedRows();
      void this.renderRoot.querySelector<LibraryTree>('library-tree')?.refresh();
      void this.loadLibraries();
    }
    // The catalogue changed under the results: run the current search again, quietly.
    clearTimeout(this.rerunTimer);
    const run = this.search.currentRun;
    this.rerunTimer = window.setTimeout(() => {
      if (run === this.search.currentRun) this.search.rerunQuiet();
    }, QUIET_RERUN_MS);
  }

  // --- the library tree settled on new libraries --------------------------------
  private scopeLookups(tree: LibraryTree): ScopeTreeLookups {
    return {
      normalize: (nodes) => tree.normalizeScopeSelection(nodes.map((n) => ({ effectiveColor: n.color, ...n }))),
      resolve: (node) => tree.resolveBadgeName(node),
    };
  }

  // One pass at a time: a pass reads the replacements and may save the home.
  private settling: Promise<void> = Promise.resolve();

  private onLibraryTreeSettled = (e: Event): void => {
    const tree = e.currentTarget as LibraryTree;
    this.settling = this.settling.then(async () => {
      const lookups = this.scopeLookups(tree);
      this.resultTabs.refreshScopeChips((nodes) => refreshSavedScope(nodes, lookups));
      await this.search.onLibrariesSettled(lookups);
    }).catch((err) => logWarn(`library tree settle: ${errorText(err)}`));
  };

  // An import may replace libraries: the home follows, and every view reloads.
  private onLibraryImported = (e: CustomEvent<{ replacements?: LibraryReplacement[] }>): void => {
    const tree = this.renderRoot.querySelector<LibraryTree>('library-tree');
    this.search.noteLibraryImport(e.detail?.replacements ?? []);
    void (async () => {
      await this.loadLibraries();
      await tree?.refresh();
      await this.settling;
      if (tree) await this.search.remapHomeAfterImport(this.scopeLookups(tree));
      this.reloadEveryView();
      this.search.rerunQuiet();
    })().catch((err) => logWarn(`library import reload: ${errorText(err)}`));
  };

  // A scan rewrote what the panel, the rows' waveforms and the cached pin rows show.
  private onScanFinished = (): void => {
    this.renderRoot.querySelector<DetailPanel>('detail-panel')?.clearDetailCache();
    listCache.clear();
    this.resultTabs.dropCachedRows();
  };

  // Every library is gone: nothing found before may stay on screen, and the
  // native side announces no change for a clear, so every view reloads here.
  private onDatabaseCleared = (): void => {
    this.search.clearAll();
    this.reloadEveryView();
  };

  private reloadEveryView(): void {
    this.onScanFinished();
    void this.loadLibraries();
    if (FEATURES.tags) void this.refreshTagDisplays();
    void this.renderRoot.querySelector<TagSection>('tag-section')?.tree?.reload();
    void this.renderRoot.querySelector<CollectionSection>('collection-section')?.tree?.reload();
    void this.playback.reloadChecks();
    void this.playback.reloadHistory();
  }

  // --- search history menus ----------------------------------------------------
  private goHistory(dir: 'back' | 'forward'): void {
    if (dir === 'back') this.search.back();
    else this.search.forward();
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
    const entries = this.search.historyMenu(dir);
    if (entries.length === 0) return;
    const r = button.getBoundingClientRect();
    const items: MenuItem[] = entries.map((entry) => ({ id: `history:${entry.steps}`, label: entry.label }));
    const menu = this.renderRoot.querySelector('ov-menu.history') as OvMenu | null;
    menu?.openAt(r.left, r.bottom + 2, items);
  }

  private onHistoryMenu(e: CustomEvent<{ id: string }>): void {
    this.search.go(Number(e.detail.id.replace('history:', '')));
  }

  private onMouseButton = (e: MouseEvent) => {
    if (e.button !== 3 && e.button !== 4) return;
    e.preventDefault();
    if (e.type === 'mouseup' && !isModalOpen()) this.goHistory(e.button === 3 ? 'back' : 'forward');
  };




  // The settings dialog asks for this; the dialog edits the live models.
  openShortcutSettings(): void {
    const dialog = document.createElement('shortcut-settings-dialog') as ShortcutSettingsDialog;
    dialog.shortcuts = this.shortcuts;
    dialog.mouse = this.mouse;
    dialog.addEventListener('shortcuts-changed', () =>
      this.updateLayout({ shortcuts: this.shortcuts.toLayout(), mouseBindings: this.mouse.toLayout() }));
    dialog.addEventListener('dialog-closed', () => this.settingsHost.refocus() || this.restoreZone());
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

  private renderSearchConfig() {
    if (!this.searchConfigAnchor) return nothing;
    return html`<ov-search-config-popup .anchorRect=${this.searchConfigAnchor} .fields=${this.search.searchFields}
      tag-mode=${String(this.layout.tagMode ?? 'OR')} clear-scope-target=${String(this.layout.clearScopeTarget ?? 'all')}
      similar-population=${String(this.layout.similarPopulation ?? 'all')}
      @popup-close-requested=${this.closeSearchConfig}
      @search-field-changed=${(e: CustomEvent<{ field: string; value: boolean }>) => this.search.onSearchFieldChanged(e.detail.field, e.detail.value)}
      @search-fields-select-all=${() => this.search.selectAllSearchFields()}
      @search-fields-reset=${() => this.search.resetSearchFields()}
      @tag-mode-changed=${(e: CustomEvent<{ value: string }>) => this.search.onTagModeChanged(e.detail.value)}
      @clear-scope-target-changed=${(e: CustomEvent<{ value: string }>) => this.updateLayout({ clearScopeTarget: e.detail.value })}
      @similar-population-changed=${(e: CustomEvent<{ value: string }>) => this.updateLayout({ similarPopulation: e.detail.value })}
    ></ov-search-config-popup>`;
  }

  // --- playback ---------------------------------------------------------------
  play(row: FileRow | null | undefined): void {
    if (!row) return;
    const pane = this.collectionTabs.showing;
    this.playback.requestPlay(row, !pane, { fromHistory: pane && this.collectionTabs.active === 'sys-history' });
  }

  private onSelection(e: CustomEvent<SelectionDetail>): void {
    this.selection = e.detail.selectedItems;
    if (!this.playing && e.detail.item) this.current = e.detail.item;
    if (e.detail.item && !this.collectionTabs.showing) this.playback.onResultRowSelected(e.detail.item);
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
    if (e.code === 'Tab' && !e.altKey && this.onTabKey(e)) return;
    if (editable && !(action === 'stop' && e.code === 'Escape')) return;
    if (isModalOpen()) {
      if (['Space', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'].includes(e.code)) e.preventDefault();
      return;
    }
    if (!action) return;
    const def = ACTIONS.find((a) => a.id === action)!;
    if (def.category === 'playback' || def.category === 'speed') {
      // Stop with nothing playing is left to others (Escape closes things too).
      if (action === 'stop' && !this.playback.isPlaying && !this.playback.preparing) return;
      e.preventDefault();
      this.playback.runAction(action as Parameters<PlaybackOrchestrator['runAction']>[0], this.list?.cursorRow ?? this.selection[0] ?? null);
    } else if (action === 'toggleDetailPanel') {
      this.updateLayout({ detailOn: this.layout.detailOn !== true });
    } else if (this.list?.runListAction(action, e.repeat)) {
      e.preventDefault();
    }
  };

  // Tab walks the focus zones (the search box and the list); a dialog keeps its own Tab order.
  private onTabKey(e: KeyboardEvent): boolean {
    if (isModalOpen()) return false;
    const path = e.composedPath();
    const inside = (tag: string) => path.some((n) => (n as HTMLElement).tagName === tag);
    const from: FocusZone = inside('SEARCH-BAR') ? 'search' : inside('RESULT-LIST') ? 'result' : 'other';
    const target = e.ctrlKey ? null : tabTarget({ mode: 'none', from, shift: e.shiftKey, shownList: this.list ? 'result' : null, collectionShown: false });
    if (target === 'webview') return true;
    e.preventDefault();
    if (target === 'search') {
      this.lastZone = 'search';
      this.searchBar?.focus();
    } else if (target === 'result' || target === 'collection') {
      this.focusListZone();
    }
    return true;
  }

  private runGlobalAction(action: string): void {
    if (runTabAction(action, this.tabContext())) return;
    if (action === 'focusSearch') {
      this.lastZone = 'search';
      this.searchBar?.focus();
    } else if (action === 'clearSearch') {
      this.search.clearSearch();
    } else if (action === 'historyBack' || action === 'historyForward') {
      this.goHistory(action === 'historyBack' ? 'back' : 'forward');
    } else if (action === 'openHelp') {
      this.openHelp();
    } else if (action === 'openScopeMenu') {
      const r = this.searchBar?.getBoundingClientRect();
      if (r) openScopeMenu(this.scopeMenuHost, r.left, r.bottom + 2);
    } else if (action === 'selectHome') {
      this.search.selectHome(false);
    } else if (action === 'findSimilar' || action === 'revealInLibrary') {
      const row = this.list?.cursorRow ?? this.selection[0];
      if (!row) return;
      if (action === 'findSimilar') void this.search.runSimilar({ libraryId: row.libraryId, fileId: row.id, fileName: row.fileName });
      else void this.search.revealInLibrary(row.libraryId, row.id);
    }
  }

  // What the tab shortcuts, the locate run and saving a search need of the window.
  private tabContext(): TabActionContext {
    return {
      results: this.resultTabs,
      collections: this.collectionTabs,
      playing: () => this.playback.playingItem,
      searchRows: () => this.rows,
      shownRows: () => this.list?.rows ?? [],
      selectShown: (index) => {
        this.list?.selectIndex(index);
        this.list?.focus();
      },
      rendered: () => this.updateComplete.then(() => this.list?.updateComplete),
      focusList: () => {
        this.lastZone = 'list';
        void this.updateComplete.then(() => this.list?.focus());
      },
      saveSmartSearch: () => void saveSearchAsSmart({
        conditions: { query: this.query, scope: this.search.scopeRefs, tagIds: this.search.tags.map((t) => t.id), tagMode: this.layout.tagMode === 'AND' ? 'AND' : 'OR',
          formatFilters: this.search.formatFilters, searchFields: this.search.searchFields, sort: this.sort },
        ranked: this.search.ranked !== null,
        formatMatchesNothing: this.search.formatExcludesAll,
        reveal: (id) => void this.revealCollection(id),
      }),
    };
  }

  // The similar search the search tab shows, as a pin keeps it.
  rankedSearch(): RankedSearch | null {
    const r = this.search.ranked;
    return r ? { rows: this.search.rankedOrder, seed: { libraryId: r.seed.libraryId, fileId: r.seed.fileId, fileName: r.seed.fileName ?? '' }, semanticQuery: null } : null;
  }

  // The scope and tags of the search, as a pin keeps them.
  searchConditions(): { scope: SavedScopeNode[]; tags: SavedTag[] } {
    return { scope: this.search.scope.map(savedScopeNode), tags: this.search.tags.map((t) => ({ id: t.id, label: t.label, color: t.color })) };
  }

  // After a collection was made: the tree shows it.
  async revealCollection(id: number): Promise<void> {
    const tree = this.renderRoot.querySelector<CollectionSection>('collection-section')?.tree;
    await tree?.reload();
    tree?.revealCollection(id);
  }

  // The user guide, in the theme and language shown now.
  private openHelp(): void {
    openHelpWindow(currentTheme(), getLocale()).catch((e) => notifications.passthroughError(errorText(e)));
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
    selection: () => this.search.scopeRefs,
    addLibrary: () => void this.addLibrary(),
    setHome: (t) => {
      const none = { libraryId: null, dirId: null, path: null, name: null, folderId: null };
      const home = t.kind === 'library' ? { ...none, libraryId: t.libraryId, name: t.name }
        : t.kind === 'subfolder' ? { ...none, libraryId: t.libraryId, dirId: t.dirId, path: t.path, name: t.name }
        : t.kind === 'folder' ? { ...none, folderId: t.folderId, name: t.name }
        : none;
      this.updateLayout({ homeNode: home });
      this.search.tellHome();
    },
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
      const kept = this.search.scope.filter((n) => !ids.includes(n.ref.kind === 'lib' ? n.ref.id : n.ref.libraryId ?? -1));
      const scopeLost = kept.length !== this.search.scope.length;
      await tree?.refresh();
      this.onDataChanged(['libraries']);
      if (scopeLost) {
        this.search.onScopeSelectionChanged(kept, true, false);
        this.applyTreeSelection(kept, null);
      }
    },
    scopeFolderDeleted: (ids) => {
      if (!this.search.scopeRefs.some((r) => r.kind === 'org' && ids.includes(r.id))) return;
      this.search.onScopeSelectionChanged([], true, false);
      this.applyTreeSelection([], null);
    },
    layoutFlag: (key) => this.layout[key] === true,
    setLayoutFlag: (key, on) => this.updateLayout({ [key]: on }),
  };

  private tagMenuHost: TagMenuHost = {
    tree: () => this.renderRoot.querySelector<TagSection>('tag-section')?.tree ?? null,
    selectedTagIds: () => this.search.tags.map((t) => t.id),
    openUcsAutotag: () => this.settingsHost.openUcsAutotag(),
  };

  private scopeMenuHost: ScopeMenuHost = {
    libraryTree: () => this.libraryMenuHost.tree(),
    tagTree: () => this.tagMenuHost.tree(),
    selectedTagIds: () => this.search.tags.map((t) => t.id),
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

  private statusLine(count?: number, selection: FileRow[] = this.selection): string {
    const shown = count ?? paneRows(this.resultTabs, this.collectionTabs, this.rows).length;
    const n = formatCount(shown);
    const total = byCount(shown, {
      one: () => msg(str`${n} 件`, { id: 'app-shell.status.items-one' }),
      other: () => msg(str`${n} 件`, { id: 'app-shell.status.items' }),
    });
    if (selection.length === 0) return total;
    const size = formatSizeAuto(selection.reduce((s, r) => s + r.sizeBytes, 0));
    const length = formatDurationClock(selection.reduce((s, r) => s + (r.durationMs ?? 0), 0));
    let line = `${total} ${msg(str`${formatCount(selection.length)} 件選択`, { id: 'app-shell.status.selection' })}`;
    if (size || length) {
      line += ` ( ${msg('合計:', { id: 'app-shell.status.selection-total' })}`;
      if (size) line += ` ${size}`;
      if (length) line += ` ${length}`;
      line += ' )';
    }
    return line;
  }

  // Pane sizes follow the drag; the next save of the layout takes them along.
  private clampLayout(key: 'transportH' | 'rightW', value: number, min: number, max: number): void {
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
          ?disabled=${dir === 'back' ? !this.search.history.canBack : !this.search.history.canForward}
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
        <search-bar .history=${this.keywordHistory}
          @query-changed=${(e: CustomEvent<{ query: string; source: string }>) => this.search.onQueryChanged(e.detail.query, e.detail.source)}
          @query-input=${(e: CustomEvent<{ query: string }>) => (this.liveQuery = e.detail.query)}
          @clear-all=${() => this.search.clearAll()}></search-bar>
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
            @pool-word=${(e: CustomEvent<{ word: string; exclude: boolean }>) => this.search.onPoolWord(e.detail.word, e.detail.exclude)} @pool-cleared=${() => this.updateLayout({ keywordPoolQueries: [] })}></keyword-pool>`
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
            <library-tree .selection=${this.search.scopeRefs} .expanded=${this.libraryExpanded} .opIndex=${this.settingsHost.opLabels?.library ?? null}
            .facetCounts=${this.search.facets.counts}
            ?filter-on=${this.layout.libraryTreeFilterOn === true} filter-text=${String(this.layout.libraryTreeFilterText ?? '')}
            ?show-out-of-set=${this.layout.libraryTreeShowOutOfSet === true}
            @scan-finished=${this.onScanFinished} @database-cleared=${this.onDatabaseCleared}
            @library-context-menu=${(e: CustomEvent<LibraryMenuRequest>) => openLibraryMenu(this.libraryMenuHost, e.detail)}
            @library-set-menu=${(e: CustomEvent<{ x: number; y: number }>) => openLibrarySetMenu(this.libraryMenuHost, e.detail.x, e.detail.y)}
            @expand-changed=${(e: CustomEvent<{ libs: number[]; folders: string[]; orgs: number[] }>) =>
              this.updateLayout({ treeExpanded: { libs: e.detail.libs, folders: [...e.detail.folders, ...e.detail.orgs.map((o) => `of:${o}`)] } })}
            @tree-filter-input=${(e: CustomEvent<{ text: string }>) => { e.stopPropagation(); this.updateLayout({ libraryTreeFilterText: e.detail.text }); }}
            @scope-selection-changed=${(e: CustomEvent<{ nodes: ScopeNode[]; removal?: boolean; userInitiated?: boolean }>) =>
              this.search.onScopeSelectionChanged(e.detail.nodes, e.detail.removal === true, e.detail.userInitiated === true)}
            @tree-settled=${this.onLibraryTreeSettled} @libraries-changed=${this.onLibraryTreeSettled}></library-tree>
          </div>
          ${FEATURES.tags
            ? html`<tag-section-actions slot="tags-actions" ?filter-on=${this.layout.tagTreeFilterOn === true}></tag-section-actions>
              <tag-section slot="tags" .expanded=${new Set((this.layout.tagTreeExpanded as { tags?: number[] } | undefined)?.tags ?? [])}
                ?filter-on=${this.layout.tagTreeFilterOn === true} filter-text=${String(this.layout.tagTreeFilterText ?? '')}
                ?full-path=${this.layout.tagFullPath === true} .opIndex=${this.settingsHost.opLabels?.tag ?? null}
                .facetCounts=${this.search.facets.counts}
                @tag-context-menu=${(e: CustomEvent<TagMenuRequest>) => openTagMenu(this.tagMenuHost, e.detail)}
                @tag-expand-changed=${(e: CustomEvent<{ tags: number[] }>) => this.updateLayout({ tagTreeExpanded: { tags: e.detail.tags } })}
                @tag-filter-toggled=${(e: CustomEvent<{ on: boolean }>) => this.updateLayout({ tagTreeFilterOn: e.detail.on })}
                @tree-filter-input=${(e: CustomEvent<{ text: string }>) => { e.stopPropagation(); this.updateLayout({ tagTreeFilterText: e.detail.text }); }}
                @tag-selection-changed=${(e: CustomEvent<{ tags: Array<{ id: number; label: string; color: string | null }>; cause?: string }>) =>
                  this.search.onTagSelectionChanged(e.detail.tags, e.detail.cause ?? 'select')}></tag-section>`
            : nothing}
          <collection-section-actions slot="collections-actions" ?filter-on=${this.layout.collectionTreeFilterOn === true}></collection-section-actions>
          <collection-section slot="collections" .opIndex=${this.settingsHost.opLabels?.collection ?? null} @scratch-add-requested=${() => void this.fileDrops?.pickIntoScratch()}
            @collection-node-clicked=${(e: CustomEvent<NodeClick>) => this.collectionTabs.openFromTree(e.detail)}
            @collection-lock-toggle-requested=${(e: CustomEvent<{ id: number; locked: boolean }>) => void this.collectionTabs.requestLock(e.detail.id, e.detail.locked)}
            @smart-warnings=${(e: CustomEvent<{ ids: number[] }>) => this.collectionTabs.closeBroken(e.detail.ids)}
            .previewId=${this.collectionTabs.previewId} .pinnedIds=${this.collectionTabs.openIds} .scratchCount=${this.collectionTabs.scratchCount}
            .checkCount=${this.playback.checkedKeys.size} .historyCount=${this.playback.playedKeys.size}
            ?filter-on=${this.layout.collectionTreeFilterOn === true}
            filter-text=${String(this.layout.collectionTreeFilterText ?? '')}
            @collection-filter-toggled=${(e: CustomEvent<{ on: boolean }>) => this.updateLayout({ collectionTreeFilterOn: e.detail.on })}
            @tree-filter-input=${(e: CustomEvent<{ text: string }>) => this.updateLayout({ collectionTreeFilterText: e.detail.text })}></collection-section>
        </left-pane>
        <div class="center" @focusin=${() => (this.lastZone = 'list')}>
          ${FEATURES.formatFilter && this.layout.formatOn === true
            ? html`<format-filter-bar .filter=${this.search.formatFilter} @filter-changed=${this.onFormatFilterChanged}></format-filter-bar>`
            : nothing}
          ${this.orient() === 'none' ? renderPaneTabs(this.resultTabs, this.collectionTabs, this.searching, this.splitButtons('unified')) : this.renderSplitPanes()}
${this.orient() === 'none' ? html`${this.renderList(null)}
          ${this.renderStatus(null)}` : nothing}
        </div>
        ${this.layout.detailOn === true
          ? html`<ov-splitter class="detail-splitter" orientation="vertical"
              @splitter-drag=${(e: CustomEvent<{ delta: number }>) => this.clampLayout('rightW', Number(this.layout.rightW ?? 250) - e.detail.delta, 220, 600)}></ov-splitter>
            <detail-panel style="width: ${Number(this.layout.rightW ?? 250)}px" .items=${this.selection} .indexGeneration=${this.indexGeneration}
            .tagPathMap=${this.tagDisplays.paths} .tagColorMap=${this.tagDisplays.colors} ?tagFullPath=${this.layout.tagFullPath === true}></detail-panel>`
          : nothing}
      </div>
      <ov-splitter orientation="horizontal" ?disabled=${this.layout.transportCompact === true}
        @splitter-drag=${(e: CustomEvent<{ delta: number }>) => this.clampLayout('transportH', transportH - e.detail.delta, 180, 480)}></ov-splitter>
      <app-transport .item=${this.current} .playing=${this.playing} .playSeq=${this.playSeq}
        .volumePercent=${Number(this.layout.volumePercent ?? 100)} .pitchPercent=${Number(this.layout.pitchPercent ?? 100)}
        .loopOn=${this.layout.loopOn === true} .autoPlayOn=${this.layout.autoPlayOn === true} .continuousOn=${this.layout.continuousOn === true}
        .compact=${this.layout.transportCompact === true} .totalSec=${this.playback.totalSec} .totalFrames=${this.playback.totalFrames}
        .loadSeq=${this.playback.loadSeq} .startedLoadSeq=${this.playback.startedLoadSeq}
        .preparingGen=${this.playback.preparingGen} .preparingStartSec=${this.playback.preparingStartSec}
        .enginePlayback=${{ loop: this.playback.engineLoop, playEnd: this.playback.enginePlayEnd }}
        .segmentNav=${this.playback.segmentNav} .segmentPosition=${this.playback.segmentPosition}
        @segment-step-requested=${(e: CustomEvent<{ dir: 1 | -1 }>) => this.playback.stepSegments(e.detail.dir)}
        .dawTargetName=${this.playback.daw.targetName}
        @daw-transport-send-requested=${(e: CustomEvent<{ whole: boolean }>) => this.playback.sendLoadedToDaw(e.detail.whole)}
        @daw-drop-send=${(e: CustomEvent<Parameters<PlaybackOrchestrator['daw']['dropSend']>[0]>) => void this.playback.daw.dropSend(e.detail)}
        @selection-committed=${(e: CustomEvent<TransportSelection | null>) => this.playback.onSelectionCommitted(e.detail)}
        .mouseBindings=${this.mouse} .shortcuts=${this.shortcuts}
        style=${this.layout.transportCompact === true ? '' : `height:${transportH}px`}
        @loop-toggled=${(e: CustomEvent<{ value: boolean }>) => this.playback.setLoop(e.detail.value)}
        @autoplay-toggled=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ autoPlayOn: e.detail.value })}
        @continuous-toggled=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ continuousOn: e.detail.value })}
        @compact-toggled=${(e: CustomEvent<{ value: boolean }>) => this.updateLayout({ transportCompact: e.detail.value })}
        @seek-requested=${(e: CustomEvent<{ ratio: number }>) => this.playback.seekRatio(e.detail.ratio, 'transport')}
        @range-play-requested=${(e: CustomEvent<{ start: number; end: number; segment?: boolean }>) => void this.playback.playRange(e.detail.start, e.detail.end, e.detail.segment === true)}
        @range-playback-cleared=${() => this.playback.clearRange()}
        @playback-audible=${(e: CustomEvent<{ generation: number }>) => this.playback.onAudible(e.detail.generation)}
        @play-requested=${(e: CustomEvent<{ item: FileRow }>) => void this.play(e.detail.item)}
        @stop-requested=${() => void this.playback.stop()}
        @playback-ended=${() => this.playback.onTransportEnded()}
        @transport-position=${(e: CustomEvent<{ progress: number }>) => this.playback.setProgress(e.detail.progress)}
        @locate-playing-requested=${() => !isModalOpen() && void locatePlaying(this.tabContext())}
        @volume-changed=${(e: CustomEvent<{ value: number }>) => this.playback.setVolume(e.detail.value)}
        @pitch-changed=${(e: CustomEvent<{ value: number }>) => this.playback.setPitch(e.detail.value)}></app-transport>
      ${this.renderSearchConfig()}
      <ov-menu class="history" aria-label=${msg('検索履歴', { id: 'app-shell.history.menu-aria' })} @menu-select=${this.onHistoryMenu}></ov-menu>
      ${this.licenseOpen ? html`<license-dialog @dialog-closed=${() => { this.licenseOpen = false; if (!this.settingsHost.refocus()) this.restoreZone(); }}></license-dialog>` : nothing}
      ${this.settingsHost.render()}
      <library-set-dialog @library-sets-applied=${() => { void this.loadLibraries(); void this.reloadLibrarySets(); }}
        @library-set-error=${(e: CustomEvent<{ message: string }>) => notify.error(e.detail.message)}
        @dialog-closed=${this.restoreZone}></library-set-dialog>
      <collection-io-dialog @collections-imported=${this.reloadCollectionTree} @dialog-closed=${this.restoreZone}></collection-io-dialog>
      <library-io-dialog @library-imported=${this.onLibraryImported} @dialog-closed=${this.restoreZone}></library-io-dialog>
      <mcp-mutation-overlay></mcp-mutation-overlay>
      <mcp-status-badge></mcp-status-badge>
      <cli-similar-overlay .phase=${this.launchPhase} @cli-similar-cancel=${() => this.launch.cancel()}></cli-similar-overlay>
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
    collection-section { flex: 1; min-height: 0; }
    tag-section { flex: 1; min-height: 100px; }
    library-tree { flex: 1; min-height: 80px; }
    detail-panel { flex: none; width: 300px; box-sizing: border-box; border-left: 1px solid var(--border); }
    .center { flex: 1; display: flex; flex-direction: column; min-width: 0; min-height: 0; }
    .panes { flex: 1; display: flex; flex-direction: column; min-width: 0; min-height: 0; }
    .panes.v { flex-direction: row; }
    .pane { position: relative; display: flex; flex-direction: column; min-width: 0; min-height: 0; overflow: hidden; }
    .pane > result-list { flex: 1; min-height: 0; }
    .inactive-overlay { position: absolute; inset: 0; background: var(--overlay-inactive-pane); pointer-events: none; z-index: 2; }
    .split-buttons { display: inline-flex; align-items: center; padding: 0 6px; --ctrl-h: 24px; }
    .libs { list-style: none; margin: 0; padding: 0; }
    .libs li {
      height: var(--row-h-tree, 28px); line-height: var(--row-h-tree, 28px); padding: 0 14px;
      overflow: hidden; white-space: nowrap; text-overflow: ellipsis;
    }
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
