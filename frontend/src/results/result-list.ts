// The result list: a virtual list (only the visible rows exist in the page, so
// a million results cost as much as fifty). The element lays the list out
// and connects the parts beside it, each named after what it does: scrolling
// and the rows in view (ListScroll), the selection (ListSelection), keys
// (listKeyCommand), pointing at rows (RowPointer), the header and its
// settings (ColumnHeader, drawnColumns), what each cell shows (RowCells),
// row waveforms and metadata (RowDetailsFetcher, RowWaveformPainter), the
// selection's actions and the row menu (RowActions, RowMenuController),
// dragging files out (FileDragOut) and the manual reorder (RowReorderDrag).
import { html, nothing, type PropertyValues } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import '../menus/ov-context-menu';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { toDisplayPath } from '../scope/display-path';
import { NameFitter } from './name-fitter';
import type { MiddleCut } from './column-fit';
import { FileDragOut } from './file-drag-out';
import { ColumnHeader } from './column-header';
import { drawnColumns, type TextNeed } from './drawn-columns';
import { ListScroll } from './list-scroll';
import { ListSelection } from './list-selection';
import { listKeyCommand } from './list-keys';
import { RowReorderDrag } from './row-reorder';
import { GRIP, RowCells } from './row-cells';
import { RowView, type RowPlan } from './row-view';
import { ObjectIds } from './object-ids';
import { getLocale } from '../i18n/localization';
import { RowPointer } from './row-pointer';
import { RowWaveformPainter } from './row-waveforms';
import { RowActions, rowKey } from './row-actions';
import { RowMenuController } from './row-menu';
import { RowDetailsFetcher } from './row-details-fetch';
import { ResultListBase, type CollectionOrigin, type ListViewState } from './result-list-base';
import { highestRank } from './result-list-ranks';
import { resultListStyles } from './result-list-styles';
import { KeyboardRing } from './keyboard-ring';
import { effectiveColumns, type Column, type DrawnColumn } from './columns';
import { searchTerms } from './highlight';
import { contentKey, listCache } from './list-cache';
import { EMPTY_SELECTION, single, type Selection } from './selection';

export type { CollectionOrigin, ListViewState } from './result-list-base';
export { rowKey } from './row-actions';
export type { SelectionDetail } from './list-selection';

const originText = (o: CollectionOrigin | undefined) => (o ? `${o.count}\u0001${o.names.join('\u0001')}\u0001${o.name}` : '');

export class ResultList extends ResultListBase {
  private progress = -1;
  private scrolling = new ListScroll(this, () => this.scroller, () => this.details.schedule());
  // After the scrolling: a selection told after an update sees the scroll offset put back.
  private select = new ListSelection(this, this.scrolling);
  // The text scale changes on the root element's style; widths follow it.
  // The root's text scale, theme and language set what the rows are drawn
  // with; they are read again only after one of them changed.
  private drawStyleStale = true;
  private scaleWatch = new MutationObserver(() => {
    this.drawStyleStale = true;
    this.drawGeneration++;
    this.requestUpdate();
  });
  private names = new NameFitter();
  private waves = new RowWaveformPainter();
  private details = new RowDetailsFetcher(this, {
    visibleRows: () => (this.scrolling.shown ? this.rows.slice(this.win.start, this.win.end) : []),
    shownColumns: () => effectiveColumns(this.columnConfig).map((c) => c.key),
  });
  private pointer = new RowPointer(this, {
    keys: () => this.keys,
    select: (next) => this.setSelection(next),
    clickTaken: () => this.reorder.takeClick(),
  });

  constructor() {
    super();
    updateWhenLocaleChanges(this);
  }

  private get keys(): readonly string[] {
    return this.select.keys;
  }

  // --- header and display settings ----------------------------------------------
  private header = new ColumnHeader(this, { drawnColumns: () => this.drawnColumns(), textScale: () => this.textScale });

  // The display settings popup; without a point it opens near the list's top right.
  openColumnSettings(x?: number, y?: number): void {
    this.header.openSettings(x, y);
  }

  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.scroller');
  }

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-path-display-updated', this.rerender);
    window.addEventListener('blur', this.header.gestures.cancel);
    this.scaleWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'data-theme', 'lang'] });
  }

  override firstUpdated(): void {
    this.scrolling.observe();
  }

  private get textScale(): number {
    const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--text-scale'));
    return Number.isFinite(v) && v > 0 ? v : 1;
  }

  // The text scale and the names' font, read once for each drawing (style reads are slow per cell).
  private drawScale = 1;
  private nameFont = '';
  private fontFamily = 'sans-serif';

  private readDrawStyle(): void {
    if (!this.drawStyleStale) return;
    this.drawStyleStale = false;
    this.waveColors = null;
    this.drawScale = this.textScale;
    this.fontFamily = getComputedStyle(this).fontFamily || 'sans-serif';
    this.nameFont = `${Math.round(12 * this.drawScale * 100) / 100}px ${this.fontFamily}`;
  }

  // A file name cut to the pixels its cell has, in the row's font, or null when it fits.
  private cutName(name: string, width: number): MiddleCut | null {
    return this.names.cut(name, width, this.nameFont);
  }

  override disconnectedCallback(): void {
    this.drawStyleStale = true;
    this.scaleWatch.disconnect();
    window.removeEventListener('ov-path-display-updated', this.rerender);
    window.removeEventListener('blur', this.header.gestures.cancel);
    this.header.gestures.cancel();
    this.reorder.cancel();
    super.disconnectedCallback();
  }

  private rerender = () => {
    this.drawGeneration++;
    this.requestUpdate();
  };

  redrawRows(): void {
    this.rerender();
  }

  // The words the drawn rows are marked with: a new search's only once its
  // rows come, so the old rows are not marked again for words they were not
  // found by while the search runs.
  private markedQuery = '';

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('rows') || !this.searching) this.markedQuery = this.query;
    if (changed.has('rows')) this.itemsChanged();
    else if ((changed.has('sort') && changed.get('sort') !== undefined) && this.scroller) this.scrolling.scrollAfterUpdate(0);
    if (changed.has('rowHeight')) this.scrolling.compute();
    if (changed.has('playingKey')) this.progress = -1;
    if (changed.has('embeddingLibraries')) {
      const previous = changed.get('embeddingLibraries') as ReadonlyMap<number, unknown> | null | undefined;
      this.details.analysedLibrariesChanged(previous?.keys() ?? [], this.embeddingLibraries?.keys() ?? []);
    }
  }

  // New rows: the cache tries its failures again, the selection follows them.
  private itemsChanged(): void {
    listCache.retryFailed();
    this.select.rowsChanged();
    this.scrolling.compute();
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('win') || changed.has('rows') || changed.has('columnConfig')) this.details.schedule();
    this.paintWaveforms();
  }

  // The play position, drawn straight into the playing row's waveform (every
  // frame while playing, so without a re-render).
  setPlaybackProgress(ratio: number): void {
    this.progress = ratio;
    this.paintWaveforms(true);
  }

  private waveColors: { wave: string; played: string; cursor: string } | null = null;
  // The waveform column's layout as last drawn; its canvases share one size.
  private waveLayout: string | undefined;

  private paintWaveforms(playingOnly = false): void {
    if (!this.waveColors) {
      const style = getComputedStyle(this);
      this.waveColors = {
        wave: style.getPropertyValue('--wave-idle').trim() || '#7d8590',
        played: style.getPropertyValue('--accent').trim() || '#4a9eff',
        cursor: style.getPropertyValue('--wave-cursor').trim() || '#ffffff',
      };
    }
    const colors = this.waveColors;
    for (const canvas of this.renderRoot.querySelectorAll<HTMLCanvasElement>('canvas.wave')) {
      const row = this.rows[Number(canvas.dataset.index)];
      if (!row) continue;
      const playing = rowKey(row) === this.playingKey;
      if (playingOnly && !playing) continue;
      this.waves.paint(canvas, { peaks: listCache.waveforms.get(contentKey(row)) ?? null, progress: playing ? this.progress : -1, range: this.rangeOf(row) }, colors, this.waveLayout);
    }
  }

  // The transport's chosen range on this row's sound, if any.
  private rangeOf(row: FileRow): { start: number; end: number } | null {
    if (this.playbackSelection?.key === rowKey(row)) return this.playbackSelection;
    const t = this.transportSelection;
    return t && t.libraryId === row.libraryId && t.fileId === row.id ? t : null;
  }

  // --- selection --------------------------------------------------------------
  get selectedRows(): FileRow[] {
    return this.select.selectedRows;
  }

  get cursorRow(): FileRow | null {
    return this.select.cursorRow;
  }

  private setSelection(next: Selection): void {
    this.select.set(next);
  }

  private emitSelection(): void {
    this.select.emit();
  }

  // Moves the current row to `index` (clamped); false when nothing changed.
  navigateToIndex(index: number, extend = false): boolean {
    return this.select.moveTo(index, extend);
  }

  navigate(dir: 1 | -1, extend = false): boolean {
    return this.select.step(dir, extend);
  }

  navigatePage(dir: 1 | -1, extend = false): boolean {
    return this.select.page(dir, extend);
  }

  selectIndex(index: number): void {
    this.select.moveTo(index);
  }

  selectAll(): void {
    this.select.selectAll();
  }

  navigateHome(extend = false): boolean {
    return this.select.moveTo(0, extend);
  }

  navigateEnd(extend = false): boolean {
    return this.select.moveTo(this.rows.length - 1, extend);
  }

  // Selects a row by key and scrolls to it; false when it is not listed.
  selectAndReveal(key: string): boolean {
    if (!this.keys.includes(key)) return false;
    this.select.set(single(key));
    return true;
  }

  override focus(): void {
    this.scroller?.focus();
  }

  // The focus brought by the keyboard (Tab), with the ring that says so.
  focusFromKeyboard(): void {
    this.focus();
    this.ring.show();
  }

  private ring = new KeyboardRing(this);

  focusList(): void {
    this.focus();
  }

  get currentItem(): FileRow | null {
    return this.cursorRow;
  }

  get selectedItemsInOrder(): FileRow[] {
    return this.selectedRows;
  }

  get topmostSelectedIndex(): number {
    return this.keys.findIndex((k) => this.selection.selected.has(k));
  }

  get selectionAggregate(): { count: number; durationMs: number; sizeBytes: number } {
    const rows = this.selectedRows;
    return {
      count: rows.length,
      durationMs: rows.reduce((t, r) => t + (r.durationMs ?? 0), 0),
      sizeBytes: rows.reduce((t, r) => t + r.sizeBytes, 0),
    };
  }

  reemitSelection(): void {
    this.emitSelection();
  }

  requestPlay(): void {
    const row = this.cursorRow;
    if (row) emit(this, 'play-requested', { item: row });
  }

  playKey(key: string): void {
    const i = this.keys.indexOf(key);
    if (i >= 0) emit(this, 'play-requested', { item: this.rows[i] });
  }

  // The next items keep the current selection (filtered to them).
  preserveSelectionOnNextItems(): void {
    this.select.preserveOnNextRows();
  }

  captureViewState(): ListViewState {
    return this.select.captureViewState();
  }

  // Applied when the next items arrive.
  presetViewState(state: ListViewState): void {
    this.select.presetViewState(state);
  }

  applyViewState(state: ListViewState): void {
    this.select.applyViewState(state);
  }

  // After rows were deleted: the row now at `index` (clamped) becomes the selection.
  applyPostDeleteSelection(index: number, scrollTop: number): void {
    this.select.applyPostDelete(index, scrollTop);
  }

  // Shown again (a tab or pane switch): back to where it was.
  // The rows a first page of a new result needs to fill the list (0: unknown).
  get rowsToFill(): number {
    return this.scrolling.rowsToFill;
  }

  resumeAfterShown(): void {
    this.scrolling.resume();
    this.details.schedule();
  }

  debugCacheStats(): { entries: number; approxBytes: number } {
    let bytes = 0;
    for (const p of listCache.waveforms.values()) bytes += p ? 8 * (p.min.length + p.max.length) : 0;
    bytes += 256 * listCache.metadata.values.size;
    return { entries: listCache.waveforms.size + listCache.metadata.values.size, approxBytes: bytes };
  }

  private onKeyDown(e: KeyboardEvent): void {
    const command = listKeyCommand(e, this.rows.length, this.itemsRemovable);
    if (!command) return;
    e.preventDefault();
    if (command.kind === 'remove') this.removeSelectedFromCollection();
    else if (command.kind === 'selectAll') this.selectAll();
    else if (this.select.move(command.move, command.extend) && !command.extend && this.selectAutoPlay) {
      emit(this, 'play-requested', { item: this.cursorRow });
    }
  }

  // --- checks and actions on the selection -----------------------------------
  // The check mark toggles its own row only; the shell keeps the checked set.
  private onCheckMark(e: MouseEvent, row: FileRow): void {
    e.stopPropagation();
    if (this.scratchList) return;
    emit(this, 'check-toggle', { items: [row], add: !this.checkedKeys.has(rowKey(row)) });
  }

  // Actions on the selection, also run by the shell's shortcuts and menus.
  toggleCheckSelected(): void {
    this.actions.toggleCheckSelected();
  }

  copySelectedFiles(): Promise<void> {
    return this.actions.copySelectedFiles();
  }

  copySelectedPaths(): Promise<void> {
    return this.actions.copySelectedPaths();
  }

  copySelectedInfo(): Promise<void> {
    return this.actions.copySelectedInfo();
  }

  revealSelected(): Promise<void> {
    return this.actions.revealSelected();
  }

  requestFindSimilarSelected(): void {
    this.actions.requestFindSimilarSelected();
  }

  requestRevealInLibrarySelected(): void {
    this.actions.requestRevealInLibrarySelected();
  }

  requestSendToDawSelected(whole: boolean): void {
    this.actions.requestSendToDawSelected(whole);
  }

  removeSelectedFromCollection(): void {
    this.actions.removeSelectedFromCollection();
  }

  runListAction(action: string, repeated = false): boolean {
    return this.actions.runListAction(action, repeated);
  }

  // --- row menu ---------------------------------------------------------------
  private actions = new RowActions(this);
  private rowMenuController = new RowMenuController(this, this.actions);

  rowMenu(): OvContextMenu | null {
    return this.renderRoot.querySelector('ov-context-menu');
  }

  chooseForMenu(row: FileRow | null): void {
    if (row && !this.selection.selected.has(rowKey(row))) this.setSelection(single(rowKey(row)));
    if (!row && (this.selection.selected.size || this.selection.current !== null)) {
      this.selection = EMPTY_SELECTION;
      this.emitSelection();
    }
  }

  // --- dragging files out ------------------------------------------------------
  private drag = new FileDragOut(this);

  chooseForDrag(index: number): void {
    const key = this.keys[index]!;
    if (!this.selection.selected.has(key)) this.setSelection(single(key));
  }

  // --- drawing -------------------------------------------------------------------
  // What an empty list says about the search; a collection's list is not the search's.
  private get searchNote(): string {
    if (this.collectionPaneList) return '';
    if (this.searching) return msg('検索中…', { id: 'result-list.searching' });
    return this.query.trim() ? msg('該当するサウンドはありません', { id: 'result-list.empty' }) : '';
  }

  private get scoreMode(): boolean {
    return this.showSimilarScore && this.intrinsicOrder && this.similarScores?.length === this.rows.length;
  }

  // The columns drawn now: the system columns first, then the data columns,
  // with any width being dragged.
  private drawnColumns(): DrawnColumn[] {
    const numberWidth = this.scoreMode ? Math.max(108, this.numberColumnWidth) : this.numberColumnWidth;
    return drawnColumns({
      numberWidth: this.intrinsicOrder ? numberWidth : null,
      numberWidest: this.scoreMode ? null : () => this.widestRank(),
      collectionWidth: this.collectionOrigins ? this.collectionColumnWidth : null,
      config: this.columnConfig,
    }, this.scrolling.width, this.drawScale, this.liveWidths, (c) => this.textNeed(c));
  }

  // The widest number a `#` cell holds: as many digits as the highest.
  private widestRank(): string {
    const highest = Math.max(this.numberRank ? highestRank(this.numberRank) : this.rows.length, 1);
    return '0'.repeat(String(highest).length);
  }

  // The drawn pixels a column of short values needs: its header (with the
  // sort mark when it is sorted by) and its widest value whole, padding
  // included; a `#` cell's value has the grip beside it while rows are
  // reordered by hand (its glyphs drawn 2 px closer each, as styled).
  private textNeed(c: Column): TextNeed | undefined {
    const scale = this.drawScale;
    const family = this.fontFamily;
    const sorted = this.sort.key === c.key ? ' ▼' : '';
    const cellFont = `${Math.round(12 * scale * 100) / 100}px ${family}`;
    const header = this.names.width(`${c.label()}${sorted}`, `${Math.round(11 * scale * 100) / 100}px ${family}`);
    const value = this.names.width(c.widest?.(this.rows) ?? '', cellFont);
    const gripped = c.key === '__number' && this.manualReorder && this.sort.key === '__number';
    const grip = gripped ? this.names.width(GRIP, cellFont) : 0;
    if (header === null || value === null || grip === null) return undefined;
    const values = value + (gripped ? grip - 2 * GRIP.length : 0);
    return { whole: Math.max(header, values) + 16 + 1, value: values + 16 + 1 };
  }

  // --- manual reorder -----------------------------------------------------------
  private onReorderDown(e: MouseEvent, index: number): void {
    if (e.button !== 0) return;
    const key = this.keys[index]!;
    const keys = this.selection.selected.has(key) ? this.keys.filter((k) => this.selection.selected.has(k)) : [key];
    const label = keys.length > 1 ? msg(str`${keys.length} 件`, { id: 'result-list.reorder.ghost-count' }) : this.rows[index]!.fileName;
    this.reorder.begin(e, keys, label);
  }

  private reorder = new RowReorderDrag({
    scroller: () => this.scroller,
    bounds: () => this.getBoundingClientRect(),
    rowHeight: () => this.rowHeight,
    keys: () => this.keys,
    direction: () => this.sort.direction,
    preview: (drop) => (this.rowDrop = drop),
    dropped: (moved, before) => {
      const ref = (k: string) => {
        const [libraryId, fileId] = k.split(':').map(Number);
        return { libraryId: libraryId!, fileId: fileId! };
      };
      emit(this, 'reorder-items-requested', { moved: moved.map(ref), before: before === null ? null : ref(before) });
    },
  }, this);

  private cells = new RowCells(this, {
    scoreMode: () => this.scoreMode,
    wavePending: (row) => this.details.wavePending(row, this.embeddingLibraries),
    cutName: (name, width) => this.cutName(name, width),
    textScale: () => this.drawScale,
    waveClick: (e, index) => this.pointer.waveClick(e, index),
    checkMark: (e, row) => this.onCheckMark(e, row),
    reorderDown: (e, index) => this.onReorderDown(e, index),
  });

  // The rows planned by the last render, drawn into the body once it is in the page.
  private rowPlans: RowPlan[] = [];
  private rowView = new RowView({
    click: (e, index) => this.pointer.click(e, index),
    dblClick: (index) => this.pointer.dblClick(index),
    enter: (index) => this.pointer.enter(index),
    leave: () => this.pointer.leave(),
    press: (e, index) => this.drag.press(e, index),
  });
  // Counts changes the cells read from outside the list's own properties
  // (how paths are shown, the text scale, theme and language).
  private drawGeneration = 0;
  private ids = new ObjectIds();

  private planRows(columns: DrawnColumn[], terms: string[], template: string): RowPlan[] {
    const scoreMode = this.scoreMode;
    const layout = [
      getLocale(), this.drawGeneration, columns.map((c) => `${c.key}:${c.drawWidth}:${c.align}`).join(','), terms.join('\u0001'),
      this.drawScale, this.nameFont, this.scratchList, scoreMode, this.manualReorder && this.sort.key === '__number',
      JSON.stringify(this.searchFields ?? null),
    ].join('\u0002');
    const plans: RowPlan[] = [];
    for (let index = this.win.start; index < Math.min(this.win.end, this.rows.length); index++) {
      const row = this.rows[index]!;
      const key = rowKey(row);
      const selected = this.selection.selected.has(key);
      const checked = this.checkedKeys.has(key);
      const grey = this.dimPlayed && this.greyKeys.has(key);
      const content = [
        layout, this.ids.of(row), index, checked, scoreMode ? this.similarScores![index] : '', this.numberRank?.get(key) ?? '',
        originText(this.collectionOrigins?.get(key)),
        this.details.wavePending(row, this.embeddingLibraries), this.ids.of(listCache.metadata.values.get(contentKey(row))),
      ].join('|');
      plans.push({
        key, index, selected, content,
        className: `row${selected ? ' selected' : ''}${key === this.selection.current ? ' current' : ''}${key === this.playingKey ? ' playing' : ''}${checked ? ' checked' : ''}${grey ? ' grey' : ''}`,
        style: `transform:translateY(${index * this.rowHeight}px);height:${this.rowHeight}px;grid-template-columns:${template}`,
        title: () => toDisplayPath(row.absolutePath ?? ''),
        cells: () => {
          const cellPlans = columns.map((c) => this.cells.describe(c, row, index, terms, checked));
          return (drawn) => this.cells.write(cellPlans, drawn);
        },
      });
    }
    return plans;
  }

  override update(changed: PropertyValues): void {
    super.update(changed);
    const body = this.renderRoot.querySelector<HTMLElement>('.body');
    if (body) this.rowView.sync(body, this.rowPlans);
  }

  override render() {
    this.readDrawStyle();
    const columns = this.drawnColumns();
    const wave = columns.find((c) => c.key === 'waveform');
    this.waveLayout = wave ? `${wave.drawWidth}|${this.rowHeight}|${this.drawScale}` : undefined;
    const terms = searchTerms(this.markedQuery);
    const template = columns.map((c) => `${c.drawWidth}px`).join(' ');
    const width = columns.reduce((w, c) => w + c.drawWidth, 0);
    const empty = this.rows.length === 0;
    this.rowPlans = this.planRows(columns, terms, template);
    return html`
      <div class="scroller" tabindex="0" role="grid" aria-rowcount=${this.rows.length}
        @scroll=${this.scrolling.onScroll} @keydown=${this.onKeyDown} @contextmenu=${this.rowMenuController.open}>
        ${this.header.render(columns, template, width)}
        <div class="body" style="height:${this.rows.length * this.rowHeight}px;width:${width}px"></div>
        ${empty && (this.searchNote || this.emptyHint)
          ? html`<div class="empty">${this.searchNote || this.emptyHint}</div>`
          : nothing}
      </div>
      ${this.columnDrop
        ? html`<div class="drop-line" style="left:${this.columnDrop.lineX}px"></div>
            <div class="ghost" style="left:${this.columnDrop.x}px;top:${this.columnDrop.y}px">${this.columnDrop.label}</div>`
        : nothing}
      ${this.rowDrop
        ? html`<div class="row-line" style="top:${this.rowDrop.lineY}px"></div>
            <div class="ghost" style="left:${this.rowDrop.x}px;top:${this.rowDrop.y}px">${this.rowDrop.label}</div>`
        : nothing}
      ${this.header.renderSettings()}
      <ov-context-menu class="row-menu" @menu-closed=${() => this.rowMenuController.closed()}></ov-context-menu>
    `;
  }

  static override styles = resultListStyles;
}
customElements.define('result-list', ResultList);
