// Finding the playing sound in the open lists: the search tab, the pins, then
// the collection tabs, starting after the tab it was found in last time. A
// tab that holds it is shown and the row selected; a failure there moves on.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { collectionContainsFile } from '../bridge/collection-commands';
import { logMessage, scratchList, type FileRow } from '../bridge/commands';
import { notify } from '../core/notify';
import type { CollectionTabs } from './collection-tabs';
import { SEARCH_TAB, type ResultTabs } from './result-tabs';

const LOAD_WAIT_MS = 10_000;
const SCRATCH_TAB = 'sys-scratch';

export interface LocateContext {
  results: ResultTabs;
  collections: CollectionTabs;
  // The sound now playing (loaded), or null.
  playing(): FileRow | null;
  searchRows(): FileRow[];
  // The rows the list shows now and a way to select one of them.
  shownRows(): FileRow[];
  selectShown(index: number): void;
  rendered(): Promise<unknown>;
}

// A tab of either pane: "r:" and a result tab id, or "c:" and a collection tab id.
type TabRef = string;
const keyOf = (r: { libraryId: number; id: number }) => `${r.libraryId}:${r.id}`;
// True when the load ended in time; a load that fails or takes over 10 s is given up.
function withDeadline(p: Promise<unknown>): Promise<boolean> {
  let timer = 0;
  const late = new Promise<boolean>((r) => (timer = window.setTimeout(() => r(false), LOAD_WAIT_MS)));
  return Promise.race([p.then(() => true, () => false), late]).finally(() => window.clearTimeout(timer));
}

let lastFound: { key: string; tab: TabRef } | null = null;
let running = false;

function shownTab(ctx: LocateContext): TabRef {
  return ctx.collections.showing && ctx.collections.active ? `c:${ctx.collections.active}` : `r:${ctx.results.active}`;
}

// The tabs to try, starting after the one the same sound was found in last time.
export function locateOrder(tabs: readonly TabRef[], key: string, last: { key: string; tab: TabRef } | null): TabRef[] {
  const at = last && last.key === key ? tabs.indexOf(last.tab) : -1;
  return at < 0 ? [...tabs] : [...tabs.slice(at + 1), ...tabs.slice(0, at + 1)];
}

async function contains(ctx: LocateContext, tab: TabRef, row: FileRow): Promise<boolean> {
  const key = keyOf(row);
  const [pane, id] = [tab.slice(0, 1), tab.slice(2)];
  if (tab === `r:${SEARCH_TAB}`) return ctx.searchRows().some((r) => keyOf(r) === key);
  if (tab === shownTab(ctx)) {
    await withDeadline(pane === 'c' ? ctx.collections.loading : ctx.results.loading);
    return ctx.shownRows().some((r) => keyOf(r) === key);
  }
  try {
    if (pane === 'c' && id === SCRATCH_TAB) {
      if (row.libraryId !== 0) return false;
      return (await scratchList()).some((r) => keyOf(r) === key);
    }
    const list = pane === 'c' ? ctx.collections.listRef(id) : { kind: 'list', id: Number(id) };
    return (await collectionContainsFile(list, row.libraryId, row.id)) === true;
  } catch {
    return false;
  }
}

async function reveal(ctx: LocateContext, tab: TabRef, row: FileRow): Promise<boolean> {
  const [pane, id] = [tab.slice(0, 1), tab.slice(2)];
  if (shownTab(ctx) !== tab) {
    if (pane === 'c') ctx.collections.activate(id);
    else {
      ctx.collections.showing = false;
      ctx.results.activate(id);
      ctx.results.host.requestUpdate();
    }
    if (!(await withDeadline(pane === 'c' ? ctx.collections.loading : ctx.results.loading))) return false;
  }
  await ctx.rendered();
  if (shownTab(ctx) !== tab || ctx.playing() === null || keyOf(ctx.playing()!) !== keyOf(row)) return false;
  const index = ctx.shownRows().findIndex((r) => keyOf(r) === keyOf(row));
  if (index < 0) return false;
  ctx.selectShown(index);
  return true;
}

export async function locatePlaying(ctx: LocateContext): Promise<void> {
  const row = ctx.playing();
  if (!row || running) return;
  running = true;
  const key = keyOf(row);
  const tabs = [`r:${SEARCH_TAB}`, ...ctx.results.pins.map((p) => `r:${p.id}`), ...ctx.collections.displayIds.map((id) => `c:${id}`)];
  const tried: TabRef[] = [];
  let outcome = 'not-found';
  try {
    for (const tab of locateOrder(tabs, key, lastFound)) {
      const now = ctx.playing();
      if (!now || keyOf(now) !== key) {
        outcome = 'playing-changed';
        return;
      }
      tried.push(tab);
      if (!(await contains(ctx, tab, row))) continue;
      if (await reveal(ctx, tab, row)) {
        lastFound = { key, tab };
        outcome = `found in ${tab}`;
        return;
      }
    }
    notify.error(msg('再生中のファイルは開いているリストに見つかりませんでした', { id: 'notifications.locate-playing-not-found' }));
  } catch (e) {
    outcome = `failed: ${errorText(e)}`;
    notify.error(msg(str`再生中のファイルをリストで選択できませんでした: ${errorText(e)}`, { id: 'notifications.locate-playing-failed' }));
  } finally {
    running = false;
    void logMessage('locate', `[locate] ${key}: ${outcome}; tried ${tried.join(', ') || 'none'}`).catch(() => {});
  }
}
