// The tab shortcuts of the window: closing the shown tab, cycling through the
// tabs of both panes, pinning, saving as a collection or smart collection,
// and finding the playing sound.
import { cycleTab } from './tab-model';
import { locatePlaying, type LocateContext } from './locate-playing';
import { SEARCH_TAB } from './result-tabs';

export interface TabActionContext extends LocateContext {
  focusList(): void;
  saveSmartSearch(): void;
}

const TAB_ACTIONS = new Set(['closeTab', 'switchTabNext', 'switchTabPrev', 'pinSearch', 'collectionizeSearch', 'saveSmartSearch', 'locatePlayingInList']);

// False for an action that is not about tabs.
export function runTabAction(action: string, ctx: TabActionContext): boolean {
  if (!TAB_ACTIONS.has(action)) return false;
  const { results, collections } = ctx;
  const collectionShown = collections.showing && collections.active !== null;
  switch (action) {
    case 'closeTab':
      if (collectionShown) collections.close(collections.active!);
      else void results.closeTab(results.active);
      break;
    case 'switchTabNext':
    case 'switchTabPrev': {
      // One bar: the search tab, the pins, then the collection tabs.
      const order = [SEARCH_TAB, ...results.pins.map((p) => p.id), ...collections.displayIds.map((id) => `c:${id}`)];
      const current = collectionShown ? `c:${collections.active}` : results.active;
      const next = cycleTab(order, current, action === 'switchTabNext' ? 1 : -1);
      if (next === null) break;
      if (next.startsWith('c:')) collections.activate(next.slice(2));
      else {
        collections.showing = false;
        results.activate(next);
        results.host.requestUpdate();
      }
      ctx.focusList();
      break;
    }
    case 'pinSearch':
      if (!collectionShown) void results.pin();
      break;
    case 'collectionizeSearch':
      if (!collectionShown) void results.collectionize();
      break;
    case 'saveSmartSearch':
      ctx.saveSmartSearch();
      break;
    case 'locatePlayingInList':
      void locatePlaying(ctx);
      break;
  }
  return true;
}
