import { describe, expect, it } from 'vitest';
import {
  followReplacements, NO_HOME, normalizeSnapshotScope, reconcileHome, refreshSavedScope, type LibraryReplacement, type ScopeTreeLookups,
} from '../../src/search/scope-reconcile';
import type { HomeScope } from '../../src/search/search-orchestrator';
import type { ScopeNode } from '../../src/search/search-model';
import type { SavedScopeNode } from '../../src/tabs/result-tabs';

// A small library tree: shown libraries with their folders, libraries hidden
// by the active set (known, but without folders), organising folders.
interface FakeLib { name: string; color: string | null; hidden?: boolean; dirs?: Array<{ id: number; path: string }> }
function fakeTree(libs: Record<number, FakeLib>, orgs: Record<number, string> = {}): ScopeTreeLookups {
  const lib = (id: number | null) => (id === null ? undefined : libs[id]);
  const dirName = (path: string) => path.split('/').pop()!;
  return {
    resolve(node) {
      if (node.kind === 'org') return node.folderId !== null && orgs[node.folderId] ? { name: orgs[node.folderId]!, color: null } : null;
      const l = lib(node.libraryId);
      if (!l) return null;
      if (node.kind === 'library') return { name: l.name, color: l.color };
      if (l.hidden || !node.dirPath) return undefined;
      return l.dirs?.some((d) => d.path === node.dirPath) ? { name: dirName(node.dirPath), color: l.color } : null;
    },
    normalize(nodes) {
      return nodes.flatMap((n): ScopeNode[] => {
        const r = n.ref;
        if (r.kind === 'org') return orgs[r.id] ? [{ ...n, name: orgs[r.id]! }] : [];
        const l = lib(r.libraryId);
        if (!l) return [];
        if (r.kind === 'lib') return [{ ...n, name: l.name, color: l.color }];
        if (l.hidden) return [n];
        const d = l.dirs?.find((x) => (n.path === undefined ? x.id === r.id : x.path === n.path));
        return d ? [{ ...n, ref: { ...r, id: d.id }, name: dirName(d.path), path: d.path }] : [];
      });
    },
  };
}

const saved = (kind: SavedScopeNode['kind'], libraryId: number | null, name: string, extra: Partial<SavedScopeNode> = {}): SavedScopeNode =>
  ({ kind, name, libraryId, dirPath: null, folderId: null, color: null, ...extra });

describe('pin scope chips follow the tree', () => {
  const tree = fakeTree({ 1: { name: 'Foley Renamed', color: '#f00', dirs: [{ id: 10, path: '/sfx/foley/doors' }] }, 2: { name: 'Out of set', color: null, hidden: true } }, { 7: 'Work' });
  it.each([
    ['a renamed library takes the new name and colour', saved('library', 1, 'Foley'), saved('library', 1, 'Foley Renamed', { color: '#f00' })],
    ['a removed library goes', saved('library', 9, 'Gone'), null],
    ['a folder of a hidden library is kept as it was', saved('dir', 2, 'x', { dirPath: '/h/x' }), saved('dir', 2, 'x', { dirPath: '/h/x' })],
    ['a folder still there keeps its chip', saved('dir', 1, 'doors', { dirPath: '/sfx/foley/doors', color: '#f00' }), 'same'],
    ['a removed folder goes', saved('dir', 1, 'gone', { dirPath: '/sfx/foley/gone' }), null],
    ['a removed organising folder goes', saved('org', null, 'Old', { folderId: 8 }), null],
  ])('%s', (_, node, expected) => {
    const out = refreshSavedScope([node], tree);
    if (expected === 'same') expect(out[0]).toBe(node);
    else expect(out).toEqual(expected ? [expected] : []);
  });

  it('hands back the same array when nothing changed, so nothing is saved', () => {
    const nodes = [saved('library', 1, 'Foley Renamed', { color: '#f00' })];
    expect(refreshSavedScope(nodes, tree)).toBe(nodes);
  });
});

describe('history scopes follow the tree', () => {
  const tree = fakeTree({ 1: { name: 'Foley', color: null, dirs: [{ id: 11, path: '/sfx/doors' }] } });
  it('finds a rescanned folder again by the path seen this run and drops gone libraries', () => {
    const known = new Map<string, ScopeNode>([['dir:1:10', { ref: { kind: 'dir', id: 10, libraryId: 1 }, name: 'doors', color: null, libraryIds: [1], path: '/sfx/doors' }]]);
    const { refs, nodes } = normalizeSnapshotScope([
      { key: 'dir:1:10', name: 'doors', color: null, libraryIds: [1] },
      { key: 'lib:5', name: 'Gone', color: null, libraryIds: [5] },
    ], known, tree);
    expect(refs).toEqual([{ key: 'dir:1:11', name: 'doors', color: null, libraryIds: [1] }]);
    expect(nodes[0]!.path).toBe('/sfx/doors');
  });

  it('rebuilds a node never seen this run from its key', () => {
    const { refs } = normalizeSnapshotScope([{ key: 'lib:1', name: 'Old name', color: null, libraryIds: [1] }, { key: 'junk', name: '?', color: null, libraryIds: [] }], new Map(), tree);
    expect(refs).toEqual([{ key: 'lib:1', name: 'Foley', color: null, libraryIds: [1] }]);
  });
});

describe('replacement chains', () => {
  const known = (ids: number[]) => (id: number) => ids.includes(id);
  it.each([
    ['direct', [{ oldId: 1, newId: 2 }], [2], 2],
    ['through a library itself replaced since', [{ oldId: 1, newId: 2 }, { oldId: 2, newId: 3 }], [3], 3],
    ['a cycle stops the walk at the last known library', [{ oldId: 1, newId: 2 }, { oldId: 2, newId: 3 }, { oldId: 3, newId: 1 }], [2], 2],
    ['a cycle through nothing known', [{ oldId: 1, newId: 2 }, { oldId: 2, newId: 1 }], [], null],
    ['no pair for the library', [{ oldId: 4, newId: 5 }], [5], null],
  ])('%s', (_, pairs, ids, expected) => {
    expect(followReplacements(1, pairs, known(ids))).toBe(expected);
  });
});

describe('the home after the libraries changed', () => {
  const dirHome: HomeScope = { libraryId: 1, dirId: 10, path: '/sfx/doors', name: 'doors', folderId: null };
  const libHome: HomeScope = { ...NO_HOME, libraryId: 1, name: 'Foley' };
  const cases: Array<[string, HomeScope, ScopeTreeLookups, LibraryReplacement[], HomeScope | null]> = [
    ['present and unchanged: kept', dirHome, fakeTree({ 1: { name: 'Foley', color: null, dirs: [{ id: 10, path: '/sfx/doors' }] } }), [], null],
    ['hidden by the active set: kept', dirHome, fakeTree({ 1: { name: 'Foley', color: null, hidden: true } }), [], null],
    ['rescanned: the folder takes its new id', dirHome, fakeTree({ 1: { name: 'Foley', color: null, dirs: [{ id: 42, path: '/sfx/doors' }] } }), [], { ...dirHome, dirId: 42 }],
    ['moved: the same folder takes its new path', dirHome, fakeTree({ 1: { name: 'Foley', color: null, dirs: [{ id: 10, path: '/sfx/old/doors' }] } }), [], { ...dirHome, path: '/sfx/old/doors' }],
    ['folder gone, library present: the library', dirHome, fakeTree({ 1: { name: 'Foley', color: null, dirs: [] } }), [], libHome],
    ['gone, replaced: the folder kept by its path', dirHome, fakeTree({ 3: { name: 'Foley 2', color: null, dirs: [{ id: 77, path: '/sfx/doors' }] } }),
      [{ oldId: 1, newId: 2 }, { oldId: 2, newId: 3 }], { ...dirHome, libraryId: 3, dirId: 77 }],
    ['gone, replaced by a library without the folder: that library', dirHome, fakeTree({ 2: { name: 'Foley 2', color: null, dirs: [] } }),
      [{ oldId: 1, newId: 2 }], { ...NO_HOME, libraryId: 2, name: 'Foley 2' }],
    ['gone, replaced by a hidden library: that library', dirHome, fakeTree({ 2: { name: 'Foley 2', color: null, hidden: true } }),
      [{ oldId: 1, newId: 2 }], { ...NO_HOME, libraryId: 2, name: 'Foley 2' }],
    ['gone, the chain is a cycle of gone libraries: none', libHome, fakeTree({}), [{ oldId: 1, newId: 2 }, { oldId: 2, newId: 1 }], NO_HOME],
    ['gone, nothing replaces it: none', libHome, fakeTree({ 5: { name: 'Other', color: null } }), [], NO_HOME],
    ['organising folder gone: none', { ...NO_HOME, folderId: 7, name: 'Work' }, fakeTree({}, {}), [], NO_HOME],
    ['organising folder present: kept', { ...NO_HOME, folderId: 7, name: 'Work' }, fakeTree({}, { 7: 'Work' }), [], null],
  ];
  it.each(cases)('%s', async (_, home, tree, replacements, expected) => {
    expect(await reconcileHome(home, tree, () => Promise.resolve(replacements))).toEqual(expected);
  });

  it('reads the replacements only when the home library is gone', async () => {
    let reads = 0;
    const read = () => { reads++; return Promise.resolve([]); };
    await reconcileHome(libHome, fakeTree({ 1: { name: 'Foley', color: null } }), read);
    await reconcileHome(null, fakeTree({}), read);
    expect(reads).toBe(0);
    await reconcileHome(libHome, fakeTree({}), read);
    expect(reads).toBe(1);
  });

  it('leaves the home alone while the tree cannot tell yet', async () => {
    const unknown: ScopeTreeLookups = { resolve: () => undefined, normalize: (n) => [...n] };
    expect(await reconcileHome(dirHome, unknown, () => Promise.reject(new Error('must not read')))).toBeNull();
  });
});
