// The library tree of the left pane: organizing folders, libraries and each
// library's folders as one tree drawn in visible rows only. Choosing nodes
// sets the search scope; libraries and organizing folders move by dragging.
// The shell owns the selection and the expanded sets; the tree reports.
import { css, html, LitElement, nothing, svg } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { clearDatabase, getFolderTree, getOrganizingTree, listLibrariesAs, moveTreeNode, type UnfinishedScan } from '../bridge/library-commands';
import { listLibrarySets } from '../bridge/library-set-commands';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { nameKey } from '../core/names';
import { countText } from './tree-count-text';
import { notify } from '../core/notify';
import { damagedLibraryText, noticeInWindow } from '../core/native-texts';
import { logWarn } from '../core/log';
import { toDisplayPath } from '../scope/display-path';
import { confirmDialog } from '../dialogs/ov-confirm-dialog';
import { treeRowHeight } from '../core/display-scale';
import { toggleScopeRef, type ScopeRef } from '../smart/smart-scope';
import { effectiveColor } from '../core/colors';
import {
  buildLibraryNodes, expandKeyOf, facetHits, filterLibraryNodes, guideRowKey, flattenLibraryRows, isOpen, libDropMode, libDropValid, libraryIdsBelow, nodeCount,
  dirKeyOf, indexLibraryNodes, prepareLibraryFilter, type IndexedLibNode, type LibNodeIndex, libraryLamp, type HomeNode, planLibraryMove, splitBySet, type LampState, type FolderNodeDto, type LibrarySet, type LibNode, type LibraryDto, type LibRow, type OrgFolderDto,
  type LibraryFacetCounts,
} from './library-tree-model';
import { hasTreeFilter, highlightMatches, joinTooltip, makeDoubleClickDetector, treeFilterHighlightWords, type TreeFilterQuery } from './tree-filter';
import { TreeDrag } from './tree-drag';
import { LibraryScans, scanRatio, type ScanStartOptions } from './library-tree-scans';
import type { ScanProgress } from '../bridge/commands';
import type { LibraryTarget } from '../menus/library-menu-model';
import { TreeFilterSwitch } from './tree-filter-switch';
import { expandedToShowHome, homeDirId, homeStatus, isHomeRow, type HomeLookup } from './library-home';
import { refKey, refOf } from './library-scope-refs';
import { buildLibraryScopeItems, scopeMenuKey, scopeRefOfMenuId, type LibraryScopeItem } from '../scope/scope-menu-items';
import { lampTooltip, scanStatusParts, scanStatusText } from './library-row-texts';
import { syncHoldTitle, watchOffByProgramTitle } from './library-sync-hold';
import { childFolderNames, descendantFoldersDeepFirst, parentFolderOf, parentFolderOfLibrary, siblingFolderNames, withoutFolder } from './organizing-folders';
import { claimContextMenu, rowClick, rowDataAt, scrollToShowRow } from './tree-row-handling';
import { drawnTreeRows, ScrollerHeight, treeChevron, treeDragGhost, treeOpBadge, treeRowBox, treeRowStyles, type OpIndexLabels } from './tree-rows';
import { collectionIcon, folderIcon, watchIcon } from './tree-icons';
import './tree-filter-box';
import type { TreeFilterBox, TreeFilterInputDetail } from './tree-filter-box';
import { syncAnimation } from '../core/sync-animation';

// Lamps that show a settled state stay still; the others blink in step.
const STILL_LAMPS: ReadonlySet<LampState> = new Set<LampState>(['analysis-failed', 'files-absent', 'queued-unavailable', 'queued-updating', 'embedding-pending']);

// Stacked layers: a set of libraries.
const librarySetIcon = () => svg`<svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.4"
  stroke-linejoin="round" aria-hidden="true"><path d="M8 2l6 3-6 3-6-3z" /><path d="M2 8l6 3 6-3M2 11l6 3 6-3" /></svg>`;


export interface LibraryMenuEntry {
  id: string;
  label: string;
  checked?: boolean;
  keepOpen?: boolean;
  separatorBefore?: boolean;
}

// A scope node as the tree reports it.
export interface ScopeNodeDescription {
  ref: ScopeRef;
  name: string;
  color: string | null;
  effectiveColor: string | null;
  libraryIds: number[];
  path?: string;
}

export type BadgeNode =
  | { kind: 'library'; libraryId: number | null }
  | { kind: 'org'; folderId: number | null }
  | { kind: 'dir'; libraryId: number | null; dirPath: string | null };

export interface Expanded {
  libs: number[];
  folders: string[];
  orgs?: number[];
}


export class LibraryTree extends LitElement {
  static override properties = {
    selection: { attribute: false },
    expanded: { attribute: false },
    progress: { attribute: false },
    rowScale: { type: Number, attribute: 'row-scale' },
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    libraries: { state: true },
    orgs: { state: true },
    trees: { state: true },
    query: { state: true },
    scrollTop: { state: true },
    viewport: { state: true },
    loaded: { state: true },
    contextKey: { state: true },
    librarySets: { attribute: false },
    home: { attribute: false },
    homeEvicted: { type: Boolean, attribute: 'home-evicted' },
    embeddingLibraries: { attribute: false },
    analysisFailures: { attribute: false },
    analysisDecoderMissing: { attribute: false },
    analysisUnstored: { attribute: false },
    analysisAbsent: { attribute: false },
    analysisNeedsRescan: { attribute: false },
    activeLibrarySetUuid: { attribute: false },
    showOutOfSet: { type: Boolean, attribute: 'show-out-of-set' },
    librarySetMenuOpen: { type: Boolean, attribute: 'library-set-menu-open' },
    outOfSet: { state: true },
    setUnresolved: { state: true },
    opIndex: { attribute: false },
    facetCounts: { attribute: false },
  };
  declare facetCounts: LibraryFacetCounts | null;
  // Operation numbers by row key ("lib:1", "dir:1:a/b", "of:2").
  declare opIndex: OpIndexLabels | null;
  declare librarySets: LibrarySet[] | null;
  declare home: HomeNode | null;
  declare homeEvicted: boolean;
  declare embeddingLibraries: Readonly<Record<number, { done: number; total: number; pending: boolean; etaSecs?: number | null }>>;
  declare analysisFailures: Readonly<Record<number, number>>;
  declare analysisDecoderMissing: Readonly<Record<number, number>>;
  // Files whose analysis could not be stored (a full data disk), with why.
  declare analysisUnstored: Readonly<Record<number, { count: number; error: string }>>;
  declare analysisAbsent: Readonly<Record<number, number>>;
  declare analysisNeedsRescan: Readonly<Record<number, number>>;
  declare activeLibrarySetUuid: string | null;
  declare showOutOfSet: boolean;
  // The set button's menu is open: the button shows it.
  declare librarySetMenuOpen: boolean;
  declare outOfSet: LibraryDto[];
  declare setUnresolved: boolean;
  private setsRead = false;
  // The sets and the active one the shown libraries were split by (null before the first split).
  private splitBy: string | null = null;
  declare selection: ScopeRef[];
  declare expanded: Expanded;
  declare progress: Map<number, ScanProgress>;
  declare rowScale: number;
  declare filterOn: boolean;
  declare filterText: string;
  declare libraries: LibraryDto[];
  declare orgs: OrgFolderDto[];
  declare trees: Map<number, FolderNodeDto[]>;
  declare query: TreeFilterQuery;
  declare scrollTop: number;
  declare viewport: number;
  declare loaded: boolean;
  declare contextKey: string | null;

  private loadRun = 0;
  private firstLoaded!: () => void;
  private readonly firstLoad = new Promise<void>((resolve) => (this.firstLoaded = resolve));
  private filterSwitch = new TreeFilterSwitch((q) => this.setQuery(q));
  private isDoubleClick = makeDoubleClickDetector();
  private drag = new TreeDrag<LibNode>(this, {
    kind: (n) => (n.kind === 'org' ? 'organizingFolder' : 'libraryNode'),
    scroller: () => this.scroller,
    targetAt: (x, y, dragged) => {
      const row = this.rowAt(x, y);
      if (!row || !libDropValid(dragged, row.node)) return null;
      const el = this.renderRoot.querySelector<HTMLElement>(`[data-key="${CSS.escape(row.node.key)}"]`)!.getBoundingClientRect();
      const mode = libDropMode(row.node, (y - el.top) / Math.max(1, el.height));
      return mode ? { target: row.node, mode } : null;
    },
    drop: (dragged, to) => void this.move(dragged, to.target, to.mode),
  });
  private scans = new LibraryScans({
    progressChanged: (p) => (this.progress = p),
    libraryName: (id) => this.libraryName(id),
    removeLibrary: async (id) => {
      this.removeLibraryLocally(id);
      const kept = this.selection.filter((r) => r.libraryId !== id && !(r.kind === 'lib' && r.id === id));
      if (kept.length !== this.selection.length) {
        emit(this, 'scope-selection-changed', { nodes: this.describe(kept), userInitiated: false, removal: true });
      }
      await this.refresh();
    },
    scanEnded: async (ended) => {
      await this.refresh();
      emit(this, 'scan-finished', ended);
    },
  });

  libraryName(id: number): string {
    return this.libraries.find((l) => l.id === id)?.name ?? '';
  }

  // Every listed library, those outside the active set included.
  allLibraries(): LibraryDto[] {
    return [...this.libraries, ...this.outOfSet];
  }

  hasLibrary(id: number): boolean {
    return this.libraries.some((l) => l.id === id);
  }

  libraryWatchEnabled(id: number): boolean {
    return this.libraries.find((l) => l.id === id)?.watchEnabled === true;
  }

  // The name keys of every library but one, for the rename check.
  libraryNamesExcluding(id: number | null): string[] {
    return this.libraries.filter((l) => l.id !== id).map((l) => nameKey(l.name));
  }

  removeLibraryLocally(id: number): void {
    this.libraries = this.libraries.filter((l) => l.id !== id);
  }

  startScan(libraryId: number, options: ScanStartOptions = {}): Promise<ScanProgress | null> {
    return this.scans.start(libraryId, options);
  }

  // Scans an earlier run left unfinished start again once the tree knows the
  // libraries' names (their notices say them).
  async resumeScans(scans: readonly UnfinishedScan[]): Promise<void> {
    await this.firstLoad;
    await this.scans.resume(scans);
  }

  scanInBackground(libraryIds: readonly number[], options: { ucsAutotagIds?: readonly number[]; names?: ReadonlyMap<number, string> } = {}): Promise<void> {
    return this.scans.inBackground(libraryIds, options.ucsAutotagIds ?? [], options.names);
  }

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    // The rows drawn depend on the scrolling box's height; what sits beside
    // the tree lines up with its rows by the width its scrollbar takes.
    new ScrollerHeight(this, () => this.scroller, (h) => {
      this.viewport = h;
      const s = this.scroller;
      if (s) this.style.setProperty('--tree-scrollbar-gutter', `${s.offsetWidth - s.clientWidth}px`);
    });
    this.selection = [];
    this.opIndex = null;
    this.facetCounts = null;
    this.expanded = { libs: [], folders: [] };
    this.progress = new Map();
    this.rowScale = 100;
    this.filterOn = false;
    this.filterText = '';
    this.libraries = [];
    this.orgs = [];
    this.trees = new Map();
    this.query = { orGroups: [] };
    this.scrollTop = 0;
    this.viewport = 400;
    this.loaded = false;
    this.contextKey = null;
    this.librarySets = null;
    this.home = null;
    this.homeEvicted = false;
    this.embeddingLibraries = {};
    this.analysisFailures = {};
    this.analysisDecoderMissing = {};
    this.analysisUnstored = {};
    this.analysisAbsent = {};
    this.analysisNeedsRescan = {};
    this.activeLibrarySetUuid = null;
    this.showOutOfSet = false;
    this.librarySetMenuOpen = false;
    this.outOfSet = [];
    this.setUnresolved = false;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    void this.refresh();
  }

  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.scroll');
  }

  // A newer refresh wins; an older one that finishes later is dropped.
  private refreshing = 0;
  private stored = false;

  // `tree-settled` follows the last of overlapping refreshes, once.
  async refresh(): Promise<void> {
    this.refreshing++;
    try {
      await this.load();
    } finally {
      this.refreshing--;
      if (this.refreshing === 0 && this.stored) {
        this.stored = false;
        emit(this, 'tree-settled');
      }
    }
  }

  async clearAllLibraries(): Promise<void> {
    const ok = await confirmDialog({
      title: msg('すべてのライブラリをクリア', { id: 'library-tree.clear-all-title' }),
      message: msg('すべてのライブラリとフォルダをクリアします。元に戻せません。', { id: 'library-tree.clear-all-confirm' }),
      confirmText: msg('クリア', { id: 'library-tree.clear-all-ok' }),
      danger: true,
    });
    if (!ok) return;
    try {
      await clearDatabase();
    } catch (e) {
      const text = errorText(e);
      if (text.includes('完了を待ってください')) notify.info(text);
      else notify.error(msg(str`データベースをクリアできませんでした: ${text}`, { id: 'notifications.database-clear-error' }));
      return;
    }
    this.libraries = [];
    this.orgs = [];
    this.trees = new Map();
    this.outOfSet = [];
    emit(this, 'expand-changed', { libs: [], folders: [], orgs: [] });
    emit(this, 'scope-selection-changed', { nodes: [], userInitiated: false, removal: true });
    emit(this, 'database-cleared');
  }

  private async load(): Promise<void> {
    const run = ++this.loadRun;
    let libs: LibraryDto[];
    let orgs: OrgFolderDto[];
    try {
      [libs, orgs] = await Promise.all([listLibrariesAs<LibraryDto>(), getOrganizingTree<OrgFolderDto>().catch(() => [])]);
    } catch (e) {
      if (run === this.loadRun) notify.error(msg(str`ライブラリ一覧を読み込めませんでした: ${errorText(e)}`, { id: 'notifications.library-list-error' }));
      return;
    }
    if (!this.setsRead) {
      try {
        const r = await listLibrarySets<LibrarySet>();
        this.setsRead = true;
        if (this.librarySets === null) {
          this.librarySets = r?.sets ?? [];
          this.activeLibrarySetUuid = r?.activeUuid ?? null;
        }
      } catch (e) {
        logWarn(`library-tree: ライブラリセットの初期取得に失敗 (${errorText(e)})`);
      }
    }
    this.splitBy = this.setsKey();
    const split = splitBySet(libs ?? [], this.librarySets ?? [], this.activeLibrarySetUuid);
    libs = split.shown;
    const trees = new Map<number, FolderNodeDto[]>();
    await Promise.all(libs.map(async (l) => {
      trees.set(l.id, (await getFolderTree<FolderNodeDto>(l.id).catch(() => [])) ?? []);
    }));
    if (run !== this.loadRun) return;
    this.outOfSet = split.outOfSet;
    this.setUnresolved = split.unresolved;
    this.libraries = libs;
    this.orgs = orgs ?? [];
    this.trees = trees;
    this.loaded = true;
    this.firstLoaded();
    this.stored = true;
    emit(this, 'libraries-changed');
  }

  private rootsMemo: { orgs: unknown; libs: unknown; trees: unknown; roots: LibNode[] } | null = null;
  private filterMemo: { roots: LibNode[]; query: TreeFilterQuery; result: ReturnType<typeof filterLibraryNodes> } | null = null;

  // Rebuilt only when the lists themselves are replaced.
  private get roots(): LibNode[] {
    const m = this.rootsMemo;
    if (m && m.orgs === this.orgs && m.libs === this.libraries && m.trees === this.trees) return m.roots;
    const roots = buildLibraryNodes(this.orgs, this.libraries, this.trees);
    this.rootsMemo = { orgs: this.orgs, libs: this.libraries, trees: this.trees, roots };
    return roots;
  }

  private filtered(roots: LibNode[]) {
    const m = this.filterMemo;
    if (m && m.roots === roots && m.query === this.query) return m.result;
    const result = filterLibraryNodes(roots, this.query);
    this.filterMemo = { roots, query: this.query, result };
    return result;
  }

  private get filtering(): boolean {
    return hasTreeFilter(this.query);
  }

  // The open tree flattened once per change of what it is made of: a wheel
  // step over an open level of 45,000 subfolders only redraws, it never walks
  // the whole tree again.
  private rowsMemo: { roots: LibNode[]; expanded: Expanded; query: TreeFilterQuery; showOutOfSet: boolean; outOfSet: LibraryDto[]; rows: LibRow[] } | null = null;

  private rowsOf(roots: LibNode[]): LibRow[] {
    const m = this.rowsMemo;
    if (m && m.roots === roots && m.expanded === this.expanded && m.query === this.query && m.showOutOfSet === this.showOutOfSet && m.outOfSet === this.outOfSet) {
      return m.rows;
    }
    const rows = this.flattenRows(roots);
    this.rowsMemo = { roots, expanded: this.expanded, query: this.query, showOutOfSet: this.showOutOfSet, outOfSet: this.outOfSet, rows };
    return rows;
  }

  private flattenRows(roots: LibNode[]): LibRow[] {
    const exp = { libs: new Set(this.expanded.libs), folders: new Set(this.expanded.folders), orgs: new Set(this.expanded.orgs ?? []) };
    if (!this.filtering) {
      const rows = flattenLibraryRows(roots, (n) => isOpen(n, exp), null);
      // Libraries outside the active set, for reference only.
      if (this.showOutOfSet) {
        for (const l of this.outOfSet) rows.push({ node: { kind: 'lib', key: `out:${l.id}`, name: l.name, library: l, children: [] }, depth: 0, hasChildren: false, open: false, parentOrg: null });
      }
      return rows;
    }
    const r = this.filtered(roots);
    return flattenLibraryRows(roots, (n) => r.forceExpanded.has(n.key) || isOpen(n, exp), (k) => r.visible.has(k));
  }

  // ---- filter ----

  private setQuery(q: TreeFilterQuery): void {
    this.query = q;
  }

  private setsKey(): string {
    return JSON.stringify([this.librarySets ?? [], this.activeLibrarySetUuid]);
  }

  // Sets read again with the same contents split the libraries as before: no reload.
  override willUpdate(changed: Map<string, unknown>): void {
    if ((changed.has('librarySets') || changed.has('activeLibrarySetUuid')) && this.splitBy !== null && this.setsKey() !== this.splitBy) void this.refresh();
    this.filterSwitch.willUpdate(changed, this.filterOn, this.filterText);
  }

  override updated(): void {
    this.filterSwitch.updated(this.renderRoot);
  }

  // The header's filter switch; the shell stores the state and passes it back.
  toggleFilter(on: boolean): void {
    emit(this, 'library-filter-toggled', { on });
  }

  async focusFilterBox(): Promise<void> {
    await this.updateComplete;
    await this.renderRoot.querySelector<TreeFilterBox>('tree-filter-box')?.focusInput();
  }

  // ---- selection and expansion ----

  private indexMemo: { roots: LibNode[]; index: LibNodeIndex } | null = null;

  // Reused while the lists are the same objects.
  private get index(): LibNodeIndex {
    const roots = this.roots;
    if (this.indexMemo?.roots !== roots) this.indexMemo = { roots, index: indexLibraryNodes(roots) };
    return this.indexMemo.index;
  }

  private entryOf(ref: ScopeRef): IndexedLibNode | undefined {
    const ix = this.index;
    return ref.kind === 'dir' ? ix.dirById.get(ref.id) : ix.byKey.get(ref.kind === 'lib' ? `lib:${ref.id}` : `of:${ref.id}`);
  }

  private describe(refs: ScopeRef[]): ScopeNodeDescription[] {
    return refs.flatMap((ref) => {
      const e = this.entryOf(ref);
      if (!e) return [];
      const n = e.node;
      const own = n.kind === 'org' ? n.folder.color ?? null : n.kind === 'lib' ? n.library.color ?? null : n.node.color ?? null;
      return [{ ref, name: n.name, color: own, effectiveColor: e.color, libraryIds: libraryIdsBelow(n), ...(n.kind === 'dir' ? { path: n.node.path } : {}) }];
    });
  }

  // A kept or restored scope matched against the tree as it is now: folders are
  // found again by their path (their record ids change with a rescan), gone nodes
  // drop out, and nodes that contain one another give way as a Ctrl-click makes them.
  normalizeScopeSelection(nodes: readonly ScopeNodeDescription[]): ScopeNodeDescription[] {
    if (!this.loaded) return [...nodes];
    const fresh = new Map<string, ScopeNodeDescription>();
    for (const d of nodes) {
      const r = d.ref;
      let now: ScopeNodeDescription | undefined;
      if (r.kind !== 'dir') [now] = this.describe([r]);
      else if (r.libraryId !== null && this.hasLibrary(r.libraryId) && !this.trees.has(r.libraryId)) now = d;
      else {
        const e = d.path === undefined ? this.index.dirById.get(r.id) : r.libraryId === null ? undefined : this.index.byKey.get(dirKeyOf(r.libraryId, d.path));
        if (e?.node.kind === 'dir' && e.node.node.dirId !== null) [now] = this.describe([{ kind: 'dir', id: e.node.node.dirId, libraryId: e.node.libraryId }]);
      }
      if (now && !fresh.has(refKey(now.ref))) fresh.set(refKey(now.ref), now);
    }
    let refs: ScopeRef[] = [];
    for (const d of fresh.values()) refs = toggleScopeRef(refs, d.ref, this.trees);
    return refs.map((r) => fresh.get(refKey(r))!);
  }

  // The name and effective colour of a node a badge names: null when it is gone,
  // undefined while that cannot be told yet.
  resolveBadgeName(node: BadgeNode): { name: string; color: string | null } | null | undefined {
    const id = node.kind === 'org' ? node.folderId : node.libraryId;
    if (id === null || id === undefined || !this.loaded) return undefined;
    const found = (e: IndexedLibNode | undefined) => (e ? { name: e.node.name, color: e.color } : null);
    if (node.kind === 'org') return found(this.index.byKey.get(`of:${id}`));
    const outside = this.outOfSet.find((l) => l.id === id);
    if (!this.hasLibrary(id) && !outside) return null;
    if (node.kind === 'library') return outside ? { name: outside.name, color: effectiveColor(outside.color, null) } : found(this.index.byKey.get(`lib:${id}`));
    if (!node.dirPath || !this.trees.has(id)) return undefined;
    return found(this.index.byKey.get(dirKeyOf(id, node.dirPath)));
  }

  // Opens what lies above a node, selects it (as the user's choice) and scrolls it into view.
  revealAndSelect(ref: ScopeRef): boolean {
    const e = this.entryOf(ref);
    if (!e) return false;
    this.expandAncestors(e);
    this.select([ref], false);
    this.scrollIntoViewSoon(e.node.key);
    return true;
  }

  private expandAncestors(e: IndexedLibNode): void {
    const libs = new Set(this.expanded.libs);
    const folders = new Set(this.expanded.folders);
    const orgs = new Set(this.expanded.orgs ?? []);
    const before = libs.size + folders.size + orgs.size;
    for (const a of e.ancestors) {
      if (a.kind === 'org') orgs.add(a.folder.id);
      else if (a.kind === 'lib') libs.add(a.library.id);
      else folders.add(expandKeyOf(a.libraryId, a.node.path));
    }
    if (libs.size + folders.size + orgs.size !== before) emit(this, 'expand-changed', { libs: [...libs], folders: [...folders], orgs: [...orgs] });
  }

  // The row shows once the shell has passed back what it opened; a few renders are waited for.
  private revealPending: { key: string; renders: number } | null = null;

  private scrollIntoViewSoon(key: string): void {
    this.revealPending = { key, renders: 3 };
    this.requestUpdate();
  }

  // Just enough scrolling to show the row whole; not while filtering or with no room.
  private scrollPendingIntoView(): void {
    const p = this.revealPending;
    const s = this.scroller;
    if (!p) return;
    if (this.filtering || !s || s.clientHeight === 0) {
      this.revealPending = null;
      return;
    }
    const i = this.rowsOf(this.roots).findIndex((r) => r.node.key === p.key);
    if (i < 0) {
      if (--p.renders <= 0) this.revealPending = null;
      return;
    }
    this.revealPending = null;
    s.scrollTop = scrollToShowRow(i, s.scrollTop, s.clientHeight, treeRowHeight(this.rowScale));
  }

  private select(refs: ScopeRef[], removal: boolean): void {
    emit(this, 'scope-selection-changed', { nodes: this.describe(refs), userInitiated: true, removal });
  }

  private toggleOpen(n: LibNode): void {
    const libs = new Set(this.expanded.libs);
    const folders = new Set(this.expanded.folders);
    const orgs = new Set(this.expanded.orgs ?? []);
    const flip = <K>(s: Set<K>, k: K) => (s.has(k) ? s.delete(k) : s.add(k));
    if (this.filtering && this.filtered(this.roots).forceExpanded.has(n.key)) return;
    if (n.kind === 'lib') flip(libs, n.library.id);
    else if (n.kind === 'org') flip(orgs, n.folder.id);
    else flip(folders, expandKeyOf(n.libraryId, n.node.path));
    emit(this, 'expand-changed', { libs: [...libs], folders: [...folders], orgs: [...orgs] });
  }

  private onRowClick(e: MouseEvent, row: LibRow): void {
    if (this.drag.consumeClick() || this.unavailable(row.node)) return;
    const ref = refOf(row.node);
    if (!ref) {
      if (row.hasChildren) this.toggleOpen(row.node);
      return;
    }
    const action = rowClick(e, () => this.isDoubleClick(row.node.key), row.hasChildren);
    if (action === 'toggle-selected') {
      const had = this.selection.some((r) => refKey(r) === refKey(ref));
      this.select(toggleScopeRef(this.selection, ref, this.trees), had);
    } else if (action === 'toggle-open') {
      this.toggleOpen(row.node);
    } else {
      this.select([ref], false);
    }
  }

  private rowAt(x: number, y: number): LibRow | null {
    const key = rowDataAt(this.shadowRoot, x, y, 'key');
    return key === null ? null : this.rowsOf(this.roots).find((r) => r.node.key === key) ?? null;
  }

  private onContext(e: MouseEvent, n: LibNode | null): void {
    claimContextMenu(e);
    if (n && this.unavailable(n)) return;
    this.contextKey = n?.key ?? null;
    const target = !n ? null : n.kind === 'lib' ? { kind: 'library', libraryId: n.library.id, name: n.name, color: n.library.color ?? null }
      : n.kind === 'org' ? { kind: 'folder', folderId: n.folder.id, name: n.name, color: n.folder.color ?? null }
      : { kind: 'subfolder', libraryId: n.libraryId, dirId: n.node.dirId, path: n.node.path, name: n.name, color: n.node.color ?? null };
    emit(this, 'library-context-menu', { x: e.clientX, y: e.clientY, source: n ? 'row' : 'blank', target });
  }

  libraryIdsOfFolder(folderId: number): number[] {
    const find = (nodes: LibNode[]): LibNode | null => {
      for (const n of nodes) {
        if (n.kind === 'org' && n.folder.id === folderId) return n;
        const hit = n.kind === 'org' ? find(n.children) : null;
        if (hit) return hit;
      }
      return null;
    };
    const n = find(this.roots);
    return n ? libraryIdsBelow(n) : [];
  }

  clearContextTarget(): void {
    this.contextKey = null;
  }

  private async move(dragged: LibNode, target: LibNode, mode: 'before' | 'after' | 'into'): Promise<void> {
    const plan = planLibraryMove(this.roots, dragged, target, mode);
    const id = dragged.kind === 'lib' ? dragged.library.id : dragged.kind === 'org' ? dragged.folder.id : -1;
    try {
      const renamed = await moveTreeNode(dragged.kind === 'lib' ? 'library' : 'folder', id, plan);
      if (typeof renamed === 'string') notify.info(msg(str`重複を避けるため名前を変更しました: ${renamed}`, { id: 'notifications.renamed-dup' }));
    } catch (e) {
      notify.error(msg(str`移動できませんでした: ${errorText(e)}`, { id: 'notifications.move-error' }));
      return;
    }
    await this.refresh();
  }

  // ---- rendering ----

  private status(libraryId: number): string | null {
    return scanStatusText(this.progress.get(libraryId));
  }


  // Worked out once per render from the rows drawn.
  private guideKey: string | null = null;

  private renderRow(row: LibRow, index: number, words: string[], selected: Set<string>, h: number) {
    const n = row.node;
    const ref = refOf(n);
    const libraryId = n.kind === 'lib' ? n.library.id : n.kind === 'dir' ? n.libraryId : null;
    const color = n.kind === 'org' ? n.folder.color : n.kind === 'lib' ? n.library.color : n.node.color;
    const status = n.kind === 'lib' ? this.status(n.library.id) : null;
    const statusParts = n.kind === 'lib' ? scanStatusParts(this.progress.get(n.library.id)) : null;
    const lamp = libraryId !== null ? this.lampOf(libraryId) : null;
    const drop = this.drag.state?.active && this.drag.state.to?.target.key === n.key ? `drop-${this.drag.state.to.mode}` : '';
    if (n.key.startsWith('out:')) {
      return html`<div class="row out-of-set" style=${treeRowBox(index, h, row.depth)} data-key=${n.key} role="treeitem"
          title=${msg('アクティブなライブラリセットの外にあります (参照用に表示)', { id: 'library-tree.out-of-set-title' })}
          @contextmenu=${(e: MouseEvent) => { e.preventDefault(); e.stopPropagation(); }}>
        <span class="chev hidden"></span><span class="icon">${collectionIcon()}</span><span class="name">${n.name}</span><span class="count">-</span></div>`;
    }
    const off = this.unavailable(n);
    const hits = facetHits(n, this.facetCounts);
    return html`<div class="row ${ref && selected.has(refKey(ref)) ? 'selected' : ''} ${this.contextKey === n.key ? 'context' : ''} ${drop} ${off ? 'unavailable' : ''} ${hits === 0 ? 'no-hits' : ''} ${this.guideKey === n.key ? 'guide' : ''}"
        style=${treeRowBox(index, h, row.depth)} data-key=${n.key} role="treeitem"
        @click=${(e: MouseEvent) => this.onRowClick(e, row)} @contextmenu=${(e: MouseEvent) => this.onContext(e, n)}
        @pointerdown=${(e: PointerEvent) => !this.filtering && !off && n.kind !== 'dir' && this.drag.press(e, n)}>
      ${treeChevron(row.hasChildren, row.open, () => this.toggleOpen(n))}
      <span class="icon" style=${color && color !== 'transparent' ? `color:${color}` : ''}>${n.kind === 'lib' ? collectionIcon() : folderIcon()}</span>
      ${lamp ? html`<span class="lamp ${lamp}" ${syncAnimation(STILL_LAMPS.has(lamp) ? null : 'lamp')}></span>` : nothing}
      ${treeOpBadge(this.opIndex, n.key)}
      <span class="name">${highlightMatches(n.name, words)}</span>
      ${status
        ? html`<span class="status" role="status" title=${status}><span class="phase">${statusParts?.phase}</span><span class="counts">${statusParts?.counts}</span></span><button class="cancel" aria-label=${msg('スキャンをキャンセル', { id: 'library-tree.scan-cancel-aria' })}
            title=${msg('スキャンをキャンセル', { id: 'library-tree.scan-cancel-title' })}
            @click=${(e: Event) => { e.stopPropagation(); void this.cancelScan((n as { library: LibraryDto }).library.id); }}>×</button>`
        : n.kind === 'lib' && n.library.rootMissing
          ? html`<span class="warn" title=${msg('ルートフォルダが見つかりません。メニューの「ライブラリの場所を確認...」から場所を変更できます', { id: 'library-tree.root-missing-title' })}>⚠</span>`
          : n.kind === 'lib' && n.library.unavailable
            ? html`<span class="warn unavailable" role="status" title=${n.library.unavailableDamage ? damagedLibraryText(n.library.unavailableDamage) : noticeInWindow(n.library.unavailable)}>⚠</span>`
            : n.kind === 'lib' && n.library.syncHeld
              ? html`<span class="warn sync-held" role="status" title=${syncHoldTitle(n.library.syncHeld)}>⚠</span>`
              : n.kind === 'lib' && n.library.watchOffByProgram
                ? html`<span class="warn watch-off" role="status" title=${watchOffByProgramTitle()}>⚠</span>`
                : nothing}
      ${libraryId !== null && this.libraryWatchEnabled(libraryId) ? this.renderWatchMark(libraryId) : nothing}
      ${this.isHomeRow(n) ? html`<span class="home" title=${msg('ホームライブラリ', { id: 'library-tree.home-title' })}>⌂</span>` : nothing}
      <span class="count">${hits === undefined ? '' : `${countText(hits)} / `}${countText(nodeCount(n))}</span>
      ${status ? this.renderScanBar(n.kind === 'lib' ? n.library.id : -1) : nothing}
    </div>`;
  }

  // Real-time updates are on; while the library's syncing waits the mark says so and why.
  private renderWatchMark(libraryId: number) {
    const hold = this.libraries.find((l) => l.id === libraryId)?.syncHeld;
    return html`<span class="watch" title=${hold ? syncHoldTitle(hold) : msg('リアルタイム更新: 有効', { id: 'library-tree.watch-title' })}>${watchIcon()}</span>`;
  }

  // A line along the foot of a scanning library's row, filled as far as the scan
  // has come (sweeping while the total is unknown): readable in a narrow pane.
  private renderScanBar(libraryId: number) {
    const p = this.progress.get(libraryId);
    const ratio = p ? scanRatio(p) : null;
    return html`<span class="scan-bar ${ratio === null ? 'sweep' : ''}" aria-hidden="true"><span style=${ratio === null ? '' : `width:${(ratio * 100).toFixed(1)}%`}></span></span>`;
  }

  // A row's tooltip (its location and status) is worked out when the pointer reaches
  // it, not for every drawn row on every keystroke.
  private onRowHover(e: MouseEvent): void {
    const el = (e.target as HTMLElement).closest<HTMLElement>('.row[data-key]');
    const key = el?.dataset.key;
    if (!el || !key || key.startsWith('out:')) return;
    const row = this.rowsOf(this.roots).find((r) => r.node.key === key);
    if (!row) return;
    const tip = this.rowTooltip(row.node);
    el.title = this.filtering ? joinTooltip(tip, msg('フィルタ中は並べ替えできません', { id: 'tree-filter.no-reorder' })) : tip;
    this.tipped = { el, key };
  }

  // Row elements are reused for other nodes as the window moves: a tooltip left on
  // one that now draws another node is dropped until the pointer comes back.
  private tipped: { el: HTMLElement; key: string } | null = null;
  protected override update(changed: Map<string, unknown>): void {
    super.update(changed);
    this.scrollPendingIntoView();
    const t = this.tipped;
    if (t && t.el.dataset.key !== t.key) {
      t.el.removeAttribute('title');
      this.tipped = null;
    }
  }

  private rowTooltip(n: LibNode): string {
    const lib = n.kind === 'lib' ? n.library : n.kind === 'dir' ? this.libraries.find((l) => l.id === n.libraryId) : undefined;
    const where = n.kind === 'lib' ? n.library.displayPath ?? n.library.rootPath : n.kind === 'dir' ? toDisplayPath(`${(lib?.rootPath ?? '').replace(/\/+$/, '')}/${n.node.path}`) : n.name;
    return lib ? this.lampTooltip(lib.id, this.lampOf(lib.id), where, n.kind === 'lib' ? n.library : null) : where;
  }

  private lampOf(libraryId: number): LampState {
    const p = this.progress.get(libraryId);
    const embeddingScan = p?.phase === 'embedding' ? { done: p.processed ?? 0, total: p.total ?? 0, pending: false } : null;
    return libraryLamp({
      phase: p?.phase ?? null,
      firstRegistration: this.scans.firstRegistrations.has(libraryId),
      embedding: this.embeddingLibraries[libraryId] ?? embeddingScan,
      analysisFailures: (this.analysisFailures[libraryId] ?? 0) + (this.analysisUnstored[libraryId]?.count ?? 0),
      absent: this.analysisAbsent[libraryId] ?? 0,
      needsRescan: this.analysisNeedsRescan[libraryId] ?? 0,
    });
  }

  // The tooltip of a library row (P: its display path) or of one of its folders (P: the folder's).
  // `own`: the library itself on its own row, whose missing root and held syncing are said too.
  private lampTooltip(libraryId: number, lamp: LampState, p: string, own: LibraryDto | null): string {
    const progress = this.progress.get(libraryId);
    return lampTooltip({
      lamp, path: p, rootMissing: own?.rootMissing === true, syncHeld: own?.syncHeld ?? null,
      absent: this.analysisAbsent[libraryId] ?? 0,
      needsRescan: this.analysisNeedsRescan[libraryId] ?? 0,
      failures: this.analysisFailures[libraryId] ?? 0,
      decoderMissing: this.analysisDecoderMissing[libraryId] ?? 0,
      unstored: this.analysisUnstored[libraryId] ?? null,
      embedding: this.embeddingLibraries[libraryId] ?? { done: progress?.processed ?? 0, total: progress?.total ?? 0, etaSecs: null },
    });
  }

  private get homeLookup(): HomeLookup {
    return { loaded: this.loaded, refreshing: this.refreshing > 0, orgs: this.orgs, libraries: this.libraries, trees: this.trees };
  }

  homeNodeStatus(home: HomeNode): 'present' | 'gone' | 'unknown' {
    return homeStatus(home, this.homeLookup);
  }

  resolveHomeDirId(home: HomeNode): number | null {
    return homeDirId(home, this.trees);
  }

  // Opens what lies above the home node; reports only when something opened.
  revealNode(home: HomeNode): void {
    const next = expandedToShowHome(home, this.expanded, this.homeLookup);
    if (next) emit(this, 'expand-changed', next);
  }

  // Chooses the home node as the scope (not as a user's click); a home that is gone means all libraries.
  selectHome(home: HomeNode): void {
    const status = this.homeNodeStatus(home);
    if (this.homeEvicted || status === 'gone' || (home.libraryId === null && home.folderId === null)) {
      emit(this, 'scope-selection-changed', { nodes: [], userInitiated: false, removal: false });
      return;
    }
    this.revealNode(home);
    let ref: ScopeRef | null = null;
    if (home.folderId !== null) ref = { kind: 'org', id: home.folderId, libraryId: null };
    else if (home.libraryId !== null) {
      const dirId = this.resolveHomeDirId(home);
      ref = dirId !== null ? { kind: 'dir', id: dirId, libraryId: home.libraryId } : { kind: 'lib', id: home.libraryId, libraryId: home.libraryId };
    }
    emit(this, 'scope-selection-changed', { nodes: ref ? this.describe([ref]) : [], userInitiated: false, removal: false });
    const key = ref ? this.entryOf(ref)?.node.key : undefined;
    if (key) this.scrollIntoViewSoon(key);
  }

  private isHomeRow(n: LibNode): boolean {
    return isHomeRow(n, this.home, this.homeEvicted, this.trees);
  }

  // The library levels of the scope menu, checked by the current selection.
  buildScopeMenuItems(): LibraryScopeItem[] {
    return buildLibraryScopeItems({ libraries: this.libraries, folders: this.orgs, trees: this.trees }, new Set(this.selection.map(scopeMenuKey)));
  }

  // A scope menu choice toggles its node as a Ctrl-click does.
  applyScopeMenuSelection(menuId: string): void {
    const ref = scopeRefOfMenuId(menuId);
    if (!ref) return;
    const had = this.selection.some((r) => refKey(r) === refKey(ref));
    this.select(toggleScopeRef(this.selection, ref, this.trees), had);
  }

  private get activeSetName(): string | null {
    return this.librarySets?.find((x) => x.uuid === this.activeLibrarySetUuid)?.name ?? null;
  }

  private emptyNote(empty: boolean) {
    if (!this.loaded) return nothing;
    if (this.setUnresolved) return html`<p class="note">${msg('ライブラリセットを確認できないため、ライブラリを非表示にしています', { id: 'library-tree.set-unresolved' })}</p>`;
    if (empty && this.outOfSet.length) return html`<p class="note">${msg('このライブラリセットには利用できるライブラリがありません', { id: 'library-tree.set-empty' })}</p>`;
    if (empty) {
      // The first thing a newcomer reads: where a folder goes, and the button that does the same.
      return html`<div class="welcome">
        <span class="welcome-icon" aria-hidden="true">${folderIcon()}</span>
        <p class="welcome-text">${msg('フォルダをドラッグ＆ドロップしてください', { id: 'library-tree.empty' })}</p>
        <button class="welcome-add" @click=${() => emit(this, 'library-add-requested')}>${msg('新しいライブラリ…', { id: 'app-shell.libmenu.add' })}</button>
      </div>`;
    }
    return nothing;
  }

  private onSetButton(e: MouseEvent): void {
    e.stopPropagation();
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    emit(this, 'library-set-menu', { x: r.left, y: r.bottom + 2, button: e.currentTarget });
  }

  private onAllContext(e: MouseEvent): void {
    e.preventDefault();
    e.stopPropagation();
    this.contextKey = 'all';
    emit(this, 'library-context-menu', { x: e.clientX, y: e.clientY, source: 'row', target: { kind: 'all' } });
  }

  // The library-set entries of the library menu; the shell carries out the choice.
  buildLibrarySetMenuItems(): LibraryMenuEntry[] {
    const sets = this.librarySets ?? [];
    return [
      { id: 'library-set:edit', label: msg('ライブラリセットを編集...', { id: 'library-tree.set-edit' }) },
      { id: 'library-set:show-out-of-set', label: msg('セット外のライブラリを表示', { id: 'library-tree.show-out-of-set' }), checked: this.showOutOfSet, keepOpen: true },
      { id: 'library-set:all', label: msg('すべてのライブラリ', { id: 'library-tree.all-libraries' }), checked: this.activeLibrarySetUuid === null, separatorBefore: true },
      ...sets.map((x, i) => ({ id: `library-set:use:${x.uuid}`, label: x.name, checked: x.uuid === this.activeLibrarySetUuid, separatorBefore: i === 0 })),
    ];
  }

  expandAll(): void {
    const libs: number[] = [];
    const folders: string[] = [];
    const orgs: number[] = [];
    const walk = (nodes: LibNode[]) => nodes.forEach((n) => {
      if (n.children.length) {
        if (n.kind === 'lib') libs.push(n.library.id);
        else if (n.kind === 'org') orgs.push(n.folder.id);
        else folders.push(expandKeyOf(n.libraryId, n.node.path));
      }
      walk(n.children);
    });
    walk(this.roots);
    emit(this, 'expand-changed', { libs, folders, orgs });
  }

  collapseAll(): void {
    emit(this, 'expand-changed', { libs: [], folders: [], orgs: [] });
  }

  // The organizing folders below one, deepest first (for deleting their contents).
  descendantFoldersDeepFirst(folderId: number): Array<{ id: number; name: string }> {
    return descendantFoldersDeepFirst(this.orgs, folderId);
  }

  // Lower-cased names of the organizing folders directly inside a parent (null: the top level).
  childFolderNames(parentId: number | null): string[] {
    return childFolderNames(this.orgs, parentId);
  }

  siblingFolderNames(folderId: number): string[] {
    return siblingFolderNames(this.orgs, folderId);
  }

  parentFolderOfLibrary(libraryId: number): number | null {
    return parentFolderOfLibrary(this.orgs, this.libraries, libraryId);
  }

  descendantLibraryIds(folderId: number): number[] {
    return this.libraryIdsOfFolder(folderId);
  }

  removeOrganizingFolderLocally(id: number): void {
    ({ orgs: this.orgs, libraries: this.libraries } = withoutFolder(this.orgs, this.libraries, id));
  }

  expandOrganizingFolder(id: number): void {
    const orgs = new Set(this.expanded.orgs ?? []);
    if (orgs.has(id)) return;
    orgs.add(id);
    emit(this, 'expand-changed', { libs: this.expanded.libs, folders: this.expanded.folders, orgs: [...orgs] });
  }

  // A selected scope node as a menu target (null when it is gone).
  describeTarget(ref: ScopeRef): LibraryTarget | null {
    const [d] = this.describe([ref]);
    if (!d) return null;
    if (ref.kind === 'lib') return { kind: 'library', libraryId: ref.id, name: d.name, color: d.color };
    if (ref.kind === 'org') return { kind: 'folder', folderId: ref.id, name: d.name, color: d.color };
    return { kind: 'subfolder', libraryId: ref.libraryId ?? 0, dirId: ref.id, path: d.path ?? '', name: d.name, color: d.color };
  }

  parentFolderOf(folderId: number): number | null {
    return parentFolderOf(this.orgs, folderId);
  }

  private cancelScan(libraryId: number): Promise<void> {
    return this.scans.cancel(libraryId);
  }

  // The first scan of a new library runs: it cannot be chosen, dragged or opened in a menu yet.
  private unavailable(n: LibNode): boolean {
    return n.kind === 'lib' && this.scans.firstRegistrations.has(n.library.id) && this.progress.has(n.library.id);
  }

  private preparedRoots: LibNode[] | null = null;

  override render() {
    const roots = this.roots;
    if (this.filterOn && this.preparedRoots !== roots) {
      prepareLibraryFilter(roots);
      this.preparedRoots = roots;
    }
    const rows = this.rowsOf(roots);
    const h = treeRowHeight(this.rowScale);
    const words = this.filtering ? treeFilterHighlightWords(this.query) : [];
    const selected = new Set(this.selection.map(refKey));
    this.guideKey = guideRowKey(rows, this.trees, this.selection.at(-1));
    const empty = this.loaded && !roots.length;
    const total = this.libraries.reduce((s, l) => s + (l.fileCount ?? 0), 0);
    const d = this.drag.state;
    return html`
      ${this.filterOn && !empty
        ? html`<tree-filter-box testid="library-tree-filter" placeholder=${msg('ライブラリやフォルダの名前で絞り込み...', { id: 'library-tree.filter-placeholder' })}
            @tree-filter-input=${(e: CustomEvent<TreeFilterInputDetail>) => this.filterSwitch.input(e.detail)}></tree-filter-box>`
        : nothing}
      ${empty && !this.outOfSet.length && !this.setUnresolved ? nothing : html`<div class="row all ${this.selection.length ? '' : 'selected'}" style="height:${h}px" data-key="all"
          @click=${() => this.select([], false)} @contextmenu=${(e: MouseEvent) => this.onAllContext(e)}>
        <button class="set-btn ${this.librarySetMenuOpen ? 'open' : ''}" aria-haspopup="menu" aria-expanded=${this.librarySetMenuOpen ? 'true' : 'false'}
          aria-label=${msg('ライブラリセットを切り替え', { id: 'library-tree.set-menu-aria' })}
          title=${msg('ライブラリセットを切り替え', { id: 'library-tree.set-menu-aria' })}
          @click=${(e: MouseEvent) => this.onSetButton(e)}>${librarySetIcon()}</button>
        <span class="name">${this.activeSetName ?? msg('すべてのライブラリ', { id: 'library-tree.all-libraries' })}</span>
        ${this.home && ((this.home.libraryId === null && this.home.folderId === null) || this.homeEvicted) ? html`<span class="home" title=${msg('ホームライブラリ', { id: 'library-tree.home-title' })}>⌂</span>` : nothing}<span class="count">${formatCount(total)}</span></div>`}
      <div class="scroll" role="tree" aria-label=${msg('ライブラリツリー', { id: 'library-tree.tree-aria-label' })}
        @scroll=${(e: Event) => (this.scrollTop = (e.target as HTMLElement).scrollTop)} @contextmenu=${(e: MouseEvent) => this.onContext(e, null)}>
        ${this.emptyNote(empty)}
        <div class="spacer" style="height:${rows.length * h}px" @mouseover=${(e: MouseEvent) => this.onRowHover(e)}>${drawnTreeRows(rows, this.scrollTop, this.viewport, h, (r, i) => this.renderRow(r, i, words, selected, h))}</div>
      </div>
      ${treeDragGhost(d, d ? html`${d.item.kind === 'lib' ? collectionIcon() : folderIcon()} ${d.item.name}` : nothing)}`;
  }

  static override styles = [treeRowStyles, css`
    .row.all { position: relative; padding-left: 24px; }
    .row.unavailable, .row.out-of-set { opacity: 0.5; }
    .set-btn { position: absolute; left: 4px; border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; padding: 0; display: inline-flex; }
    .set-btn:hover, .set-btn.open { color: var(--accent); }
    .home { flex: none; color: var(--accent); }
    .watch { flex: none; display: inline-flex; color: var(--fg-muted); }
    .row.no-hits > :not(.chev) { opacity: 0.45; }
    .row.guide { border-left-color: color-mix(in srgb, var(--accent) 45%, transparent); }
    .row.guide .icon, .row.guide .count { color: color-mix(in srgb, var(--accent) 70%, var(--fg-muted)); }
    .note { margin: 8px 14px; color: var(--fg-muted); font-size: calc(12px * var(--text-scale, 1)); }
    .row.drop-into { outline: 2px solid var(--accent); outline-offset: -2px; }
    .icon { flex: none; display: inline-flex; color: var(--fg-muted); }
    .lamp { flex: none; width: 7px; height: 7px; border-radius: 50%; background: var(--color-green-accent, var(--accent)); }
    .lamp.unavailable, .lamp.queued-unavailable { background: var(--warning-accent); }
    .lamp.analysis-failed { background: var(--rec); }
    .lamp.files-absent { background: var(--fg-muted); }
    .lamp.queued-unavailable, .lamp.queued-updating, .lamp.embedding-pending { opacity: 0.25; }
    /* A running scan's status shrinks before the name does. */
    .name { flex: 1 1 auto; min-width: 3em; overflow: hidden; text-overflow: ellipsis; }
    /* Short of room the phase gives way first, then the counts end in an ellipsis: nothing is drawn under the cancel button. */
    .status { flex: 0 1 auto; min-width: 0; overflow: hidden; display: inline-flex; gap: 4px; color: var(--fg-primary); font-size: calc(11px * var(--text-scale, 1)); }
    .status .phase { flex: 0 1000 auto; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
    .status .counts { flex: 0 1 auto; min-width: 0; overflow: hidden; text-overflow: ellipsis; font-variant-numeric: tabular-nums; }
    .status .counts:empty { display: none; }
    .scan-bar { position: absolute; left: 0; right: 0; bottom: 0; height: 2px; background: color-mix(in srgb, var(--accent) 20%, transparent); overflow: hidden; pointer-events: none; }
    .scan-bar > span { display: block; height: 100%; width: 0; background: var(--accent); transition: width 0.2s linear; }
    .scan-bar.sweep > span { width: 30%; animation: scan-sweep 1.2s linear infinite; }
    @keyframes scan-sweep { from { transform: translateX(-100%); } to { transform: translateX(340%); } }
    @media (prefers-reduced-motion: reduce) { .scan-bar.sweep > span { animation: none; width: 100%; opacity: 0.5; } }
    .welcome {
      display: flex; flex-direction: column; align-items: center; gap: 10px; margin: 12px; padding: 20px 12px; text-align: center;
      border: 2px dashed var(--border-strong); border-radius: 8px; color: var(--fg-primary);
    }
    .welcome-icon { display: inline-flex; color: var(--accent); transform: scale(1.8); margin: 6px 0; }
    .welcome-text { margin: 0; font-size: calc(14px * var(--text-scale, 1)); font-weight: 600; white-space: normal; }
    .welcome-add {
      padding: 5px 14px; border-radius: 4px; border: 1px solid var(--accent); background: var(--accent); color: var(--fg-on-accent);
      font: inherit; font-size: calc(13px * var(--text-scale, 1)); cursor: pointer;
    }
    .welcome-add:focus-visible { outline: 2px solid var(--focus-ring, var(--accent)); outline-offset: 2px; }
    .cancel { flex: none; border: 0; padding: 0 3px; background: transparent; color: var(--fg-muted); cursor: pointer; }
    .warn { color: var(--warning-accent); }
    .count { flex: none; color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); font-variant-numeric: tabular-nums; }
    .ghost { display: flex; gap: 4px; align-items: center; }
  `];
}
customElements.define('library-tree', LibraryTree);
