// The collection tree of the left pane: the three system lists, then the
// user's folders, collections and smart collections. It reads and changes the
// tree through the collection commands itself; opening, locking and the smart
// editor belong to the shell, which it asks through events.
import { unstoredLine } from './library-row-texts';
import { css, html, LitElement, nothing, unsafeCSS } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { emit } from '../core/events';
import { FEATURES } from '../core/features';
import { scrollTopToReveal, treeRowHeight, visibleRowWindow } from '../core/display-scale';
import { inputDialog } from '../dialogs/ov-input-dialog';
import { confirmDialog } from '../dialogs/ov-confirm-dialog';
import { deleteConfirmDialog } from '../dialogs/ov-delete-confirm-dialog';
import { folderDeleteMessage, lockedCollectionSecondConfirm } from '../dialogs/delete-messages';
import { PALETTE } from '../menus/color-palette';
import '../menus/ov-context-menu';
import type { MenuItem, OvContextMenu } from '../menus/ov-context-menu';
import { claimContextMenu, rowAtPoint, rowDataAt } from './tree-row-handling';
import * as cmd from '../bridge/collection-commands';
import type { CollectionTreeCounts } from '../bridge/collection-commands';
import { dedupeName, nameKey } from '../core/names';
import { syncAnimation } from '../core/sync-animation';
import {
  collectionNodes, collectionRows, dropModeFor, dropTargetValid, folderDeleteCaseFor, nest, nodeEffectiveColor, planMove, withFolderDeleted,
  SMART_COUNT_CAP, type CollectionEntry, type CollectionFolder, type CollectionNode, type CollectionRow, type CollectionTreeData, type DropMode,
  type Nesting, type NodeRef,
} from './collection-tree-model';
import {
  hasTreeFilter, highlightMatches, HIT_MARK_CSS, joinTooltip, makeDoubleClickDetector, NodeFilterCache, prepareFilterNodes,
  treeFilterHighlightWords, type TreeFilterQuery, type TreeFilterResult,
} from './tree-filter';
import './tree-filter-box';
import type { TreeFilterBox, TreeFilterInputDetail } from './tree-filter-box';
import { TreeDrag } from './tree-drag';
import { changedInPlace, nodesByKey, withChanges, type CollectionTreeChanges } from './collection-tree-changes';
import { countsToRead, joinReads, movedCountsToRead, type CountsToRead } from './collection-count-changes';
import { CountReads } from './collection-count-reads';
import type { ChangeKind } from './count-moves';
import { TreeFilterSwitch } from './tree-filter-switch';
import { collectionIcon, folderIcon, lockIcon, smartIcon } from './tree-icons';
import { countText } from './tree-count-text';

export const RELOAD_COALESCE_MS = 50;
const INDENT_BASE_PX = 6;
const INDENT_STEP_PX = 12;
const SYSTEM_ROWS = 3;
// The line under the system rows with its margins (see .sep).
const SEPARATOR_PX = 5;
// A scrolling box at least this tall keeps the system rows in place above the tree.
const STICKY_SYSTEM_MIN_PX = 180;

export type SystemId = 'sys-check' | 'sys-history' | 'sys-scratch';
type MenuTarget = NodeRef | { kind: 'system'; id: SystemId } | null;

export interface ScratchProgress {
  // Waiting for its turn: nothing analysed yet.
  pending: boolean;
  done: number;
  total: number;
}

// What is dragged, and where it may land: a node, or the empty tree area (the end of the top level).
interface Dragged extends NodeRef {
  label: string;
  smart: boolean;
}
type DropAt = NodeRef | 'root';

const isTreeChanges = (d: unknown): d is CollectionTreeChanges => typeof (d as CollectionTreeChanges | null)?.since === 'number';

const nodeKey = (n: NodeRef) => (n.kind === 'folder' ? `folder:${n.id}` : `coll:${n.id}`);

export class CollectionTree extends LitElement {
  static override properties = {
    filterOn: { type: Boolean, attribute: 'filter-on' },
    filterText: { type: String, attribute: 'filter-text' },
    checkCount: { type: Number },
    historyCount: { type: Number },
    scratchCount: { type: Number },
    scratchProgress: { attribute: false },
    scratchFailures: { type: Number },
    scratchUnstored: { attribute: false },
    rowScale: { type: Number },
    opIndex: { attribute: false },
    previewId: { attribute: false },
    pinnedIds: { attribute: false },
    deleteFolderContents: { type: Boolean },
    deleteAllowLocked: { type: Boolean },
    data: { state: true },
    counts: { state: true },
    expanded: { state: true },
    query: { state: true },
    menuKey: { state: true },
    filesTarget: { state: true },
    scratchTarget: { state: true },
    scratchResolving: { state: true },
    resolvingId: { state: true },
    scrollTop: { state: true },
    viewport: { state: true },
  };
  declare scrollTop: number;
  declare viewport: number;
  // The rows of the last render, in tree order.
  private rows: CollectionRow[] = [];
  private resizer: ResizeObserver | null = null;
  declare filterOn: boolean;
  declare filterText: string;
  declare checkCount: number;
  declare historyCount: number;
  declare scratchCount: number;
  declare scratchProgress: ScratchProgress | null;
  declare scratchFailures: number;
  // Scratch files read whose analysis the store would not take (a full disk), and why.
  declare scratchUnstored: { count: number; error: string } | null;
  // The row spacing, percent (rows are `treeRowHeight` of it tall).
  declare rowScale: number;
  declare opIndex: Record<string, number> | Map<string, number | string> | null;
  declare previewId: string | null;
  declare pinnedIds: ReadonlySet<string>;
  declare deleteFolderContents: boolean;
  declare deleteAllowLocked: boolean;
  declare data: CollectionTreeData;
  declare counts: CollectionTreeCounts | null;
  declare expanded: Set<number>;
  declare query: TreeFilterQuery;
  declare menuKey: string | null;
  declare filesTarget: number | null;
  declare scratchTarget: boolean;
  declare scratchResolving: boolean;
  declare resolvingId: number | null;

  private filterSwitch = new TreeFilterSwitch((q) => this.setQuery(q), () => this.scroller);
  private nesting: Nesting = nest({ folders: [], collections: [] });
  // The nodes as the rows and the filter walk them, built once per load rather than per keystroke.
  private roots: CollectionNode[] = [];
  private preparedRoots: CollectionNode[] | null = null;
  private loadRun = 0;
  // The native side's revision of the tree the page holds; null before the first read.
  revision: number | null = null;
  // How the last read came: the whole tree, or the nodes changed since the revision held.
  lastRead: 'whole' | 'changes' | null = null;
  // How the counts drawn were last read: every count, or those of the nodes a change named.
  lastCountsRead: 'whole' | 'nodes' | null = null;
  private nodes = new Map<string, CollectionNode>();
  // The kinds of change announced since the last tree read began.
  private changeKinds = new Set<ChangeKind>();
  private countReads = new CountReads({ held: () => this.counts, put: (...a) => this.putCounts(...a) });
  private lastLoadError: string | null = null;
  private pendingReload: { timer: number; promise: Promise<void>; resolve: () => void } | null = null;
  private loading: Promise<void> = Promise.resolve();
  private loaded = false;  // once a load has come in
  private drag = new TreeDrag<Dragged | DropAt>(this, {
    kind: () => 'collectionNode',
    scroller: () => this.scroller,
    // Rows scroll under the system rows while those stay put: the top edge is below them.
    rowArea: (box) => {
      const r = box.getBoundingClientRect();
      const system = this.renderRoot.querySelector('.system-rows')?.getBoundingClientRect();
      return { top: Math.max(r.top, system?.bottom ?? r.top), bottom: r.bottom };
    },
    targetAt: (x, y, dragged) => this.dropAt(x, y, dragged as Dragged),
    drop: (dragged, to) => {
      const d = dragged as Dragged;
      void this.moveNode(d, d.label, to.target === 'root' ? null : (to.target as NodeRef), to.target === 'root' ? 'into' : to.mode);
    },
  });
  private isDoubleClick = makeDoubleClickDetector();

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.filterOn = false;
    this.filterText = '';
    this.checkCount = 0;
    this.historyCount = 0;
    this.scratchCount = 0;
    this.scratchProgress = null;
    this.scratchFailures = 0;
    this.scratchUnstored = null;
    this.rowScale = 100;
    this.opIndex = null;
    this.previewId = null;
    this.pinnedIds = new Set();
    this.deleteFolderContents = false;
    this.deleteAllowLocked = false;
    this.data = { folders: [], collections: [] };
    this.counts = null;
    this.expanded = new Set();
    this.query = { orGroups: [] };
    this.menuKey = null;
    this.filesTarget = null;
    this.scratchTarget = false;
    this.scratchResolving = false;
    this.resolvingId = null;
    this.scrollTop = 0;
    this.viewport = 600;
  }

  override firstUpdated(): void {
    const s = this.scroller;
    if (!s) return;
    this.resizer = new ResizeObserver(() => (this.viewport = s.clientHeight));
    this.resizer.observe(s);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    void this.reload();
  }

  override disconnectedCallback(): void {
    this.resizer?.disconnect();
    this.resizer = null;
    if (this.pendingReload) {
      clearTimeout(this.pendingReload.timer);
      this.pendingReload.resolve();
      this.pendingReload = null;
    }
    super.disconnectedCallback();
  }

  // ---- loading ----

  // Calls within the coalescing window share one load and one promise.
  reload(): Promise<void> {
    if (!FEATURES.collections) return Promise.resolve();
    if (this.pendingReload) return this.pendingReload.promise;
    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    const timer = window.setTimeout(() => {
      this.pendingReload = null;
      this.loading = this.load().finally(resolve);
    }, RELOAD_COALESCE_MS);
    this.pendingReload = { timer, promise, resolve };
    return promise;
  }

  // The tree once the reload asked for, if any, has come in; one asked for
  // in this same turn (another listener of the same change) is waited for too.
  async settled(): Promise<CollectionTreeData | null> {
    await Promise.resolve();
    await (this.pendingReload?.promise ?? this.loading);
    return this.loaded ? this.data : null;
  }

  // A change the program announced, of these kinds: the tree is read again
  // when collections changed, and the counts the change can move are read
  // (count-moves), with those of the nodes the tree's own changes name.
  followChange(kinds: ReadonlySet<ChangeKind>): Promise<void> {
    if (kinds.has('collections')) {
      for (const k of kinds) this.changeKinds.add(k);
      return this.reload();
    }
    return this.countReads.ask(movedCountsToRead(this.nodes, kinds));
  }

  private async load(): Promise<void> {
    const run = ++this.loadRun;
    // The kinds of change this read follows; those announced while it runs come with the next one.
    const kinds = this.changeKinds;
    this.changeKinds = new Set();
    try {
      // Held at a revision, only what changed after it is read (the whole tree when that cannot be said).
      const since = this.loaded ? this.revision : null;
      const reply: unknown = await cmd.getCollectionTree(since);
      if (run !== this.loadRun) {
        // A newer read holds the tree; the counts this change moved are read all the same.
        if (kinds.size) void this.countReads.ask(movedCountsToRead(this.nodes, kinds));
        return;
      }
      this.lastLoadError = null;
      let countsOf: CountsToRead | null = null;
      if (isTreeChanges(reply) && reply.since === since) {
        // Read against the nodes as they were, before the changes go into them.
        const named = countsToRead(this.nodes, reply);
        this.applyChanges(reply);
        countsOf = joinReads(named, movedCountsToRead(this.nodes, kinds));
        this.revision = reply.revision;
        this.lastRead = 'changes';
      } else {
        const data = reply as (CollectionTreeData & { revision?: number }) | null;
        this.setData({ folders: data?.folders ?? [], collections: data?.collections ?? [] });
        this.revision = typeof data?.revision === 'number' ? data.revision : null;
        this.lastRead = 'whole';
      }
      this.loaded = true;
      void this.countReads.ask(countsOf);
    } catch (e) {
      // The counts the change moved are read all the same: they do not wait for the tree.
      if (kinds.size) void this.countReads.ask(movedCountsToRead(this.nodes, kinds));
      // The same failure again (a reload after every data change) is not raised twice.
      const text = errorText(e);
      if (run === this.loadRun && text !== this.lastLoadError) {
        this.lastLoadError = text;
        (await this.notifications()).collectionLoadError(text);
      }
    }
  }

  // The counts put in place by the count reads; the maps the rows look counts
  // up in take the ones a read by node brought in place.
  private putCounts(next: CollectionTreeCounts, how: 'whole' | 'nodes', asked: CountsToRead | null, read: CollectionTreeCounts | null): void {
    const maps = this.countMaps;
    if (how === 'nodes' && asked && read && maps?.from === this.counts) {
      for (const id of asked.goneCollections) {
        maps.collections.delete(id);
        maps.smart.delete(id);
      }
      for (const c of read.collections) maps.collections.set(c.id, c.count);
      for (const id of asked.smart) maps.smart.delete(id);
      for (const c of read.smart) maps.smart.set(c.id, c);
      for (const id of [...asked.folders, ...asked.goneFolders]) maps.folders.delete(id);
      for (const f of read.folders) maps.folders.set(f.id, f);
      maps.from = next;
    }
    this.counts = next;
    this.lastCountsRead = how;
    const warned = (how === 'whole' ? next.smart : read?.smart ?? []).filter((x) => x.refsBroken).map((x) => x.id);
    if (warned.length) emit(this, 'smart-warnings', { ids: warned });
  }

  private setData(data: CollectionTreeData): void {
    this.data = data;
    this.nesting = nest(data);
    this.roots = collectionNodes(this.nesting);
    this.nodes = nodesByKey(this.roots);
  }

  private applyChanges(ch: CollectionTreeChanges): void {
    if (changedInPlace({ data: this.data, nesting: this.nesting, nodes: this.nodes }, ch)) {
      // The same nodes and rows, their contents new: drawn again, nothing walked.
      this.data = { folders: this.data.folders, collections: this.data.collections };
    } else {
      this.setData(withChanges(this.data, ch));
    }
  }

  // ---- filtering ----

  private setQuery(q: TreeFilterQuery): void {
    this.query = q;
  }

  private filterCache = new NodeFilterCache<string>(false);

  // Worked out once per keystroke (and per load), whatever else redraws the tree.
  private filtered(): TreeFilterResult<string> | null {
    return this.filtering ? this.filterCache.result(this.roots, this.query) : null;
  }

  private rowsMemo: { roots: CollectionNode[]; filter: TreeFilterResult<string> | null; expanded: Set<number>; rows: CollectionRow[] } | null = null;

  private rowsNow(): CollectionRow[] {
    const filter = this.filtered();
    const m = this.rowsMemo;
    if (m && m.roots === this.roots && m.filter === filter && m.expanded === this.expanded) return m.rows;
    const rows = collectionRows(this.roots, this.expanded, filter);
    this.rowsMemo = { roots: this.roots, filter, expanded: this.expanded, rows };
    return rows;
  }

  private onFilterInput(e: CustomEvent<TreeFilterInputDetail>): void {
    this.filterSwitch.input(e.detail);
  }

  override willUpdate(changed: Map<string, unknown>): void {
    this.filterSwitch.willUpdate(changed, this.filterOn, this.filterText);
    // Names are folded when the filter box appears, so the first keystroke does not pay for them.
    if (this.filterOn && this.preparedRoots !== this.roots) {
      prepareFilterNodes(this.roots);
      this.preparedRoots = this.roots;
    }
  }

  override updated(): void {
    this.filterSwitch.updated(this.renderRoot);
  }

  private get filtering(): boolean {
    return hasTreeFilter(this.query);
  }

  // One box scrolls the system rows and the tree together, so a short section
  // never hides the tree behind them; with room to spare the system rows stay put.
  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.body');
  }

  // The height above the tree's first row inside the scrolling box: the system rows and the separator.
  private systemHeight(rowHeight: number): number {
    return SYSTEM_ROWS * rowHeight + (this.data.folders.length + this.data.collections.length > 0 ? SEPARATOR_PX : 0);
  }

  // ---- methods for the shell ----

  async focusFilterBox(): Promise<void> {
    await this.updateComplete;
    await this.renderRoot.querySelector<TreeFilterBox>('tree-filter-box')?.focusInput();
  }

  revealCollection(id: number): void {
    const key = `coll:${id}`;
    const index = this.rows.findIndex((r) => r.node.key === key);
    const s = this.scroller;
    if (index < 0 || !s) return;
    const h = this.rowHeight;
    const system = this.systemHeight(h);
    // Staying in place the system rows cover the box's top; scrolling along they are rows above the tree.
    s.scrollTop = s.clientHeight >= STICKY_SYSTEM_MIN_PX
      ? scrollTopToReveal(index, s.scrollTop, s.clientHeight, { rowHeight: h, headerHeight: system })
      : system + scrollTopToReveal(index, s.scrollTop - system, s.clientHeight, { rowHeight: h, headerHeight: 0 });
  }

  openCreateMenu(x: number, y: number): void {
    this.openMenu(null, x, y, 'create');
  }

  openHeaderMenu(x: number, y: number): void {
    this.openMenu(null, x, y, 'header');
  }

  private keyAt(x: number, y: number): string | null {
    return rowDataAt(this.shadowRoot, x, y, 'key');
  }

  collectionAtPoint(x: number, y: number): number | null {
    const key = this.keyAt(x, y) ?? '';
    if (!key.startsWith('coll:')) return null;
    const c = this.collectionById(Number(key.slice(5)));
    return c && c.kind === 'collection' ? c.id : null;
  }

  // The name keys of every collection but one, for the editors' duplicate checks.
  collectionNameKeys(exceptId: number | null = null): string[] {
    return this.data.collections.filter((c) => c.id !== exceptId).map((c) => nameKey(c.name));
  }

  // The name notices quote for a collection ('' when it is not in the tree).
  collectionName(id: number): string {
    return this.collectionById(id)?.name ?? '';
  }

  collectionLocked(id: number): boolean {
    return this.collectionById(id)?.locked === true;
  }

  setFilesDropTarget(id: number | null): void {
    this.filesTarget = id;
  }

  scratchNodeAtPoint(x: number, y: number): boolean {
    return this.keyAt(x, y) === 'sys-scratch';
  }

  setScratchDropTarget(on: boolean): void {
    this.scratchTarget = on;
  }

  setScratchResolving(on: boolean): void {
    this.scratchResolving = on;
  }

  setResolvingCollection(id: number | null): void {
    this.resolvingId = id;
  }

  private collectionById(id: number): CollectionEntry | undefined {
    return this.data.collections.find((c) => c.id === id);
  }

  // ---- clicks ----

  private clickFolder(f: CollectionFolder): void {
    if (this.consumeDropClick()) return;
    if (this.isDoubleClick(`folder:${f.id}`)) this.toggleFolder(f.id);
    else emit(this, 'collection-node-clicked', { double: false, selection: { id: `unified:${f.id}`, label: f.name, smart: false } });
  }

  private clickCollection(c: CollectionEntry): void {
    if (this.consumeDropClick()) return;
    if (c.kind === 'smart' && this.smartCount(c.id)?.refsBroken) return;
    const double = this.isDoubleClick(`coll:${c.id}`);
    emit(this, 'collection-node-clicked', { double, selection: { id: String(c.id), label: c.name, smart: c.kind === 'smart' } });
  }

  private clickSystem(id: SystemId, label: string): void {
    if (this.consumeDropClick()) return;
    emit(this, 'collection-node-clicked', { double: this.isDoubleClick(id), selection: { id, label, smart: false } });
  }

  private consumeDropClick(): boolean {
    return this.drag.consumeClick();
  }

  private toggleFolder(id: number): void {
    // A folder the filter holds open shows as open and cannot be closed.
    if (this.filtered()?.forceExpanded.has(`folder:${id}`)) return;
    const next = new Set(this.expanded);
    if (next.has(id)) {
      next.delete(id);
    } else {
      next.add(id);
    }
    this.expanded = next;
  }

  private expandFolder(id: number | null): void {
    if (id === null || this.expanded.has(id)) return;
    this.expanded = new Set([...this.expanded, id]);
  }

  // ---- context menu ----

  private get menu(): OvContextMenu | null {
    return this.renderRoot.querySelector('ov-context-menu');
  }

  private onContextMenu(e: MouseEvent, target: MenuTarget): void {
    claimContextMenu(e);
    if (target === null && !FEATURES.collections) return;
    this.openMenu(target, e.clientX, e.clientY, 'node');
  }

  private openMenu(target: MenuTarget, x: number, y: number, from: 'node' | 'create' | 'header'): void {
    this.menuKey = target === null ? null : target.kind === 'system' ? target.id : nodeKey(target);
    this.menu?.show(this.menuItems(target, from), x, y);
  }

  private menuItems(target: MenuTarget, from: 'node' | 'create' | 'header'): MenuItem[] {
    const node = target && target.kind !== 'system' ? target : null;
    const coll = node?.kind === 'collection' ? this.collectionById(node.id) : undefined;
    const folder = node?.kind === 'folder' ? this.nesting.folderById.get(node.id) : undefined;
    const parentForNew = folder ? folder.id : null;
    const create: MenuItem[] = [
      { label: msg('新規コレクション...', { id: 'collection-tree.menu.new-collection' }), disabled: !!coll, testid: 'new-collection',
        action: () => void this.newCollection(parentForNew) },
      { label: msg('新規スマートコレクション...', { id: 'collection-tree.menu.new-smart' }), disabled: !!coll,
        action: () => emit(this, 'smart-create-requested', { parentFolderId: parentForNew }) },
      { label: msg('新規フォルダ...', { id: 'collection-tree.menu.new-folder' }), disabled: !!coll, testid: 'new-folder',
        action: () => void this.newFolder(parentForNew) },
      { label: msg('スクラッチにファイルを追加...', { id: 'collection-tree.menu.add-scratch' }), separatorBefore: true,
        action: () => emit(this, 'scratch-add-requested') },
    ];
    if (from === 'create') return create;
    const items: MenuItem[] = from === 'header' ? [] : create;
    const own = coll?.color ?? folder?.color ?? null;
    items.push(
      { label: msg('名前を変更...', { id: 'collection-tree.menu.rename' }), separatorBefore: from !== 'header', disabled: !node,
        testid: 'rename', action: () => node && void this.rename(node) },
      { label: msg('色', { id: 'collection-tree.menu.color' }), disabled: !node, submenu: node ? [
        { label: msg('色を継承', { id: 'collection-tree.menu.color-inherit' }), checked: own === null, action: () => void this.setColor(node, null) },
        { label: msg('色なし', { id: 'collection-tree.menu.color-none' }), checked: own === 'transparent', action: () => void this.setColor(node, 'transparent') },
        ...PALETTE.map((p) => ({ label: p.name(), swatch: p.hex, checked: own?.toLowerCase() === p.hex, action: () => void this.setColor(node, p.hex) })),
      ] : undefined },
      { label: msg('削除', { id: 'collection-tree.menu.delete' }), disabled: !node, testid: 'delete', action: () => node && void this.deleteNode(node) },
    );
    if (coll?.kind === 'smart') {
      items.push({ label: msg('ルールを編集...', { id: 'collection-tree.menu.edit-smart' }), separatorBefore: true,
        action: () => emit(this, 'smart-edit-requested', { id: coll.id, name: coll.name, query: coll.query ?? null, locked: coll.locked }) });
    }
    if (coll) {
      items.push({ label: coll.locked ? msg('編集のロックを解除', { id: 'collection-tree.menu.unlock' }) : msg('編集をロック', { id: 'collection-tree.menu.lock' }),
        separatorBefore: true, action: () => emit(this, 'collection-lock-toggle-requested', { id: coll.id, locked: !coll.locked }) });
    }
    items.push(
      { label: msg('名前順に並べ替え', { id: 'collection-tree.menu.sort' }), separatorBefore: true, disabled: target?.kind === 'system',
        testid: 'sort', action: () => void this.sortChildren(target) },
      { label: msg('インポート...', { id: 'collection-tree.menu.import' }), separatorBefore: true, action: () => emit(this, 'collection-import-requested') },
      { label: msg('エクスポート...', { id: 'collection-tree.menu.export' }), disabled: !this.data.collections.some((c) => c.kind === 'collection'),
        action: () => emit(this, 'collection-export-requested') },
      { label: msg('すべて展開', { id: 'collection-tree.menu.expand-all' }), separatorBefore: true,
        action: () => (this.expanded = new Set(this.data.folders.map((f) => f.id))) },
      { label: msg('すべて折りたたむ', { id: 'collection-tree.menu.collapse-all' }), action: () => (this.expanded = new Set()) },
    );
    return items;
  }

  // ---- menu actions ----

  private async notifications() {
    return (await import('./tree-notifications')).treeNotifications;
  }

  private otherCollectionNames(exceptId: number | null): Set<string> {
    return new Set(this.data.collections.filter((c) => c.id !== exceptId).map((c) => nameKey(c.name)));
  }

  private siblingFolderNames(parent: number | null, exceptId: number | null): Set<string> {
    return new Set((this.nesting.folders.get(parent) ?? []).filter((f) => f.id !== exceptId).map((f) => nameKey(f.name)));
  }

  private nameValidator(taken: Set<string>, dupMessage: string) {
    return (text: string) => {
      const t = text.trim();
      if (!t) return msg('名前を入力してください', { id: 'collection-tree.dialog.empty' });
      return taken.has(nameKey(t)) ? dupMessage : '';
    };
  }

  private async newCollection(parent: number | null): Promise<void> {
    const taken = this.otherCollectionNames(null);
    const name = await inputDialog({
      title: msg('新規コレクション', { id: 'collection-tree.dialog.new-collection-title' }),
      label: msg('コレクション名', { id: 'collection-tree.dialog.collection-label' }),
      initialValue: dedupeName(msg('新しいコレクション', { id: 'collection-tree.dialog.new-collection-default' }), taken),
      confirmText: msg('作成', { id: 'collection-tree.dialog.create' }),
      validate: this.nameValidator(taken, msg('同じ名前のコレクションがすでにあります', { id: 'collection-tree.dialog.dup-collection' })),
    });
    if (name === null) return;
    try {
      await cmd.createCollection(name, parent);
    } catch (e) {
      (await this.notifications()).treeCreateError(errorText(e));
      return;
    }
    this.expandFolder(parent);
    await this.reload();
  }

  private async newFolder(parent: number | null): Promise<void> {
    const taken = this.siblingFolderNames(parent, null);
    const name = await inputDialog({
      title: msg('新規フォルダ', { id: 'collection-tree.dialog.new-folder-title' }),
      label: msg('フォルダ名', { id: 'collection-tree.dialog.folder-label' }),
      initialValue: dedupeName(msg('新しいフォルダ', { id: 'collection-tree.dialog.new-folder-default' }), taken),
      confirmText: msg('作成', { id: 'collection-tree.dialog.create' }),
      validate: this.nameValidator(taken, msg('同じ階層に同じ名前のフォルダがすでにあります', { id: 'collection-tree.dialog.dup' })),
    });
    if (name === null) return;
    try {
      await cmd.createCollectionFolder(name, parent);
    } catch (e) {
      (await this.notifications()).folderCreateError(name, errorText(e));
      return;
    }
    this.expandFolder(parent);
    await this.reload();
  }

  private async rename(node: NodeRef): Promise<void> {
    const folder = node.kind === 'folder' ? this.nesting.folderById.get(node.id) : undefined;
    const coll = node.kind === 'collection' ? this.collectionById(node.id) : undefined;
    const current = folder?.name ?? coll?.name;
    if (current === undefined) return;
    const taken = folder ? this.siblingFolderNames(folder.parentFolderId, folder.id) : this.otherCollectionNames(node.id);
    const name = await inputDialog({
      title: msg('名前を変更', { id: 'collection-tree.dialog.rename-title' }),
      label: folder ? msg('フォルダ名', { id: 'collection-tree.dialog.folder-label' }) : msg('コレクション名', { id: 'collection-tree.dialog.collection-label' }),
      initialValue: current,
      confirmText: msg('変更', { id: 'collection-tree.dialog.rename' }),
      validate: this.nameValidator(taken, folder
        ? msg('同じ階層に同じ名前のフォルダがすでにあります', { id: 'collection-tree.dialog.dup' })
        : msg('同じ名前のコレクションがすでにあります', { id: 'collection-tree.dialog.dup-collection' })),
    });
    if (name === null || name === current) return;
    try {
      await cmd.renameCollectionNode(node.kind, node.id, name);
    } catch (e) {
      (await this.notifications()).treeRenameError(errorText(e));
      return;
    }
    await this.reload();
    if (coll) emit(this, 'collection-node-renamed', { id: String(coll.id), label: name });
  }

  private async setColor(node: NodeRef, color: string | null): Promise<void> {
    try {
      await cmd.setCollectionNodeColor(node.kind, node.id, color);
    } catch (e) {
      (await this.notifications()).treeColorError(errorText(e));
      return;
    }
    await this.reload();
  }

  private async sortChildren(target: MenuTarget): Promise<void> {
    let folderId: number | null = null;
    if (target?.kind === 'folder') folderId = this.nesting.folderById.get(target.id)?.parentFolderId ?? null;
    else if (target?.kind === 'collection') folderId = this.collectionById(target.id)?.parentFolderId ?? null;
    try {
      await cmd.sortCollectionChildren(folderId);
    } catch (e) {
      (await this.notifications()).folderSortError(errorText(e));
      return;
    }
    await this.reload();
  }

  private async deleteNode(node: NodeRef): Promise<void> {
    if (node.kind === 'collection') return this.removeCollection(node.id);
    return this.removeFolder(node.id);
  }

  private async removeCollection(id: number): Promise<void> {
    const c = this.collectionById(id);
    if (!c) return;
    const ok = await confirmDialog({
      title: msg('削除', { id: 'collection-tree.dialog.delete-title' }),
      message: msg(str`コレクション「${c.name}」を削除しますか?`, { id: 'collection-tree.dialog.delete-collection-confirm' }),
      confirmText: msg('削除', { id: 'collection-tree.dialog.delete' }),
      danger: true,
    });
    if (!ok) return;
    const second = lockedCollectionSecondConfirm(c.locked);
    if (second && !(await confirmDialog({ message: second, confirmText: msg('削除', { id: 'collection-tree.dialog.delete' }), danger: true }))) return;
    try {
      await cmd.deleteCollection(id);
    } catch (e) {
      (await this.notifications()).treeDeleteError(errorText(e));
      return;
    }
    await this.reload();
  }

  private async removeFolder(id: number): Promise<void> {
    const f = this.nesting.folderById.get(id);
    if (!f) return;
    const answer = await deleteConfirmDialog({
      title: msg('フォルダを削除', { id: 'collection-tree.dialog.delete-folder-title' }),
      toggles: [
        { key: 'contents', label: msg('フォルダの中身も削除する', { id: 'collection-tree.dialog.toggle-contents' }), initial: this.deleteFolderContents },
        { key: 'allowLocked', label: msg('ロックされたコレクションの削除を許可', { id: 'collection-tree.dialog.toggle-allow-locked' }),
          initial: this.deleteAllowLocked, warning: true },
      ],
      messageFor: (t) => folderDeleteMessage(this.deleteCase(id, t), f.name, 'collection'),
      confirmText: msg('削除', { id: 'collection-tree.dialog.delete' }),
    });
    const toggles = { contents: answer.toggles.contents === true, allowLocked: answer.toggles.allowLocked === true };
    emit(this, 'collection-delete-toggles-changed', toggles);
    if (!answer.ok) return;
    const c = this.deleteCase(id, answer.toggles);
    const notes = await this.notifications();
    try {
      if (c <= 2) {
        const renamed = await cmd.deleteCollectionFolder(id);
        this.setData(withFolderDeleted(this.data, id, c));
        for (const name of renamed ?? []) notes.renamedForDuplicate(name);
      } else {
        const r = await cmd.deleteCollectionFolderRecursive(id, c === 5);
        this.setData(withFolderDeleted(this.data, id, c));
        if ((r?.preserved ?? 0) > 0) notes.collectionDeletePreserved(r.collections, r.preserved);
      }
    } catch (e) {
      notes.treeDeleteError(errorText(e));
      return;
    }
    await this.reload();
  }

  private deleteCase(id: number, t: Record<string, boolean>) {
    return folderDeleteCaseFor(this.data, id, { contents: t.contents === true, allowLocked: t.allowLocked === true });
  }

  // ---- moving nodes by dragging ----

  private onRowDown(e: PointerEvent, node: NodeRef, label: string, smart: boolean): void {
    if (!this.filtering) this.drag.press(e, { ...node, label, smart });
  }

  private dropAt(x: number, y: number, dragged: Dragged): { target: Dragged | DropAt; mode: DropMode } | null {
    if (this.filtering) return null;
    const row = rowAtPoint(this.shadowRoot, x, y, 'key');
    const key = row?.dataset.key ?? '';
    if (!row) {
      const box = this.scroller?.getBoundingClientRect();
      const inTree = !!box && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
      return inTree ? { target: 'root', mode: 'into' } : null;
    }
    if (!key.startsWith('folder:') && !key.startsWith('coll:')) return null;
    const target: NodeRef = key.startsWith('folder:') ? { kind: 'folder', id: Number(key.slice(7)) } : { kind: 'collection', id: Number(key.slice(5)) };
    const r = row.getBoundingClientRect();
    const node = { kind: dragged.kind, id: dragged.id };
    const mode = dropModeFor(node, target, (y - r.top) / Math.max(1, r.height));
    return mode !== null && dropTargetValid(this.nesting, this.data, node, target) ? { target, mode } : null;
  }

  private async moveNode(node: NodeRef, label: string, target: NodeRef | null, mode: DropMode): Promise<void> {
    const plan = planMove(this.data, node, target, mode);
    try {
      const after = await cmd.moveCollectionNode(node.kind, node.id, plan.newParentFolderId, plan.newIndex);
      if (typeof after === 'string' && after !== label) (await this.notifications()).renamedForDuplicate(after);
      this.expandFolder(plan.newParentFolderId);
    } catch (e) {
      (await this.notifications()).treeMoveError(errorText(e));
    }
    await this.reload();
  }

  // ---- rendering ----

  private countMaps: { from: CollectionTreeCounts | null; smart: Map<number, CollectionTreeCounts['smart'][number]>;
    folders: Map<number, CollectionTreeCounts['folders'][number]>; collections: Map<number, number> } | null = null;

  // Looked up per row, so kept as maps for as long as the counts are the same.
  private get countsById() {
    if (!this.countMaps || this.countMaps.from !== this.counts) {
      const c = this.counts;
      this.countMaps = { from: c, smart: new Map((c?.smart ?? []).map((x) => [x.id, x])),
        folders: new Map((c?.folders ?? []).map((x) => [x.id, x])), collections: new Map((c?.collections ?? []).map((x) => [x.id, x.count])) };
    }
    return this.countMaps;
  }

  private smartCount(id: number) {
    return this.countsById.smart.get(id);
  }

  private opBadge(key: string) {
    const m = this.opIndex;
    const n = m instanceof Map ? m.get(key) : m?.[key];
    if (n === undefined || n === null) return nothing;
    return html`<span class="op" aria-label=${msg(str`操作番号 ${n}`, { id: 'op-index.badge-aria' })}>${n}</span>`;
  }

  private countCell(c: CollectionEntry) {
    if (c.kind === 'smart') {
      const s = this.smartCount(c.id);
      if (s?.refsBroken) return html`<span class="count warn" title=${msg('参照先 (ライブラリ / フォルダ / タグ) が失われています。「ルールを編集...」で修復してください', { id: 'collection-tree.smart-warn' })}>⚠</span>`;
      if (s?.broken) return html`<span class="count" title=${msg('条件が壊れています (「ルールを編集...」で修復できます)', { id: 'collection-tree.menu.broken-query' })}>-</span>`;
      if (!s) return html`<span class="count">…</span>`;
      return html`<span class="count">${s.count > SMART_COUNT_CAP ? `${countText(SMART_COUNT_CAP)}+` : countText(s.count)}</span>`;
    }
    if (this.resolvingId === c.id) return html`<span class="count">${msg('確認中...', { id: 'collection-tree.resolving' })}</span>`;
    const n = this.countsById.collections.get(c.id);
    return html`<span class="count">${n === undefined ? '…' : countText(n)}</span>`;
  }

  private rowClasses(key: string, idForTabs: string, extra = ''): string {
    const pinned = this.pinnedIds.has(idForTabs);
    const preview = !pinned && this.previewId === idForTabs;
    const to = this.drag.state?.active ? this.drag.state.to : null;
    const dropping = to && to.target !== 'root' && nodeKey(to.target as NodeRef) === key ? `drop-${to.mode}` : '';
    return ['row', pinned ? 'pinned' : '', preview ? 'preview' : '', this.menuKey === key ? 'menu-open' : '', dropping, extra].join(' ');
  }

  private reorderTip(title: string): string {
    return this.filtering ? joinTooltip(title, msg('フィルタ中は並べ替えできません', { id: 'tree-filter.no-reorder' })) : title;
  }

  // Only the rows in the scrolled window are drawn.
  private renderRow(row: CollectionRow, words: string[]) {
    const indent = INDENT_BASE_PX + INDENT_STEP_PX * row.depth;
    const node = row.node;
    const key = node.key;
    if (node.kind === 'folder') {
      const f = node.folder;
      const color = nodeEffectiveColor(this.nesting, f.color, f.parentFolderId);
      const fc = this.countsById.folders.get(f.id);
      return html`<div class=${this.rowClasses(key, `unified:${f.id}`, 'folder')} data-key=${key} role="treeitem"
          aria-expanded=${row.hasChildren ? String(row.open) : nothing} title=${this.reorderTip(f.name)}
          @click=${() => this.clickFolder(f)} @contextmenu=${(e: MouseEvent) => this.onContextMenu(e, { kind: 'folder', id: f.id })}
          @pointerdown=${(e: PointerEvent) => this.onRowDown(e, { kind: 'folder', id: f.id }, f.name, false)}>
        <button class="chev ${row.hasChildren ? '' : 'hidden'}" style="width:${indent + 12}px" tabindex="-1" aria-label=${f.name}
          @click=${(e: Event) => { e.stopPropagation(); this.toggleFolder(f.id); }}>${row.open ? '▾' : '▸'}</button>
        <span class="icon" style=${color ? `color:${color}` : ''}>${folderIcon()}</span>
        ${this.opBadge(key)}
        <span class="name">${highlightMatches(f.name, words)}</span>
        <span class="count">${fc ? countText(fc.count) : '…'}</span>
        ${fc && fc.errorSmartCount > 0
          ? html`<span class="warn" title=${msg('参照先の失われた、または条件の壊れたスマートコレクションを含みます。それらはこの件数に含まれません', { id: 'collection-tree.folder-union-warn' })}>⚠</span>`
          : nothing}
      </div>`;
    }
    const c = node.entry;
    const color = nodeEffectiveColor(this.nesting, c.color, c.parentFolderId);
    const smart = c.kind === 'smart';
    const warned = smart && this.smartCount(c.id)?.refsBroken === true;
    const tip = warned
      ? msg('参照先 (ライブラリ / フォルダ / タグ) が失われているため開けません。「ルールを編集...」で修復してください', { id: 'collection-tree.smart-warn-row' })
      : c.name;
    return html`<div class=${this.rowClasses(key, String(c.id), `${smart ? 'smart' : 'coll'} ${warned ? 'warned' : ''} ${this.filesTarget === c.id ? 'files-target' : ''}`)}
        data-key=${key} role="treeitem" title=${this.reorderTip(tip)} style=${smart ? '' : color ? `--row-accent:${color}` : ''}
        @click=${() => this.clickCollection(c)} @contextmenu=${(e: MouseEvent) => this.onContextMenu(e, { kind: 'collection', id: c.id })}
        @pointerdown=${(e: PointerEvent) => this.onRowDown(e, { kind: 'collection', id: c.id }, c.name, smart)}>
      <span class="spacer" style="width:${indent + 12}px"></span>
      <span class="icon" style=${color ? `color:${color}` : ''}>${smart ? smartIcon() : collectionIcon()}</span>
      ${this.opBadge(`list:${c.id}`)}
      <span class="name">${highlightMatches(c.name, words)}</span>
      ${c.locked ? html`<span class="lock" title=${msg('ロック中', { id: 'collection-tree.locked' })}>${lockIcon()}</span>` : nothing}
      ${this.countCell(c)}
    </div>`;
  }

  private scratchState(): { status: string; tip: string } {
    const p = this.scratchProgress;
    if (this.scratchResolving) return { status: 'registering', tip: msg('スクラッチにコピー中', { id: 'collection-tree.scratch-registering' }) };
    if (p?.pending) return { status: 'pending', tip: msg(str`解析待ち (${p.total})`, { id: 'collection-tree.scratch-analysis-pending' }) };
    if (p) return { status: 'analyzing', tip: msg(str`スクラッチを解析中 ${p.done}/${p.total}`, { id: 'collection-tree.scratch-analyzing' }) };
    const unstored = this.scratchUnstored && this.scratchUnstored.count > 0 ? unstoredLine(this.scratchUnstored.count, this.scratchUnstored.error) : null;
    if (this.scratchFailures > 0) {
      const failed = msg(str`解析中に読めなかったファイル: ${this.scratchFailures}。波形と類似検索から除外されています。`, { id: 'collection-tree.scratch-analysis-failed' });
      return { status: '', tip: unstored ? `${failed}\n${unstored}` : failed };
    }
    if (unstored) return { status: '', tip: unstored };
    return { status: '', tip: msg('スクラッチ: ライブラリの外に置く一時的な置き場です。持ち込んだファイルはここにコピーされ、元のファイルはそのまま残ります。', { id: 'collection-tree.scratch-node-hint' }) };
  }

  private renderSystem(id: SystemId, label: string, count: number, accent: string, extra: unknown = nothing, tip = label, status = '') {
    return html`<div class=${this.rowClasses(id, id, `system ${status ? `status-${status}` : ''} ${id === 'sys-scratch' && this.scratchTarget ? 'files-target' : ''}`)}
        data-key=${id} role="treeitem" title=${tip} style="--row-accent:var(${accent})"
        @click=${() => this.clickSystem(id, label)} @contextmenu=${(e: MouseEvent) => this.onContextMenu(e, { kind: 'system', id })}>
      <span class="spacer" style="width:${INDENT_BASE_PX + 12}px"></span>
      <span class="icon sys">●</span>
      <span class="name">${label}</span>
      ${extra}
      <span class="count">${id === 'sys-scratch' && this.scratchResolving ? msg('確認中...', { id: 'collection-tree.resolving' }) : countText(count)}</span>
    </div>`;
  }

  private get rowHeight(): number {
    return treeRowHeight(this.rowScale);
  }

  override render() {
    const h = this.rowHeight;
    const rows = this.rowsNow();
    this.rows = rows;
    const words = this.filtering ? treeFilterHighlightWords(this.query) : [];
    const { start, end } = visibleRowWindow(this.scrollTop, this.viewport, rows.length, { rowHeight: h, headerHeight: this.systemHeight(h), overscan: 8 });
    const scratch = this.scratchState();
    const failed = this.scratchFailures > 0 || (this.scratchUnstored?.count ?? 0) > 0;
    const lamp = scratch.status || failed
      ? html`<span class="lamp ${failed ? 'failed' : ''}" ${syncAnimation(scratch.status ? 'lamp' : null)}></span>`
      : nothing;
    const hasNodes = this.data.folders.length + this.data.collections.length > 0;
    const d = this.drag.state;
    const dragged = d?.item as Dragged | undefined;
    return html`
      ${this.filterOn && FEATURES.collections
        ? html`<tree-filter-box testid="collection-tree-filter" placeholder=${msg('コレクションやフォルダの名前で絞り込み...', { id: 'collection-tree.filter-placeholder' })}
            @tree-filter-input=${this.onFilterInput}></tree-filter-box>`
        : nothing}
      <div class="body" @scroll=${(e: Event) => (this.scrollTop = (e.target as HTMLElement).scrollTop)}
        @contextmenu=${(e: MouseEvent) => this.onContextMenu(e, null)}>
      <div class="system-rows" role="tree">
        ${this.renderSystem('sys-check', msg('チェック済み', { id: 'collection-tree.system-check' }), this.checkCount, '--check-color, var(--success)')}
        ${this.renderSystem('sys-history', msg('再生履歴', { id: 'collection-tree.system-history' }), this.historyCount, '--collection-accent, #8e4ec6')}
        ${this.renderSystem('sys-scratch', msg('スクラッチ', { id: 'collection-tree.system-scratch' }), this.scratchCount, '--scratch-color, var(--accent)', lamp, scratch.tip, scratch.status)}
        ${hasNodes ? html`<div class="sep"></div>` : nothing}
      </div>
      <div class="scroll ${d?.active && d.to?.target === 'root' ? 'drop-root' : ''}" role="tree">
        <div class="sizer" style="height:${rows.length * h}px">
          ${rows.slice(start, end).map((r, i) => html`<div class="slot" style="top:${(start + i) * h}px;height:${h}px">${this.renderRow(r, words)}</div>`)}
        </div></div></div>
      ${d?.active && dragged
        ? html`<div class="drag-overlay ${d.to ? '' : 'invalid'}"></div>
            <div class="ghost" style="left:${d.x + 12}px;top:${d.y + 8}px">${dragged.kind === 'folder' ? folderIcon() : dragged.smart ? smartIcon() : collectionIcon()} ${dragged.label}</div>`
        : nothing}
      <ov-context-menu @menu-closed=${() => (this.menuKey = null)}></ov-context-menu>
    `;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; font-size: calc(13px * var(--text-scale, 1)); color: var(--fg); }
    .body { flex: 1; min-height: 0; overflow: auto; display: flex; flex-direction: column; container-type: size; }
    .scroll { flex: 1 0 auto; min-height: 24px; }
    @container (min-height: ${unsafeCSS(STICKY_SYSTEM_MIN_PX)}px) {
      .system-rows { position: sticky; top: 0; z-index: 2; background: var(--bg-side); }
    }
    .sizer { position: relative; }
    .slot { position: absolute; left: 0; right: 0; }
    .scroll.drop-root { outline: 1px dashed var(--accent); outline-offset: -2px; }
    .sep { height: 1px; margin: 2px 8px; background: var(--border); }
    .row {
      position: relative; display: flex; align-items: center; gap: 4px; height: var(--row-h-tree, 28px); padding-right: 8px;
      cursor: default; user-select: none; white-space: nowrap; border-left: 3px solid transparent;
    }
    .row:hover { background: var(--row-hover-bg, var(--bg-hover)); }
    .row.smart { border-left-color: var(--accent); }
    .row.coll, .row.system { border-left-color: var(--row-accent, transparent); }
    .row.pinned { background: var(--row-selected-bg, var(--bg-selected)); box-shadow: inset 3px 0 0 var(--accent); }
    .row.pinned .name { font-weight: 600; }
    .row.preview { background: var(--row-selected-bg, var(--bg-selected)); box-shadow: inset 3px 0 0 var(--accent); }
    .row.preview .name { font-style: italic; color: var(--fg-muted); }
    .row.menu-open { outline: 1px solid var(--accent); outline-offset: -1px; }
    .row.drop-before { box-shadow: inset 0 2px 0 var(--accent); }
    .row.drop-after { box-shadow: inset 0 -2px 0 var(--accent); }
    .row.drop-into, .row.files-target { background: var(--accent-soft, var(--bg-selected)); outline: 1px solid var(--accent); outline-offset: -1px; }
    .row.warned .name { color: var(--warning); }
    .chev, .spacer { flex: none; display: inline-flex; justify-content: flex-end; align-items: center; padding: 0 2px 0 0; }
    .chev { border: 0; background: transparent; color: var(--fg-muted); cursor: pointer; font-size: 10px; height: 100%; }
    .chev.hidden { visibility: hidden; }
    .icon { flex: none; width: 16px; display: inline-flex; justify-content: center; color: var(--fg-muted); }
    .icon.sys { color: var(--row-accent); font-size: 9px; }
    .name { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
    .count { flex: none; color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); font-variant-numeric: tabular-nums; }
    .warn { color: var(--warning); }
    .lock { display: inline-flex; color: var(--fg-muted); }
    .op {
      flex: none; min-width: 14px; padding: 0 3px; border-radius: 7px; background: var(--accent); color: var(--fg-on-accent);
      font-size: 10px; line-height: 14px; text-align: center;
    }
    .lamp { flex: none; width: 7px; height: 7px; border-radius: 50%; background: var(--scratch-color, var(--accent)); }
    .lamp.failed { background: var(--danger); }
    .drag-overlay { position: fixed; inset: 0; z-index: 900; cursor: grabbing; }
    .drag-overlay.invalid { cursor: not-allowed; }
    .ghost {
      display: flex; align-items: center; gap: 4px; position: fixed; z-index: 901; pointer-events: none; padding: 2px 8px; border-radius: 4px; white-space: nowrap;
      background: var(--bg-elevated); border: 1px solid var(--border-strong); box-shadow: var(--shadow);
    }
    ${unsafeCSS(HIT_MARK_CSS)}
  `;
}
customElements.define('collection-tree', CollectionTree);
