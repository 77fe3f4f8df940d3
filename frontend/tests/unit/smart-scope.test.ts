// Scope references of a smart collection: stored ids that still resolve, the
// axes sent back, and the lineage rule of choices.
import { describe, expect, it } from 'vitest';
import { resolveScope, scopeAxes, toggleScopeRef, toggleTag, type FolderNode, type ScopeRef } from '../../src/smart/smart-scope';

const trees = new Map<number, FolderNode[]>([
  [1, [{ name: 'doors', path: 'doors', dirId: 10, children: [{ name: 'wood', path: 'doors/wood', dirId: 11, children: [] }] },
    { name: 'cars', path: 'cars', dirId: 12, children: [] }]],
  [2, [{ name: 'rain', path: 'rain', dirId: 20, children: [] }]],
]);
const lib = (id: number): ScopeRef => ({ kind: 'lib', id, libraryId: id });
const dir = (id: number, libraryId: number): ScopeRef => ({ kind: 'dir', id, libraryId });

describe('scope', () => {
  it('keeps directories no tree holds apart and sends them back', () => {
    const r = resolveScope([2], [11, 99, 11], [5], trees);
    expect(r).toEqual({ refs: [lib(2), dir(11, 1), dir(11, 1), { kind: 'org', id: 5, libraryId: null }], unresolvedDirIds: [99] });
    expect(scopeAxes(r.refs, r.unresolvedDirIds)).toEqual({ libraryIds: [2], scopeDirIds: [11, 99], scopeFolderIds: [5] });
  });

  it.each([
    ['a library replaces its folders', [dir(11, 1), dir(20, 2)], lib(1), [dir(20, 2), lib(1)]],
    ['a folder replaces its library', [lib(1), lib(2)], dir(12, 1), [lib(2), dir(12, 1)]],
    ['a folder replaces folders above and below', [dir(10, 1), dir(12, 1)], dir(11, 1), [dir(12, 1), dir(11, 1)]],
    ['choosing again removes', [lib(1), lib(2)], lib(1), [lib(2)]],
  ])('%s', (_, refs, ref, want) => {
    expect(toggleScopeRef(refs, ref, trees)).toEqual(want);
  });

  it.each([
    ['a child replaces its parent', [1, 9], 2, [9, 2]],
    ['a parent replaces its grandchild', [3], 1, [1]],
    ['choosing again removes', [2], 2, []],
  ])('tags: %s', (_, ids, id, want) => {
    const tree = [{ id: 1, name: 'a', children: [{ id: 2, name: 'b', children: [{ id: 3, name: 'c' }] }] }, { id: 9, name: 'z' }];
    expect(toggleTag(ids, id, tree)).toEqual(want);
  });
});
