// Tab moves between the window's focus zones: the search box and the lists.
// With one list shown (no split) Tab alternates between the box and that
// list; with the result and collection lists side by side it walks box →
// result list → collection list → result list, Shift+Tab from the box going
// to the collection list.
export type FocusZone = 'search' | 'result' | 'collection' | 'other';
export type SplitMode = 'none' | 'h' | 'v';

export interface TabContext {
  mode: SplitMode;
  from: FocusZone;
  shift: boolean;
  // In mode none: the list shown, if any.
  shownList: 'result' | 'collection' | null;
  collectionShown: boolean;
}

// The zone Tab focuses; 'webview' leaves the key to the page's own order, null does nothing.
export function tabTarget(c: TabContext): FocusZone | 'webview' | null {
  if (c.mode === 'none') {
    if (c.from !== 'search') return 'search';
    return c.shownList ?? 'webview';
  }
  if (c.from === 'search') return c.shift && c.collectionShown ? 'collection' : 'result';
  if (c.from === 'result') return c.collectionShown ? 'collection' : null;
  if (c.from === 'collection') return 'result';
  return null;
}
