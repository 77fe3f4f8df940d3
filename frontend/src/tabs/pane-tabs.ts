// One tab bar for both panes: the search tab and pins, then the collection
// tabs. Routes a tab's activation or close to the pane that owns it and tells
// which rows the list shows.
import { html, nothing } from 'lit';
import type { FileRow, SortSpec } from '../bridge/commands';
import type { CollectionTabs } from './collection-tabs';
import { SEARCH_TAB, type ResultTabs } from './result-tabs';
import './result-tab-bar';

const COLL = 'coll@';

// A tab of the collection pane or of the result pane activated or closed.
export function routeTab(results: ResultTabs, collections: CollectionTabs, inCollection: boolean, id: string, close: boolean): void {
  if (inCollection) {
    if (close) collections.close(id);
    else collections.activate(id);
  } else if (close) {
    void results.closeTab(id);
  } else {
    collections.showing = false;
    results.activate(id);
    results.host.requestUpdate();
  }
}

// A pin or a collection tab dragged to another place among its kind.
export function reorderTab(results: ResultTabs, collections: CollectionTabs, d: { from: number; to: number; group: string | null }): void {
  if (d.group === 'pin') results.reorderPins(d.from, d.to);
  else if (d.group === 'collection') collections.reorder(d.from, d.to);
}

export function renderPaneTabs(results: ResultTabs, collections: CollectionTabs, searching: boolean, closeShortcut: string | undefined, actions: unknown = nothing) {
  const tabs = [...results.tabSpecs(searching), ...collections.tabSpecs().map((t) => ({ ...t, id: COLL + t.id }))];
  const activeId = collections.showing && collections.active ? COLL + collections.active : results.active;
  const route = (id: string, close: boolean) =>
    routeTab(results, collections, id.startsWith(COLL), id.startsWith(COLL) ? id.slice(COLL.length) : id, close);
  // The shared bar underlines in the collection colour while a collection is shown.
  const accent = collections.showing && collections.active ? 'var(--collection-accent)' : 'var(--accent)';
  return html`<result-tab-bar .tabs=${tabs} .activeId=${activeId} .accentColor=${accent} .closeShortcut=${closeShortcut}
      @tab-activate=${(e: CustomEvent<{ id: string }>) => route(e.detail.id, false)}
      @tab-close=${(e: CustomEvent<{ id: string }>) => route(e.detail.id, true)}
      @tab-reorder=${(e: CustomEvent<{ from: number; to: number; group: string | null }>) => reorderTab(results, collections, e.detail)}>${actions}</result-tab-bar>
    ${collections.showing ? collections.renderBar() : results.renderBar()}`;
}

export const paneRows = (results: ResultTabs, collections: CollectionTabs, searchRows: FileRow[]): FileRow[] =>
  collections.showing ? collections.rows() : results.rowsFor(searchRows);

// The sort the list shows: the shown pin's or collection list's, else the search's.
export function paneSort(results: ResultTabs, collections: CollectionTabs, searchSort: SortSpec): SortSpec {
  if (collections.showing && collections.active) return collections.sort;
  return results.active === SEARCH_TAB ? searchSort : results.pinSort;
}

// A header sort on a pin or a collection list stays in the front-end; false leaves it to the search.
export function routeSort(results: ResultTabs, collections: CollectionTabs, sort: SortSpec): boolean {
  if (collections.showing && collections.active) collections.setSort(sort);
  else if (results.active !== SEARCH_TAB) results.setPinSort(sort);
  else return false;
  return true;
}
