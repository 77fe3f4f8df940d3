import { expect, test } from 'vitest';
import { tabTarget, type TabContext } from '../../src/core/focus-zones';

const ctx = (over: Partial<TabContext>): TabContext => ({ mode: 'none', from: 'search', shift: false, shownList: 'result', collectionShown: false, ...over });

test.each([
  ['one list: from the box to the shown list', ctx({}), 'result'],
  ['one list: Shift+Tab from the box too', ctx({ shift: true }), 'result'],
  ['one list: the collection list when it is the one shown', ctx({ shownList: 'collection' }), 'collection'],
  ['one list: from the list back to the box', ctx({ from: 'result' }), 'search'],
  ['one list: from a tree to the box', ctx({ from: 'other' }), 'search'],
  ['no list shown: the page keeps its own order', ctx({ shownList: null }), 'webview'],
  ['split: box to the result list', ctx({ mode: 'h', collectionShown: true }), 'result'],
  ['split: Shift+Tab from the box to the collection list', ctx({ mode: 'v', shift: true, collectionShown: true }), 'collection'],
  ['split: Shift+Tab without a collection list goes to the results', ctx({ mode: 'v', shift: true }), 'result'],
  ['split: result list to collection list', ctx({ mode: 'h', from: 'result', collectionShown: true }), 'collection'],
  ['split: result list alone stays', ctx({ mode: 'h', from: 'result' }), null],
  ['split: collection list to result list', ctx({ mode: 'h', from: 'collection', collectionShown: true }), 'result'],
])('%s', (_name, c, want) => expect(tabTarget(c)).toBe(want));
