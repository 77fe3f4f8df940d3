// Each tab's place in its list. When a list starts to show another tab, the
// place of the tab it showed (scroll offset and selection) is remembered and
// the new tab's put back; a tab shown for the first time starts at the top
// with nothing selected, so a key that acts on the selection never acts on a
// row the user did not choose.
import type { ListViewState } from '../results/result-list-base';
import { EMPTY_SELECTION } from '../results/selection';

export interface PlacedList {
  captureViewState(): ListViewState;
  presetViewState(state: ListViewState): void;
}

const FIRST_SHOWN: ListViewState = { scrollTop: 0, selection: EMPTY_SELECTION };

export class ListViewMemory {
  private places = new Map<string, ListViewState>();
  private shownBy = new WeakMap<PlacedList, string>();
  // A remembered place waiting for its tab's rows (still being read).
  private waiting = new WeakMap<PlacedList, ListViewState>();

  // While the window draws, before `list` is given `rows`, the rows of `tab`.
  showing(list: PlacedList, tab: string, rows: readonly unknown[]): void {
    const before = this.shownBy.get(list);
    this.shownBy.set(list, tab);
    // A list made just now starts empty; whoever made it places it.
    if (before === undefined) return;
    if (before !== tab) {
      this.places.set(before, list.captureViewState());
      this.waiting.delete(list);
      const remembered = this.places.get(tab);
      if (!remembered) {
        list.presetViewState(FIRST_SHOWN);
        return;
      }
      this.waiting.set(list, remembered);
    }
    const waiting = this.waiting.get(list);
    if (waiting && rows.length > 0) {
      this.waiting.delete(list);
      list.presetViewState(waiting);
    }
  }

  // A list first seen after it was drawn shows `tab`.
  adopt(list: PlacedList, tab: string): void {
    if (!this.shownBy.has(list)) this.shownBy.set(list, tab);
  }

  // Closed tabs forget their places: opened again, they are shown for the first time.
  keepOnly(tabs: ReadonlySet<string>): void {
    for (const tab of [...this.places.keys()]) if (!tabs.has(tab)) this.places.delete(tab);
  }
}
