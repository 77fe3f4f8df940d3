// The home node against the tree's lists: whether it still exists, what must
// open to show it, and which row carries its mark.
import { describe, expect, test } from 'vitest';
import { expandedToShowHome, homeStatus, isHomeRow, type HomeLookup } from '../../src/trees/library-home';
import { buildLibraryNodes, type HomeNode, type LibNode } from '../../src/trees/library-tree-model';

const orgs = [{ id: 1, name: 'Studio', parentFolderId: null }, { id: 2, name: 'Foley', parentFolderId: 1 }];
const libraries = [{ id: 10, name: 'Doors', rootPath: '/sfx/doors', parentFolderId: 2 }, { id: 11, name: 'Rain', rootPath: '/sfx/rain', parentFolderId: null }];
const trees = new Map([[10, [{ name: 'wood', path: 'wood', dirId: 100, children: [{ name: 'old', path: 'wood/old', dirId: 101, children: [] }] }]]]);
const lookup = (over: Partial<HomeLookup> = {}): HomeLookup => ({ loaded: true, refreshing: false, orgs, libraries, trees, ...over });
const home = (over: Partial<HomeNode>): HomeNode => ({ libraryId: null, dirId: null, path: null, name: null, folderId: null, ...over });

describe('home status', () => {
  test.each([
    ['all libraries is always there', home({}), lookup({ loaded: false }), 'present'],
    ['unknown before the first load', home({ libraryId: 10 }), lookup({ loaded: false }), 'unknown'],
    ['unknown while a refresh runs', home({ folderId: 2 }), lookup({ refreshing: true }), 'unknown'],
    ['an organizing folder that exists', home({ folderId: 2 }), lookup(), 'present'],
    ['an organizing folder deleted', home({ folderId: 9 }), lookup(), 'gone'],
    ['a library removed', home({ libraryId: 12 }), lookup(), 'gone'],
    ['a folder found by its path', home({ libraryId: 10, path: 'wood/old' }), lookup(), 'present'],
    ['a folder whose path is gone', home({ libraryId: 10, path: 'wood/new' }), lookup(), 'gone'],
    ['a folder of a library whose tree is not read yet', home({ libraryId: 11, path: 'drops' }), lookup(), 'unknown'],
  ])('%s', (_name, h, t, want) => expect(homeStatus(h, t)).toBe(want));
});

describe('what opens to show the home', () => {
  test('a deep folder opens its organizing folders, its library and the folders above it', () => {
    expect(expandedToShowHome(home({ libraryId: 10, path: 'wood/old' }), { libs: [], folders: [] }, lookup()))
      .toEqual({ libs: [10], folders: ['10:wood'], orgs: [2, 1] });
  });

  test('an organizing folder opens those above it, not itself; nothing new reports null', () => {
    expect(expandedToShowHome(home({ folderId: 2 }), { libs: [], folders: [], orgs: [] }, lookup())).toEqual({ libs: [], folders: [], orgs: [1] });
    expect(expandedToShowHome(home({ folderId: 2 }), { libs: [], folders: [], orgs: [1] }, lookup())).toBeNull();
  });
});

describe('the home mark', () => {
  const nodes = buildLibraryNodes(orgs, libraries, trees);
  const all: LibNode[] = [];
  const walk = (list: LibNode[]) => list.forEach((n) => { all.push(n); walk(n.children); });
  walk(nodes);
  const marked = (h: HomeNode | null, evicted = false) => all.filter((n) => isHomeRow(n, h, evicted, trees)).map((n) => n.key);

  test('one row carries it: the folder, the library or the organizing folder named', () => {
    expect(marked(home({ libraryId: 10, path: 'wood/old' }))).toEqual(['dir:10:wood/old']);
    expect(marked(home({ libraryId: 10 }))).toEqual(['lib:10']);
    expect(marked(home({ folderId: 1 }))).toEqual(['of:1']);
  });

  test('none when there is no home or it lies outside the active set', () => {
    expect(marked(null)).toEqual([]);
    expect(marked(home({ libraryId: 10 }), true)).toEqual([]);
  });
});
