// The drawn rows of the result list, kept by row key: a row scrolled back
// into view, selected or played keeps its element and only its attributes
// change; its cells are written again only when what they show changed (the
// sound, its place, its check, the columns, the search words...). A row that
// left the list lends its element and cells to a row that came (a new
// result, a scroll), written over in place rather than made again. The rows
// stay in the page in list order.
export interface RowEvents {
  click(e: MouseEvent, index: number): void;
  dblClick(index: number): void;
  enter(index: number): void;
  leave(): void;
  // A press that may become a drag of the rows out of the list.
  press(e: MouseEvent, index: number): void;
}

// Writes a row's cells, taking over the cells it holds where it can; gives
// the cells in order.
export type CellWriter = (drawn: Iterable<Element>) => Node[];

// One row as it is to be drawn.
export interface RowPlan {
  key: string;
  index: number;
  className: string;
  selected: boolean;
  style: string;
  // Names everything the cells show: equal content writes no cells.
  content: string;
  title: () => string;
  // Works out what the cells show (measuring texts) and gives their writer.
  cells: () => CellWriter;
}

interface DrawnRow {
  element: HTMLDivElement;
  index: number;
  className: string;
  selected: boolean | null;
  style: string;
  content: string | null;
}

export class RowView {
  private drawn = new Map<string, DrawnRow>();
  // The row under the pointer: never handed to another sound, so moving
  // onto a new sound's row is always a new element entered.
  private hovered: DrawnRow | null = null;

  constructor(private readonly events: RowEvents) {}

  private make(): DrawnRow {
    const element = document.createElement('div');
    element.setAttribute('role', 'row');
    const row: DrawnRow = { element, index: -1, className: '', selected: null, style: '', content: null };
    const ev = this.events;
    element.addEventListener('click', (e) => ev.click(e, row.index));
    element.addEventListener('dblclick', () => ev.dblClick(row.index));
    element.addEventListener('mouseenter', () => {
      this.hovered = row;
      ev.enter(row.index);
    });
    element.addEventListener('mouseleave', () => {
      if (this.hovered === row) this.hovered = null;
      ev.leave();
    });
    element.addEventListener('mousedown', (e) => ev.press(e, row.index));
    return row;
  }

  // Makes `body` hold exactly the planned rows, in plan order.
  sync(body: HTMLElement, plans: readonly RowPlan[]): void {
    const keep = new Set<string>();
    for (const p of plans) keep.add(p.key);
    const spare: DrawnRow[] = [];
    for (const [key, row] of this.drawn) {
      if (keep.has(key)) continue;
      this.drawn.delete(key);
      if (row === this.hovered) row.element.remove();
      else spare.push(row);
    }
    // What every row's cells show is worked out before any row changes in
    // the page: measuring a name's text while the page has changes waiting
    // makes the engine work its styles out again, once for every row.
    const writers = plans.map((p) => {
      const row = this.drawn.get(p.key);
      return row?.content === p.content ? null : p.cells();
    });
    let reused = 0;
    let next: ChildNode | null = body.firstChild;
    plans.forEach((p, i) => {
      let row = this.drawn.get(p.key);
      if (!row) {
        row = reused < spare.length ? spare[reused++]! : this.make();
        row.content = null;
        row.element.dataset.key = p.key;
        this.drawn.set(p.key, row);
      }
      const e = row.element;
      if (row.index !== p.index) e.dataset.index = String((row.index = p.index));
      if (row.className !== p.className) e.className = row.className = p.className;
      if (row.selected !== p.selected) e.setAttribute('aria-selected', String((row.selected = p.selected)));
      if (row.style !== p.style) e.setAttribute('style', (row.style = p.style));
      const write = writers[i];
      if (write) {
        row.content = p.content;
        const title = p.title();
        if (e.title !== title) e.title = title;
        const cells = write(e.children);
        if (!holds(e, cells)) e.replaceChildren(...cells);
      }
      if (e === next) next = e.nextSibling;
      else body.insertBefore(e, next);
    });
    // Spare rows not taken, and anything else in the body (nothing the view made), go.
    while (next) {
      const after: ChildNode | null = next.nextSibling;
      next.remove();
      next = after;
    }
  }
}

// Whether `parent` holds exactly `nodes`, in order.
function holds(parent: HTMLElement, nodes: readonly Node[]): boolean {
  if (parent.childNodes.length !== nodes.length) return false;
  let child = parent.firstChild;
  for (const n of nodes) {
    if (child !== n) return false;
    child = child.nextSibling;
  }
  return true;
}
