// What each cell of a result row shows: the name with its check mark, cut
// to its cell with the search terms marked; the row waveform's canvas (or a
// spinner while its library's analysis makes it); loops, stars, embedded
// metadata once fetched; the list's own number (with a similarity score and
// the reorder grip) and a combined list's collection. Cells are made as
// elements directly: a list redrawn on every keystroke makes dozens of rows
// at once, and building them through templates cost more than the search.
// Texts from files go in as text nodes, never as markup.
import { msg, str } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { cutPieces } from './column-fit';
import { isSystemColumn, stars, type DrawnColumn } from './columns';
import { highlightPieces, type Piece } from './highlight';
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

function element(tag: string, className: string, text?: string): HTMLElement {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text) e.textContent = text;
  return e;
}

function cell(key: string, className: string, text?: string): HTMLElement {
  const e = element('div', className, text);
  e.dataset.col = key;
  return e;
}

const stopPropagation = (e: Event) => e.stopPropagation();

export class RowCells {
  constructor(private readonly host: ResultListBase, private readonly act: CellActions) {}

  private marked(pieces: readonly Piece[]): Array<Node | string> {
    return pieces.map((p) => (p.hit ? element('mark', 'hit', p.text) : p.text));
  }

  private renderSystemCell(c: DrawnColumn, row: FileRow, index: number): HTMLElement {
    const key = rowKey(row);
    if (c.key === '__number') {
      const rank = this.host.numberRank?.get(key) ?? index + 1;
      const grip = this.host.manualReorder && this.host.sort.key === '__number';
      const out = cell(c.key, grip ? 'cell right number grip-cell' : 'cell right number');
      if (grip) {
        out.addEventListener('mousedown', (e) => this.act.reorderDown(e, index));
        out.append(element('span', 'rgrip', '⋮⋮'));
      }
      out.append(String(rank));
      if (this.act.scoreMode()) out.append(element('span', 'score', this.host.similarScores![index]!.toFixed(3)));
      return out;
    }
    const origin = this.host.collectionOrigins?.get(key);
    if (!origin) return cell(c.key, 'cell missing');
    const out = cell(c.key, 'cell', `${origin.name}${origin.count > 1 ? ` +${origin.count - 1}` : ''}`);
    out.title = origin.names.join('\n');
    return out;
  }

  private renderName(c: DrawnColumn, row: FileRow, terms: string[], checked: boolean): HTMLElement {
    // Cut here rather than by the style's ellipsis, which leaves a hit in
    // the cut part drawn as an empty block after the dots.
    const fontPx = 12 * this.act.textScale();
    const cut = this.act.cutName(row.fileName, c.drawWidth - 16 - (1.1 * fontPx + 5));
    const pieces = highlightPieces(row.fileName, terms);
    const out = cell(c.key, 'cell');
    const mark = element('span', checked ? 'mark on' : 'mark', this.host.scratchList ? '◆' : checked ? '✓' : '');
    mark.setAttribute('role', 'checkbox');
    mark.setAttribute('aria-checked', String(checked));
    mark.addEventListener('mousedown', stopPropagation);
    mark.addEventListener('click', (e) => this.act.checkMark(e, row));
    const name = element('span', 'name');
    if (cut === null) name.append(...this.marked(pieces));
    else name.append(...this.marked(cutPieces(pieces, cut.length)), '…');
    out.append(mark, name);
    return out;
  }

  render(c: DrawnColumn, row: FileRow, index: number, terms: string[], checked: boolean): HTMLElement {
    if (isSystemColumn(c.key)) return this.renderSystemCell(c, row, index);
    if (c.key === 'waveform') {
      const out = cell(c.key, 'cell wavecell');
      out.addEventListener('click', (e) => this.act.waveClick(e, index));
      if (this.act.wavePending(row)) {
        const spinner = element('span', 'spinner');
        spinner.setAttribute('role', 'progressbar');
        out.append(spinner);
      } else {
        const canvas = element('canvas', 'wave');
        canvas.dataset.index = String(index);
        out.append(canvas);
      }
      return out;
    }
    if (c.key === 'filename') return this.renderName(c, row, terms, checked);
    const meta = listCache.metadata.values.get(contentKey(row));
    if (c.key === 'hasLoop') {
      const out = cell(c.key, 'cell center', row.hasLoop ? '⟲' : '-');
      out.title = row.hasLoop ? msg('ループあり', { id: 'result-list.loop-yes-title' }) : msg('なし', { id: 'result-list.loop-no-title' });
      return out;
    }
    if (c.key === 'rating') {
      const out = cell(c.key, 'cell right stars', stars(row.rating ?? 0));
      out.setAttribute('aria-label', msg(str`評価 ${row.rating}/5`, { id: 'result-list.rating-aria-label' }));
      return out;
    }
    // Metadata not fetched yet is blank rather than "missing".
    if (METADATA_COLUMNS.has(c.key) && meta === undefined) return cell(c.key, 'cell');
    const value = c.cell!(row, meta);
    if (value === null) return cell(c.key, `cell ${c.align} missing`, '—');
    const hitTerms = c.searchField && (this.host.searchFields?.[c.searchField] ?? c.searchField !== 'folderPath') ? terms : [];
    const out = cell(c.key, `cell ${c.align}`);
    if (c.align === 'left') out.title = value;
    if (hitTerms.length) out.append(...this.marked(highlightPieces(value, hitTerms)));
    else out.textContent = value;
    return out;
  }
}
