// The result pane's tabs: the search tab and the pins. A pin freezes a result
// list as a native pin with the conditions it was found with; the tabs and
// conditions live in the layout (`pinnedTabs`), the rows are loaded when a
// pin is shown. Also saves the shown results as a collection.
import { html, nothing, type ReactiveController, type ReactiveControllerHost } from 'lit';
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { closePin, collectionList, createCollectionWithItems, createPinWithItems, getCollectionTree, listPins } from '../bridge/collection-commands';
import type { FileRow, SortSpec } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { formatCount } from '../core/format';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { inputDialog } from '../dialogs/ov-input-dialog';
import { dedupeName, nameKey } from '../core/names';
import type { Layout } from '../layout/schema';
import type { CollectionTreeSource } from '../shell/shell-context';
import { activeAfterClose, collectionDefaultName, MAX_PINS, moveTab, pinDefaultLabel, pinDefaultName, TAB_LIMIT } from './tab-model';
import { SortedRows, STORED_ORDER } from './row-sort';
import { displaySettingsButton } from './display-settings-button';
import { emit } from '../core/events';
import type { RankNumbers } from '../results/result-list-ranks';
import { pinRanks, pinSource, type PinSeed, type RankedSearch } from './pin-ranks';
import { SortMetadata } from '../results/sort-metadata';
import './result-tab-bar';
import '../controls/ov-chip';
import '../search/similar-seed-chip';
import type { TabSpec } from './result-tab-bar';
import { restorePinTabs, type LivePin } from './pin-restore';
import { chipItemsOfSaved, type ScopeChipItem, type TagChipItem } from '../search/chip-items';
import { librariesPreparing, type AnalysisProgressState } from '../shell/analysis-progress-model';
import './result-conditions';

export const SEARCH_TAB = 'search';
const NO_ROWS: FileRow[] = [];
const HIT_CAP = 5000;

// A scope node as a pin keeps it.
export interface SavedScopeNode {
  kind: 'library' | 'dir' | 'org';
  name: string;
  libraryId: number | null;
  dirPath: string | null;
  folderId: number | null;
  color: string | null;
}

export interface SavedTag {
  id: number;
  label: string;
  color: string | null;
}

export interface PinTab {
  id: string;
  // The pin's name as the window last saw it.
  label: string | null;
  // A name the window gave: its number among equal default labels (0 for the
  // bare label); the tab then reads its label from its conditions in the
  // window's language of the moment. Absent or null: the label as it is.
  autoLabel?: number | null;
  query: string;
  scope: SavedScopeNode[];
  tags: SavedTag[];
  similarSeed: PinSeed | null;
  semanticQuery: string | null;
}

export type { RankedSearch } from './pin-ranks';

export interface ResultTabsHost extends ReactiveControllerHost {
  readonly layout: Layout;
  readonly query: string;
  readonly rows: FileRow[];
  // The ranked search shown on the search tab, or null in keyword mode.
  rankedSearch(): RankedSearch | null;
  setLayout(patch: Layout): void;
  // Closing the search tab clears the search and its results.
  clearSearch(): void;
  // Reloads the collection tree and shows the collection.
  revealCollection(id: number): Promise<void>;
  // The tree the collection pane holds, which follows every change itself.
  readonly collectionTrees?: CollectionTreeSource;
  // The scope and tags the shown results were found with.
  searchConditions(): { scope: SavedScopeNode[]; tags: SavedTag[] };
  // Writes the layout at once rather than after the quiet time.
  readonly layoutStore: { flush(): Promise<void> };
  // The same as chips for the search tab's bar, with the libraries a ranked search ranked.
  shownConditions(): ShownConditions;
  // The background analysis as the window follows it.
  readonly analysis: { readonly state: AnalysisProgressState };
}

export interface ShownConditions {
  scope: ScopeChipItem[];
  tags: TagChipItem[];
  word: string | null;
  semanticQuery: string | null;
  // Ranked results: the libraries ranked (null for every library); undefined for keyword results.
  rankedLibraryIds?: number[] | null;
}

const keysOf = (rows: readonly FileRow[]) => rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id }));

// What a pin's tab reads: a default label in the window's language now, else its name.
export const pinLabel = (p: PinTab): string => (typeof p.autoLabel === 'number'
  ? pinDefaultLabel({ query: p.query, seedFileName: p.similarSeed?.fileName, semanticQuery: p.semanticQuery }, p.autoLabel)
  : p.label ?? '');

export const hitCountText = (n: number) =>
  n >= HIT_CAP
    ? msg(str`ヒット: ${formatCount(HIT_CAP)}+`, { id: 'app-shell.results-bar.hit-capped' })
    : msg(str`ヒット: ${formatCount(n)}`, { id: 'app-shell.results-bar.hit' });

export class ResultTabs implements ReactiveController {
  // Only the shown pin's rows are held: a hidden pin is read again from the
  // native pin when shown, so open tabs do not each keep thousands of rows.
  // A pin just made keeps its rows while the search tab still shows them,
  // which costs nothing and needs no reading.
  private pinRows = new Map<string, FileRow[]>();
  private fresh: { id: string; search: FileRow[] } | null = null;
  private loadToken = 0;
  // The shown pin's sort; a hidden pin keeps its own in `pinSorts`.
  pinSort: SortSpec = { key: STORED_ORDER, direction: 'asc' };
  private pinSorts = new Map<string, SortSpec>();
  private sorted = new SortedRows();
  private pinMetadata = new SortMetadata();
  constructor(readonly host: ResultTabsHost) {
    host.addController(this);
  }

  hostUpdate(): void {
    const f = this.fresh;
    if (!f || f.search === this.host.rows) return;
    this.fresh = null;
    if (f.id !== this.active) this.pinRows.delete(f.id);
  }

  get pins(): PinTab[] {
    const p = this.host.layout.pinnedTabs as { tabs?: PinTab[] } | undefined;
    return p?.tabs ?? [];
  }

  get active(): string {
    const p = this.host.layout.pinnedTabs as { activeId?: string } | undefined;
    const id = p?.activeId ?? SEARCH_TAB;
    return id === SEARCH_TAB || this.pins.some((t) => t.id === id) ? id : SEARCH_TAB;
  }

  private store(tabs: PinTab[], activeId: string): void {
    this.host.setLayout({ pinnedTabs: { tabs, activeId } });
  }

  // The rows the list shows: the search results, or the active pin's rows once loaded.
  rowsFor(searchRows: FileRow[]): FileRow[] {
    if (this.active === SEARCH_TAB) return searchRows;
    return this.sorted.of(this.pinRows.get(this.active) ?? NO_ROWS, this.pinSort, this.pinMetadata.map);
  }

  // The sound the shown list was found similar to: the similar search on the
  // search tab, or the active pin's seed.
  activeSeed(): PinSeed | null {
    if (this.active === SEARCH_TAB) return this.host.rankedSearch()?.seed ?? null;
    return this.pins.find((p) => p.id === this.active)?.similarSeed ?? null;
  }

  // The `#` column: the search's ranks on the search tab, a ranked pin's
  // positions in its stored order; other pins have none.
  rankNumbers(search: RankNumbers): RankNumbers {
    if (this.active === SEARCH_TAB) return search;
    return pinRanks(this.pins.find((p) => p.id === this.active), this.pinRows.get(this.active));
  }

  // A sort chosen in the list header while a pin is shown; a sort by embedded
  // metadata is redone once it has arrived, if the same pin is still shown.
  setPinSort(sort: SortSpec): void {
    this.pinSort = { key: sort.key, direction: sort.direction };
    this.host.requestUpdate();
    const id = this.active;
    const rows = this.pinRows.get(id);
    if (!rows) return;
    void this.pinMetadata.ensure(rows, sort.key).then((fetched) => {
      if (fetched && this.active === id) this.host.requestUpdate();
    });
  }

  // The pins' scope chips as the library tree names them now; saved only when one changed.
  refreshScopeChips(refresh: (nodes: readonly SavedScopeNode[]) => readonly SavedScopeNode[]): void {
    this.rewritePins((p) => {
      const before = p.scope ?? [];
      const scope = refresh(before);
      return scope === before ? p : { ...p, scope: [...scope] };
    });
  }

  // The pins' tag chips as the tag tree names them now (deleted tags left out).
  relabelTags(relabel: (tags: SavedTag[]) => SavedTag[]): void {
    this.rewritePins((p) => {
      const before = p.tags ?? [];
      const tags = relabel(before);
      return tags === before ? p : { ...p, tags };
    });
  }

  // Each pin through `rewrite`, which returns the same pin when it keeps it;
  // the tabs are saved only when one changed.
  private rewritePins(rewrite: (p: PinTab) => PinTab): void {
    let changed = false;
    const tabs = this.pins.map((p) => {
      const next = rewrite(p);
      if (next !== p) changed = true;
      return next;
    });
    if (changed) this.store(tabs, this.active);
  }

  // Pins the layout names that the native side no longer has are dropped.
  // At start: the saved tabs matched to the pins the program has now.
  async reconcile(): Promise<void> {
    if (!FEATURES.collections) return;
    const saved = this.host.layout.pinnedTabs as { tabs?: PinTab[]; activeId?: string } | undefined;
    let live: LivePin[];
    try {
      live = (await listPins()) ?? [];
    } catch (e) {
      // The saved tabs stay as they are for the next start.
      logWarn(`list_pins: ${errorText(e)}`);
      return;
    }
    const { tabs, activeId, cutFrom } = restorePinTabs(saved?.tabs ?? [], saved?.activeId ?? SEARCH_TAB, live, FEATURES, SEARCH_TAB);
    if (cutFrom !== null) logWarn(`保存されたピンタブが上限 ${MAX_PINS} を超えています (${cutFrom} 個): 先頭の ${MAX_PINS} 個だけ復元します`);
    // Saved again only when something changed.
    if (JSON.stringify({ tabs, activeId }) !== JSON.stringify({ tabs: saved?.tabs ?? [], activeId: saved?.activeId ?? SEARCH_TAB })) this.store(tabs, activeId);
    if (this.active !== SEARCH_TAB) void this.load(this.active);
  }

  // The pin read in flight.
  loading: Promise<void> = Promise.resolve();

  activate(id: string): void {
    const before = this.active;
    if (id === before) return;
    this.hide(before);
    this.store(this.pins, id);
    if (id !== SEARCH_TAB) {
      this.pinSort = this.pinSorts.get(id) ?? { key: STORED_ORDER, direction: 'asc' };
      if (!this.pinRows.has(id)) this.loading = this.load(id);
    }
  }

  // A pin no longer shown keeps its sort and lets go of its rows.
  private hide(id: string): void {
    if (id === SEARCH_TAB) return;
    if (this.fresh?.id === id) this.fresh = null;
    this.pinSorts.set(id, this.pinSort);
    this.pinRows.delete(id);
    this.pinMetadata.clear();
    this.sorted = new SortedRows();
  }

  private async load(id: string): Promise<void> {
    const token = ++this.loadToken;
    const listId = Number(id);
    let rows: FileRow[] = [];
    if (Number.isInteger(listId)) {
      try {
        const reply = await collectionList<FileRow>(listId);
        rows = Array.isArray(reply) ? reply : reply?.files ?? [];
      } catch (e) {
        logWarn(`collection_list(${id}): ${errorText(e)}`);
      }
    }
    // A pin closed or left while loading does not get late rows.
    if (token !== this.loadToken || !this.pins.some((t) => t.id === id)) return;
    this.pinRows.set(id, rows);
    this.pinSort = this.pinSorts.get(id) ?? { key: STORED_ORDER, direction: 'asc' };
    this.host.requestUpdate();
    void this.pinMetadata.ensure(rows, this.pinSort.key).then((fetched) => {
      if (fetched && this.active === id) this.host.requestUpdate();
    });
  }

  // Libraries changed or a scan ended: pins reload on their next showing.
  dropCachedRows(): void {
    this.pinRows.clear();
    this.pinMetadata.clear();
    if (this.active !== SEARCH_TAB) void this.load(this.active);
  }

  async pin(): Promise<void> {
    const { rows, query, similarSeed, semanticQuery } = pinSource(this.host.rankedSearch(), this.host.rows, this.host.query);
    if (!FEATURES.collections || this.active !== SEARCH_TAB || rows.length === 0) return;
    if (this.pins.length >= MAX_PINS) {
      notify.error(msg(str`タブは ${TAB_LIMIT} 個まで開けます。不要なタブを閉じてください`, { id: 'app-shell.tab-limit' }));
      return;
    }
    const { n, name } = pinDefaultName({ query, seedFileName: similarSeed?.fileName, semanticQuery }, this.pins.map(pinLabel));
    let id: unknown;
    try {
      id = await createPinWithItems(name, keysOf(rows));
    } catch (e) {
      notify.error(msg(str`ピン留めできませんでした: ${errorText(e)}`, { id: 'notifications.pin-create-error' }));
      return;
    }
    const { scope, tags } = this.host.searchConditions();
    const tab: PinTab = { id: String(id), label: name, autoLabel: n, query, scope, tags, similarSeed, semanticQuery };
    this.pinRows.set(tab.id, [...rows]);
    this.fresh = { id: tab.id, search: this.host.rows };
    this.store([...this.pins, tab], this.active);
    // The pin's conditions live only in the layout: written now, they survive a crash.
    await this.host.layoutStore.flush();
  }

  // A pin dragged from `from` to `to` among the pins.
  reorderPins(from: number, to: number): void {
    this.store(moveTab(this.pins, from, to), this.active);
  }

  // Closing the search tab clears the search; closing a pin closes it.
  closeTab(id: string): Promise<void> {
    if (id === SEARCH_TAB) {
      this.host.clearSearch();
      return Promise.resolve();
    }
    return this.close(id);
  }

  async close(id: string): Promise<void> {
    if (id === SEARCH_TAB || !this.pins.some((t) => t.id === id)) return;
    const listId = Number(id);
    if (Number.isInteger(listId)) {
      try {
        await closePin(listId);
      } catch (e) {
        notify.error(msg(str`ピンを閉じられませんでした: ${errorText(e)}`, { id: 'notifications.pin-close-error' }));
        return;
      }
    }
    const ids = this.pins.map((t) => t.id);
    const next = activeAfterClose(ids, id, this.active, SEARCH_TAB);
    // The shown pin closed: its sorted rows and their metadata go with it.
    if (id === this.active) this.hide(id);
    this.pinRows.delete(id);
    this.pinSorts.delete(id);
    this.store(this.pins.filter((t) => t.id !== id), next);
    if (next !== SEARCH_TAB) this.pinSort = this.pinSorts.get(next) ?? { key: STORED_ORDER, direction: 'asc' };
    if (next !== SEARCH_TAB && !this.pinRows.has(next)) void this.load(next);
  }

  // Saves the shown list, or the given keys, as a new collection.
  async collectionize(fromSelection: FileRow[] | null = null): Promise<void> {
    const rows = fromSelection ?? this.rowsFor(this.host.rows);
    if (!rows.length) return;
    let names: string[] = [];
    try {
      // The names the pane holds; the tree is asked for only without it.
      const tree = (await this.host.collectionTrees?.settled()) ?? (await getCollectionTree());
      names = (tree?.collections ?? []).map((c) => nameKey(c.name));
    } catch {
      names = [];
    }
    const taken = new Set(names);
    const pin = this.pins.find((t) => t.id === this.active);
    const ranked = pin ? null : this.host.rankedSearch();
    const initial = fromSelection
      ? dedupeName(msg('新しいコレクション', { id: 'app-shell.new-collection.base' }), taken)
      : collectionDefaultName(pin ? { query: pin.query, seedFileName: pin.similarSeed?.fileName, semanticQuery: pin.semanticQuery }
        : { query: this.host.query, seedFileName: ranked?.seed?.fileName, semanticQuery: ranked?.semanticQuery }, taken);
    const name = await inputDialog({
      title: fromSelection
        ? msg('選択から新規コレクション', { id: 'app-shell.new-collection.dialog-title' })
        : msg('検索結果をコレクションとして保存', { id: 'app-shell.collectionize.dialog-title' }),
      label: msg('コレクション名', { id: 'app-shell.collectionize.label' }),
      initialValue: initial,
      confirmText: msg('作成', { id: 'app-shell.collectionize.create' }),
      validate: (text) => {
        const t = text.trim();
        if (!t) return msg('名前を入力してください', { id: 'app-shell.collectionize.empty' });
        return taken.has(nameKey(t)) ? msg('同じ名前のコレクションがすでにあります', { id: 'app-shell.collectionize.dup' }) : '';
      },
    });
    if (name === null) return;
    let id: unknown;
    try {
      id = await createCollectionWithItems(name, null, keysOf(rows));
    } catch (e) {
      notify.error(msg(str`コレクションを作成できませんでした: ${errorText(e)}`, { id: 'notifications.collection-create-error' }));
      return;
    }
    if (typeof id === 'number') await this.host.revealCollection(id);
  }

  tabSpecs(searching: boolean): TabSpec[] {
    return [
      { id: SEARCH_TAB, label: this.host.rankedSearch()?.seed
        ? msg('検索結果 (類似)', { id: 'app-shell.result-tab-search-similar' })
        : msg('検索結果 (キーワード)', { id: 'app-shell.result-tab-search-keyword' }), kind: 'search', closable: false, busy: searching },
      ...this.pins.map((p) => ({ id: p.id, label: pinLabel(p), kind: 'pin' as const, closable: true, busy: false, group: 'pin' as const })),
    ];
  }

  renderBar() {
    const active = this.active;
    const onPin = active !== SEARCH_TAB;
    const shown = this.rowsFor(this.host.rows);
    return html`<div class="results-bar">
        ${FEATURES.collections
          ? html`<button class="rb pin" ?disabled=${onPin || shown.length === 0}
              title=${onPin ? msg('このリストはピン留め済みです', { id: 'app-shell.pin.already-title' }) : msg('検索結果をピン留め', { id: 'app-shell.pin-title' })}
              @click=${() => void this.pin()}>⚲ ${onPin ? msg('ピン留め済み', { id: 'app-shell.pin.already' }) : nothing}</button>
            <button class="rb collectionize" ?disabled=${shown.length === 0}
              title=${onPin ? msg('このピンをコレクションとして保存', { id: 'app-shell.pin.collectionize-title' }) : msg('検索結果をコレクションとして保存', { id: 'app-shell.collectionize-title' })}
              @click=${() => void this.collectionize()}>＋▤</button>`
          : nothing}
        <span class="hits">${hitCountText(shown.length)}</span>
        ${onPin ? this.pinChips(this.pins.find((p) => p.id === active)) : this.searchChips()}
        ${displaySettingsButton()}
      </div>`;
  }

  // The conditions of the search tab's results, and while a ranked search may
  // still lack sounds of a library being analysed, a note saying so.
  private searchChips() {
    const c = this.host.shownConditions();
    const preparing = c.rankedLibraryIds !== undefined && librariesPreparing(this.host.analysis.state, c.rankedLibraryIds);
    return html`<result-conditions class="search-conditions" .scope=${c.scope} .tags=${c.tags} .word=${c.word}
        .semanticQuery=${c.semanticQuery}>${this.host.rankedSearch()?.seed ? html`<similar-seed-chip removable></similar-seed-chip>` : nothing}</result-conditions>
      ${preparing ? html`<span class="coverage-note" role="status" style="margin-left:6px;color:var(--fg-muted);font-size:0.786rem;white-space:nowrap">${msg('類似検索を準備しています…', { id: 'app-shell.similar.index-preparing' })}</span>` : nothing}`;
  }

  // The conditions a pin was found with, as chips.
  private pinChips(pin: PinTab | undefined) {
    if (!pin) return nothing;
    const word = pin.query.trim();
    return html`<result-conditions class="pin-conditions" .scope=${chipItemsOfSaved(pin.scope ?? [])} .tags=${pin.tags ?? []}
      .word=${word && word !== '*' ? word : null} .semanticQuery=${pin.semanticQuery}>${this.seedChip(pin.similarSeed, false)}</result-conditions>`;
  }

  // The sound a pin's similar search started from: a double click plays it.
  private seedChip(seed: PinSeed | null, removable: boolean) {
    if (!seed) return nothing;
    return html`<ov-chip kind="similarSeed" class="seed" ?removable=${removable}
      @dblclick=${(e: Event) => emit(e.currentTarget as EventTarget, 'similar-seed-play-requested', { ...seed })}
      @chip-removed=${(e: Event) => emit(e.currentTarget as EventTarget, 'similar-cleared')}>${seed.fileName}</ov-chip>`;
  }

  hostDisconnected(): void {
    this.loadToken++;
  }
}
