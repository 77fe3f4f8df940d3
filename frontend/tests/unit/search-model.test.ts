import { describe, expect, test } from 'vitest';
import {
  deriveScope, narrowRanked, rankedFailure, rankedScopeFilter, unstoredWords, rankedTagFilter, scopeChangeAction, scopeKey, searchRequest, storedQuery,
  tagChangeAction, type RankedFacets, type ScopeNode, type SearchConditions,
} from '../../src/search/search-model';

const lib = (id: number): ScopeNode => ({ ref: { kind: 'lib', id, libraryId: id }, name: `L${id}`, color: null, libraryIds: [id] });
const dir = (id: number, libraryId: number): ScopeNode =>
  ({ ref: { kind: 'dir', id, libraryId }, name: `D${id}`, color: null, libraryIds: [libraryId], path: `/d${id}` });
const org = (id: number, libraryIds: number[]): ScopeNode => ({ ref: { kind: 'org', id, libraryId: null }, name: `O${id}`, color: null, libraryIds });

const fields = { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true };
const cond = (over: Partial<SearchConditions> = {}): SearchConditions => ({
  query: 'door', scope: [], tagIds: [], tagMode: 'OR', formatFilters: null, sort: { key: 'filename', direction: 'asc' }, searchFields: fields, ...over,
});

describe('scope as search arguments', () => {
  test.each([
    ['nothing selected', [], { scopeLibraryIds: null, scopeDirIds: null, selectedLibraryId: null, scopeDirId: null, selectedFolderId: null }],
    ['a library', [lib(3)], { scopeLibraryIds: [3], scopeDirIds: null, selectedLibraryId: 3, scopeDirId: null, selectedFolderId: null }],
    ['an organising folder stands for its libraries', [org(9, [1, 2])], { scopeLibraryIds: [1, 2], scopeDirIds: null, selectedLibraryId: null, scopeDirId: null, selectedFolderId: 9 }],
    ['an organising folder without libraries searches nothing', [org(9, [])], { scopeLibraryIds: [], scopeDirIds: null, selectedLibraryId: null, scopeDirId: null, selectedFolderId: 9 }],
    ['a folder alone leaves the libraries open', [dir(5, 1)], { scopeLibraryIds: null, scopeDirIds: [5], selectedLibraryId: null, scopeDirId: 5, selectedFolderId: null }],
    ['an empty organising folder with a folder: the folder decides', [org(9, []), dir(5, 1)], { scopeLibraryIds: null, scopeDirIds: [5], selectedLibraryId: null, scopeDirId: 5, selectedFolderId: null }],
    ['libraries counted once, the last node selects', [lib(1), org(9, [1, 2]), lib(2)], { scopeLibraryIds: [1, 2], scopeDirIds: null, selectedLibraryId: 2, scopeDirId: null, selectedFolderId: null }],
  ])('%s', (_name, nodes, want) => {
    expect(deriveScope(nodes)).toEqual(want);
  });

  test.each([
    [lib(3), 'lib:3'],
    [dir(5, 1), 'dir:1:5'],
    [org(9, []), 'org:9'],
  ])('key of %j is %s', (node, key) => expect(scopeKey(node.ref)).toBe(key));

  test('search_files gets the scope, the tags with their mode, the filters, sort and fields', () => {
    const req = searchRequest(cond({ scope: [lib(1), dir(5, 2)], tagIds: [7, 8], tagMode: 'AND' }));
    expect(req).toEqual({
      query: 'door', libraryId: null, libraryIds: [1], scopeDirIds: [5], tagIds: [7, 8], tagMode: 'AND', formatFilters: null,
      sort: { key: 'filename', direction: 'asc' }, searchFields: fields,
    });
    expect(searchRequest(cond()).tagIds).toBeNull();
  });
});

describe('stored query of the current search', () => {
  test('scope nodes by kind, tags only when chosen, formats only when filtering', () => {
    expect(storedQuery(cond({ scope: [lib(1), dir(5, 1), org(9, [2])], tagIds: [4], tagMode: 'AND' }))).toEqual({
      version: 1, query: 'door', libraryIds: [1], scopeDirIds: [5], scopeFolderIds: [9], tagIds: [4], tagMode: 'AND',
      searchFields: fields, sort: { key: 'filename', direction: 'asc' },
    });
    const plain = storedQuery(cond());
    expect(Object.keys(plain)).toEqual(['version', 'query', 'searchFields', 'sort']);
  });
});

describe('what a change of scope or tags runs', () => {
  test.each([
    ['a removal re-runs the live query', { liveQuery: '', selected: 0, removal: true, userInitiated: true, silentHome: false }, 'live'],
    ['the silent home selection runs nothing', { liveQuery: 'rain', selected: 1, removal: false, userInitiated: false, silentHome: true }, 'none'],
    ['a typed query runs with the new scope', { liveQuery: 'rain', selected: 1, removal: false, userInitiated: true, silentHome: false }, 'live'],
    ['an empty box lists the whole library', { liveQuery: '', selected: 1, removal: false, userInitiated: true, silentHome: false }, 'browse'],
    ['deselecting everything by hand browses everything', { liveQuery: ' ', selected: 0, removal: false, userInitiated: true, silentHome: false }, 'browse'],
    ['a programmatic empty selection clears', { liveQuery: '', selected: 0, removal: false, userInitiated: false, silentHome: false }, 'clear'],
  ])('scope: %s', (_name, o, want) => expect(scopeChangeAction(o).run).toBe(want));

  test.each([
    ['a vanished tag with "*" clears', { liveQuery: '*', selected: 0, cause: 'vanished' }, 'clear'],
    ['a vanished tag with words re-runs', { liveQuery: 'rain', selected: 0, cause: 'vanished' }, 'live'],
    ['a removed tag re-runs', { liveQuery: '', selected: 1, cause: 'removal' }, 'live'],
    ['a chosen tag with an empty box browses', { liveQuery: '', selected: 1, cause: 'select' }, 'browse'],
    ['no tags and an empty box clears', { liveQuery: '', selected: 0, cause: 'select' }, 'clear'],
  ])('tags: %s', (_name, o, want) => expect(tagChangeAction(o).run).toBe(want));
});

describe('narrowing a ranked result', () => {
  const facets: RankedFacets = {
    libraryMembers: { 1: [0, 1, 2], 2: [3, 4] },
    dirMembers: { 5: [1, 4] },
    tagMembers: { 7: [0, 2, 3], 8: [2, 3, 4] },
  };
  const rows = ['a', 'b', 'c', 'd', 'e'];
  const scores = [0.9, 0.8, 0.7, 0.6, 0.5];

  test('two tags with AND keep the members of both, numbered 1..n in ranked order', () => {
    const shown = narrowRanked(rows, scores, null, rankedTagFilter([7, 8], 'AND', facets));
    expect(shown.map((s) => [s.row, s.rank, s.score])).toEqual([['c', 1, 0.7], ['d', 2, 0.6]]);
  });

  test.each([
    ['OR unites the tags', null, [7, 8], 'OR', ['a', 'c', 'd', 'e']],
    ['a library and a folder unite', [lib(1), dir(5, 2)], [], 'OR', ['a', 'b', 'c', 'e']],
    ['an organising folder counts its libraries', [org(9, [2])], [], 'OR', ['d', 'e']],
    ['scope and tags intersect', [lib(2)], [7], 'OR', ['d']],
    ['nothing chosen keeps everything', [], [], 'OR', rows],
  ] as const)('%s', (_name, scope, tagIds, mode, want) => {
    const shown = narrowRanked(rows, scores, scope ? rankedScopeFilter(scope, facets) : null, rankedTagFilter(tagIds, mode, facets));
    expect(shown.map((s) => s.row)).toEqual(want);
    expect(shown.map((s) => s.rank)).toEqual(want.map((_, i) => i + 1));
  });
});

describe('ranked search failures', () => {
  test.each([
    ['the similarity index still loading', 'SIMILAR_SEED_NOT_READY', 'indexPreparing'],
    ['a seed that is gone', 'SIMILAR_SEED_MISSING', 'seedMissing'],
    ['a compressed seed without the decoder libraries', 'SIMILAR_SEED_DECODER_MISSING', 'decoderMissing'],
    ['a seed whose file the analysis could not read', 'SIMILAR_SEED_ANALYSIS_FAILED', 'analysisFailed'],
    ['a seed whose results the full disk would not take', 'SIMILAR_SEED_UNSTORED: sqlite error: database or disk is full', 'resultsUnstored'],
    ['no semantic model files', 'SEMANTIC_MODEL_MISSING', 'modelMissing'],
    ['a code inside a longer text', 'search_semantic: SEMANTIC_MODEL_MISSING', 'modelMissing'],
    ['a tokenizer that does not load', 'tokenizer load: unsupported model type WordPiece', 'other'],
  ])('%s', (_name, text, kind) => {
    expect(rankedFailure(text)).toBe(kind);
  });
});

describe('the words of results the database would not take', () => {
  test.each([
    ['the database\'s words', 'SIMILAR_SEED_UNSTORED: sqlite error: database or disk is full', 'sqlite error: database or disk is full'],
    ['inside a longer text', 'search_similar: SIMILAR_SEED_UNSTORED: disk I/O error', 'disk I/O error'],
    ['another failure has none', 'SIMILAR_SEED_NOT_READY', ''],
  ])('%s', (_name, text, words) => {
    expect(unstoredWords(text)).toBe(words);
  });
});
