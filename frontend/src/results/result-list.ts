// The result list: a virtual list (only the visible rows exist in the page, so
// a million results cost as much as fifty), sortable, movable and sizable
// columns, selection with mouse and keyboard, waveforms and embedded metadata
// of the visible rows, search terms marked as text, the row menu, copying,
// showing files in the file manager and dragging files out of the window.
import { html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { repeat } from 'lit/directives/repeat.js';
import type { FileRow } from '../bridge/commands';
import { beginDrag, endDrag, setDragItems } from '../controls/drag-payload';
import { scrollTopToReveal, visibleRowWindow } from '../core/display-scale';
import { emit } from '../core/events';
import '../menus/ov-context-menu';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { toDisplayPath } from '../scope/display-path';
import { fitWidth, moveColumn } from './column-drag';
import { cutPieces, fitColumnWidths, storedWidth } from './column-fit';
import { NameFitter } from './name-fitter';
import { HeaderGestures } from './header-gestures';
import { RowReorderDrag } from './row-reorder';
import { RowWaveformPainter } from './row-waveforms';
import { RowActions, rowKey } from './row-actions';
import { RowMenuController } from './row-menu';
import { METADATA_COLUMNS, RowDetailsFetcher } from './row-details-fetch';
import { ResultListBase, type ListViewState } from './result-list-base';
import { resultListStyles } from './result-list-styles';
import { clampWidth, COLUMNS, effectiveColumns, effectiveOrder, stars, type Column, type ColumnConfig } from './columns';
import { dragData } from './file-actions';
import { highlightPieces, searchTerms } from './highlight';
import { contentKey, listCache } from './list-cache';
import './ov-column-settings';
import { EMPTY_SELECTION, filterTo, pageTarget, range, selectAll, single, toggle, type Selection } from './selection';

export type { CollectionOrigin, ListViewState } from './result-list-base';
export { rowKey } from './row-actions';

const HEADER_H = 20;

const sameSelection = (a: Selection, b: Selection) => a.current === b.current &&
  a.selected.size === b.selected.size && [...a.selected].every((k) => b.selected.has(k));

export interface SelectionDetail {
  item: FileRow | null;
  index: number;
  selectedCount: number;
  selectedDurationMs: number;
  selectedSizeBytes: number;
  selectedItems: FileRow[];
}

type DrawnColumn = Column & { drawWidth: number };
const isSystem = (key: string) => key.startsWith('__');

export class ResultList extends ResultListBase {
  private progress = -1;
  private keys: string[] = [];
  private resize = new ResizeObserver(() => {
    this.scheduleWindow();
    const width = this.scroller?.clientWidth ?? 0;
    if (width === this.listWidth) return;
    this.listWidth = width;
    this.requestUpdate();
  });
  // The scroller's inner width: the name column takes what the others leave.
  private listWidth = 0;
  // The text scale changes on the root element's style; widths follow it.
  private scaleWatch = new MutationObserver(() => this.requestUpdate());
  private names = new NameFitter();
  private waves = new RowWaveformPainter();
  private details = new RowDetailsFetcher(this, {
    visibleRows: () => (this.shown ? this.rows.slice(this.win.start, this.win.end) : []),
    shownColumns: () => effectiveColumns(this.columnConfig).map((c) => c.key),
  });
  private frame = 0;
  private clickPlayed: string | null = null;
  private hoverTimer = 0;
  // Set by the shell before new items arrive: keep the selection, or restore a captured view.
  private preserveOnce = false;
  private presetState: ListViewState | null = null;
  private pendingScrollTop: number | null = null;
  // The last scroll offset seen while the list was shown; a hidden list reads 0.
  private rememberedTop = 0;
  // Until then a scroll event reporting 0 is the browser resetting a restored offset.
  private ignoreZeroUntil = 0;
  private emitAfterUpdate = false;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
  }

  // --- column settings ------------------------------------------------------
  // The display settings popup; without a point it opens near the list's top right.
  openColumnSettings(x?: number, y?: number): void {
    if (x === undefined || y === undefined) {
      const box = this.getBoundingClientRect();
      x = box.right - 280;
      y = box.top + 4;
    }
    this.settingsAt = { x, y };
  }

  private config(): ColumnConfig {
    return { order: [], visibility: {}, widths: {}, ...(this.columnConfig ?? {}) };
  }

  private changeConfig(next: ColumnConfig): void {
    emit(this, 'column-config-changed', { config: next });
  }

  private renderColumnSettings() {
    if (!this.settingsAt) return nothing;
    const shown = new Set(effectiveColumns(this.columnConfig).map((c) => c.key));
    const byKey = new Map(COLUMNS.map((c) => [c.key, c]));
    const columns = effectiveOrder(this.columnConfig).filter((k) => k !== 'filename')
      .map((k) => ({ key: k, label: byKey.get(k)!.label(), visible: shown.has(k) }));
    return html`<ov-column-settings .columns=${columns} .x=${this.settingsAt.x} .y=${this.settingsAt.y}
      ?played-dim-enabled=${this.playedDimEnabled} ?played-reset-on-exit=${this.playedResetOnExit}
      @popup-close-requested=${() => (this.settingsAt = null)}
      @column-toggle=${(e: CustomEvent<{ key: string }>) => {
        const c = this.config();
        this.changeConfig({ ...c, visibility: { ...c.visibility, [e.detail.key]: !shown.has(e.detail.key) } });
      }}
      @columns-show-all=${() => {
        const c = this.config();
        this.changeConfig({ ...c, visibility: Object.fromEntries(COLUMNS.map((col) => [col.key, true])) });
      }}
      @columns-reset-order=${() => this.changeConfig({ ...this.config(), order: [] })}></ov-column-settings>`;
  }

  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.scroller');
  }

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-path-display-updated', this.rerender);
    window.addEventListener('blur', this.headerGestures.cancel);
    this.addEventListener('wheel', this.onWheel, { passive: false });
  }

  // The list scrolls by the wheel itself (rows stay in step with the header),
  // except with Ctrl, inside its menus and popups, or when switched off.
  private onWheel = (e: WheelEvent) => {
    const s = this.scroller;
    if (!s || e.ctrlKey || e.defaultPrevented || !e.cancelable || localStorage.getItem('ovWheelSync') === '0') return;
    if (e.composedPath().some((n) => n instanceof HTMLElement && ['menu', 'dialog'].includes(n.getAttribute('role') ?? ''))) return;
    const unit = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? this.rowHeight : e.deltaMode === WheelEvent.DOM_DELTA_PAGE ? s.clientHeight : 1;
    e.preventDefault();
    if (e.shiftKey && e.deltaX === 0) {
      s.scrollLeft += e.deltaY * unit;
      return;
    }
    s.scrollTop += e.deltaY * unit;
    s.scrollLeft += e.deltaX;
  };

  override firstUpdated(): void {
    if (this.scroller) this.resize.observe(this.scroller);
    this.scaleWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['style'] });
  }

  private get textScale(): number {
    const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--text-scale'));
    return Number.isFinite(v) && v > 0 ? v : 1;
  }

  // The text scale and the names' font, read once for each drawing (style reads are slow per cell).
  private drawScale = 1;
  private nameFont = '';

  private readDrawStyle(): void {
    this.drawScale = this.textScale;
    this.nameFont = `${Math.round(12 * this.drawScale * 100) / 100}px ${getComputedStyle(this).fontFamily || 'sans-serif'}`;
  }

  // A file name cut to the pixels its cell has, in the row's font, or null when it fits.
  private cutName(name: string, width: number): string | null {
    return this.names.cut(name, width, this.nameFont);
  }

  override disconnectedCallback(): void {
    this.resize.disconnect();
    this.scaleWatch.disconnect();
    window.removeEventListener('ov-path-display-updated', this.rerender);
    window.removeEventListener('blur', this.headerGestures.cancel);
    this.removeEventListener('wheel', this.onWheel);
    this.headerGestures.cancel();
    this.reorder.cancel();
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    clearTimeout(this.hoverTimer);
    endDrag('files', this);
    super.disconnectedCallback();
  }

  private rerender = () => this.requestUpdate();

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('rows')) this.itemsChanged();
    else if ((changed.has('sort') && changed.get('sort') !== undefined) && this.scroller) this.pendingScrollTop = 0;
    if (changed.has('rowHeight')) this.computeWindow();
    if (changed.has('playingKey')) this.progress = -1;
    if (changed.has('embeddingLibraries')) {
      const previous = changed.get('embeddingLibraries') as ReadonlyMap<number, unknown> | null | undefined;
      this.details.analysedLibrariesChanged(previous?.keys() ?? [], this.embeddingLibraries?.keys() ?? []);
    }
  }

  // New items: keep, filter or restart the selection, and scroll to the top
  // when the order is new.
  private itemsChanged(): void {
    const before = this.keys;
    this.keys = this.rows.map(rowKey);
    listCache.retryFailed();
    const sameOrder = before.length === this.keys.length && before.every((k, i) => k === this.keys[i]);
    const previous = this.selection;
    const preset = this.presetState;
    // Rows only added after the ones shown (a list completed by a later read)
    // keep the selection like a preserved list.
    const appended = before.length > 0 && this.keys.length > before.length && before.every((k, i) => k === this.keys[i]);
    const preserved = this.noAutoSelect || this.preserveOnce || appended;
    this.presetState = null;
    this.preserveOnce = false;
    if (preset) {
      this.selection = filterTo(preset.selection, this.keys);
      this.pendingScrollTop = preset.scrollTop;
    } else if (preserved) {
      this.selection = filterTo(previous, this.keys);
    } else {
      const listed = new Set(this.keys);
      const sameSet = listed.size === before.length && before.every((k) => listed.has(k));
      const keep = sameSet && previous.current !== null && listed.has(previous.current);
      if (!keep) this.selection = this.keys.length ? single(this.keys[0]!) : EMPTY_SELECTION;
    }
    if (!preset && !sameOrder && !preserved) this.pendingScrollTop = 0;
    const differs = !sameSelection(previous, this.selection);
    if (preset || (!sameOrder && (!preserved || differs))) this.emitAfterUpdate = true;
    this.computeWindow();
  }

  override updated(changed: Map<string, unknown>): void {
    const s = this.scroller;
    if (this.pendingScrollTop !== null && s) {
      this.restoreTop(this.pendingScrollTop);
      this.pendingScrollTop = null;
      this.computeWindow();
    }
    if (this.emitAfterUpdate) {
      this.emitAfterUpdate = false;
      this.emitSelection();
    }
    if (changed.has('win') || changed.has('rows') || changed.has('columnConfig')) this.details.schedule();
    this.paintWaveforms();
  }

  private get shown(): boolean {
    return (this.scroller?.clientHeight ?? 0) > 0;
  }

  private restoreTop(top: number): void {
    const s = this.scroller;
    if (!s) return;
    s.scrollTop = top;
    this.rememberedTop = top;
    this.ignoreZeroUntil = top > 0 ? performance.now() + 120 : 0;
  }

  private onScroll = () => {
    const s = this.scroller;
    if (s && this.shown) {
      const resetToZero = s.scrollTop === 0 && performance.now() < this.ignoreZeroUntil;
      if (!resetToZero) this.rememberedTop = s.scrollTop;
      this.ignoreZeroUntil = 0;
    }
    this.scheduleWindow();
  };

  // Range updates are coalesced to one per animation frame.
  private scheduleWindow = () => {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.computeWindow();
    });
  };

  private computeWindow(): void {
    const s = this.scroller;
    const next = visibleRowWindow(s?.scrollTop ?? 0, s?.clientHeight ?? 800, this.rows.length, {
      rowHeight: this.rowHeight,
      headerHeight: HEADER_H,
    });
    if (next.start !== this.win.start || next.end !== this.win.end) this.win = next;
  }

  // The play position, drawn straight into the playing row's waveform (every
  // frame while playing, so without a re-render).
  setPlaybackProgress(ratio: number): void {
    this.progress = ratio;
    this.paintWaveforms(true);
  }

  private paintWaveforms(playingOnly = false): void {
    const style = getComputedStyle(this);
    const colors = {
      wave: style.getPropertyValue('--wave-idle').trim() || '#7d8590',
      played: style.getPropertyValue('--accent').trim() || '#4a9eff',
      cursor: style.getPropertyValue('--wave-cursor').trim() || '#ffffff',
    };
    for (const canvas of this.renderRoot.querySelectorAll<HTMLCanvasElement>('canvas.wave')) {
      const row = this.rows[Number(canvas.dataset.index)];
      if (!row) continue;
      const playing = rowKey(row) === this.playingKey;
      if (playingOnly && !playing) continue;
      this.waves.paint(canvas, { peaks: listCache.waveforms.get(contentKey(row)) ?? null, progress: playing ? this.progress : -1, range: this.rangeOf(row) }, colors);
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
    return this.rows.filter((r) => this.selection.selected.has(rowKey(r)));
  }

  get cursorRow(): FileRow | null {
    const i = this.selection.current === null ? -1 : this.keys.indexOf(this.selection.current);
    return i >= 0 ? this.rows[i]! : null;
  }

  private setSelection(next: Selection): void {
    this.selection = next;
    const index = next.current === null ? -1 : this.keys.indexOf(next.current);
    const s = this.scroller;
    if (index >= 0 && s) {
      s.scrollTop = scrollTopToReveal(index, s.scrollTop, s.clientHeight, { rowHeight: this.rowHeight, headerHeight: HEADER_H });
      this.computeWindow();
    }
    this.emitSelection();
  }

  private emitSelection(): void {
    const index = this.selection.current === null ? -1 : this.keys.indexOf(this.selection.current);
    const items = this.selectedRows;
    emit<SelectionDetail>(this, 'selection-changed', {
      item: index >= 0 ? this.rows[index]! : null,
      index,
      selectedCount: items.length,
      selectedDurationMs: items.reduce((t, r) => t + (r.durationMs ?? 0), 0),
      selectedSizeBytes: items.reduce((t, r) => t + r.sizeBytes, 0),
      selectedItems: items,
    });
  }

  // Moves the current row to `index` (clamped); false when nothing changed.
  navigateToIndex(index: number, extend = false): boolean {
    if (this.rows.length === 0) return false;
    const i = Math.max(0, Math.min(this.rows.length - 1, index));
    const key = this.keys[i]!;
    const next = extend && this.selection.anchor !== null ? range(this.selection, this.keys, key) : single(key);
    if (sameSelection(next, this.selection)) return false;
    this.setSelection(next);
    return true;
  }

  navigate(dir: 1 | -1, extend = false): boolean {
    const at = this.selection.current === null ? (dir > 0 ? -1 : this.rows.length) : this.keys.indexOf(this.selection.current);
    return this.navigateToIndex(at + dir, extend);
  }

  navigatePage(dir: 1 | -1, extend = false): boolean {
    const s = this.scroller;
    const at = this.selection.current === null ? -1 : this.keys.indexOf(this.selection.current);
    return this.navigateToIndex(pageTarget(at, dir, this.rows.length, s?.scrollTop ?? 0, s?.clientHeight ?? 600, this.rowHeight), extend);
  }

  selectIndex(index: number): void {
    this.navigateToIndex(index);
  }

  selectAll(): void {
    this.setSelection(selectAll(this.selection, this.keys));
  }

  navigateHome(extend = false): boolean {
    return this.navigateToIndex(0, extend);
  }

  navigateEnd(extend = false): boolean {
    return this.navigateToIndex(this.rows.length - 1, extend);
  }

  // Selects a row by key and scrolls to it; false when it is not listed.
  selectAndReveal(key: string): boolean {
    if (!this.keys.includes(key)) return false;
    this.setSelection(single(key));
    return true;
  }

  override focus(): void {
    this.scroller?.focus();
  }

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
    this.preserveOnce = true;
  }

  captureViewState(): ListViewState {
    return { scrollTop: this.shown ? this.scroller?.scrollTop ?? 0 : this.rememberedTop, selection: this.selection };
  }

  // Applied when the next items arrive.
  presetViewState(state: ListViewState): void {
    this.presetState = state;
  }

  applyViewState(state: ListViewState): void {
    this.selection = filterTo(state.selection, this.keys);
    this.pendingScrollTop = state.scrollTop;
    this.emitAfterUpdate = true;
  }

  // After rows were deleted: the row now at `index` (clamped) becomes the selection.
  applyPostDeleteSelection(index: number, scrollTop: number): void {
    this.pendingScrollTop = scrollTop;
    this.selection = this.keys.length ? single(this.keys[Math.max(0, Math.min(this.keys.length - 1, index))]!) : EMPTY_SELECTION;
    this.emitAfterUpdate = true;
  }

  // Shown again (a tab or pane switch): back to where it was.
  resumeAfterShown(): void {
    this.restoreTop(this.rememberedTop);
    this.computeWindow();
    this.details.schedule();
  }

  debugCacheStats(): { entries: number; approxBytes: number } {
    let bytes = 0;
    for (const p of listCache.waveforms.values()) bytes += p ? 8 * (p.min.length + p.max.length) : 0;
    bytes += 256 * listCache.metadata.values.size;
    return { entries: listCache.waveforms.size + listCache.metadata.values.size, approxBytes: bytes };
  }

  // Hover auto-play: resting on a row for a moment plays it.
  private onRowEnter(index: number): void {
    if (!this.hoverAutoPlay) return;
    clearTimeout(this.hoverTimer);
    const row = this.rows[index];
    this.hoverTimer = window.setTimeout(() => row && emit(this, 'play-requested', { item: row }), 120);
  }

  private onRowLeave = () => clearTimeout(this.hoverTimer);

  private onRowClick(e: MouseEvent, index: number): void {
    if (this.reorder.takeClick()) return;
    const row = this.rows[index]!;
    const key = this.keys[index]!;
    if (e.shiftKey && this.selection.anchor !== null) {
      this.setSelection(range(this.selection, this.keys, key));
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      this.setSelection(toggle(this.selection, key));
      return;
    }
    const onlyThis = this.selection.selected.size === 1 && this.selection.selected.has(key);
    if (!onlyThis) this.setSelection(single(key));
    this.clickPlayed = null;
    const plays = onlyThis ? this.selectAutoPlay || this.hoverAutoPlay : this.selectAutoPlay;
    if (plays && e.detail <= 1) {
      this.clickPlayed = key;
      emit(this, 'play-requested', { item: row });
    }
  }

  private onRowDblClick(index: number): void {
    const key = this.keys[index]!;
    if (!(this.selection.selected.size === 1 && this.selection.selected.has(key))) this.setSelection(single(key));
    if (this.clickPlayed !== key) emit(this, 'play-requested', { item: this.rows[index] });
    this.clickPlayed = null;
  }

  private onWaveClick(e: MouseEvent, index: number): void {
    if (this.keys[index] !== this.playingKey) return;
    e.stopPropagation();
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    emit(this, 'seek-requested', { ratio: Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) });
  }

  private onKeyDown(e: KeyboardEvent): void {
    if (e.isComposing || e.keyCode === 229 || this.rows.length === 0 || e.altKey) return;
    const moves: Record<string, () => boolean> = {
      ArrowDown: () => this.navigate(1, e.shiftKey),
      ArrowUp: () => this.navigate(-1, e.shiftKey),
      PageDown: () => this.navigatePage(1, e.shiftKey),
      PageUp: () => this.navigatePage(-1, e.shiftKey),
      Home: () => this.navigateToIndex(0, e.shiftKey),
      End: () => this.navigateToIndex(this.rows.length - 1, e.shiftKey),
    };
    if ((e.key === 'Delete' || e.key === 'Backspace') && !e.ctrlKey && !e.metaKey && !e.shiftKey && this.itemsRemovable) {
      e.preventDefault();
      this.removeSelectedFromCollection();
      return;
    }
    if (e.code === 'KeyA' && (e.ctrlKey || e.metaKey) && !e.shiftKey) {
      e.preventDefault();
      this.selectAll();
      return;
    }
    const move = e.ctrlKey || e.metaKey ? undefined : moves[e.key];
    if (!move) return;
    e.preventDefault();
    if (move() && !e.shiftKey && this.selectAutoPlay) emit(this, 'play-requested', { item: this.cursorRow });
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

  // --- header: sorting, moving and sizing columns -----------------------------
  private onHeaderClick(key: string, sortable: boolean): void {
    if (this.headerGestures.takeClick()) return;
    if (!sortable || (this.disableSort && key !== '__collection')) return;
    const direction = this.sort.key === key && this.sort.direction === 'asc' ? 'desc' : 'asc';
    emit(this, 'sort-changed', { key, direction });
  }

  private onHeaderDown(e: MouseEvent, key: string, label: string, kind: 'move' | 'resize'): void {
    if (e.button !== 0 || (kind === 'move' && isSystem(key))) return;
    this.headerGestures.begin(e, kind, key, label, this.drawnColumns().find((c) => c.key === key)?.drawWidth ?? 100);
  }

  private headerGestures = new HeaderGestures({
    headerBoxes: () => [...this.renderRoot.querySelectorAll<HTMLElement>('.header [data-key]')]
      .filter((el) => !isSystem(el.dataset.key!))
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { key: el.dataset.key!, left: r.left, right: r.right };
      }),
    bounds: () => this.getBoundingClientRect(),
    preview: (widths, drop) => {
      this.liveWidths = widths;
      this.columnDrop = drop;
    },
    moved: (key, before) => this.changeConfig({ ...this.config(), order: moveColumn(effectiveOrder(this.columnConfig), key, before) }),
    resized: (key, width) => {
      const c = this.config();
      const stored = storedWidth(width, this.textScale);
      if (isSystem(key)) {
        // Kept at once; the owner stores it with the layout.
        if (key === '__number') this.numberColumnWidth = stored;
        else this.collectionColumnWidth = stored;
        emit(this, 'system-column-width-changed', { key, width: stored });
      } else this.changeConfig({ ...c, widths: { ...c.widths, [key]: stored } });
    },
  }, this);

  // Double click on a column's edge: the width that shows its header and its
  // drawn cells whole, measured over everything in a cell (the check mark
  // beside a name too) plus its padding.
  private autoFit(key: string): void {
    if (isSystem(key)) return;
    const cells = [...this.renderRoot.querySelectorAll<HTMLElement>(`.row [data-col="${key}"], .header [data-key="${key}"] .htext`)];
    if (cells.length === 0) return;
    const range = document.createRange();
    const widest = Math.max(...cells.map((cell) => {
      range.selectNodeContents(cell);
      const style = getComputedStyle(cell.closest('.cell') ?? cell);
      return range.getBoundingClientRect().width + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    }));
    const c = this.config();
    this.changeConfig({ ...c, widths: { ...c.widths, [key]: storedWidth(fitWidth(widest), this.textScale) } });
  }

  // --- dragging files out ------------------------------------------------------
  private onDragStart(e: DragEvent, index: number): void {
    const key = this.keys[index]!;
    const fromMark = e.composedPath().some((n) => n instanceof HTMLElement && n.classList.contains('mark'));
    if (fromMark || !e.dataTransfer) {
      e.preventDefault();
      return;
    }
    if (!this.selection.selected.has(key)) this.setSelection(single(key));
    const rows = this.selectedRows.filter((r) => r.absolutePath);
    if (rows.length === 0) {
      e.preventDefault();
      return;
    }
    const data = dragData(rows);
    e.dataTransfer.effectAllowed = 'copy';
    e.dataTransfer.setData('text/uri-list', data.uriList);
    e.dataTransfer.setData('text/plain', data.text);
    beginDrag('files', this);
    setDragItems(rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 })),
      this.ownCollectionId === null ? null : String(this.ownCollectionId));
  }

  private onDragEnd = () => endDrag('files', this);

  // --- drawing -------------------------------------------------------------------
  private marked(text: string, terms: string[]) {
    return highlightPieces(text, terms).map((p) => (p.hit ? html`<mark class="hit">${p.text}</mark>` : p.text));
  }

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
    const system: DrawnColumn[] = [];
    if (this.intrinsicOrder) {
      const width = this.scoreMode ? Math.max(108, this.numberColumnWidth) : this.numberColumnWidth;
      system.push({ key: '__number', label: () => '#', width, drawWidth: clampWidth(width), align: 'right', shown: true, sortable: true });
    }
    if (this.collectionOrigins) {
      system.push({ key: '__collection', label: () => msg('コレクション', { id: 'result-list.collection-column' }),
        width: this.collectionColumnWidth, drawWidth: clampWidth(this.collectionColumnWidth), align: 'left', shown: true, sortable: true });
    }
    const columns = [...system, ...effectiveColumns(this.columnConfig)];
    const widths = fitColumnWidths(columns, this.listWidth, this.drawScale, this.liveWidths);
    return columns.map((c, i) => ({ ...c, drawWidth: widths[i]! }));
  }

  private renderSystemCell(c: DrawnColumn, row: FileRow, index: number) {
    const key = rowKey(row);
    if (c.key === '__number') {
      const rank = this.numberRank?.get(key) ?? index + 1;
      const score = this.scoreMode ? this.similarScores![index]!.toFixed(3) : null;
      const grip = this.manualReorder && this.sort.key === '__number';
      return html`<div class="cell right number ${grip ? 'grip-cell' : ''}" data-col=${c.key}
        @mousedown=${grip ? (e: MouseEvent) => this.onReorderDown(e, index) : nothing}>${grip ? html`<span class="rgrip">⋮⋮</span>` : nothing}${rank}${
        score === null ? nothing : html`<span class="score">${score}</span>`}</div>`;
    }
    const origin = this.collectionOrigins?.get(key);
    if (!origin) return html`<div class="cell missing" data-col=${c.key}></div>`;
    return html`<div class="cell" data-col=${c.key} title=${origin.names.join('\n')}>${origin.name}${origin.count > 1 ? ` +${origin.count - 1}` : ''}</div>`;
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

  private renderCell(c: DrawnColumn, row: FileRow, index: number, terms: string[], checked: boolean) {
    if (isSystem(c.key)) return this.renderSystemCell(c, row, index);
    if (c.key === 'waveform') {
      return html`<div class="cell wavecell" data-col=${c.key} @click=${(e: MouseEvent) => this.onWaveClick(e, index)}>
        ${this.details.wavePending(row, this.embeddingLibraries) ? html`<span class="spinner" role="progressbar"></span>` : html`<canvas class="wave" data-index=${index}></canvas>`}</div>`;
    }
    const meta = listCache.metadata.values.get(contentKey(row));
    const value = c.cell!(row, meta);
    const hitTerms = c.searchField && (this.searchFields?.[c.searchField] ?? c.searchField !== 'folderPath') ? terms : [];
    if (c.key === 'filename') {
      // Cut here rather than by the style's ellipsis, which leaves a hit in
      // the cut part drawn as an empty block after the dots.
      const fontPx = 12 * this.drawScale;
      const cut = this.cutName(row.fileName, c.drawWidth - 16 - (1.1 * fontPx + 5));
      const name = cut === null ? this.marked(row.fileName, terms)
        : [...cutPieces(highlightPieces(row.fileName, terms), cut.length).map((p) => (p.hit ? html`<mark class="hit">${p.text}</mark>` : p.text)), '…'];
      return html`<div class="cell" data-col=${c.key}><span class="mark ${checked ? 'on' : ''}" role="checkbox"
        aria-checked=${checked} @mousedown=${(e: MouseEvent) => e.stopPropagation()}
        @click=${(e: MouseEvent) => this.onCheckMark(e, row)}>${this.scratchList ? '◆' : checked ? '✓' : ''}</span><span class="name">${name}</span></div>`;
    }
    if (c.key === 'hasLoop') {
      return html`<div class="cell center" data-col=${c.key} title=${row.hasLoop
        ? msg('ループあり', { id: 'result-list.loop-yes-title' })
        : msg('なし', { id: 'result-list.loop-no-title' })}>${row.hasLoop ? '⟲' : '-'}</div>`;
    }
    if (c.key === 'rating') {
      return html`<div class="cell right stars" data-col=${c.key}
        aria-label=${msg(str`評価 ${row.rating}/5`, { id: 'result-list.rating-aria-label' })}>${stars(row.rating ?? 0)}</div>`;
    }
    // Metadata not fetched yet is blank rather than "missing".
    if (METADATA_COLUMNS.has(c.key) && meta === undefined) return html`<div class="cell" data-col=${c.key}></div>`;
    if (value === null) return html`<div class="cell ${c.align} missing" data-col=${c.key}>—</div>`;
    return html`<div class="cell ${c.align}" data-col=${c.key} title=${c.align === 'left' ? value : nothing}>${
      hitTerms.length ? this.marked(value, hitTerms) : value}</div>`;
  }

  private renderHeader(columns: DrawnColumn[], template: string, width: number) {
    return html`<div class="header" role="row" style="grid-template-columns:${template};width:${width}px"
      @contextmenu=${(e: MouseEvent) => {
        e.preventDefault();
        this.openColumnSettings(e.clientX, e.clientY);
      }}>
      ${columns.map((c) => html`<div role="columnheader" class="cell ${c.align} ${c.sortable && (!this.disableSort || c.key === '__collection') ? 'sortable' : ''}"
          data-key=${c.key} data-col=${c.key}
          aria-sort=${this.sort.key === c.key ? (this.sort.direction === 'asc' ? 'ascending' : 'descending') : 'none'}
          @mousedown=${(e: MouseEvent) => this.onHeaderDown(e, c.key, c.label(), 'move')}
          @click=${() => this.onHeaderClick(c.key, c.sortable)}>
          <span class="htext">${c.label()}${this.sort.key === c.key ? (this.sort.direction === 'asc' ? ' ▲' : ' ▼') : nothing}</span>
          <span class="grip" @mousedown=${(e: MouseEvent) => this.onHeaderDown(e, c.key, c.label(), 'resize')}
            @click=${(e: MouseEvent) => e.stopPropagation()}
            @dblclick=${(e: MouseEvent) => {
              e.stopPropagation();
              this.autoFit(c.key);
            }}></span>
        </div>`)}
    </div>`;
  }

  override render() {
    this.readDrawStyle();
    const columns = this.drawnColumns();
    const terms = searchTerms(this.query);
    const template = columns.map((c) => `${c.drawWidth}px`).join(' ');
    const width = columns.reduce((w, c) => w + c.drawWidth, 0);
    const visible = this.rows.slice(this.win.start, this.win.end);
    const empty = this.rows.length === 0;
    return html`
      <div class="scroller" tabindex="0" role="grid" aria-rowcount=${this.rows.length}
        @scroll=${this.onScroll} @keydown=${this.onKeyDown} @contextmenu=${this.rowMenuController.open}>
        ${this.renderHeader(columns, template, width)}
        <div class="body" style="height:${this.rows.length * this.rowHeight}px;width:${width}px">
          ${repeat(visible, rowKey, (row, i) => {
            const index = this.win.start + i;
            const key = rowKey(row);
            const selected = this.selection.selected.has(key);
            const checked = this.checkedKeys.has(key);
            const grey = this.dimPlayed && this.greyKeys.has(key);
            return html`<div role="row" draggable="true"
              class="row ${selected ? 'selected' : ''} ${key === this.selection.current ? 'current' : ''} ${key === this.playingKey ? 'playing' : ''} ${checked ? 'checked' : ''} ${grey ? 'grey' : ''}"
              data-key=${key} data-index=${index} aria-selected=${selected} title=${toDisplayPath(row.absolutePath ?? '')}
              style="transform:translateY(${index * this.rowHeight}px);height:${this.rowHeight}px;grid-template-columns:${template}"
              @click=${(e: MouseEvent) => this.onRowClick(e, index)} @dblclick=${() => this.onRowDblClick(index)}
              @mouseenter=${() => this.onRowEnter(index)} @mouseleave=${this.onRowLeave}
              @dragstart=${(e: DragEvent) => this.onDragStart(e, index)} @dragend=${this.onDragEnd}>
              ${columns.map((c) => this.renderCell(c, row, index, terms, checked))}
            </div>`;
          })}
        </div>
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
      ${this.renderColumnSettings()}
      <ov-context-menu class="row-menu" @menu-closed=${() => this.rowMenuController.closed()}></ov-context-menu>
    `;
  }

  static override styles = resultListStyles;
}
customElements.define('result-list', ResultList);
