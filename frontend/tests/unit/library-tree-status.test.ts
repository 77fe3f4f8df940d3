import { describe, expect, test } from 'vitest';
import {
  ancestorExpandKeys, buildLibraryNodes, flattenLibraryRows, formatEta, guideRowKey, isOpen, libraryLamp, resolveHomeDir, splitBySet,
} from '../../src/trees/library-tree-model';

describe('library sets', () => {
  const libs = [1, 2, 3].map((id) => ({ id, name: `L${id}`, rootPath: `/l${id}` }));
  test.each([
    ['no active set shows all', [], null, [1, 2, 3], [], false],
    ['the active set shows its own, the rest are outside', [{ uuid: 'a', name: 'A', libraryIds: [2] }], 'a', [2], [1, 3], false],
    ['an unknown active set hides everything', [{ uuid: 'a', name: 'A', libraryIds: [2] }], 'gone', [], [1, 2, 3], true],
    ['with no sets at all an unknown one shows everything', [], 'gone', [1, 2, 3], [], false],
  ] as const)('%s', (_, sets, active, shown, outside, unresolved) => {
    const r = splitBySet(libs, sets as never, active);
    expect(r.shown.map((l) => l.id)).toEqual(shown);
    expect(r.outOfSet.map((l) => l.id)).toEqual(outside);
    expect(r.unresolved).toBe(unresolved);
  });
});

describe('library tree status and home', () => {
  const base = { phase: null, firstRegistration: false, embedding: null, analysisFailures: 0, absent: 0, needsRescan: 0 };
  test.each([
    ['a queued first registration', { phase: 'queued', firstRegistration: true }, 'queued-unavailable'],
    ['a queued rescan', { phase: 'queued' }, 'queued-updating'],
    ['a first scan running', { phase: 'analyzing', firstRegistration: true }, 'unavailable'],
    ['a rescan running wins over failures', { phase: 'scanning', analysisFailures: 3 }, 'updating'],
    ['analysis waiting', { embedding: { done: 0, total: 9, pending: true } }, 'embedding-pending'],
    ['analysis running wins over failures', { embedding: { done: 3, total: 9, pending: false }, analysisFailures: 2 }, 'embedding'],
    ['failures win over absent files', { analysisFailures: 1, absent: 4 }, 'analysis-failed'],
    ['files needing a rescan', { needsRescan: 2 }, 'files-absent'],
    ['nothing to say', {}, null],
  ] as const)('%s', (_, patch, lamp) => {
    expect(libraryLamp({ ...base, ...patch })).toBe(lamp);
  });

  const tree = [{ name: 'Doors', path: 'Doors', dirId: 1, children: [
    { name: 'Wood', path: 'Doors/Wood', dirId: 2, children: [] },
    { name: 'wood', path: 'Doors/wood', dirId: 3, children: [] },
    { name: 'Métal', path: 'Doors/Métal', dirId: 4, children: [] },
    { name: 'ghost', path: 'Doors/ghost', dirId: null, children: [] },
  ] }];
  test.each([
    ['the exact path', 'Doors/wood', 3],
    ['case and separators when only one matches', 'doors\\métal'.normalize('NFD'), 4],
    ['nothing when several match loosely', 'doors/WOOD', null],
    ['nothing for a folder without a record', 'Doors/ghost', null],
    ['nothing for a path that is gone', 'Doors/Glass', null],
  ] as const)('home folder: %s', (_, path, dirId) => {
    expect(resolveHomeDir(tree, path)?.dirId ?? null).toBe(dirId);
  });

  test('opening the way to a home folder opens its ancestors, not the folder itself', () => {
    expect(ancestorExpandKeys(7, 'a/b/c')).toEqual(['7:a', '7:a/b']);
    expect(formatEta(125)).toBe('2:05');
  });
});

describe('the row standing in for a hidden selected folder', () => {
  const dir = (path: string, dirId: number, children: unknown[] = []) => ({ name: path.split('/').pop()!, path, dirId, children });
  const trees = new Map([[1, [dir('a', 10, [dir('a/b', 11, [dir('a/b/c', 12)])])]]]) as never;
  const roots = buildLibraryNodes([], [{ id: 1, name: 'L', rootPath: '/l' }], trees);
  const rowsOpen = (libs: number[], folders: string[]) =>
    flattenLibraryRows(roots, (n) => isOpen(n, { libs: new Set(libs), folders: new Set(folders), orgs: new Set() }), null);
  test.each([
    ['c shown: no guide', [1], ['1:a', '1:a/b'], 12, null],
    ['a open, b closed: b stands in', [1], ['1:a'], 12, 'dir:1:a/b'],
    ['a closed: a stands in', [1], [], 12, 'dir:1:a'],
    ['library closed: the library row', [], [], 12, 'lib:1'],
    ['a folder the tree does not hold: none', [1], [], 99, null],
  ])('%s', (_, libs, folders, dirId, want) => {
    expect(guideRowKey(rowsOpen(libs, folders), trees, { kind: 'dir', id: dirId, libraryId: 1 })).toBe(want);
  });

  test('only a folder selection has a guide', () => {
    expect(guideRowKey(rowsOpen([], []), trees, { kind: 'lib', id: 1, libraryId: 1 })).toBeNull();
  });
});
