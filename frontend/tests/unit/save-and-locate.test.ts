// The stored form of a search saved as a smart collection, and the order in
// which a locate run tries the open tabs.
import { describe, expect, test } from 'vitest';
import { storedSearchQuery } from '../../src/tabs/save-smart-search';
import { locateOrder } from '../../src/tabs/locate-playing';
import { editorInitFromQuery } from '../../src/smart/smart-rules';

const FIELDS = { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true };

describe('storedSearchQuery', () => {
  test.each([
    ['a bare query', { query: '  door ', scope: [], tagIds: [], formatFilters: null },
      { version: 1, query: 'door', searchFields: FIELDS, sort: { key: 'filename', direction: 'asc' } }],
    ['libraries, folders and organizing folders apart; tags with their mode', {
      query: 'door', tagIds: [5, 6], formatFilters: { formats: ['wav'] },
      scope: [{ kind: 'lib', id: 1, libraryId: 1 }, { kind: 'dir', id: 10, libraryId: 1 }, { kind: 'org', id: 3, libraryId: null }, { kind: 'lib', id: 2, libraryId: 2 }] },
      { version: 1, query: 'door', libraryIds: [1, 2], scopeDirIds: [10], scopeFolderIds: [3], tagIds: [5, 6], tagMode: 'AND',
        formatFilters: { formats: ['wav'] }, searchFields: FIELDS, sort: { key: 'filename', direction: 'asc' } }],
  ] as const)('%s', (_name, partial, want) => {
    const stored = storedSearchQuery({ tagMode: 'AND', searchFields: FIELDS, sort: { key: 'filename', direction: 'asc' }, ...partial } as never);
    expect(stored).toEqual(want);
  });

  test('the editor starts from the stored scope, tags and words', () => {
    const init = editorInitFromQuery(storedSearchQuery({ query: 'door', tagIds: [5], tagMode: 'OR', formatFilters: null, searchFields: FIELDS,
      sort: { key: 'filename', direction: 'asc' }, scope: [{ kind: 'lib', id: 1, libraryId: 1 }, { kind: 'dir', id: 10, libraryId: 1 }] }));
    expect([init.query, init.libraryIds, init.scopeDirIds, init.tagIds, init.tagMode]).toEqual(['door', [1], [10], [5], 'OR']);
  });
});

describe('locateOrder', () => {
  const TABS = ['r:search', 'r:101', 'c:sys-check', 'c:7'];
  test.each([
    ['no earlier run', null, TABS],
    ['the same sound found in a pin: the tabs after it first', { key: '1:9', tab: 'r:101' }, ['c:sys-check', 'c:7', 'r:search', 'r:101']],
    ['another sound: from the first tab', { key: '1:8', tab: 'r:101' }, TABS],
    ['a tab that was closed since: from the first tab', { key: '1:9', tab: 'c:99' }, TABS],
  ] as const)('%s', (_name, last, want) => {
    expect(locateOrder(TABS, '1:9', last)).toEqual(want);
  });
});
