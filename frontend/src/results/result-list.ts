// The result list: a virtual list (only the visible rows exist in the page, so
// a million results cost as much as fifty), sortable columns, selection with
// mouse and keyboard, and search terms highlighted in the names.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { repeat } from 'lit/directives/repeat.js';
import type { FileRow, SortSpec } from '../bridge/commands';
import { scrollTopToReveal, visibleRowWindow } from '../core/display-scale';
import { emit } from '../core/events';
import { COLUMNS } from './columns';
import { highlightPieces, searchTerms } from './highlight';

const HEADER_H = 24;

export const rowKey = (r: FileRow) => `${r.libraryId}:${r.id}`;

export class ResultList extends LitElement {
  static override properties = {
    rows: { attribute: false },
    query: { attribute: false },
    sort: { attribute: false },
    rowHeight: { type: Number },
    searching: { type: Boolean },
    playingKey: { attribute: false },
    selected: { state: true },
    anchor: { state: true },
    win: { state: true },
  };
  declare rows: FileRow[];
  declare query: string;
  declare sort: SortSpec;
  declare rowHeight: number;
  declare searching: boolean;
  declare playingKey: string | null;
  declare selected: Set<string>;
  declare anchor: number;
  declare win: { start: number; end: number };
  private cursor = -1;
  private resize = new ResizeObserver(() => this.updateWindow());

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.rows = [];
    this.query = '';
    this.sort = { key: 'filename', direction: 'asc' };
    this.rowHeight = 33;
    this.searching = false;
    this.playingKey = null;
    this.selected = new Set();
    this.anchor = -1;
    this.win = { start: 0, end: 0 };
  }

  private get scroller(): HTMLElement | null {
    return this.renderRoot.querySelector('.scroller');
  }

  override firstUpdated(): void {
    if (this.scroller) this.resize.observe(this.scroller);
  }

  override disconnectedCallback(): void {
    this.resize.disconnect();
    super.disconnectedCallback();
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('rows')) {
      // New results: keep the selection only for rows still present.
      const keys = new Set(this.rows.map(rowKey));
      const kept = new Set([...this.selected].filter((k) => keys.has(k)));
      if (kept.size !== this.selected.size) this.selected = kept;
      if (this.cursor >= this.rows.length) this.cursor = this.rows.length - 1;
      this.computeWindow();
    }
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('rows') && changed.get('rows') !== undefined && this.scroller && this.cursor < 0) {
      this.scroller.scrollTop = 0;
    }
  }

  private computeWindow(): void {
    const s = this.scroller;
    const next = visibleRowWindow(s?.scrollTop ?? 0, s?.clientHeight ?? 800, this.rows.length, {
      rowHeight: this.rowHeight,
      headerHeight: HEADER_H,
    });
    if (next.start !== this.win.start || next.end !== this.win.end) this.win = next;
  }

  private updateWindow = () => this.computeWindow();

  // The row the keyboard is on, if any.
  get cursorRow(): FileRow | null {
    return this.rows[this.cursor] ?? null;
  }

  get selectedRows(): FileRow[] {
    return this.rows.filter((r) => this.selected.has(rowKey(r)));
  }

  // Selects one row and brings it into view (keyboard, search focus, reveal).
  selectIndex(index: number, extend = false): void {
    if (this.rows.length === 0) return;
    const i = Math.max(0, Math.min(this.rows.length - 1, index));
    if (extend && this.anchor >= 0) {
      const [a, b] = this.anchor < i ? [this.anchor, i] : [i, this.anchor];
      this.selected = new Set(this.rows.slice(a, b + 1).map(rowKey));
    } else {
      this.selected = new Set([rowKey(this.rows[i]!)]);
      this.anchor = i;
    }
    this.cursor = i;
    const s = this.scroller;
    if (s) {
      s.scrollTop = scrollTopToReveal(i, s.scrollTop, s.clientHeight, { rowHeight: this.rowHeight, headerHeight: HEADER_H });
      this.computeWindow();
    }
    emit(this, 'selection-changed', { rows: this.selectedRows, cursor: this.rows[i] });
  }

  override focus(): void {
    this.scroller?.focus();
  }

  private onRowClick(e: MouseEvent, index: number): void {
    const row = this.rows[index]!;
    const key = rowKey(row);
    if (e.shiftKey) {
      this.selectIndex(index, true);
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(this.selected);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      this.selected = next;
      this.anchor = index;
      this.cursor = index;
      emit(this, 'selection-changed', { rows: this.selectedRows, cursor: row });
      return;
    }
    this.selectIndex(index);
  }

  private onKeyDown(e: KeyboardEvent): void {
    if (e.isComposing || e.keyCode === 229 || this.rows.length === 0) return;
    const page = Math.max(1, Math.floor((this.scroller?.clientHeight ?? 300) / this.rowHeight) - 1);
    const moves: Record<string, number> = {
      ArrowDown: this.cursor + 1,
      ArrowUp: this.cursor < 0 ? 0 : this.cursor - 1,
      PageDown: this.cursor + page,
      PageUp: this.cursor - page,
      Home: 0,
      End: this.rows.length - 1,
    };
    if (e.key in moves) {
      e.preventDefault();
      this.selectIndex(moves[e.key]!, e.shiftKey);
    } else if (e.key === 'Enter' && this.cursor >= 0) {
      e.preventDefault();
      emit(this, 'play-requested', { item: this.rows[this.cursor] });
    }
  }

  private onHeaderClick(key: string): void {
    const direction = this.sort.key === key && this.sort.direction === 'asc' ? 'desc' : 'asc';
    emit(this, 'sort-changed', { key, direction });
  }

  private renderName(row: FileRow, terms: string[]) {
    return highlightPieces(row.fileName, terms).map((p) => (p.hit ? html`<mark>${p.text}</mark>` : p.text));
  }

  override render() {
    const terms = searchTerms(this.query);
    const total = this.rows.length * this.rowHeight;
    const visible = this.rows.slice(this.win.start, this.win.end);
    const template = COLUMNS.map((c) => `${c.width}px`).join(' ');
    return html`
      <div class="scroller" tabindex="0" role="grid" aria-rowcount=${this.rows.length}
        @scroll=${this.updateWindow} @keydown=${this.onKeyDown}>
        <div class="header" role="row" style="grid-template-columns:${template}">
          ${COLUMNS.map(
            (c) => html`<div role="columnheader" class="cell ${c.align ?? ''}" data-key=${c.key}
              aria-sort=${this.sort.key === c.key ? (this.sort.direction === 'asc' ? 'ascending' : 'descending') : 'none'}
              @click=${() => this.onHeaderClick(c.key)}>
              ${c.label()}${this.sort.key === c.key ? (this.sort.direction === 'asc' ? ' ▲' : ' ▼') : nothing}
            </div>`,
          )}
        </div>
        <div class="body" style="height:${total}px">
          ${repeat(
            visible,
            rowKey,
            (row, i) => {
              const index = this.win.start + i;
              const key = rowKey(row);
              return html`<div role="row" class="row ${this.selected.has(key) ? 'selected' : ''} ${key === this.playingKey ? 'playing' : ''}"
                data-key=${key} data-index=${index} aria-selected=${this.selected.has(key)}
                style="transform:translateY(${index * this.rowHeight}px);height:${this.rowHeight}px;grid-template-columns:${template}"
                @click=${(e: MouseEvent) => this.onRowClick(e, index)}
                @dblclick=${() => emit(this, 'play-requested', { item: row })}>
                ${COLUMNS.map((c) =>
                  c.key === 'filename'
                    ? html`<div class="cell name" title=${row.fileName}>${this.renderName(row, terms)}</div>`
                    : html`<div class="cell ${c.align ?? ''}">${c.cell(row)}</div>`,
                )}
              </div>`;
            },
          )}
        </div>
        ${this.rows.length === 0 && (this.searching || this.query.trim())
          ? html`<div class="empty">${this.searching
              ? msg('検索中…', { id: 'result-list.searching' })
              : msg('該当するサウンドはありません', { id: 'result-list.empty' })}</div>`
          : nothing}
      </div>
    `;
  }

  static override styles = css`
    :host { display: flex; flex-direction: column; min-height: 0; min-width: 0; position: relative; }
    .scroller { flex: 1; overflow: auto; position: relative; outline: none; }
    .scroller:focus-visible { box-shadow: inset 0 0 0 1px var(--accent); }
    .header {
      position: sticky; top: 0; z-index: 2; display: grid; height: 24px; align-items: center;
      background: var(--bg-chrome); border-bottom: 1px solid var(--border); width: max-content; min-width: 100%;
      font-size: calc(11px * var(--text-scale, 1)); color: var(--fg-muted); user-select: none;
    }
    .header .cell { cursor: pointer; }
    .header .cell:hover { color: var(--fg); }
    .body { position: relative; width: max-content; min-width: 100%; }
    .row {
      position: absolute; left: 0; right: 0; top: 0; display: grid; align-items: center;
      border-bottom: 1px solid var(--border-subtle); cursor: default; contain: strict;
      font-size: calc(12px * var(--text-scale, 1));
    }
    .row:hover { background: var(--bg-hover); }
    .row.selected { background: var(--bg-selected); }
    .row.playing .name { color: var(--accent); }
    .cell { padding: 0 8px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
    .cell.end { text-align: right; font-variant-numeric: tabular-nums; }
    mark { background: var(--highlight-bg); color: inherit; border-radius: 2px; }
    .empty { position: absolute; top: 60px; left: 0; right: 0; text-align: center; color: var(--fg-muted); }
  `;
}
customElements.define('result-list', ResultList);
