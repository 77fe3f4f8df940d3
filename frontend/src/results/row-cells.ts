// What each cell of a result row shows: the name with its check mark, cut
// to its cell with the search terms marked; the row waveform's canvas (or a
// spinner while its library's analysis makes it); loops, stars, embedded
// metadata once fetched; the list's own number (with a similarity score and
// the reorder grip) and a combined list's collection.
import { html, nothing } from 'lit';
import { msg, str } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { cutPieces } from './column-fit';
import { isSystemColumn, stars, type DrawnColumn } from './columns';
import { highlightPieces } from './highlight';
import { contentKey, listCache } from './list-cache';
import type { ResultListBase } from './result-list-base';
import { rowKey } from './row-actions';
import { METADATA_COLUMNS } from './row-details-fetch';

export interface CellActions {
  // Similarity scores are shown beside the numbers.
  scoreMode(): boolean;
  // The row waits for the waveform its library's analysis will give.
  wavePending(row: FileRow): boolean;
  // The name cut to the pixels it has, or null when it fits.
  cutName(name: string, width: number): string | null;
  textScale(): number;
  waveClick(e: MouseEvent, index: number): void;
  checkMark(e: MouseEvent, row: FileRow): void;
  reorderDown(e: MouseEvent, index: number): void;
}

export class RowCells {
  constructor(private readonly host: ResultListBase, private readonly act: CellActions) {}

  private marked(text: string, terms: string[]) {
    return highlightPieces(text, terms).map((p) => (p.hit ? html`<mark class="hit">${p.text}</mark>` : p.text));
  }

  private renderSystemCell(c: DrawnColumn, row: FileRow, index: number) {
    const key = rowKey(row);
    if (c.key === '__number') {
      const rank = this.host.numberRank?.get(key) ?? index + 1;
      const score = this.act.scoreMode() ? this.host.similarScores![index]!.toFixed(3) : null;
      const grip = this.host.manualReorder && this.host.sort.key === '__number';
      return html`<div class="cell right number ${grip ? 'grip-cell' : ''}" data-col=${c.key}
        @mousedown=${grip ? (e: MouseEvent) => this.act.reorderDown(e, index) : nothing}>${grip ? html`<span class="rgrip">⋮⋮</span>` : nothing}${rank}${
        score === null ? nothing : html`<span class="score">${score}</span>`}</div>`;
    }
    const origin = this.host.collectionOrigins?.get(key);
    if (!origin) return html`<div class="cell missing" data-col=${c.key}></div>`;
    return html`<div class="cell" data-col=${c.key} title=${origin.names.join('\n')}>${origin.name}${origin.count > 1 ? ` +${origin.count - 1}` : ''}</div>`;
  }

  render(c: DrawnColumn, row: FileRow, index: number, terms: string[], checked: boolean) {
    if (isSystemColumn(c.key)) return this.renderSystemCell(c, row, index);
    if (c.key === 'waveform') {
      return html`<div class="cell wavecell" data-col=${c.key} @click=${(e: MouseEvent) => this.act.waveClick(e, index)}>
        ${this.act.wavePending(row) ? html`<span class="spinner" role="progressbar"></span>` : html`<canvas class="wave" data-index=${index}></canvas>`}</div>`;
    }
    const meta = listCache.metadata.values.get(contentKey(row));
    const value = c.cell!(row, meta);
    const hitTerms = c.searchField && (this.host.searchFields?.[c.searchField] ?? c.searchField !== 'folderPath') ? terms : [];
    if (c.key === 'filename') {
      // Cut here rather than by the style's ellipsis, which leaves a hit in
      // the cut part drawn as an empty block after the dots.
      const fontPx = 12 * this.act.textScale();
      const cut = this.act.cutName(row.fileName, c.drawWidth - 16 - (1.1 * fontPx + 5));
      const name = cut === null ? this.marked(row.fileName, terms)
        : [...cutPieces(highlightPieces(row.fileName, terms), cut.length).map((p) => (p.hit ? html`<mark class="hit">${p.text}</mark>` : p.text)), '…'];
      return html`<div class="cell" data-col=${c.key}><span class="mark ${checked ? 'on' : ''}" role="checkbox"
        aria-checked=${checked} @mousedown=${(e: MouseEvent) => e.stopPropagation()}
        @click=${(e: MouseEvent) => this.act.checkMark(e, row)}>${this.host.scratchList ? '◆' : checked ? '✓' : ''}</span><span class="name">${name}</span></div>`;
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
}
