// The result list: a virtual list (only the visible rows exist in the page, so
// a million results cost as much as fifty), sortable columns, selection with
// mouse and keyboard, waveforms of the visible rows, search terms marked in
// the names as text.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { repeat } from 'lit/directives/repeat.js';
import { errorText } from '../bridge/bridge';
import { getWaveformPeaks, type FileRow, type SearchFields, type SortSpec } from '../bridge/commands';
import { scrollTopToReveal, visibleRowWindow } from '../core/display-scale';
import { emit } from '../core/events';
import { logWarn } from '../core/log';
import { drawPeaks, readPeaks, type Peaks } from '../transport/waveform';
import { COLUMNS, effectiveColumns, type ColumnConfig } from './columns';
import './ov-column-settings';
import { highlightPieces, searchTerms } from './highlight';
import { contentKey, listCache } from './list-cache';
import { EMPTY_SELECTION, filterTo, pageTarget, range, selectAll, single, toggle, type Selection } from './selection';

const HEADER_H = 20;
const FETCH_DEBOUNCE_MS = 80;

export const rowKey = (r: FileRow) => `${r.libraryId}:${r.id}`;

export interface SelectionDetail {
  item: FileRow | null;
  index: number;
  selectedCount: number;
  selectedDurationMs: number;
  selectedSizeBytes: number;
  selectedItems: FileRow[];
}

export class ResultList extends LitElement {
  static override properties = {
    rows: { attribute: false },
    query: { attribute: false },
    sort: { attribute: false },
    columnConfig: { attribute: false },
    searchFields: { attribute: false },
    rowHeight: { type: Number },
    searching: { type: Boolean },
    playingKey: { attribute: false },
    selectAutoPlay: { type: Boolean },
    selection: { state: true },
    win: { state: true },
    settingsAt: { state: true },
    playedDimEnabled: { type: Boolean },
    playedResetOnExit: { type: Boolean },
    // Row keys ("libraryId:fileId") the shell keeps: checked rows show a check
    // mark; grey rows (played) are dimmed while dimPlayed is on.
    checkedKeys: { attribute: false },
    greyKeys: { attribute: false },
    dimPlayed: { type: Boolean, attribute: 'dim-played' },
    scratchList: { type: Boolean },
  };
  declare checkedKeys: ReadonlySet<string>;
  declare greyKeys: ReadonlySet<string>;
  declare dimPlayed: boolean;
  declare scratchList: boolean;
  declare playedDimEnabled: boolean;
  declare playedResetOnExit: boolean;
  declare settingsAt: { x: number; y: number } | null;
  declare rows: FileRow[];
  declare query: string;
  declare sort: SortSpec;
  declare columnConfig: ColumnConfig | undefined;
  declare searchFields: SearchFields | undefined;
  declare rowHeight: number;
  declare searching: boolean;
  declare playingKey: string | null;
  private progress = -1;
  declare selectAutoPlay: boolean;
  declare selection: Selection;
  declare win: { start: number; end: number };

  private keys: string[] = [];
  private resize = new ResizeObserver(() => this.scheduleWindow());
  private frame = 0;
  private fetchTimer = 0;
  private unsubscribe: (() => void) | null = null;
  private clickPlayed: string | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.rows = [];
    this.query = '';
    this.sort = { key: 'filename', direction: 'asc' };
    this.columnConfig = undefined;
    this.searchFields = undefined;
    this.rowHeight = 33;
    this.searching = false;
    this.playingKey = null;
    this.selectAutoPlay = false;
    this.selection = EMPTY_SELECTION;
    this.win = { start: 0, end: 0 };
    this.settingsAt = null;
    this.playedDimEnabled = true;
    this.playedResetOnExit = false;
    this.checkedKeys = new Set();
    this.greyKeys = new Set();
    this.dimPlayed = true;
    this.scratchList = false;
  }

  // The check mark toggles its own row only; the shell keeps the checked set.
  private onCheckMark(e: MouseEvent, row: FileRow): void {
    e.stopPropagation();
    if (this.scratchList) return;
    emit(this, 'check-toggle', { items: [row], add: !this.checkedKeys.has(rowKey(row)) });
  }

  // The display settings popup; the header's context menu opens it too.
  openColumnSettings(x = 0, y = 0): void {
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
    const columns = COLUMNS.filter((c) => c.key !== 'filename').map((c) => ({ key: c.key, label: c.label(), visible: shown.has(c.key) }));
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
    this.unsubscribe = listCache.subscribe(() => {
      this.requestUpdate();
      this.scheduleFetch();
    });
  }

  override firstUpdated(): void {
    if (this.scroller) this.resize.observe(this.scroller);
  }

  override disconnectedCallback(): void {
    this.resize.disconnect();
    this.unsubscribe?.();
    cancelAnimationFrame(this.frame);
    clearTimeout(this.fetchTimer);
    super.disconnectedCallback();
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('rows')) {
      this.keys = this.rows.map(rowKey);
      listCache.retryFailed();
      const before = this.selection;
      this.selection = filterTo(this.selection, this.keys);
      // Rows that left the list leave the selection, and the shell hears of it.
      if (this.selection.selected.size !== before.selected.size || this.selection.current !== before.current) this.emitSelection();
      this.computeWindow();
    }
    if (changed.has('rowHeight')) this.computeWindow();
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('rows') && this.selection.current === null && this.scroller) this.scroller.scrollTop = 0;
    if (changed.has('win') || changed.has('rows')) this.scheduleFetch();
    this.paintWaveforms();
  }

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

  // --- waveforms of the visible rows -----------------------------------------
  private scheduleFetch(): void {
    clearTimeout(this.fetchTimer);
    this.fetchTimer = window.setTimeout(() => void this.fetchPeaks(), FETCH_DEBOUNCE_MS);
  }

  private async fetchPeaks(): Promise<void> {
    if (!effectiveColumns(this.columnConfig).some((c) => c.key === 'waveform')) return;
    const visible = this.rows.slice(this.win.start, this.win.end);
    const keys = visible.map(contentKey);
    listCache.touch(keys);
    const wanted = listCache.wanted(keys);
    if (wanted.length === 0) return;
    const rows = visible.filter((r) => wanted.includes(contentKey(r)));
    listCache.begin(wanted);
    try {
      const reply = await getWaveformPeaks(rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id })));
      const entries = (Array.isArray(reply) ? reply : Object.values(reply ?? {})) as Array<{ libraryId?: number; fileId?: number; waveform?: unknown }>;
      const answers = new Map<string, Peaks | null>();
      for (const e of entries) {
        const row = rows.find((r) => r.libraryId === e.libraryId && r.id === e.fileId);
        if (row) answers.set(contentKey(row), readPeaks(e.waveform ?? null));
      }
      listCache.store(answers, wanted);
    } catch (e) {
      logWarn(`failed to load waveforms: ${errorText(e)}`);
      listCache.fail(wanted);
    }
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
      drawPeaks(canvas, listCache.waveforms.get(contentKey(row)) ?? null, playing ? this.progress : -1, colors);
    }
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
    const same = next.current === this.selection.current && next.selected.size === this.selection.selected.size &&
      [...next.selected].every((k) => this.selection.selected.has(k));
    if (same) return false;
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

  override focus(): void {
    this.scroller?.focus();
  }

  private onRowClick(e: MouseEvent, index: number): void {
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
    if (this.selectAutoPlay && e.detail <= 1) {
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

  private onHeaderClick(key: string, sortable: boolean): void {
    if (!sortable) return;
    const direction = this.sort.key === key && this.sort.direction === 'asc' ? 'desc' : 'asc';
    emit(this, 'sort-changed', { key, direction });
  }

  private marked(text: string, terms: string[]) {
    return highlightPieces(text, terms).map((p) => (p.hit ? html`<mark class="hit">${p.text}</mark>` : p.text));
  }

  override render() {
    const columns = effectiveColumns(this.columnConfig);
    const terms = searchTerms(this.query);
    const folderTerms = this.searchFields?.folderPath ? terms : [];
    const template = columns.map((c) => `${c.drawWidth}px`).join(' ');
    const width = columns.reduce((w, c) => w + c.drawWidth, 0);
    const visible = this.rows.slice(this.win.start, this.win.end);
    return html`
      <div class="scroller" tabindex="0" role="grid" aria-rowcount=${this.rows.length}
        @scroll=${this.scheduleWindow} @keydown=${this.onKeyDown}>
        <div class="header" role="row" style="grid-template-columns:${template};width:${width}px"
          @contextmenu=${(e: MouseEvent) => {
            e.preventDefault();
            this.openColumnSettings(e.clientX, e.clientY);
          }}>
          ${columns.map((c) => html`<div role="columnheader" class="cell ${c.align} ${c.sortable ? 'sortable' : ''}" data-key=${c.key}
              aria-sort=${this.sort.key === c.key ? (this.sort.direction === 'asc' ? 'ascending' : 'descending') : 'none'}
              @click=${() => this.onHeaderClick(c.key, c.sortable)}>
              ${c.label()}${this.sort.key === c.key ? (this.sort.direction === 'asc' ? ' ▲' : ' ▼') : nothing}
            </div>`)}
        </div>
        <div class="body" style="height:${this.rows.length * this.rowHeight}px;width:${width}px">
          ${repeat(visible, rowKey, (row, i) => {
            const index = this.win.start + i;
            const key = rowKey(row);
            const selected = this.selection.selected.has(key);
            const checked = this.checkedKeys.has(key);
            const grey = this.dimPlayed && this.greyKeys.has(key);
            return html`<div role="row" class="row ${selected ? 'selected' : ''} ${key === this.selection.current ? 'current' : ''} ${key === this.playingKey ? 'playing' : ''} ${checked ? 'checked' : ''} ${grey ? 'grey' : ''}"
              data-key=${key} data-index=${index} aria-selected=${selected}
              style="transform:translateY(${index * this.rowHeight}px);height:${this.rowHeight}px;grid-template-columns:${template}"
              @click=${(e: MouseEvent) => this.onRowClick(e, index)} @dblclick=${() => this.onRowDblClick(index)}>
              ${columns.map((c) => {
                if (c.key === 'waveform') {
                  return html`<div class="cell wavecell" @click=${(e: MouseEvent) => this.onWaveClick(e, index)}>
                    <canvas class="wave" data-index=${index}></canvas></div>`;
                }
                const value = c.cell!(row);
                if (c.key === 'filename') {
                  return html`<div class="cell name" title=${row.fileName}><span class="mark ${checked ? 'on' : ''}" role="checkbox"
                    aria-checked=${checked} @mousedown=${(e: MouseEvent) => e.stopPropagation()}
                    @click=${(e: MouseEvent) => this.onCheckMark(e, row)}>${this.scratchList ? '◆' : checked ? '✓' : ''}</span>${this.marked(row.fileName, terms)}</div>`;
                }
                if (c.key === 'folder' && value) return html`<div class="cell" title=${value}>${this.marked(value, folderTerms)}</div>`;
                return html`<div class="cell ${c.align} ${value === null ? 'missing' : ''}">${value ?? '—'}</div>`;
              })}
            </div>`;
          })}
        </div>
        ${this.rows.length === 0 && (this.searching || this.query.trim())
          ? html`<div class="empty">${this.searching
              ? msg('検索中…', { id: 'result-list.searching' })
              : msg('該当するサウンドはありません', { id: 'result-list.empty' })}</div>`
          : nothing}
      </div>
      ${this.renderColumnSettings()}
    `;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; min-width: 0; position: relative; }
    .scroller { flex: 1; overflow: auto; position: relative; outline: none; }
    .scroller:focus-visible { box-shadow: inset 0 0 0 1px var(--accent); }
    .header {
      position: sticky; top: 0; z-index: 2; display: grid; height: 20px; align-items: center; min-width: 100%;
      background: var(--bg-chrome); border-bottom: 1px solid var(--border);
      font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted); user-select: none;
    }
    .header .sortable { cursor: pointer; }
    .header .sortable:hover { color: var(--fg-primary); }
    .body { position: relative; min-width: 100%; }
    .row {
      position: absolute; left: 0; right: 0; top: 0; display: grid; align-items: center;
      border-bottom: 1px solid var(--grid-line); cursor: default; contain: strict;
      font-size: calc(12px * var(--text-scale, 1));
    }
    .row:hover { background: var(--row-hover-bg); }
    .row.selected { background: var(--row-selected-bg); }
    .row.current { box-shadow: inset 2px 0 0 var(--accent); }
    .row.playing .name { color: var(--accent); }
    .row.grey { opacity: 0.5; }
    .row.checked .name { color: var(--check-color); }
    .mark { display: inline-block; width: 1.1em; margin-right: 4px; text-align: center; cursor: pointer; border-radius: 3px;
      box-shadow: inset 0 0 0 1px var(--border); }
    .mark.on { box-shadow: none; color: var(--check-color); font-weight: 700; }
    .cell { padding: 0 8px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
    .cell.right { text-align: right; font-variant-numeric: tabular-nums; }
    .cell.center { text-align: center; }
    .cell.missing { color: var(--fg-muted); opacity: 0.6; }
    .wavecell { padding: 3px 8px; height: 100%; box-sizing: border-box; }
    canvas.wave { width: 100%; height: 100%; display: block; }
    mark.hit { background: var(--search-hit-bg); color: inherit; border-radius: 2px; }
    .empty { position: absolute; top: 60px; left: 0; right: 0; text-align: center; color: var(--fg-muted); }
  `;
}
customElements.define('result-list', ResultList);
