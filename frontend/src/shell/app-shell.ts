// The main window: where each area sits (top bar, left pane, centre lists,
// detail panel, transport) and what connects them. Behaviour lives in the
// controllers and wirings beside this file; searching is the search
// orchestrator's, playback the playback orchestrator's.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { FileRow, LibraryInfo, SortSpec } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { MouseBindings, Shortcuts } from '../core/shortcuts';
import type { DetailPanel } from '../detail/detail-panel';
import type { CollectionIoDialog } from '../dialogs/collection-file-dialog';
import type { LibraryIoDialog } from '../dialogs/library-bundle-dialog';
import type { LibrarySetDialog } from '../dialogs/library-set-dialog';
import { SettingsHost } from '../dialogs/settings-host';
import type { FormatFilterState } from '../filters/format-filter';
import type { Layout } from '../layout/schema';
import { AiIntegrationController } from './ai-integration-controller';
import { AiRulesChangeController } from './ai-rules-change-controller';
import { AnalysisProgress } from './analysis-progress';
import { AssistantDeletionController } from './assistant-deletion-controller';
import { addToCollection } from '../results/file-actions';
import { rowKey, type ResultList, type SelectionDetail } from '../results/result-list';
import { rankPoolWords } from '../search/keyword-pool';
import type { AnchorRect } from '../search/ov-search-config-popup';
import type { SearchBar } from '../search/search-bar';
import { SearchOrchestrator } from '../search/search-orchestrator';
import { historyChips } from '../search/history-chips';
import { CollectionTabs } from '../tabs/collection-tabs';
import { ResultTabs, SEARCH_TAB, type RankedSearch, type SavedScopeNode, type SavedTag, type ShownConditions } from '../tabs/result-tabs';
import { shownConditions } from '../tabs/shown-conditions';
import { savedScopeNode } from '../tabs/pin-conditions';
import type { TabActionContext } from '../tabs/tab-actions';
import type { AppTransport } from '../transport/app-transport';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import type { CheckMarks } from '../transport/check-marks';
import type { CollectionSection } from '../trees/collection-section';
import type { LibraryTree } from '../trees/library-tree';
import type { TagSection } from '../trees/tag-section';
import type { AppTopbar, HistoryDir } from './app-topbar';
import { hasCollectionPane } from './centre-panes';
import { CentreView } from './centre-view';
import { collectionTreeSource, provideCollectionTree } from './collection-tree-source';
import { CommandLineController } from './command-line-controller';
import { DropsController } from './drops-controller';
import { FocusZones } from './focus-zones-controller';
import { HeldSelection } from './held-selection';
import { LayoutStore } from './layout-store';
import { renderLeftPane } from './left-pane-view';
import { LibraryWiring } from './library-wiring';
import { MemoryTrimPulses } from './memory-trim';
import { shellPlayback } from './shell-playback';
import { startShell, type StartState } from './shell-startup';
import { ShortcutController } from './shortcut-controller';
import { KeysBehindModal } from './keys-behind-modal';
import { SimilarSeedController } from './similar-seed-controller';
import { historyStep, openHelp, shellActions, shellTabContext, toggleTheme } from './shell-actions';
import { StartupRootToastGate } from './startup-root-toast-gate';
import { TagDisplaysController } from './tag-displays-controller';
import { renderTransport } from './transport-view';
import { renderSearchConfig } from './search-config-view';
import { renderSearchBar } from './search-bar-view';
import { WindowEventsController } from './window-events-controller';
import type { LaunchPhase } from './launch-requests';
import './app-topbar';
import '../search/keyword-pool-view';
import '../search/ov-search-config-popup';
import '../filters/format-filter-bar';
import '../results/result-list';
import '../detail/detail-panel';
import '../controls/ov-toast';
import '../controls/ov-splitter';
import '../controls/ov-status-bar';
import '../drops/path-resolution-status';
import '../menus/ov-context-menu';
import '../overlays/activity-overlays';

export class AppShell extends LitElement {
  static override properties = {
    startState: { state: true }, startError: { state: true }, rows: { state: true }, query: { state: true },
    searching: { state: true }, sort: { state: true }, libraries: { state: true }, current: { state: true },
    playing: { state: true }, playSeq: { state: true }, selection: { state: true },
    keywordHistory: { state: true }, layout: { state: true }, shown: { state: true }, searchConfigAnchor: { state: true },
    liveQuery: { state: true }, launchPhase: { state: true },
  };
  // The command line's similar search in progress (its overlay), or null.
  declare launchPhase: LaunchPhase;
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
  declare keywordHistory: string[];
  declare layout: Layout;
  // The main window is visible (the splash has handed over).
  declare shown: boolean;
  // Where the search settings popup hangs from; null while it is closed.
  declare searchConfigAnchor: AnchorRect | null;

  readonly shortcuts = new Shortcuts();
  readonly mouse = new MouseBindings();
  // Start-up notices about missing folders wait while the location check decides.
  readonly rootToasts = new StartupRootToastGate(logWarn);
  readonly layoutStore: LayoutStore;
  readonly zones: FocusZones;
  readonly search: SearchOrchestrator;
  readonly resultTabs: ResultTabs;
  readonly collectionTabs: CollectionTabs;
  // The collection pane's tree, for every area of the window that reads it.
  readonly collectionTrees = collectionTreeSource(this);
  readonly settingsHost: SettingsHost;
  readonly aiIntegration = new AiIntegrationController(this);
  // An assistant changed the user rules: a notice now, the change in the settings' AI tab.
  readonly aiRulesChange = AiRulesChangeController.withBridge(this, () =>
    notify.info(msg('AI エージェントがユーザールールを変更しました。設定の「AI 連携」で確認・元に戻せます', { id: 'app-shell.ai-rules-changed' })));
  // An assistant deleted a node: a notice names it, every time.
  readonly assistantDeletions = AssistantDeletionController.withBridge(this, (text) => notify.info(text));
  readonly playback: PlaybackOrchestrator;
  readonly centre = new CentreView(this);
  readonly libs = new LibraryWiring(this);
  // Tags as the chips and the detail panel name them, kept up with the tags.
  readonly tagDisplays = new TagDisplaysController(this);
  readonly drops: DropsController;
  // The similar search's seed as its chips show it: name, then path; its menu.
  readonly seedShown: SimilarSeedController;
  private readonly commandLine: CommandLineController;
  // Each library's background analysis, and the scans an earlier run left unfinished.
  readonly analysis: AnalysisProgress;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    Object.assign(this, {
      startState: 'starting', startError: '', rows: [], query: '', searching: false, sort: { key: 'filename', direction: 'asc' },
      libraries: [], current: null, playing: false, playSeq: 0, selection: [],
      keywordHistory: [], layout: {}, shown: false, searchConfigAnchor: null, liveQuery: '', launchPhase: null,
    });
    this.layoutStore = new LayoutStore(this);
    this.zones = new FocusZones(this);
    new KeysBehindModal(this);
    new ShortcutController(this, this.zones, shellActions(this));
    new MemoryTrimPulses(this);
    this.search = new SearchOrchestrator(this);
    this.resultTabs = new ResultTabs(this);
    this.collectionTabs = new CollectionTabs(this);
    this.settingsHost = new SettingsHost(this, () => this.zones.restore());
    this.playback = shellPlayback(this);
    this.drops = new DropsController(this);
    this.commandLine = new CommandLineController(this);
    this.analysis = new AnalysisProgress(this);
    new WindowEventsController(this);
    this.seedShown = new SimilarSeedController(this);
    provideCollectionTree(this, this.collectionTrees);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.playback.connect();
    void startShell(this);
  }

  override disconnectedCallback(): void {
    this.playback.disconnect();
    this.libs.dispose();
    super.disconnectedCallback();
  }

  // --- the elements the wirings reach ---
  private el<T extends Element>(selector: string): T | null {
    return this.renderRoot.querySelector<T>(selector);
  }
  get topbar() { return this.el<AppTopbar>('app-topbar'); }
  get transport() { return this.el<AppTransport>('app-transport'); }
  get libraryTree() { return this.el<LibraryTree>('library-tree'); }
  get tagSection() { return this.el<TagSection>('tag-section'); }
  get collectionSection() { return this.el<CollectionSection>('collection-section'); }
  get detailPanel() { return this.el<DetailPanel>('detail-panel'); }
  get librarySetDialog() { return this.el<LibrarySetDialog>('library-set-dialog'); }
  get libraryIoDialog() { return this.el<LibraryIoDialog>('library-io-dialog'); }
  get collectionIoDialog() { return this.el<CollectionIoDialog>('collection-io-dialog'); }

  // --- what the search orchestrator, the tabs and the focus zones ask of the shell ---
  searchBox(): SearchBar | null { return this.el<SearchBar>('search-bar'); }
  resultList(): ResultList | null { return this.centre.list; }
  activeList(): ResultList | null { return this.centre.list; }
  paneList(pane: 'result' | 'collection'): ResultList | null { return this.centre.paneList(pane); }
  orient() { return this.centre.orient(); }
  collectionPaneShown(): boolean { return hasCollectionPane(this.collectionTabs); }
  setLayout(patch: Layout): void { this.layoutStore.update(patch); }
  focusListZone(): void { this.zones.focusList(); }
  clearSearch(): void { this.search.clearSearch(); }
  addToScratch(): void { this.drops.pickIntoScratch(); }
  libraryIdsOfFolder(folderId: number): number[] { return this.libraryTree?.libraryIdsOfFolder(folderId) ?? []; }

  // A new search (not a quiet re-run) shows the search tab and starts the
  // similar-segment navigator afresh.
  showSearchTab(): void {
    this.playback.segments.reset();
    this.collectionTabs.showing = false;
    this.resultTabs.activate(SEARCH_TAB);
    this.requestUpdate();
  }

  unloadSounds(keys: ReadonlySet<string>): void {
    this.playback.unloadSounds(keys);
    if (this.current && keys.has(rowKey(this.current))) this.current = null;
  }

  // Folders dropped on the window or handed over by a test register the same way.
  addLibraryFolders(paths: string[]): Promise<void> { return this.libs.add(paths); }

  addToCollection(listId: number, keys: Array<{ libraryId: number; fileId: number }>, name: string) {
    return addToCollection(listId, keys, name);
  }

  // --- the tabs' questions ---
  rankedSearch(): RankedSearch | null {
    const r = this.search.ranked;
    if (!r) return null;
    const seed = r.seed ? { libraryId: r.seed.libraryId, fileId: r.seed.fileId, fileName: r.seed.fileName ?? '' } : null;
    return { rows: this.search.rankedOrder, seed, semanticQuery: r.semanticQuery };
  }

  shownConditions(): ShownConditions { return shownConditions(this.search); }

  searchConditions(): { scope: SavedScopeNode[]; tags: SavedTag[] } {
    return { scope: this.search.scope.map(savedScopeNode), tags: this.search.tags.map((t) => ({ id: t.id, label: t.label, color: t.color })) };
  }

  // After a collection was made: the tree shows it.
  async revealCollection(id: number): Promise<void> {
    const tree = this.collectionSection?.tree;
    await tree?.reload();
    tree?.revealCollection(id);
  }

  // What the tab shortcuts, the locate run and saving a search need of the window.
  tabContext(): TabActionContext {
    return shellTabContext(this);
  }

  // --- playback ---
  get checkMarks(): CheckMarks {
    return this.playback.checks;
  }

  // Auto-play's trigger in force: a selected row, a row the pointer rests on, or none.
  get autoPlay(): 'select' | 'hover' | null {
    if (this.layout.autoPlayOn !== true) return null;
    return this.layout.autoPlayTrigger === 'hover' ? 'hover' : 'select';
  }

  play(row: FileRow | null | undefined): void {
    if (!row) return;
    const pane = this.collectionTabs.showing;
    this.playback.requestPlay(row, !pane, { fromHistory: pane && this.collectionTabs.active === 'sys-history' });
  }

  onSelection(e: CustomEvent<SelectionDetail>): void {
    this.heldSelection.offer(e.detail);
  }

  // The selection a search is about to make reaches the panels after its rows are painted.
  holdSelectionUntilPainted(): Promise<void> {
    return this.heldSelection.hold();
  }

  private readonly heldSelection = new HeldSelection((detail) => {
    this.selection = detail.selectedItems;
    if (!this.playing && detail.item) this.current = detail.item;
    if (detail.item && !this.collectionTabs.showing) this.playback.onResultRowSelected(detail.item);
  });

  toggleSearchConfig(anchor: DOMRect): void {
    if (this.searchConfigAnchor) this.closeSearchConfig();
    else this.searchConfigAnchor = { top: anchor.top, bottom: anchor.bottom, left: anchor.left, right: anchor.right };
  }

  closeSearchConfig(): void {
    this.searchConfigAnchor = null;
    void this.updateComplete.then(() => this.zones.restore());
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('shown')) {
      const host = this.el<HTMLElement & { held: boolean }>('ov-toast');
      if (host) host.held = !this.shown;
    }
  }

  // One function for every drawing: the top bar reads the entries only when its menu opens.
  private historyEntries = (dir: HistoryDir) => this.search.historyMenu(dir).map((e) => ({ ...e, content: historyChips(e.snapshot) }));

  override render() {
    const l = this.layout;
    const s = this.search;
    const transportH = Number(l.transportH ?? 180);
    // The search settings popup holds the keyboard and the pointer while open.
    const behindPopup = this.searchConfigAnchor !== null;
    return html`
      <app-topbar ?inert=${behindPopup} ?canBack=${s.history.canBack} ?canForward=${s.history.canForward} ?configOpen=${behindPopup}
        .historyEntries=${this.historyEntries}
        @topbar-layout-patch=${(e: CustomEvent<Layout>) => this.setLayout(e.detail)}
        @history-step=${(e: CustomEvent<{ dir: HistoryDir }>) => historyStep(this, e.detail.dir)}
        @history-go=${(e: CustomEvent<{ steps: number }>) => s.go(e.detail.steps)}
        @search-config-toggle-requested=${(e: CustomEvent<{ rect: DOMRect }>) => this.toggleSearchConfig(e.detail.rect)}
        @format-bar-toggle=${() => s.toggleFormatBar()}
        @theme-toggle=${() => toggleTheme(this)}
        @settings-open=${(e: CustomEvent<{ anchor: DOMRect }>) => void this.settingsHost.openSettings(e.detail.anchor)}
        @help-open=${() => openHelp()}>
        ${renderSearchBar(this)}
      </app-topbar>
      ${FEATURES.recent && l.recentOn === true
        ? html`<keyword-pool ?inert=${behindPopup} .words=${rankPoolWords((l.keywordPoolQueries as string[]) ?? [])} .currentQuery=${this.liveQuery}
            @pool-word=${(e: CustomEvent<{ word: string; exclude: boolean }>) => s.onPoolWord(e.detail.word, e.detail.exclude)}
            @pool-cleared=${() => this.setLayout({ keywordPoolQueries: [] })}></keyword-pool>`
        : nothing}
      <div class="middle" ?inert=${behindPopup}>
        ${renderLeftPane(this)}
        <div class="center">
          ${FEATURES.formatFilter && l.formatOn === true
            ? html`<format-filter-bar .filter=${s.formatFilter} @filter-changed=${(e: CustomEvent<FormatFilterState>) => s.onFormatFilterChanged(e.detail)}></format-filter-bar>`
            : nothing}
          ${this.centre.render()}
        </div>
        ${l.detailOn === true
          ? html`<ov-splitter class="detail-splitter" orientation="vertical"
              @splitter-drag=${(e: CustomEvent<{ delta: number }>) => this.layoutStore.clamp('rightW', Number(l.rightW ?? 250) - e.detail.delta, 220, 600)}></ov-splitter>
            <detail-panel style="width: ${Number(l.rightW ?? 250)}px" .items=${this.selection} .indexGeneration=${s.indexGeneration}
            .tagPathMap=${this.tagDisplays.displays.paths} .tagColorMap=${this.tagDisplays.displays.colors} ?tagFullPath=${l.tagFullPath === true}></detail-panel>`
          : nothing}
      </div>
      <ov-splitter class="transport-splitter" orientation="horizontal" ?disabled=${this.layout.transportCompact === true}
        @splitter-drag=${(e: CustomEvent<{ delta: number }>) => this.layoutStore.clamp('transportH', transportH - e.detail.delta, 180, 480)}></ov-splitter>
      ${renderTransport(this, transportH)}
      ${renderSearchConfig(this)}
      ${this.settingsHost.render()}
      <library-set-dialog @library-sets-applied=${() => { void this.libs.load(); void this.libs.reloadSets(); }}
        @library-set-error=${(e: CustomEvent<{ message: string }>) => notify.error(e.detail.message)}
        @dialog-closed=${this.zones.restore}></library-set-dialog>
      <collection-io-dialog @collections-imported=${this.libs.reloadCollectionTree} @dialog-closed=${this.zones.restore}></collection-io-dialog>
      <library-io-dialog @library-imported=${this.libs.onImported} @dialog-closed=${this.zones.restore}></library-io-dialog>
      <mcp-mutation-overlay></mcp-mutation-overlay>
      <mcp-status-badge ?enabled=${this.aiIntegration.enabled}></mcp-status-badge>
      <cli-similar-overlay .phase=${this.launchPhase} @cli-similar-cancel=${() => this.commandLine.launch.cancel()}></cli-similar-overlay>
      <ov-toast ?held=${!this.shown}></ov-toast>
    `;
  }

  static override styles = css`
    :host {
      display: flex; flex-direction: column; height: 100vh; overflow: hidden;
      background: var(--bg-app); color: var(--fg-primary);
      /* A shift-click or double-click selects rows, never the page's text (WebKit reads only the prefixed form). */
      -webkit-user-select: none; user-select: none;
    }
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
    /* Of two panes, the one the keys go to is framed in the accent colour, plain in either theme. */
    .pane.active::after { content: ''; position: absolute; inset: 0; box-shadow: inset 0 0 0 2px var(--accent); pointer-events: none; z-index: 3; }
    .split-buttons { display: inline-flex; align-items: center; padding: 0 6px; --ctrl-h: 24px; }
    result-list { flex: 1; min-height: 0; }
    app-transport { flex: none; min-height: 0; }
    .start-error { color: var(--rec); }
  `;
}
customElements.define('app-shell', AppShell);
