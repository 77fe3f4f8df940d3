// The drawn rows of the result list, kept by row key: a row scrolled back
// into view, selected or played keeps its element and only its attributes
// change; its cells are made again only when what they show changed (the
// sound, its place, its check, the columns, the search words...). The rows
// stay in the page in list order.
export interface RowEvents {
  click(e: MouseEvent, index: number): void;
  dblClick(index: number): void;
  enter(index: number): void;
  leave(): void;
  dragStart(e: DragEvent, index: number): void;
  dragEnd(): void;
}

// One row as it is to be drawn.
export interface RowPlan {
  key: string;
  index: number;
  className: string;
  selected: boolean;
  style: string;
  // Names everything the cells show: equal content makes no new cells.
  content: string;
  title: () => string;
  cells: () => Node[];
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

  constructor(private readonly events: RowEvents) {}

  private make(key: string): DrawnRow {
    const element = document.createElement('div');
    element.setAttribute('role', 'row');
    element.draggable = true;
    element.dataset.key = key;
    const row: DrawnRow = { element, index: -1, className: '', selected: null, style: '', content: null };
    const ev = this.events;
    element.addEventListener('click', (e) => ev.click(e, row.index));
    element.addEventListener('dblclick', () => ev.dblClick(row.index));
    element.addEventListener('mouseenter', () => ev.enter(row.index));
    element.addEventListener('mouseleave', () => ev.leave());
    element.addEventListener('dragstart', (e) => ev.dragStart(e, row.index));
    element.addEventListener('dragend', () => ev.dragEnd());
    return row;
  }

  // Makes `body` hold exactly the planned rows, in plan order.
  sync(body: HTMLElement, plans: readonly RowPlan[]): void {
    const keep = new Set<string>();
    for (const p of plans) keep.add(p.key);
    for (const [key, row] of this.drawn) {
      if (!keep.has(key)) {
        row.element.remove();
        this.drawn.delete(key);
      }
    }
    // Every new cell is made before any row changes in the page: measuring a
    // name's text while the page has changes waiting makes the engine work
    // its styles out again, once for every row.
    const cells = plans.map((p) => (this.drawn.get(p.key)?.content === p.content ? null : p.cells()));
    let next: ChildNode | null = body.firstChild;
    plans.forEach((p, i) => {
      let row = this.drawn.get(p.key);
      if (!row) this.drawn.set(p.key, (row = this.make(p.key)));
      const e = row.element;
      if (row.index !== p.index) e.dataset.index = String((row.index = p.index));
      if (row.className !== p.className) e.className = row.className = p.className;
      if (row.selected !== p.selected) e.setAttribute('aria-selected', String((row.selected = p.selected)));
      if (row.style !== p.style) e.setAttribute('style', (row.style = p.style));
      const made = cells[i];
      if (made) {
        row.content = p.content;
        e.title = p.title();
        e.replaceChildren(...made);
      }
      if (e === next) next = e.nextSibling;
      else body.insertBefore(e, next);
    });
    // Anything else in the body (nothing the view made) goes too.
    while (next) {
      const after: ChildNode | null = next.nextSibling;
      next.remove();
      next = after;
    }
  }
}
