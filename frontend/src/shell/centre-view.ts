// The centre column: one list under one tab bar, or the result and collection
// panes split across or along, each with its tab bar, list and status line.
// It keeps each pane's selection, which pane is active, and both lists' view
// state across a change of split mode.
import { html, nothing } from 'lit';
import { msg, str } from '@lit/localize';
import type { FileRow, SortSpec } from '../bridge/commands';
import { listRowHeight } from '../core/display-scale';
import { formatCount, formatDurationClock, formatSizeAuto } from '../core/format';
import { byCount } from '../i18n/plural';
import { dawTarget } from '../dialogs/daw-flow';
import type { ColumnConfig } from '../results/columns';
import { rowKey, type ResultList, type SelectionDetail } from '../results/result-list';
import { listRanks } from '../tabs/list-ranks';
import { paneRows, paneSort, renderPaneTabs, routeSort } from '../tabs/pane-tabs';
import { SEARCH_TAB } from '../tabs/result-tabs';
import type { AnalysisProgress } from './analysis-progress';
import { ListViewMemory } from './list-view-memory';
import type { PlaybackOrchestrator } from '../transport/playback-orchestrator';
import {
  draggedCenterSplit, hasCollectionPane, ownRows, ownSort, renderOwnTabs, renderSplitButtons, routeOwnSort,
  shownPaneInNone, splitButtonsHost, splitOrientOf, type Pane, type SplitOrient,
} from './centre-panes';
import { SYSTEM_TABS, type CollectionTabs } from '../tabs/collection-tabs';
import type { DropsController } from './drops-controller';
import type { Layout } from '../layout/schema';
import type { LayoutStore } from './layout-store';
import type { ResultTabs } from '../tabs/result-tabs';
import type { SearchOrchestrator } from '../search/search-orchestrator';
import { bindingText, type Shortcuts } from '../core/shortcuts';
import type { StartState } from './shell-startup';
import type { TabActionContext } from '../tabs/tab-actions';
import type { LitElement } from 'lit';

// What the centre lists read of the window and change in it; the shell is one.
export interface CentreHost extends Pick<LitElement, 'renderRoot' | 'requestUpdate' | 'updateComplete'> {
  addToCollection(listId: number, keys: Array<{ libraryId: number; fileId: number }>, name: string): Promise<void>;
  readonly analysis: Pick<AnalysisProgress, 'state' | 'forResultList'>;
  readonly autoPlay: 'select' | 'hover' | null;
  readonly collectionTabs: CollectionTabs;
  readonly drops: DropsController;
  readonly layout: Layout;
  readonly layoutStore: LayoutStore;
  onSelection(e: CustomEvent<SelectionDetail>): void;
  play(row: FileRow | null | undefined): void;
  readonly playback: PlaybackOrchestrator;
  readonly playing: boolean;
  readonly query: string;
  readonly resultTabs: ResultTabs;
  readonly rows: FileRow[];
  readonly search: SearchOrchestrator;
  readonly searching: boolean;
  selection: FileRow[];
  setLayout(patch: Layout): void;
  readonly shortcuts: Shortcuts;
  readonly startError: string;
  readonly startState: StartState;
  tabContext(): TabActionContext;
}

type ListRequest = CustomEvent<{ listId?: number; keys?: Array<{ libraryId: number; fileId: number }>; name?: string }>;
type Keys = Array<{ libraryId: number; fileId: number }>;

export class CentreView {
  private paneSelections: Record<Pane, FileRow[]> = { result: [], collection: [] };
  // Where each tab's list was scrolled and what it had selected.
  private places = new ListViewMemory();

  constructor(private readonly shell: CentreHost) {}

  // The shell's own rule for a similar-segment step, asked by the row menu.
  private segmentPlayable = (row: FileRow | null): boolean => this.shell.playback.canStepSegments(row);

  // The list element of one slot as drawn so far: the unified one (null) or a split pane's.
  private slotList(pane: Pane | null): ResultList | null {
    return this.shell.renderRoot.querySelector<ResultList>(pane ? `.pane.${pane} > result-list` : '.center > result-list');
  }

  // Before a slot's list is given the rows of `tab`: the tab it showed keeps
  // its place, the one it shows now gets its own back.
  private place(pane: Pane | null, tab: string, rows: readonly FileRow[]): void {
    const list = this.slotList(pane);
    if (list) {
      this.places.showing(list, tab, rows);
      return;
    }
    void this.shell.updateComplete.then(() => {
      const made = this.slotList(pane);
      if (made) this.places.adopt(made, tab);
    });
  }

  private forgetClosedTabs(): void {
    const s = this.shell;
    this.places.keepOnly(new Set([`r:${SEARCH_TAB}`, ...s.resultTabs.pins.map((p) => `r:${p.id}`), ...s.collectionTabs.displayIds.map((id) => `c:${id}`)]));
  }

  orient(): SplitOrient {
    return splitOrientOf(this.shell.layout.splitOrient);
  }

  get activePane(): Pane {
    const t = this.shell.collectionTabs;
    return t.showing && t.active ? 'collection' : 'result';
  }

  // The list the keys go to.
  get list(): ResultList | null {
    const root = this.shell.renderRoot;
    if (this.orient() !== 'none' && this.shell.collectionTabs.showing) {
      return root.querySelector<ResultList>('.pane.collection result-list') ?? root.querySelector('result-list');
    }
    return root.querySelector('result-list');
  }

  paneList(pane: Pane): ResultList | null {
    return this.orient() === 'none' ? null : this.shell.renderRoot.querySelector<ResultList>(`.pane.${pane} result-list`);
  }

  setActivePane(pane: Pane): void {
    const tabs = this.shell.collectionTabs;
    if (pane === this.activePane || (pane === 'collection' && !tabs.active)) return;
    tabs.showing = pane === 'collection';
    this.shell.selection = this.paneSelections[pane];
    this.shell.requestUpdate();
  }

  private onPaneSelection(pane: Pane, e: CustomEvent<SelectionDetail>): void {
    this.paneSelections = { ...this.paneSelections, [pane]: e.detail.selectedItems };
    if (pane === this.activePane) this.shell.onSelection(e);
    else this.shell.requestUpdate();
  }

  // Switching keeps both lists' scroll positions and selections.
  async setSplitOrient(next: SplitOrient): Promise<void> {
    const shell = this.shell;
    const before = this.orient();
    if (next === before) return;
    const root = shell.renderRoot;
    const states = new Map<Pane, ReturnType<ResultList['captureViewState']>>();
    if (before === 'none') {
      const l = root.querySelector<ResultList>('result-list');
      if (l) states.set(this.activePane, l.captureViewState());
    } else {
      for (const pane of ['result', 'collection'] as const) {
        const l = root.querySelector<ResultList>(`.pane.${pane} result-list`);
        if (l) states.set(pane, l.captureViewState());
      }
    }
    if (next === 'none') shell.collectionTabs.showing = shownPaneInNone(this.activePane, !!shell.collectionTabs.active) === 'collection';
    shell.setLayout({ splitOrient: next });
    await shell.updateComplete;
    for (const [pane, state] of states) {
      const l = next === 'none'
        ? (pane === this.activePane ? root.querySelector<ResultList>('result-list') : null)
        : root.querySelector<ResultList>(`.pane.${pane} result-list`);
      if (!l) continue;
      await l.updateComplete;
      l.applyViewState(state);
    }
  }

  private onCenterDrag = (e: CustomEvent<{ delta: number }>): void => {
    const box = this.shell.renderRoot.querySelector<HTMLElement>('.panes');
    const size = !box ? 0 : this.orient() === 'v' ? box.clientWidth : box.clientHeight;
    this.shell.layoutStore.resize({ centerSplit: draggedCenterSplit(Number(this.shell.layout.centerSplit ?? 0.5), e.detail.delta, size) });
  };

  private splitButtons(host: 'unified' | 'collection' | 'result') {
    const orient = this.orient();
    return splitButtonsHost(orient, hasCollectionPane(this.shell.collectionTabs)) === host
      ? renderSplitButtons(orient, (o) => void this.setSplitOrient(o)) : nothing;
  }

  render() {
    const s = this.shell;
    this.forgetClosedTabs();
    if (this.orient() !== 'none') return this.renderSplitPanes();
    return html`${renderPaneTabs(s.resultTabs, s.collectionTabs, s.searching, this.closeTabShortcut(), this.splitButtons('unified'))}
      ${this.renderList(null)}
      ${this.renderStatus(null)}`;
  }

  private renderSplitPanes() {
    const s = this.shell;
    const orient = this.orient();
    const both = hasCollectionPane(s.collectionTabs);
    const share = Number(s.layout.centerSplit ?? 0.5);
    const active = this.activePane;
    const pane = (p: Pane, grow: number) => html`<div class="pane ${p} ${both && active === p ? 'active' : ''}" style="flex: ${grow} 1 0"
        @pointerdown=${{ handleEvent: () => this.setActivePane(p), capture: true }}
        @focusin=${(e: FocusEvent) => { if (e.composedPath().some((n) => (n as Element).tagName === 'RESULT-LIST')) this.setActivePane(p); }}>
        ${renderOwnTabs(p, s.resultTabs, s.collectionTabs, s.searching, this.closeTabShortcut(), this.splitButtons(p), both && active !== p)}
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

  // Requests from the list's row menu that the tabs carry out.
  private onListRequest = (e: ListRequest): void => {
    const s = this.shell;
    if (e.type === 'pin-requested') void s.resultTabs.pin();
    else if (e.type === 'collectionize-requested') void s.resultTabs.collectionize(null);
    else if (e.type === 'create-collection-from-selection') void s.resultTabs.collectionize([...s.selection]);
    else if (e.type === 'add-to-collection-requested') void s.addToCollection(e.detail.listId!, e.detail.keys ?? [], e.detail.name ?? '');
    else if (e.type === 'stop-requested') void s.playback.stop();
  };

  // One list: the unified pane's (null) or a split pane's own.
  private renderList(pane: Pane | null) {
    const s = this.shell;
    const l = s.layout;
    const tabs = s.collectionTabs;
    // A collection list tells the list what its rows are (Scratch, smart,
    // combined, removable), for its menu and its Delete key.
    const inCollection = pane === 'collection' || (pane === null && tabs.showing);
    const shown = inCollection ? tabs.list : null;
    const ranks = listRanks(inCollection, s.resultTabs, tabs, s.search.rankNumbers);
    const rows = pane ? ownRows(pane, s.resultTabs, tabs, s.rows) : paneRows(s.resultTabs, tabs, s.rows);
    const sort = pane ? ownSort(pane, s.resultTabs, tabs, s.search.shownSort) : paneSort(s.resultTabs, tabs, s.search.shownSort);
    const playback = s.playback;
    const onSearchTab = !inCollection && s.resultTabs.active === SEARCH_TAB;
    this.place(pane, inCollection ? `c:${tabs.active ?? ''}` : `r:${s.resultTabs.active}`, rows);
    // Only the search tab's rows were found by the words searched now; pins
    // and collections pick no row by themselves.
    return html`<result-list .rows=${rows} .query=${onSearchTab ? s.query : ''} .sort=${sort} ?searching=${onSearchTab && s.searching}
            .noAutoSelect=${!onSearchTab} .segmentPlayAvailable=${this.segmentPlayable}
            .embeddingLibraries=${s.analysis.forResultList(s.analysis.state.embedding)}
            .intrinsicOrder=${ranks.intrinsicOrder} .numberRank=${ranks.numberRank} .similarScores=${ranks.similarScores} .showSimilarScore=${l.similarScoreOn === true}
            .playingKey=${s.playing && playback.playingItem ? rowKey(playback.playingItem) : null}
            .rowHeight=${listRowHeight(l.rowSpacingScale)}
            .columnConfig=${l.columnConfig as ColumnConfig | undefined}
            .searchFields=${s.search.searchFields}
            ?selectAutoPlay=${s.autoPlay === 'select'} ?hoverAutoPlay=${s.autoPlay === 'hover'}
            @selection-changed=${pane ? (e: CustomEvent<SelectionDetail>) => this.onPaneSelection(pane, e) : (e: CustomEvent<SelectionDetail>) => s.onSelection(e)}
            @column-config-changed=${(e: CustomEvent<{ config: ColumnConfig }>) => s.setLayout({ columnConfig: e.detail.config })}
            .numberColumnWidth=${Number(l.numberColumnWidth ?? 48)} .collectionColumnWidth=${Number(l.collectionColumnWidth ?? 160)}
            @system-column-width-changed=${(e: CustomEvent<{ key: string; width: number }>) =>
              s.setLayout(e.detail.key === '__number' ? { numberColumnWidth: e.detail.width } : { collectionColumnWidth: e.detail.width })}
            ?playedDimEnabled=${l.playedDimEnabled !== false} ?playedResetOnExit=${l.playedResetOnExit === true}
            @played-dim-changed=${(e: CustomEvent<{ value: boolean }>) => s.setLayout({ playedDimEnabled: e.detail.value })}
            @played-reset-on-exit-changed=${(e: CustomEvent<{ value: boolean }>) => s.setLayout({ playedResetOnExit: e.detail.value })}
            @play-requested=${(e: CustomEvent<{ item: FileRow }>) => void s.play(e.detail.item)}
            @sort-changed=${(e: CustomEvent<SortSpec>) => { if (!(pane ? routeOwnSort(pane, s.resultTabs, tabs, e.detail) : routeSort(s.resultTabs, tabs, e.detail))) void s.search.onSortChanged(e.detail); }}
            .shortcuts=${s.shortcuts} .indexGeneration=${(inCollection ? tabs.list?.generation : null) ?? s.search.indexGeneration}
            .dimPlayed=${l.playedDimEnabled !== false && !(inCollection && !tabs.dimsPlayed)}
            ?pinnable=${onSearchTab} .smartSavable=${onSearchTab} ?collectionizable=${!inCollection}
            .dawTargetName=${dawTarget()}
            .ownCollectionId=${pane === 'result' ? null : tabs.shownCollectionId}
            ?locked=${pane !== 'result' && tabs.shownCollectionId !== null && tabs.list?.locked === true}
            @collection-lock-toggle-requested=${(e: CustomEvent<{ id: number; locked: boolean }>) => void tabs.requestLock(e.detail.id, e.detail.locked)}
            @pin-requested=${this.onListRequest} @collectionize-requested=${this.onListRequest} @stop-requested=${this.onListRequest}
            @create-collection-from-selection=${this.onListRequest} @add-to-collection-requested=${this.onListRequest}
            .checkedKeys=${playback.checkedKeys} .greyKeys=${playback.greyKeys} .transportSelection=${playback.listSelection}
            @check-toggle=${(e: CustomEvent<{ items: FileRow[]; add: boolean }>) => void playback.toggleCheck(e.detail.items, e.detail.add)}
            @seek-requested=${(e: CustomEvent<{ ratio: number }>) => playback.seekRatio(e.detail.ratio, 'list')}
            @segment-play-requested=${(e: CustomEvent<{ item: FileRow }>) => playback.stepSegments(1, e.detail.item)}
            @daw-send-requested=${(e: CustomEvent<{ items: Keys; whole: boolean }>) => void playback.daw.sendRequested(e.detail.items, e.detail.whole, 'list')}
            @daw-drop-send=${(e: CustomEvent<Parameters<PlaybackOrchestrator['daw']['dropSend']>[0]>) => void playback.daw.dropSend(e.detail)}
            @save-search-requested=${() => s.tabContext().saveSmartSearch()}
            ?collectionPaneList=${inCollection} ?scratchList=${inCollection && tabs.active === 'sys-scratch'}
            .collectionOrigins=${inCollection && tabs.list?.combined ? tabs.list.origins ?? null : null}
            ?smartList=${shown?.smart === true} ?unifiedList=${shown?.combined === true} ?itemsRemovable=${inCollection && tabs.removable}
            ?manualReorder=${inCollection && tabs.manualReorder} .emptyHint=${inCollection ? tabs.emptyHint : ''}
            @paste-files-requested=${() => s.drops.paste()}
            @remove-items-requested=${(e: CustomEvent<{ keys: Keys }>) => void tabs.removeRows(e.detail.keys, this.list ?? null)}
            @reorder-items-requested=${(e: CustomEvent<{ moved: Keys; before: { libraryId: number; fileId: number } | null }>) =>
              void tabs.reorderRows(e.detail.moved, e.detail.before)}></result-list>`;
  }

  private renderStatus(pane: Pane | null) {
    const s = this.shell;
    const count = pane ? ownRows(pane, s.resultTabs, s.collectionTabs, s.rows).length : undefined;
    const failed = s.startState === 'failed' && pane !== 'collection';
    const checksPaths = pane === 'collection' || (pane === null && s.collectionTabs.showing);
    // An empty Checked, Play History or Scratch list has nothing to count.
    const active = s.collectionTabs.active;
    if (checksPaths && active !== null && (SYSTEM_TABS as readonly string[]).includes(active) && s.collectionTabs.rows().length === 0) return nothing;
    return html`<ov-status-bar role="status" state=${failed ? 'error' : s.searching && pane !== 'collection' ? 'updating' : 'ok'}>
            ${pane ? this.statusLine(count, this.paneSelections[pane]) : this.statusLine()}${checksPaths ? s.collectionTabs.statusNote : ''}
            ${failed
              ? html`<span slot="right" class="start-error" role="alert">${msg(str`検索インデックスを利用できません: ${s.startError}`, { id: 'app-shell.startup.index-unavailable' })}</span>`
              : checksPaths ? html`<path-resolution-status slot="right"></path-resolution-status>` : nothing}
          </ov-status-bar>`;
  }

  private closeTabShortcut(): string | undefined {
    const b = this.shell.shortcuts.bindings('closeTab')[0];
    return b ? bindingText(b) : undefined;
  }

  private statusLine(count?: number, selection: FileRow[] = this.shell.selection): string {
    const s = this.shell;
    const shown = count ?? paneRows(s.resultTabs, s.collectionTabs, s.rows).length;
    const n = formatCount(shown);
    const total = byCount(shown, {
      one: () => msg(str`${n} 件`, { id: 'app-shell.status.items-one' }),
      other: () => msg(str`${n} 件`, { id: 'app-shell.status.items' }),
    });
    if (selection.length === 0) return total;
    const size = formatSizeAuto(selection.reduce((sum, r) => sum + r.sizeBytes, 0));
    const length = formatDurationClock(selection.reduce((sum, r) => sum + (r.durationMs ?? 0), 0));
    let line = `${total} ${msg(str`${formatCount(selection.length)} 件選択`, { id: 'app-shell.status.selection' })}`;
    if (size || length) {
      const parts = [msg('合計:', { id: 'app-shell.status.selection-total' }), size, length].filter((p) => p);
      line += ` ( ${parts.join(' ')} )`;
    }
    return line;
  }

  // The collection list in use (`anyPane`: the collection pane's even while
  // the result pane is the active one).
  shownCollection(anyPane: boolean) {
    const t = this.shell.collectionTabs;
    if ((!anyPane && !t.showing) || !t.active) return null;
    const label = t.tabSpecs().find((x) => x.id === t.active)?.label ?? '';
    return { id: t.active, label, smart: t.list?.smart === true, locked: t.list?.locked === true, combined: t.list?.combined === true || t.active.startsWith('unified:') };
  }
}
