// The rows of a dialog's long table that are in view: a collection file may
// hold 100,000 collections, and a row drawn for each of them takes the page
// down. The table's scrolling box reports its scroll position; the rows above
// and below the window are one empty row of their height each, so the
// scrollbar stays that of the whole table.
import { html, nothing, type ReactiveController, type ReactiveControllerHost, type TemplateResult } from 'lit';
import { visibleRowWindow } from '../core/display-scale';

// A row of the io dialogs' tables until one has been measured (td height,
// padding and the grid line).
const ROW_PX = 31;
const OVERSCAN = 8;

export interface RowsInView<T> {
  rows: T[];
  // The index of the first row drawn.
  start: number;
  before: TemplateResult | typeof nothing;
  after: TemplateResult | typeof nothing;
}

export class TableRowsWindow implements ReactiveController {
  private scrollTop = 0;
  private viewport = 0;
  private rowPx = ROW_PX;
  private headerPx = 0;
  private observed: HTMLElement | null = null;
  private readonly observer = new ResizeObserver(() => this.measure());

  constructor(private readonly host: ReactiveControllerHost & { renderRoot: ParentNode }, private readonly scroller: string) {
    host.addController(this);
  }

  // The table's scrolling box calls this from its scroll event.
  readonly onScroll = (e: Event): void => {
    const top = (e.currentTarget as HTMLElement).scrollTop;
    if (top === this.scrollTop) return;
    this.scrollTop = top;
    this.host.requestUpdate();
  };

  // A table shown anew starts at its top.
  reset(): void {
    this.scrollTop = 0;
  }

  // `columns`: the table's column count, for the rows that stand in for the others.
  slice<T>(all: readonly T[], columns: number): RowsInView<T> {
    // Before the box has a height, a screenful of the tallest dialog.
    const viewport = this.viewport > 0 ? this.viewport : 1000;
    const { start, end } = visibleRowWindow(this.scrollTop, viewport, all.length, { rowHeight: this.rowPx, headerHeight: this.headerPx, overscan: OVERSCAN });
    const filler = (count: number) => (count > 0
      ? html`<tr class="filler" aria-hidden="true"><td colspan=${columns} style="height:${count * this.rowPx}px;padding:0;border:0"></td></tr>`
      : nothing);
    return { rows: all.slice(start, end), start, before: filler(start), after: filler(all.length - end) };
  }

  hostUpdated(): void {
    const box = this.host.renderRoot.querySelector<HTMLElement>(this.scroller);
    if (box !== this.observed) {
      this.observer.disconnect();
      this.observed = box;
      if (box) this.observer.observe(box);
    }
    this.measure();
  }

  hostDisconnected(): void {
    this.observer.disconnect();
    this.observed = null;
  }

  // The box's height, and the height of a drawn row and of the header, as laid out.
  private measure(): void {
    const box = this.observed;
    if (!box) return;
    const row = box.querySelector<HTMLElement>('tbody tr[data-key]');
    const head = box.querySelector<HTMLElement>('thead');
    const next = { viewport: box.clientHeight, rowPx: row?.offsetHeight || this.rowPx, headerPx: head?.offsetHeight ?? 0 };
    if (next.viewport === this.viewport && next.rowPx === this.rowPx && next.headerPx === this.headerPx) return;
    Object.assign(this, next);
    this.host.requestUpdate();
  }
}
