// The result list's header and its display settings: sorting by a click,
// moving a column by dragging its header, sizing it by its edge (a double
// click fits it to what it shows), and the popup that shows, hides and
// reorders columns. Changes go to the owner as a new column configuration;
// the system columns' widths are kept at once and reported.
import { html, nothing } from 'lit';
import { emit } from '../core/events';
import { fitWidth, moveColumn } from './column-drag';
import { storedWidth } from './column-fit';
import { COLUMNS, effectiveColumns, effectiveOrder, isSystemColumn, type ColumnConfig, type DrawnColumn } from './columns';
import { HeaderGestures } from './header-gestures';
import type { ResultListBase } from './result-list-base';
import './ov-column-settings';

export interface ColumnView {
  // The columns as drawn now, widths included.
  drawnColumns(): DrawnColumn[];
  textScale(): number;
}

export class ColumnHeader {
  constructor(private readonly host: ResultListBase, private readonly view: ColumnView) {}

  // The display settings popup; without a point it opens near the list's top right.
  openSettings(x?: number, y?: number): void {
    if (x === undefined || y === undefined) {
      const box = this.host.getBoundingClientRect();
      x = box.right - 280;
      y = box.top + 4;
    }
    this.host.settingsAt = { x, y };
  }

  private config(): ColumnConfig {
    return { order: [], visibility: {}, widths: {}, ...(this.host.columnConfig ?? {}) };
  }

  private changeConfig(next: ColumnConfig): void {
    emit(this.host, 'column-config-changed', { config: next });
  }

  renderSettings() {
    if (!this.host.settingsAt) return nothing;
    const shown = new Set(effectiveColumns(this.host.columnConfig).map((c) => c.key));
    const byKey = new Map(COLUMNS.map((c) => [c.key, c]));
    const columns = effectiveOrder(this.host.columnConfig).filter((k) => k !== 'filename')
      .map((k) => ({ key: k, label: byKey.get(k)!.label(), visible: shown.has(k) }));
    return html`<ov-column-settings .columns=${columns} .x=${this.host.settingsAt.x} .y=${this.host.settingsAt.y}
      ?played-dim-enabled=${this.host.playedDimEnabled} ?played-reset-on-exit=${this.host.playedResetOnExit}
      @popup-close-requested=${() => (this.host.settingsAt = null)}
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

  private onHeaderClick(key: string, sortable: boolean): void {
    if (this.gestures.takeClick()) return;
    if (!sortable || (this.host.disableSort && key !== '__collection')) return;
    const direction = this.host.sort.key === key && this.host.sort.direction === 'asc' ? 'desc' : 'asc';
    emit(this.host, 'sort-changed', { key, direction });
  }

  private onHeaderDown(e: MouseEvent, key: string, label: string, kind: 'move' | 'resize'): void {
    if (e.button !== 0 || (kind === 'move' && isSystemColumn(key))) return;
    this.gestures.begin(e, kind, key, label, this.view.drawnColumns().find((c) => c.key === key)?.drawWidth ?? 100);
  }

  readonly gestures = new HeaderGestures({
    headerBoxes: () => [...this.host.renderRoot.querySelectorAll<HTMLElement>('.header [data-key]')]
      .filter((el) => !isSystemColumn(el.dataset.key!))
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { key: el.dataset.key!, left: r.left, right: r.right };
      }),
    bounds: () => this.host.getBoundingClientRect(),
    preview: (widths, drop) => {
      this.host.liveWidths = widths;
      this.host.columnDrop = drop;
    },
    moved: (key, before) => this.changeConfig({ ...this.config(), order: moveColumn(effectiveOrder(this.host.columnConfig), key, before) }),
    resized: (key, width) => {
      const c = this.config();
      const stored = storedWidth(width, this.view.textScale());
      if (isSystemColumn(key)) {
        // Kept at once; the owner stores it with the layout.
        if (key === '__number') this.host.numberColumnWidth = stored;
        else this.host.collectionColumnWidth = stored;
        emit(this.host, 'system-column-width-changed', { key, width: stored });
      } else this.changeConfig({ ...c, widths: { ...c.widths, [key]: stored } });
    },
  }, this.host);

  // Double click on a column's edge: the width that shows its header and its
  // drawn cells whole, measured over everything in a cell (the check mark
  // beside a name too) plus its padding.
  private autoFit(key: string): void {
    if (isSystemColumn(key)) return;
    const cells = [...this.host.renderRoot.querySelectorAll<HTMLElement>(`.row [data-col="${key}"], .header [data-key="${key}"] .htext`)];
    if (cells.length === 0) return;
    const range = document.createRange();
    const widest = Math.max(...cells.map((cell) => {
      range.selectNodeContents(cell);
      const style = getComputedStyle(cell.closest('.cell') ?? cell);
      return range.getBoundingClientRect().width + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    }));
    const c = this.config();
    this.changeConfig({ ...c, widths: { ...c.widths, [key]: storedWidth(fitWidth(widest), this.view.textScale()) } });
  }

  render(columns: DrawnColumn[], template: string, width: number) {
    return html`<div class="header" role="row" style="grid-template-columns:${template};width:${width}px"
      @contextmenu=${(e: MouseEvent) => {
        e.preventDefault();
        this.openSettings(e.clientX, e.clientY);
      }}>
      ${columns.map((c) => html`<div role="columnheader" title=${c.label()} class="cell ${c.align} ${c.sortable && (!this.host.disableSort || c.key === '__collection') ? 'sortable' : ''}"
          data-key=${c.key} data-col=${c.key}
          aria-sort=${this.host.sort.key === c.key ? (this.host.sort.direction === 'asc' ? 'ascending' : 'descending') : 'none'}
          @mousedown=${(e: MouseEvent) => this.onHeaderDown(e, c.key, c.label(), 'move')}
          @click=${() => this.onHeaderClick(c.key, c.sortable)}>
          <span class="htext">${c.label()}${this.host.sort.key === c.key ? (this.host.sort.direction === 'asc' ? ' ▲' : ' ▼') : nothing}</span>
          <span class="grip" @mousedown=${(e: MouseEvent) => this.onHeaderDown(e, c.key, c.label(), 'resize')}
            @click=${(e: MouseEvent) => e.stopPropagation()}
            @dblclick=${(e: MouseEvent) => {
              e.stopPropagation();
              this.autoFit(c.key);
            }}></span>
        </div>`)}
    </div>`;
  }
}
