// The centre pane's split modes: the result pane and the collection pane one
// above the other (`h`), side by side (`v`) or sharing one tab bar (`none`).
// Pure rules here; the shell renders the panes.
import { html } from 'lit';
import { msg } from '@lit/localize';
import type { FileRow, SortSpec } from '../bridge/commands';
import type { CollectionTabs } from '../tabs/collection-tabs';
import { SEARCH_TAB, type ResultTabs } from '../tabs/result-tabs';
import { reorderTab, routeTab } from '../tabs/pane-tabs';
import '../controls/ov-icon-btn';
import '../tabs/result-tab-bar';

export type SplitOrient = 'h' | 'v' | 'none';
export type Pane = 'result' | 'collection';

export const CENTER_SPLIT_MIN = 0.15;
export const CENTER_SPLIT_MAX = 0.85;

export const splitOrientOf = (value: unknown): SplitOrient => (value === 'v' || value === 'none' ? value : 'h');

// The result pane's share after a drag of `delta` px along a centre pane of
// `size` px; a pane not laid out yet (size 0) keeps the share.
export function draggedCenterSplit(split: number, delta: number, size: number): number {
  if (!(size > 0) || !Number.isFinite(delta)) return split;
  const base = Number.isFinite(split) ? split : 0.5;
  return Math.min(CENTER_SPLIT_MAX, Math.max(CENTER_SPLIT_MIN, base + delta / size));
}

// Which tab bar carries the split buttons.
export function splitButtonsHost(orient: SplitOrient, hasCollectionPane: boolean): 'unified' | 'collection' | 'result' {
  if (orient === 'none') return 'unified';
  return orient === 'v' && hasCollectionPane ? 'collection' : 'result';
}

// The pane shown after switching to `none`: the collection pane only when a
// collection is active and that pane was the one in use.
export const shownPaneInNone = (activePane: Pane, hasActiveCollection: boolean): Pane =>
  activePane === 'collection' && hasActiveCollection ? 'collection' : 'result';

export const hasCollectionPane = (collections: CollectionTabs): boolean => collections.tabSpecs().length > 0;

// Rows, sort and header-sort routing of one pane's own list.
export const ownRows = (pane: Pane, results: ResultTabs, collections: CollectionTabs, searchRows: FileRow[]): FileRow[] =>
  pane === 'collection' ? collections.rows() : results.rowsFor(searchRows);

export function ownSort(pane: Pane, results: ResultTabs, collections: CollectionTabs, searchSort: SortSpec): SortSpec {
  if (pane === 'collection') return collections.sort;
  return results.active === SEARCH_TAB ? searchSort : results.pinSort;
}

export function routeOwnSort(pane: Pane, results: ResultTabs, collections: CollectionTabs, sort: SortSpec): boolean {
  if (pane === 'collection') collections.setSort(sort);
  else if (results.active !== SEARCH_TAB) results.setPinSort(sort);
  else return false;
  return true;
}

const GLYPH: Record<SplitOrient, ReturnType<typeof html>> = {
  h: html`<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><rect x="2" y="2" width="12" height="12" rx="1.5" fill="none" stroke="currentColor"/><line x1="2" y1="8" x2="14" y2="8" stroke="currentColor"/></svg>`,
  v: html`<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><rect x="2" y="2" width="12" height="12" rx="1.5" fill="none" stroke="currentColor"/><line x1="8" y1="2" x2="8" y2="14" stroke="currentColor"/></svg>`,
  none: html`<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><rect x="2" y="2" width="12" height="12" rx="1.5" fill="none" stroke="currentColor"/></svg>`,
};

function splitAria(orient: SplitOrient): string {
  if (orient === 'h') return msg('上下に分割', { id: 'app-shell.split-h-aria' });
  if (orient === 'v') return msg('左右に分割', { id: 'app-shell.split-v-aria' });
  return msg('分割しない', { id: 'app-shell.split-none-aria' });
}

function splitTitle(orient: SplitOrient): string {
  if (orient === 'h') return msg('上下に分割', { id: 'app-shell.split-h-title' });
  if (orient === 'v') return msg('左右に分割', { id: 'app-shell.split-v-title' });
  return msg('分割しない', { id: 'app-shell.split-none-title' });
}

// The three split buttons as one seamed group, for a tab bar's actions slot.
export function renderSplitButtons(current: SplitOrient, pick: (orient: SplitOrient) => void) {
  const order: SplitOrient[] = ['h', 'v', 'none'];
  return html`<span class="split-buttons" slot="actions" role="group">${order.map((o, i) => html`<ov-icon-btn
      class="split-${o}" data-orient=${o} ?active=${o === current} ?seam-left=${i > 0} ?seam-right=${i < order.length - 1}
      title=${splitTitle(o)} aria-label=${splitAria(o)} aria-pressed=${o === current ? 'true' : 'false'}
      @click=${() => pick(o)}>${GLYPH[o]}</ov-icon-btn>`)}</span>`;
}

// One pane's own tab bar (result tabs or collection tabs) and its bar.
export function renderOwnTabs(pane: Pane, results: ResultTabs, collections: CollectionTabs, searching: boolean, closeShortcut: string | undefined, actions: unknown,
  dimmed = false) {
  const coll = pane === 'collection';
  const tabs = coll ? collections.tabSpecs() : results.tabSpecs(searching);
  const activeId = coll ? collections.active : results.active;
  const route = (id: string, close: boolean) => routeTab(results, collections, coll, id, close);
  // The collection pane's tabs are underlined in the collection colour.
  return html`<result-tab-bar class=${coll ? 'collection-tabs' : 'result-tabs'} .tabs=${tabs} .activeId=${activeId} .closeShortcut=${closeShortcut}
      .accentColor=${coll ? 'var(--collection-accent)' : 'var(--accent)'} ?dimmed=${dimmed}
      @tab-activate=${(e: CustomEvent<{ id: string }>) => route(e.detail.id, false)}
      @tab-close=${(e: CustomEvent<{ id: string }>) => route(e.detail.id, true)}
      @tab-reorder=${(e: CustomEvent<{ from: number; to: number; group: string | null }>) => reorderTab(results, collections, e.detail)}>${actions}</result-tab-bar>
    ${coll ? collections.renderBar() : results.renderBar()}`;
}
