// What each cell of a result row shows: the name with its check mark, cut
// to its cell with the search terms marked; the row waveform's canvas (or a
// spinner while its library's analysis makes it); loops, stars, embedded
// metadata once fetched; the list's own number (with a similarity score and
// the reorder grip) and a combined list's collection. A cell is worked out
// as plain data first (names are measured while the page has no change
// waiting), then written as elements directly: a list redrawn on every
// keystroke makes dozens of rows at once, and building them through
// templates cost more than the search. A cell of the same column drawn
// before (the row's own, or one of a row that left the list) is written
// over in place, so new rows make few elements.
// Texts from files go in as text nodes, never as markup.
import { msg, str } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { slicePieces, type MiddleCut } from './column-fit';
import { isSystemColumn, stars, type DrawnColumn } from './columns';
import { highlightPieces, type Piece } from './highlight';
import { contentKey, listCache } from './list-cache';
import type { ResultListBase } from './result-list-base';
import { rowKey } from './row-actions';
import { METADATA_COLUMNS } from './row-details-fetch';
import { writeParts, type Part } from './cell-parts';

// The grip a `#` cell shows while its rows are reordered by hand.
export const GRIP = '⋮⋮';

export interface CellActions {
  // Similarity scores are shown beside the numbers.
  scoreMode(): boolean;
  // The row waits for the waveform its library's analysis will give.
  wavePending(row: FileRow): boolean;
  // The name cut to the pixels it has, or null when it fits.
  cutName(name: string, width: number): MiddleCut | null;
  textScale(): number;
  waveClick(e: MouseEvent, index: number): void;
  checkMark(e: MouseEvent, row: FileRow): void;
  reorderDown(e: MouseEvent, index: number): void;
}

// What a cell holds, by the kind of its column.
type CellBody =
  | { kind: 'text'; parts: Part[] }
  | { kind: 'number'; grip: boolean; parts: Part[] }
  | { kind: 'name'; mark: string; checked: boolean; parts: Part[] }
  | { kind: 'wave'; pending: boolean };

// One cell as it is to be drawn; the row and index are what its own
// gestures act on.
export interface CellPlan {
  col: string;
  className: string;
  title: string | null;
  label: string | null;
  row: FileRow;
  index: number;
  body: CellBody;
}

const marked = (pieces: readonly Piece[]): Part[] => pieces.map((p) => (p.hit ? { tag: 'mark', className: 'hit', text: p.text } : p.text));

function setAttr(e: HTMLElement, name: string, value: string | null): void {
  if (value === null) {
    if (e.hasAttribute(name)) e.removeAttribute(name);
  } else if (e.getAttribute(name) !== value) e.setAttribute(name, value);
}

function element(tag: string, className: string): HTMLElement {
  const e = document.createElement(tag);
  e.className = className;
  return e;
}

const stopPropagation = (e: Event) => e.stopPropagation();

export class RowCells {
  // What each drawn cell shows now: its gestures read the row and index from here.
  private shown = new WeakMap<HTMLElement, CellPlan>();

  constructor(private readonly host: ResultListBase, private readonly act: CellActions) {}

  private plan(c: DrawnColumn, row: FileRow, index: number, className: string, body: CellBody,
    title: string | null = null, label: string | null = null): CellPlan {
    return { col: c.key, className, title, label, row, index, body };
  }

  private text(c: DrawnColumn, row: FileRow, index: number, className: string, text = '', title: string | null = null,
    label: string | null = null): CellPlan {
    return this.plan(c, row, index, className, { kind: 'text', parts: text ? [text] : [] }, title, label);
  }

  private describeSystem(c: DrawnColumn, row: FileRow, index: number): CellPlan {
    const key = rowKey(row);
    if (c.key === '__number') {
      const rank = this.host.numberRank?.get(key) ?? index + 1;
      const grip = this.host.manualReorder && this.host.sort.key === '__number';
      const parts: Part[] = [];
      if (grip) parts.push({ tag: 'span', className: 'rgrip', text: GRIP });
      parts.push(String(rank));
      if (this.act.scoreMode()) parts.push({ tag: 'span', className: 'score', text: this.host.similarScores![index]!.toFixed(3) });
      return this.plan(c, row, index, grip ? 'cell right number grip-cell' : 'cell right number', { kind: 'number', grip, parts });
    }
    const origin = this.host.collectionOrigins?.get(key);
    if (!origin) return this.text(c, row, index, 'cell missing');
    return this.text(c, row, index, 'cell', `${origin.name}${origin.count > 1 ? ` +${origin.count - 1}` : ''}`, origin.names.join('\n'));
  }

  private describeName(c: DrawnColumn, row: FileRow, index: number, terms: string[], checked: boolean): CellPlan {
    // Cut here rather than by the style's ellipsis, which leaves a hit in
    // the cut part drawn as an empty block after the dots.
    const fontPx = 12 * this.act.textScale();
    const cut = this.act.cutName(row.fileName, c.drawWidth - 16 - (1.1 * fontPx + 5));
    const pieces = highlightPieces(row.fileName, terms);
    const end = row.fileName.length;
    const parts = cut === null ? marked(pieces)
      : [...marked(slicePieces(pieces, 0, cut.head)), '…', ...marked(slicePieces(pieces, end - cut.tail, end))];
    const mark = this.host.scratchList ? '◆' : checked ? '✓' : '';
    // A cut name is read out whole.
    return this.plan(c, row, index, 'cell', { kind: 'name', mark, checked, parts }, null, cut === null ? null : row.fileName);
  }

  // What the cell of column `c` shows for `row` at `index`.
  describe(c: DrawnColumn, row: FileRow, index: number, terms: string[], checked: boolean): CellPlan {
    if (isSystemColumn(c.key)) return this.describeSystem(c, row, index);
    if (c.key === 'waveform') return this.plan(c, row, index, 'cell wavecell', { kind: 'wave', pending: this.act.wavePending(row) });
    if (c.key === 'filename') return this.describeName(c, row, index, terms, checked);
    const meta = listCache.metadata.values.get(contentKey(row));
    if (c.key === 'hasLoop') {
      return this.text(c, row, index, 'cell center', row.hasLoop ? '⟲' : '-',
        row.hasLoop ? msg('ループあり', { id: 'result-list.loop-yes-title' }) : msg('なし', { id: 'result-list.loop-no-title' }));
    }
    if (c.key === 'rating') {
      return this.text(c, row, index, 'cell right stars', stars(row.rating ?? 0), null,
        msg(str`評価 ${row.rating}/5`, { id: 'result-list.rating-aria-label' }));
    }
    // Metadata not fetched yet is blank rather than "missing".
    if (METADATA_COLUMNS.has(c.key) && meta === undefined) return this.text(c, row, index, 'cell');
    const value = c.cell!(row, meta);
    if (value === null) return this.text(c, row, index, `cell ${c.align} missing`, '—');
    const hitTerms = c.searchField && (this.host.searchFields?.[c.searchField] ?? c.searchField !== 'folderPath') ? terms : [];
    const title = c.align === 'left' ? value : null;
    if (!hitTerms.length) return this.text(c, row, index, `cell ${c.align}`, value, title);
    return this.plan(c, row, index, `cell ${c.align}`, { kind: 'text', parts: marked(highlightPieces(value, hitTerms)) }, title);
  }

  // A new cell of the plan's column and kind, with the gestures of its kind.
  private make(plan: CellPlan): HTMLElement {
    const out = element('div', plan.className);
    out.dataset.col = plan.col;
    const kind = plan.body.kind;
    if (kind === 'number') {
      out.addEventListener('mousedown', (e) => {
        const now = this.shown.get(out)!;
        if (now.body.kind === 'number' && now.body.grip) this.act.reorderDown(e, now.index);
      });
    } else if (kind === 'wave') {
      out.addEventListener('click', (e) => this.act.waveClick(e, this.shown.get(out)!.index));
    } else if (kind === 'name') {
      const mark = element('span', 'mark');
      mark.setAttribute('role', 'checkbox');
      mark.addEventListener('mousedown', stopPropagation);
      mark.addEventListener('click', (e) => this.act.checkMark(e, this.shown.get(out)!.row));
      out.append(mark, element('span', 'name'));
    }
    return out;
  }

  private writeBody(out: HTMLElement, body: CellBody, index: number): void {
    if (body.kind === 'text' || body.kind === 'number') {
      writeParts(out, body.parts);
    } else if (body.kind === 'name') {
      const mark = out.firstElementChild as HTMLElement;
      const className = body.checked ? 'mark on' : 'mark';
      if (mark.className !== className) mark.className = className;
      if (mark.textContent !== body.mark) mark.textContent = body.mark;
      setAttr(mark, 'aria-checked', String(body.checked));
      writeParts(mark.nextElementSibling as HTMLElement, body.parts);
    } else {
      const now = out.firstElementChild as HTMLElement | null;
      if (body.pending) {
        if (now?.localName === 'span' && out.childNodes.length === 1) return;
        const spinner = element('span', 'spinner');
        spinner.setAttribute('role', 'progressbar');
        out.replaceChildren(spinner);
      } else {
        let canvas = now?.localName === 'canvas' && out.childNodes.length === 1 ? now : null;
        if (!canvas) out.replaceChildren((canvas = element('canvas', 'wave')));
        const at = String(index);
        if (canvas.dataset.index !== at) canvas.dataset.index = at;
      }
    }
  }

  // Writes the cells into `drawn` (the row's cells as drawn before, taken
  // over where they are of the same column and kind); the cells in order.
  write(plans: readonly CellPlan[], drawn: Iterable<Element>): HTMLElement[] {
    const old = new Map<string, HTMLElement>();
    for (const e of drawn) {
      const col = (e as HTMLElement).dataset.col;
      if (col !== undefined) old.set(col, e as HTMLElement);
    }
    return plans.map((plan) => {
      const before = old.get(plan.col);
      const out = before && this.shown.get(before)?.body.kind === plan.body.kind ? before : this.make(plan);
      this.shown.set(out, plan);
      if (out.className !== plan.className) out.className = plan.className;
      setAttr(out, 'title', plan.title);
      setAttr(out, 'aria-label', plan.label);
      this.writeBody(out, plan.body, plan.index);
      return out;
    });
  }
}
