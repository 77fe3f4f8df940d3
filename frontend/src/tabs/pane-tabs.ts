// One tab bar for both panes: the search tab and pins, then the collection
// tabs. Routes a tab's activation or close to the pane that owns it and tells
// which rows the list shows.
import { html } from 'lit';
import type { FileRow } from '../bridge/commands';
import type { CollectionTabs } from './collection-tabs';
import type { ResultTabs } from './result-tabs';
import './result-tab-bar';

const COLL = 'coll@';

export function renderPaneTabs(results: ResultTabs, collections: CollectionTabs, searching: boolean) {
  const tabs = [...results.tabSpecs(searching), ...collections.tabSpecs().map((t) => ({ ...t, id: COLL + t.id }))];
  const activeId = collections.showing && collections.active ? COLL + collections.active : results.active;
  const route = (id: string, close: boolean) => {
    if (id.startsWith(COLL)) {
      if (close) collections.close(id.slice(COLL.length));
      else collections.activate(id.slice(COLL.length));
    } else if (close) {
      void results.closeTab(id);
    } else {
      collections.showing = false;
      results.activate(id);
      results.host.requestUpdate();
    }
  };
  return html`<result-tab-bar .tabs=${tabs} .activeId=${activeId}
      @tab-activate=${(e: CustomEvent<{ id: string }>) => route(e.detail.id, false)}
      @tab-close=${(e: CustomEvent<{ id: string }>) => route(e.detail.id, true)}></result-tab-bar>
    ${collections.showing ? collections.renderBar() : results.renderBar()}`;
}

export const paneRows = (results: ResultTabs, collections: CollectionTabs, searchRows: FileRow[]): FileRow[] =>
  collections.showing ? collections.rows() : results.rowsFor(searchRows);
