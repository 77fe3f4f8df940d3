// What the three trees do alike with their filter box: the stored text of the
// last session is taken once, hiding the box puts the typed filter aside and
// showing it again brings it back, the box always shows the filter in force,
// and a tree given a scroll box returns to where it was before filtering.
import type { TreeFilterBox, TreeFilterInputDetail } from './tree-filter-box';
import { hasTreeFilter, parseTreeFilter, type TreeFilterQuery } from './tree-filter';

const NO_FILTER: TreeFilterQuery = { orGroups: [] };

export class TreeFilterSwitch {
  private query: TreeFilterQuery = NO_FILTER;
  private text = '';
  private stashed: TreeFilterQuery = NO_FILTER;
  private stashedText = '';
  private taken = false;
  private typed = false;
  private savedScroll: number | null = null;
  private restoreScroll = false;

  // `apply` puts a filter in force in the tree; `scroller` is the box whose
  // position filtering should not lose.
  constructor(
    private readonly apply: (q: TreeFilterQuery, text: string) => void,
    private readonly scroller: () => HTMLElement | null = () => null,
  ) {}

  // The box's own edits.
  input(detail: TreeFilterInputDetail): void {
    this.typed = true;
    this.set(detail.query, detail.text);
  }

  // From the tree's willUpdate, with its `filterOn` and `filterText` properties.
  willUpdate(changed: Map<string, unknown>, filterOn: boolean, filterText: string): void {
    const switching = changed.has('filterOn') && changed.get('filterOn') !== undefined;
    if (changed.has('filterText') && !this.taken && !this.typed && filterText) {
      this.taken = true;
      this.stashed = parseTreeFilter(filterText);
      this.stashedText = filterText;
      if (filterOn && !switching) this.set(this.stashed, this.stashedText);
    }
    if (!switching) return;
    if (filterOn) {
      if (hasTreeFilter(this.stashed)) this.set(this.stashed, this.stashedText);
    } else {
      this.stashed = this.query;
      this.stashedText = this.text;
      this.set(NO_FILTER, '');
    }
  }

  // From the tree's updated(): the box shows the filter; the scroll comes back after one.
  updated(root: ParentNode): void {
    const box = root.querySelector<TreeFilterBox>('tree-filter-box');
    if (box && box.currentValue !== this.text) box.setValue(this.text);
    const s = this.scroller();
    if (this.restoreScroll && s) {
      this.restoreScroll = false;
      s.scrollTop = this.savedScroll ?? 0;
      this.savedScroll = null;
    }
  }

  private set(q: TreeFilterQuery, text: string): void {
    const was = hasTreeFilter(this.query);
    const now = hasTreeFilter(q);
    if (!was && now) this.savedScroll = this.scroller()?.scrollTop ?? 0;
    if (was && !now) this.restoreScroll = true;
    this.query = q;
    this.text = text;
    this.apply(q, text);
  }
}
