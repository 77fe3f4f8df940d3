// The collection pane's tabs: collections, smart collections, the system
// lists and folder-combined views opened from the collection tree. Each kind
// of list is read by its own command; the bar above the list locks, clears and
// rewrites the stored order of a collection.
import type { CollectionOrigin } from '../results/result-list-base';
import { html, nothing, type ReactiveController, type ReactiveControllerHost, type TemplateResult } from 'lit';
import { ref } from 'lit/directives/ref.js';
import { msg, str } from '@lit/localize';
import { errorText, listen } from '../bridge/bridge';
import { lastMade } from '../core/memo';
import {
  checkList, collectionFolderList, collectionList, getCollectionTree, historyClear, historyList, removeCollectionItems,
  reorderCollectionItems, setCollectionItemOrder, setCollectionLocked, smartCollectionList, type RawOrigin,
} from '../bridge/collection-commands';
import { scratchClear, scratchCount, scratchList, scratchRemove, scratchReorder, type FileRow, type SortSpec } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { formatCount } from '../core/format';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { confirmDialog } from '../dialogs/ov-confirm-dialog';
import type { Layout } from '../layout/schema';
import type { CollectionTreeSource } from '../shell/shell-context';
import type { CheckMarks } from '../transport/check-marks';
import '../menus/ov-context-menu';
import type { MenuItem, OvContextMenu } from '../menus/ov-context-menu';
import { orderFingerprint } from './order-fingerprint';
import { hitCountText } from './result-tabs';
import type { TabSpec } from './result-tab-bar';
import { TAB_LIMIT } from './tab-model';
import { shuffled } from './shuffle';
import { displaySettingsButton } from './display-settings-button';
import { SortedRows, STORED_ORDER, sortFileRows } from './row-sort';
import { COLUMNS } from '../results/columns';
import { lockIcon } from '../trees/tree-icons';
import { askScratchClear, askScratchRemove, scratchEmptyHint, scratchFailed } from './scratch-list-actions';
import { orderAfterMove } from './scratch-order';

export const SYSTEM_TABS = ['sys-check', 'sys-history', 'sys-scratch'] as const;
const COMBINED_FIRST_LIMIT = 2000;
const REFRESH_DEBOUNCE_MS = 300;
const COMBINED_SPINNER_MS = 250;
const NO_ROWS: FileRow[] = [];
const COMBINED_TOTAL_CAP = 20000;
const SMART_CAP = 5000;

export interface CollectionTab {
  id: string;
  label: string;
}

export interface NodeClick {
  double: boolean;
  selection: { id: string; label: string; smart: boolean };
}

// The combined list's origins keyed by row, as the list's Collection column reads them.
export function originsByKey(rows: readonly FileRow[], raw: readonly RawOrigin[] | undefined): ReadonlyMap<string, CollectionOrigin> {
  const out = new Map<string, CollectionOrigin>();
  rows.forEach((row, i) => {
    const o = raw?.[i];
    if (!o || typeof o.name !== 'string') return;
    out.set(`${row.libraryId}:${row.id}`, { name: o.name, count: Number(o.count ?? 1), names: [o.name, ...(o.others ?? [])] });
  });
  return out;
}

interface ListState {
  // In stored order (a combined list: in the order the native side sorted it).
  rows: FileRow[];
  smart: boolean;
  smartTotal: number | null;
  // The smart collection's conditions cannot be read: nothing is listed, and the status says why.
  smartBroken: boolean;
  combined: boolean;
  combinedTotal: number | null;
  combinedError: boolean;
  // How many collections the combined list holds (null until read).
  combinedIncluded: number | null;
  locked: boolean;
  // The fingerprint of the stored order the rows were read in.
  orderHash: string | null;
  // A combined list: which collection each row comes from, by row key.
  origins?: ReadonlyMap<string, CollectionOrigin>;
  // The search index generation a smart or combined list was read with.
  generation?: number | null;
}

// What the list can place after rows were removed.
export interface RowPlacer {
  selectIndex(index: number): void;
  readonly selectedRows: FileRow[];
}

export interface CollectionTabsHost extends ReactiveControllerHost {
  readonly layout: Layout;
  setLayout(patch: Layout): void;
  // Sounds that are gone (removed scratch copies): the transport lets go of them.
  unloadSounds(keys: ReadonlySet<string>): void;
  // The scratch bar's "+": the file picker, then the copy into Scratch.
  addToScratch(): void;
  // The tree the collection pane holds, which follows every change itself.
  readonly collectionTrees?: CollectionTreeSource;
  // The check marks, whose writes the Checked tab's clear joins; they read
  // the Checked tab again through listChanged.
  readonly checkMarks: CheckMarks;
}

interface TreeInfo {
  collections: Array<{ id: number; uuid?: string; name: string; kind: string; locked: boolean; parentFolderId: number | null; color?: string | null }>;
  folders: Array<{ id: number; name: string; color?: string | null }>;
}

const SCRATCH = 'sys-scratch';
const isSystem = (id: string) => (SYSTEM_TABS as readonly string[]).includes(id);
const isCombined = (id: string) => id.startsWith('unified:');
const keyOf = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id });
const keyText = (k: { libraryId: number; fileId: number }) => `${k.libraryId}:${k.fileId}`;
const generationOf = (r: { indexGeneration?: unknown } | null | undefined) => (typeof r?.indexGeneration === 'number' ? r.indexGeneration : null);
const defaultSort = (id: string): SortSpec => ({ key: isCombined(id) ? 'filename' : STORED_ORDER, direction: 'asc' });

export class CollectionTabs implements ReactiveController {
  open: CollectionTab[] = [];
  preview: CollectionTab | null = null;
  combined: CollectionTab | null = null;
  active: string | null = null;
  // The collection pane is the one shown (the tab bar holds both panes' tabs).
  showing = false;
  list: ListState | null = null;
  sort: SortSpec = { key: STORED_ORDER, direction: 'asc' };
  private loadToken = 0;
  private tree: TreeInfo | null = null;
  private writingOrder = false;
  // The last rows read of the shown tab, kept while it is read again.
  private cache = new Map<string, ListState>();
  // The read of the active tab in flight (a combined list's second read included).
  loading: Promise<void> = Promise.resolve();
  private combinedRun = 0;
  private combinedLoading = false;
  private sorted = new SortedRows();
  // How many sounds Scratch holds (the collection tree shows it).
  scratchCount = 0;

  constructor(private readonly host: CollectionTabsHost) {
    host.addController(this);
  }

  private stops: Array<() => void> = [];
  private refreshTimer = 0;

  hostConnected(): void {
    this.stops = [
      listen<{ domains?: string[] }>('data-changed', (p) => this.onDataChanged(p?.domains ?? [])),
      listen('rating-changed', () => {
        this.dropCached((id) => this.isSmartOrCombined(id));
        this.scheduleRefresh();
      }),
      listen<{ count?: number }>('scratch-changed', (p) => {
        if (typeof p?.count === 'number') this.setScratchCount(p.count);
        if (this.active === SCRATCH) this.loading = this.load();
        else this.cache.delete(SCRATCH);
      }),
    ];
    void this.refreshScratchCount();
  }

  setScratchCount(count: number): void {
    this.scratchCount = count;
    this.host.requestUpdate();
  }

  private async refreshScratchCount(): Promise<void> {
    try {
      this.setScratchCount(await scratchCount());
    } catch (e) {
      logWarn(`scratch_count: ${errorText(e)}`);
    }
  }

  hostDisconnected(): void {
    this.stops.forEach((stop) => stop());
    this.stops = [];
    window.clearTimeout(this.refreshTimer);
    this.loadToken++;
  }

  private isSmartOrCombined(id: string): boolean {
    return isCombined(id) || this.tree?.collections.find((c) => String(c.id) === id)?.kind === 'smart';
  }

  // Cached lists other than the shown one are read again when next shown.
  private dropCached(which: (id: string) => boolean = () => true): void {
    for (const id of [...this.cache.keys()]) if (id !== this.active && which(id)) this.cache.delete(id);
  }

  // A system list changed here (check marks, play history): its tab reads it
  // again even while the result pane is the one in use, as a split shows both.
  listChanged(id: string): void {
    if (this.active === id) this.loading = this.load();
    else this.cache.delete(id);
  }

  // A scan ended: lists read before it are read again, smart ones once changes pause.
  dropCachedLists(): void {
    this.dropCached();
    this.scheduleRefresh();
  }

  private onDataChanged(domains: string[]): void {
    if (['collections', 'libraries', 'tags'].some((d) => domains.includes(d))) this.dropCached();
    if (domains.includes('collections')) void this.syncWithTree();
    // The Checked tab is read again by the check marks, once their writes have landed.
    else if (this.active === 'sys-history' && domains.includes('history')) {
      this.loading = this.load();
    }
    if (domains.includes('libraries') || domains.includes('tags')) this.scheduleRefresh();
  }

  // Smart and combined lists follow library, tag and rating changes, once the changes pause.
  private scheduleRefresh(): void {
    if (!FEATURES.collections) return;
    window.clearTimeout(this.refreshTimer);
    this.refreshTimer = window.setTimeout(() => {
      if (this.showing && this.active && this.isSmartOrCombined(this.active)) this.loading = this.load();
    }, REFRESH_DEBOUNCE_MS);
  }

  private get count(): number {
    return this.open.length + (this.preview && !this.open.some((t) => t.id === this.preview!.id) ? 1 : 0) + (this.combined ? 1 : 0);
  }

  private systemLabel(id: string): string {
    if (id === 'sys-check') return msg('チェック済み', { id: 'app-shell.check-tab-label' });
    if (id === 'sys-history') return msg('再生履歴', { id: 'app-shell.history-tab-label' });
    return msg('スクラッチ', { id: 'app-shell.scratch-tab-label' });
  }

  // System tabs first, in their fixed order; the others as the user placed them.
  private ordered(tabs: CollectionTab[]): CollectionTab[] {
    const sys = SYSTEM_TABS.flatMap((s) => tabs.filter((t) => t.id === s));
    return [...sys, ...tabs.filter((t) => !isSystem(t.id))];
  }

  private persist(): void {
    const uuids: Record<string, string> = {};
    for (const t of this.open) {
      const uuid = this.uuidOf(t.id);
      if (uuid) uuids[t.id] = uuid;
    }
    this.host.setLayout({ collectionTabs: { openIds: this.open.map((t) => t.id), activeId: this.active, uuids } });
  }

  private uuidOf(id: string): string | null {
    return this.tree?.collections.find((c) => String(c.id) === id)?.uuid ?? null;
  }

  // Reopens the tabs of the last session with their current names.
  async restore(): Promise<void> {
    const stored = this.host.layout.collectionTabs as { openIds?: string[]; activeId?: string | null; uuids?: Record<string, string> } | undefined;
    const ids = stored?.openIds ?? [];
    if (!ids.length) return;
    await this.readTree();
    // A folder-combined tab is opened from the tree each time, never kept; a
    // collection whose id now names another one (deleted, its id given
    // again) is not the tab that was open.
    const found = ids.flatMap((id) => {
      const label = isCombined(id) ? null : this.labelFor(id);
      const was = stored?.uuids?.[id];
      const now = this.uuidOf(id);
      return label === null || (was !== undefined && now !== null && now !== was) ? [] : [{ id, label }];
    });
    if (found.length > TAB_LIMIT) logWarn(`保存されたコレクションタブが上限 ${TAB_LIMIT} を超えています (${found.length} 個): 先頭の ${TAB_LIMIT} 個だけ復元します`);
    this.open = this.ordered(found.slice(0, TAB_LIMIT));
    // The shown tab survived, else the first one is shown.
    const saved = stored?.activeId ?? null;
    this.active = this.open.some((t) => t.id === saved) ? saved : this.open[0]?.id ?? null;
    // The tabs dropped are dropped from the stored layout too.
    if (this.open.length < ids.length) this.persist();
    this.host.requestUpdate();
    // The restored tab lists its rows at once, not only after it is clicked.
    if (this.active) this.loading = this.load();
  }

  // The collection pane's tree once its load for the change has come in: a
  // change of a tree of 100,000 collections is read once, not once here as
  // well. Without the pane (or before its first load) the tree is asked for.
  private async readTree(): Promise<void> {
    const shown = await this.host.collectionTrees?.settled();
    if (shown) {
      this.tree = shown;
      return;
    }
    try {
      this.tree = await getCollectionTree();
    } catch (e) {
      logWarn(`get_collection_tree: ${errorText(e)}`);
    }
  }

  private labelFor(id: string): string | null {
    if (isSystem(id)) return this.systemLabel(id);
    if (isCombined(id)) return this.tree?.folders.find((f) => `unified:${f.id}` === id)?.name ?? null;
    return this.tree?.collections.find((c) => String(c.id) === id)?.name ?? null;
  }

  // A collection renamed in the tree: its open or preview tab says the new name at once.
  relabel(id: string, label: string): void {
    let changed = false;
    for (const t of [...this.open, ...(this.preview ? [this.preview] : [])]) {
      if (t.id !== id || t.label === label) continue;
      t.label = label;
      changed = true;
    }
    if (changed) this.host.requestUpdate();
  }

  // A click in the collection tree: preview on a single click, a tab of its own on a double click.
  openFromTree(click: NodeClick): void {
    const { id, label } = click.selection;
    if (isCombined(id)) {
      this.combined = { id, label };
      this.preview = null;
      this.activate(id);
      return;
    }
    const isOpen = this.open.some((t) => t.id === id);
    const isPreview = this.preview?.id === id;
    const adds = !isOpen && !isPreview && (click.double || !this.preview);
    if (adds && this.count >= TAB_LIMIT) {
      notify.error(msg(str`タブは ${TAB_LIMIT} 個まで開けます。不要なタブを閉じてください`, { id: 'app-shell.tab-limit' }));
      return;
    }
    if (click.double) {
      if (!isOpen) this.open = this.ordered([...this.open, { id, label }]);
      if (isPreview) this.preview = null;
    } else if (!isOpen) {
      this.preview = { id, label };
      this.combined = null;
    }
    this.activate(id);
  }

  // A list opened by the window itself beside the one in use (the Checked tab
  // after a first check mark), within the tab limit: it takes neither the
  // list the keys move nor a tab the user has shown. It is shown only where
  // nothing is, in a collection pane showing no tab; the pane in use stays in use.
  openAside(id: string, label: string): void {
    const isPreview = this.preview?.id === id;
    if (this.open.some((t) => t.id === id) || (!isPreview && this.count >= TAB_LIMIT)) return;
    this.open = this.ordered([...this.open, { id, label }]);
    if (isPreview) this.preview = null;
    if (this.active === null) {
      this.activate(id, false);
    } else {
      this.persist();
      this.host.requestUpdate();
    }
  }

  tabSpecs(): TabSpec[] {
    const specs: TabSpec[] = this.open.map((t) => this.spec(t, false));
    if (this.preview && !this.open.some((t) => t.id === this.preview!.id)) specs.push(this.spec(this.preview, true));
    if (this.combined) specs.push(this.spec(this.combined, true));
    return specs;
  }

  private spec(t: CollectionTab, preview: boolean): TabSpec {
    // A system tab is named in the window's language of the moment, not the one it was opened in.
    if (isSystem(t.id)) return { id: t.id, label: this.systemLabel(t.id), kind: 'system', closable: true, busy: false, system: t.id.slice(4) as TabSpec['system'] };
    if (isCombined(t.id)) {
      const f = this.tree?.folders.find((x) => `unified:${x.id}` === t.id);
      return { id: t.id, label: t.label, kind: 'folder', closable: true, busy: false, preview: true, color: f?.color ?? null };
    }
    const c = this.tree?.collections.find((x) => String(x.id) === t.id);
    // Only an open user collection is dragged, and only among its kind.
    return { id: t.id, label: t.label, kind: c?.kind === 'smart' ? 'smart' : 'collection', closable: true, busy: false, preview,
      group: preview ? undefined : 'collection', color: c?.color ?? null, locked: c?.locked === true };
  }

  // What the collection tree marks: the shown preview or combined view, and the open tabs.
  get previewId(): string | null {
    return this.combined?.id ?? this.preview?.id ?? null;
  }

  get openIds(): ReadonlySet<string> {
    return this.openIdsOf(this.open);
  }

  private openIdsOf = lastMade((open: readonly { id: string }[]) => new Set(open.map((t) => t.id)));

  // The plain user collection whose list is shown: its own rows never drop back onto it.
  get shownCollectionId(): number | null {
    const id = this.showing ? this.active ?? '' : '';
    return /^\d+$/.test(id) && !this.list?.smart && !this.list?.combined ? Number(id) : null;
  }

  has(id: string): boolean {
    return this.tabSpecs().some((t) => t.id === id);
  }

  // `show`: the collection pane becomes the pane in use; without it the tab
  // only becomes the one that pane shows.
  activate(id: string, show = true): void {
    if (show) this.showing = true;
    if (this.active !== id) {
      // A tab no longer shown lets go of its rows: it reads them again when shown.
      if (this.active !== null) this.cache.delete(this.active);
      this.active = id;
      this.list = this.cache.get(id) ?? null;
      this.sort = defaultSort(id);
    }
    this.persist();
    this.host.requestUpdate();
    this.loading = this.load();
  }

  // Every tab in display order (ids as in `tabSpecs`).
  get displayIds(): string[] {
    return this.tabSpecs().map((t) => t.id);
  }

  // How a tab is named to `collection_contains_file`; null for the scratch list.
  listRef(id: string): Record<string, unknown> | null {
    if (id === 'sys-check') return { kind: 'check' };
    if (id === 'sys-history') return { kind: 'history' };
    if (id === 'sys-scratch') return null;
    if (isCombined(id)) return { kind: 'unified', folderId: Number(id.slice(8)) };
    const smart = this.tree?.collections.find((c) => String(c.id) === id)?.kind === 'smart';
    return { kind: smart ? 'smart' : 'list', id: Number(id) };
  }

  close(id: string): void {
    this.cache.delete(id);
    if (this.combined?.id === id) this.combined = null;
    else if (this.preview?.id === id) this.preview = null;
    else this.open = this.open.filter((t) => t.id !== id);
    if (this.active === id) {
      // The sorted rows of the tab closed go with it.
      this.sorted = new SortedRows();
      this.active = this.combined?.id ?? this.preview?.id ?? this.open[this.open.length - 1]?.id ?? null;
      this.list = this.active ? this.cache.get(this.active) ?? null : null;
      if (this.active) {
        this.sort = defaultSort(this.active);
        this.loading = this.load();
      } else {
        this.showing = false;
      }
    }
    this.persist();
    this.host.requestUpdate();
  }

  // After the collections changed: names follow the tree; vanished nodes close.
  async syncWithTree(): Promise<void> {
    await this.readTree();
    if (!this.tree) return;
    for (const t of [...this.open, ...(this.preview ? [this.preview] : []), ...(this.combined ? [this.combined] : [])]) {
      if (isSystem(t.id)) continue;
      const label = this.labelFor(t.id);
      if (label === null) this.close(t.id);
      else t.label = label;
    }
    this.host.requestUpdate();
    if (this.active) this.loading = this.load();
  }

  closeBroken(ids: number[]): void {
    for (const id of ids.map(String)) if (this.has(id)) this.close(id);
  }

  // The rows as shown: a combined list as the native side sorted it, the others by the list's sort.
  rows(): FileRow[] {
    const l = this.list;
    if (!l) return NO_ROWS;
    return l.combined ? l.rows : this.sorted.of(l.rows, this.sort);
  }

  // A sort chosen in the list header; a combined list is read again in that order.
  setSort(sort: SortSpec): void {
    this.sort = { key: sort.key, direction: sort.direction };
    if (this.active && isCombined(this.active)) void this.load(true);
    this.host.requestUpdate();
  }

  // Moves a user collection among the user collection tabs; system tabs stay first.
  reorder(from: number, to: number): void {
    const user = this.open.filter((t) => !isSystem(t.id));
    if (from === to || from < 0 || to < 0 || from >= user.length || to >= user.length) return;
    const [moved] = user.splice(from, 1);
    user.splice(to, 0, moved!);
    this.open = this.ordered([...this.open.filter((t) => isSystem(t.id)), ...user]);
    this.persist();
    this.host.requestUpdate();
  }

  private async load(resorted = false): Promise<void> {
    const id = this.active;
    if (!id) return;
    const token = ++this.loadToken;
    if (!this.tree) await this.readTree();
    const entry = this.tree?.collections.find((c) => String(c.id) === id);
    const state: ListState = { rows: [], smart: false, smartTotal: null, smartBroken: false, combined: false, combinedTotal: null, combinedError: false,
      combinedIncluded: null, locked: entry?.locked === true, orderHash: null };
    let combinedRun = 0;
    try {
      if (id === 'sys-check') state.rows = await checkList<FileRow>();
      else if (id === 'sys-history') state.rows = await historyList<FileRow>();
      else if (id === SCRATCH) state.rows = await scratchList();
      else if (isCombined(id)) {
        state.combined = true;
        combinedRun = ++this.combinedRun;
        // The spinner shows only for a read that takes a while.
        const spin = window.setTimeout(() => {
          this.combinedLoading = true;
          this.host.requestUpdate();
        }, COMBINED_SPINNER_MS);
        try {
          const r = await this.readCombined(id, COMBINED_FIRST_LIMIT, resorted);
          state.rows = r?.files ?? [];
          state.origins = originsByKey(state.rows, r?.origins);
          state.combinedTotal = r?.totalCount ?? state.rows.length;
          state.combinedIncluded = typeof r?.includedCount === 'number' ? r.includedCount : null;
          state.generation = generationOf(r);
        } finally {
          window.clearTimeout(spin);
          if (combinedRun === this.combinedRun) this.combinedLoading = false;
        }
      } else if (entry?.kind === 'smart') {
        state.smart = true;
        const r = await smartCollectionList<FileRow>(Number(id), null);
        if (r?.refsBroken) {
          if (token === this.loadToken) this.close(id);
          return;
        }
        state.rows = r?.files ?? [];
        state.smartTotal = r?.totalCount ?? state.rows.length;
        state.smartBroken = r?.broken === true;
        state.generation = generationOf(r);
      } else {
        const r = await collectionList<FileRow>(Number(id));
        state.rows = Array.isArray(r) ? r : r?.files ?? [];
        // The native fingerprint covers the members it could not return too;
        // one computed here over the shown rows would never match then.
        state.orderHash = !Array.isArray(r) && typeof r?.orderHash === 'string' ? r.orderHash : orderFingerprint(state.rows.map(keyOf));
      }
    } catch (e) {
      if (isCombined(id)) {
        state.combinedError = true;
        notify.error(msg(str`結合リストを作成できませんでした: ${errorText(e)}`, { id: 'app-shell.unified-list-error' }));
      } else {
        logWarn(`collection pane read ${id}: ${errorText(e)}`);
      }
    }
    if (token !== this.loadToken || this.active !== id) return;
    this.list = state;
    // A broken smart list is read again next time, so a repaired rule shows at once.
    if (!state.smartBroken) this.cache.set(id, state);
    this.host.requestUpdate();
    // A combined list cut at its first stage is completed by a second read.
    const total = state.combinedTotal;
    if (state.combined && !state.combinedError && state.rows.length >= COMBINED_FIRST_LIMIT && (total === null || total > state.rows.length)) {
      await this.completeCombined(id, combinedRun);
    }
  }

  private readCombined(id: string, limit: number | null, reuse: boolean) {
    const sort = this.sort.key === STORED_ORDER ? null : { key: this.sort.key, direction: this.sort.direction };
    return collectionFolderList<FileRow>(Number(id.slice(8)), sort, limit, reuse);
  }

  private async completeCombined(id: string, run: number): Promise<void> {
    let files: FileRow[];
    let origins: ReadonlyMap<string, CollectionOrigin>;
    let generation: number | null;
    try {
      const r = await this.readCombined(id, null, true);
      files = r?.files ?? [];
      origins = originsByKey(files, r?.origins);
      generation = generationOf(r);
    } catch (e) {
      logWarn(`collection_folder_list ${id}: ${errorText(e)}`);
      return;
    }
    if (this.active !== id || run !== this.combinedRun || !this.list?.combined) return;
    // The list keeps its selection: rows are matched by key, not position.
    this.list = { ...this.list, rows: files, origins, generation };
    this.cache.set(id, this.list);
    this.host.requestUpdate();
  }

  // Rows the user can remove here: the scratch list, or a plain user collection that is not locked.
  get removable(): boolean {
    const l = this.list;
    if (this.active === SCRATCH) return true;
    return !!this.active && !isSystem(this.active) && !isCombined(this.active) && !!l && !l.smart && !l.locked;
  }

  // Rows can be dragged into a new stored order (not while a new order is being written).
  get manualReorder(): boolean {
    return this.removable && !this.writingOrder;
  }

  // Played rows are dimmed everywhere but in Scratch.
  get dimsPlayed(): boolean {
    return this.active !== SCRATCH;
  }

  // Appended to the pane's status line: why a smart collection lists nothing.
  get statusNote(): string {
    return this.list?.smartBroken
      ? ` ${msg('(条件が壊れています。ツリーの「ルールを編集...」で修復できます)', { id: 'app-shell.smart.status-broken' })}`
      : '';
  }

  get emptyHint(): string {
    if (this.active === 'sys-check') return msg('チェックしたファイルがここに表示されます', { id: 'app-shell.check.empty' });
    if (this.active === 'sys-history') return msg('再生したファイルがここに表示されます', { id: 'app-shell.history.empty' });
    return this.active === SCRATCH ? scratchEmptyHint() : '';
  }

  // Removes rows from the shown collection or Scratch; the selection lands on
  // the row now at the topmost removed position.
  async removeRows(keys: Array<{ libraryId: number; fileId: number }>, list: RowPlacer | null): Promise<void> {
    const id = this.active;
    if (!id || !keys.length || !this.removable) return;
    const gone = new Set(keys.map(keyText));
    const top = this.rows().findIndex((r) => gone.has(keyText(keyOf(r))));
    if (id === SCRATCH) {
      const outcome = await this.removeFromScratch(keys.map((k) => k.fileId), gone);
      if (outcome === 'cancelled') return;
      // A failed removal shows what is stored and keeps the selection.
      if (outcome === 'failed') return void (await this.load());
    } else {
      try {
        await removeCollectionItems(Number(id), keys);
      } catch (e) {
        notify.error(msg(str`コレクションから削除できませんでした: ${errorText(e)}`, { id: 'notifications.collection-remove-error' }));
      }
    }
    await this.load();
    if (this.active !== id) return;
    await this.host.updateComplete;
    const n = this.rows().length;
    if (list && top >= 0 && n > 0) list.selectIndex(Math.min(top, n - 1));
  }

  // Asks first unless the user turned that off, then removes the copies and
  // lets go of the removed sounds.
  private async removeFromScratch(ids: number[], gone: ReadonlySet<string>): Promise<'removed' | 'cancelled' | 'failed'> {
    if (this.host.layout.confirmScratchDelete !== false) {
      const answer = await askScratchRemove(ids.length);
      if (answer.stopAsking) this.host.setLayout({ confirmScratchDelete: false });
      if (!answer.ok) return 'cancelled';
    }
    try {
      await scratchRemove(ids);
    } catch (e) {
      scratchFailed.remove(errorText(e));
      return 'failed';
    }
    this.host.unloadSounds(gone);
    await this.refreshScratchCount();
    return 'removed';
  }

  // Rows dragged within a plain collection or Scratch: the moved block goes
  // before `before` (or to the end); the list names both in the stored order.
  async reorderRows(moved: Array<{ libraryId: number; fileId: number }>, before: { libraryId: number; fileId: number } | null): Promise<void> {
    const id = this.active;
    if (!id || !moved.length || !this.manualReorder) return;
    if (id === SCRATCH) {
      const ids = orderAfterMove((this.list?.rows ?? []).map((r) => r.id), moved.map((k) => k.fileId), before?.fileId ?? null);
      try {
        await scratchReorder(ids);
      } catch (e) {
        scratchFailed.reorder(errorText(e));
      }
    } else {
      try {
        await reorderCollectionItems(Number(id), moved, before);
      } catch (e) {
        notify.error(msg(str`並べ替えできませんでした: ${errorText(e)}`, { id: 'notifications.collection-reorder-error' }));
      }
    }
    await this.load();
  }

  // ---- bar actions ----

  private async toggleLock(id: number, locked: boolean): Promise<void> {
    try {
      await setCollectionLocked(id, locked);
    } catch (e) {
      notify.error(msg(str`ロック状態を変更できませんでした: ${errorText(e)}`, { id: 'notifications.collection-lock-error' }));
      return;
    }
    await this.readTree();
    if (this.list) this.list = { ...this.list, locked };
    this.host.requestUpdate();
  }

  private async clearSystem(id: 'sys-check' | 'sys-history'): Promise<void> {
    const check = id === 'sys-check';
    const ok = await confirmDialog({
      title: check ? msg('チェックをクリア', { id: 'app-shell.check.clear-title' }) : msg('再生履歴をクリア', { id: 'app-shell.history.clear-title' }),
      message: check ? msg('すべてのチェックをクリアしますか?', { id: 'app-shell.check.clear-confirm' }) : msg('再生履歴をすべてクリアしますか?', { id: 'app-shell.history.clear-confirm' }),
      confirmText: check ? msg('クリア', { id: 'app-shell.check.clear-ok' }) : msg('クリア', { id: 'app-shell.history.clear-ok' }),
      danger: true,
    });
    if (!ok) return;
    try {
      await (check ? this.host.checkMarks.clear() : historyClear());
    } catch (e) {
      notify.error(msg(str`リストをクリアできませんでした: ${errorText(e)}`, { id: 'notifications.collection-clear-error' }));
    }
    if (!check) await this.load();
  }

  private async clearScratch(): Promise<void> {
    const listed = new Set(this.rows().map((r) => keyText(keyOf(r))));
    if (!listed.size || !(await askScratchClear())) return;
    try {
      await scratchClear();
      this.host.unloadSounds(listed);
      this.cache.delete(SCRATCH);
      if (this.active === SCRATCH && this.list) this.list = { ...this.list, rows: [] };
    } catch (e) {
      scratchFailed.clear(errorText(e));
    }
    await this.refreshScratchCount();
    if (this.active === SCRATCH) await this.load();
  }

  private async clearCollection(id: number): Promise<void> {
    const rows = this.rows();
    if (!rows.length) return;
    const ok = await confirmDialog({
      title: msg('コレクションをクリア', { id: 'app-shell.collection.clear-title' }),
      message: msg('このコレクションをクリアしますか?', { id: 'app-shell.collection.clear-confirm' }),
      confirmText: msg('クリア', { id: 'app-shell.collection.clear-ok' }),
      danger: true,
    });
    if (!ok) return;
    try {
      await removeCollectionItems(id, rows.map(keyOf));
    } catch (e) {
      notify.error(msg(str`コレクションから削除できませんでした: ${errorText(e)}`, { id: 'notifications.collection-remove-error' }));
    }
    await this.load();
  }

  private get orderDirection(): 'asc' | 'desc' {
    return this.host.layout.collectionOrderDirection === 'desc' ? 'desc' : 'asc';
  }

  // The order button's menu; `id` is a collection's id, or null for Scratch.
  private orderMenu(e: Event, id: number | null): void {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const dir = this.orderDirection;
    const stored = this.list?.rows ?? [];
    const items: MenuItem[] = [
      { label: msg('ランダム', { id: 'app-shell.collection.order-random' }), testid: '__random', action: () => void this.writeOrder(id, shuffled(stored)) },
      { label: msg('昇順', { id: 'app-shell.collection.order-asc' }), checked: dir === 'asc', separatorBefore: true, testid: '__asc',
        action: () => this.host.setLayout({ collectionOrderDirection: 'asc' }) },
      { label: msg('降順', { id: 'app-shell.collection.order-desc' }), checked: dir === 'desc', testid: '__desc',
        action: () => this.host.setLayout({ collectionOrderDirection: 'desc' }) },
      ...COLUMNS.filter((c) => c.sortable).map((c, i): MenuItem => ({
        label: c.label(), testid: c.key, separatorBefore: i === 0,
        action: () => void this.writeOrder(id, sortFileRows(stored, c.key, this.orderDirection)),
      })),
    ];
    this.menuEl?.show(items, r.left, r.bottom + 2);
  }

  private menuEl: OvContextMenu | null = null;

  private async writeOrder(id: number | null, rows: FileRow[]): Promise<void> {
    const expectedOrderHash = this.list?.orderHash ?? null;
    this.writingOrder = true;
    this.host.requestUpdate();
    try {
      if (id === null) await scratchReorder(rows.map((r) => r.id));
      else await setCollectionItemOrder(id, rows.map(keyOf), expectedOrderHash, null);
      this.sort = { key: STORED_ORDER, direction: 'asc' };
    } catch (e) {
      if (id === null) scratchFailed.reorder(errorText(e));
      else notify.error(msg(str`並べ替えできませんでした: ${errorText(e)}`, { id: 'notifications.collection-reorder-error' }));
    } finally {
      this.writingOrder = false;
    }
    await this.load();
  }

  renderBar() {
    const id = this.active;
    const l = this.list;
    if (!id) return nothing;
    const menu = html`<ov-context-menu ${ref((m) => (this.menuEl = (m as OvContextMenu | undefined) ?? null))}></ov-context-menu>`;
    if (isSystem(id)) {
      const clearTip = id === 'sys-check' ? msg('チェックをクリア', { id: 'app-shell.check.clear-tip' })
        : id === 'sys-history' ? msg('再生履歴をクリア', { id: 'app-shell.history.clear-tip' }) : msg('スクラッチをクリア', { id: 'app-shell.scratch.clear-tip' });
      if (id === SCRATCH) return this.scratchBar(clearTip, menu);
      return html`<div class="results-bar coll-bar">
        <span class="hits">${hitCountText(this.rows().length)}</span>
        ${displaySettingsButton()}
        <button class="rb clear" title=${clearTip} @click=${() => void this.clearSystem(id as 'sys-check' | 'sys-history')}>${clearTip}</button>
      </div>`;
    }
    if (isCombined(id)) {
      const total = l?.combinedTotal ?? null;
      // A combined view that failed or holds no collection says so in place of a count.
      const note = l?.combinedError
        ? msg('結合リストを作成できませんでした。フォルダを開き直してください', { id: 'app-shell.unified.load-error' })
        : l?.combinedIncluded === 0 ? msg('このフォルダにはまとめて表示できるコレクションがありません', { id: 'app-shell.unified.no-collections' }) : null;
      return html`<div class="results-bar coll-bar">${note !== null ? html`<span class="hits note" role="status">${note}</span>`
        : html`<span class="hits">${total === null ? '…' : total > COMBINED_TOTAL_CAP
          ? msg(str`合計: ${formatCount(COMBINED_TOTAL_CAP)}+`, { id: 'app-shell.unified-bar.total-capped' })
          : msg(str`合計: ${formatCount(total)}`, { id: 'app-shell.unified-bar.total' })}</span>`}
        ${this.combinedLoading ? html`<span class="spinner" role="img" aria-label=${msg('結合中', { id: 'app-shell.unified-loading' })}>◌</span>` : nothing}
        ${displaySettingsButton()}
      </div>`;
    }
    const listId = Number(id);
    const locked = l?.locked === true;
    if (l?.smart) {
      const total = l.smartTotal ?? 0;
      return html`<div class="results-bar coll-bar">${this.lockSwitch(listId, locked)}<span class="hits">${total > SMART_CAP
        ? msg(str`ヒット: ${formatCount(SMART_CAP)}+`, { id: 'app-shell.results-bar.hit-capped' }) : hitCountText(total)}</span>${displaySettingsButton()}</div>`;
    }
    const empty = this.rows().length === 0;
    return html`<div class="results-bar coll-bar">
      ${this.lockSwitch(listId, locked)}
      <button class="rb order" ?disabled=${locked || this.writingOrder}
        title=${locked ? msg('並び順を変更 (ロック中は変更できません)', { id: 'app-shell.collection.order-locked-tip' }) : msg('並び順を変更', { id: 'app-shell.collection.order-tip' })}
        @click=${(e: Event) => this.orderMenu(e, listId)}>⇅</button>
      <span class="hits">${hitCountText(this.rows().length)}</span>
      ${displaySettingsButton()}
      <button class="rb clear" ?disabled=${locked || empty}
        title=${locked ? msg('ロック中はクリアできません', { id: 'app-shell.collection.clear-locked-tip' }) : msg('コレクションをクリア', { id: 'app-shell.collection.clear-tip' })}
        @click=${() => void this.clearCollection(listId)}>${msg('コレクションをクリア', { id: 'app-shell.collection.clear-tip' })}</button>
      ${menu}
    </div>`;
  }

  private scratchBar(clearTip: string, menu: TemplateResult) {
    const empty = this.rows().length === 0;
    const addTip = msg('スクラッチにファイルを追加 (ライブラリには登録されず、ここにコピーされます)', { id: 'app-shell.scratch.add-tip' });
    return html`<div class="results-bar coll-bar">
      <button class="rb add" aria-label=${msg('スクラッチにファイルを追加', { id: 'app-shell.scratch.add-aria' })} title=${addTip}
        @click=${() => this.host.addToScratch()}>+</button>
      <button class="rb order" ?disabled=${empty || this.writingOrder} title=${msg('並び順を変更', { id: 'app-shell.collection.order-tip' })}
        @click=${(e: Event) => this.orderMenu(e, null)}>⇅</button>
      <span class="hits">${hitCountText(this.rows().length)}</span>
      ${displaySettingsButton()}
      <button class="rb clear" ?disabled=${empty} title=${clearTip} @click=${() => void this.clearScratch()}>${clearTip}</button>
      ${menu}
    </div>`;
  }

  private lockSwitch(listId: number, locked: boolean) {
    return html`<button class="rb lock" aria-pressed=${locked}
      title=${locked ? msg('編集のロックを解除', { id: 'app-shell.collection.unlock-tip' }) : msg('編集をロック', { id: 'app-shell.collection.lock-tip' })}
      @click=${() => void this.toggleLock(listId, !locked)}>${lockIcon()}</button>`;
  }

  // The lock switch of the tree's menu and of the list.
  requestLock(id: number, locked: boolean): Promise<void> {
    return this.toggleLock(id, locked);
  }
}
