// The rows the tree shows, where dragged collection nodes land, what a folder
// deletion does to the local tree before the reload, and free names.
import { describe, expect, it } from 'vitest';
import {
  collectionNodes, collectionRows, dropModeFor, dropTargetValid, folderDeleteCaseFor, nest, planMove, withFolderDeleted,
  type CollectionTreeData, type NodeRef,
} from '../../src/trees/collection-tree-model';
import { filterNodes, parseTreeFilter } from '../../src/trees/tree-filter';
import { dedupeName } from '../../src/core/names';

const folder = (id: number, parentFolderId: number | null) => ({ id, name: `F${id}`, parentFolderId, color: null });
const coll = (id: number, parentFolderId: number | null, locked = false) =>
  ({ id, name: `C${id}`, parentFolderId, color: null, kind: 'collection' as const, locked });

// F1 > F2 > F3; F4 empty; F5 > F6 (empty). C10..C12 in F2 (C12 locked), C13 at the top.
const DATA: CollectionTreeData = {
  folders: [folder(1, null), folder(4, null), folder(5, null), folder(2, 1), folder(3, 2), folder(6, 5)],
  collections: [coll(10, 2), coll(11, 2), coll(12, 2, true), coll(13, null)],
};
const F = (id: number): NodeRef => ({ kind: 'folder', id });
const C = (id: number): NodeRef => ({ kind: 'collection', id });

describe('rows', () => {
  const roots = collectionNodes(nest(DATA));
  // Each row as "name depth", a folder's chevron as ">" (closed) or "v" (open).
  it.each([
    ['folders first, all closed', [], '', ['F1 0 >', 'F4 0', 'F5 0 >', 'C13 0']],
    ['an open folder lists its own contents', [1], '', ['F1 0 v', 'F2 1 >', 'F4 0', 'F5 0 >', 'C13 0']],
    ['an open folder inside a closed one stays hidden', [2], '', ['F1 0 >', 'F4 0', 'F5 0 >', 'C13 0']],
    ['a match deep inside opens its folders, which keep their chevrons', [], 'c11', ['F1 0 v', 'F2 1 v', 'C11 2']],
    ['folders the user opened but the filter hides stay hidden', [5], 'c11', ['F1 0 v', 'F2 1 v', 'C11 2']],
    ['a matching folder with no match inside stays closed', [], 'f2', ['F1 0 v', 'F2 1 >']],
    ['a matching folder the user opened shows open, with nothing below', [2], 'f2', ['F1 0 v', 'F2 1 v']],
    ['a negation hides a folder with everything in it', [1, 2], '-f2', ['F1 0 v', 'F4 0', 'F5 0 v', 'F6 1', 'C13 0']],
  ])('%s', (_, open, text, want) => {
    const q = parseTreeFilter(text);
    const filter = q.orGroups.length ? filterNodes(roots, q, false) : null;
    const rows = collectionRows(roots, new Set(open), filter);
    expect(rows.map((r) => `${r.node.name} ${r.depth}${r.hasChildren ? (r.open ? ' v' : ' >') : ''}`)).toEqual(want);
  });
});

describe('dropping a dragged node', () => {
  it.each([
    ['collection on the upper half of a collection', C(10), C(11), 0.4, 'before'],
    ['collection on the lower half of a collection', C(10), C(11), 0.6, 'after'],
    ['collection on a folder goes in', C(10), F(4), 0.1, 'into'],
    ['folder on a collection row', F(4), C(10), 0.5, null],
    ['folder on the top 30 % of a folder', F(4), F(1), 0.2, 'before'],
    ['folder on the middle of a folder', F(4), F(1), 0.5, 'into'],
    ['folder on the bottom 30 % of a folder', F(4), F(1), 0.8, 'after'],
  ])('%s', (_, dragged, target, fraction, mode) => {
    expect(dropModeFor(dragged, target, fraction)).toBe(mode);
  });

  it.each([
    ['a folder onto its grandchild', F(1), F(3), false],
    ['a folder onto itself', F(1), F(1), false],
    ['a folder beside a collection inside it', F(1), C(10), false],
    ['a folder onto a sibling', F(1), F(4), true],
    ['a collection onto itself', C(10), C(10), false],
    ['a collection onto another', C(10), C(11), true],
  ])('%s: valid %s', (_, dragged, target, valid) => {
    expect(dropTargetValid(nest(DATA), DATA, dragged, target)).toBe(valid);
  });

  it.each([
    ['after the next sibling, counted without the dragged one', C(10), C(11), 'after', { newParentFolderId: 2, newIndex: 1 }],
    ['before the first sibling', C(11), C(10), 'before', { newParentFolderId: 2, newIndex: 0 }],
    ['into a folder: the end', C(13), F(3), 'into', { newParentFolderId: 3, newIndex: 1000000 }],
    ['beside a node of the other kind: the end of that level', C(13), F(3), 'after', { newParentFolderId: 2, newIndex: 1000000 }],
    ['a folder after a top-level folder', F(5), F(1), 'after', { newParentFolderId: null, newIndex: 1 }],
  ] as const)('%s', (_, dragged, target, mode, plan) => {
    expect(planMove(DATA, dragged, target, mode)).toEqual(plan);
  });

  it('the empty tree area is the end of the top level', () => {
    expect(planMove(DATA, F(3), null, 'into')).toEqual({ newParentFolderId: null, newIndex: 1000000 });
  });
});

describe('folder deletion', () => {
  it.each([
    ['an empty folder', 4, false, false, 1],
    ['only an empty subfolder, contents kept', 5, false, false, 2],
    ['only an empty subfolder, contents deleted', 5, true, false, 3],
    ['a locked collection below, not allowed', 1, true, false, 4],
    ['a locked collection below, allowed', 1, true, true, 5],
  ])('%s: case %i', (_, id, contents, allowLocked, c) => {
    expect(folderDeleteCaseFor(DATA, id, { contents, allowLocked })).toBe(c);
  });

  it('moves the children up when the contents are kept', () => {
    const after = withFolderDeleted(DATA, 2, 2);
    expect(after.folders.find((f) => f.id === 3)?.parentFolderId).toBe(1);
    expect(after.collections.filter((c) => c.parentFolderId === 1).map((c) => c.id)).toEqual([10, 11, 12]);
  });

  it.each([
    ['keeps locked collections one level up', 4, [[12, null], [13, null]]],
    ['drops everything when locked ones may go', 5, [[13, null]]],
  ] as const)('a whole subtree %s', (_, c, left) => {
    const after = withFolderDeleted(DATA, 1, c);
    expect(after.folders.map((f) => f.id)).toEqual([4, 5, 6]);
    expect(after.collections.map((x) => [x.id, x.parentFolderId])).toEqual(left);
  });
});

it.each([
  ['Drums', ['drums', 'drums (1)'], 'Drums (2)'],
  ['Drums', ['snare'], 'Drums'],
  ['A', ['a', 'a (2)'], 'A (1)'],
])('dedupeName(%s) against %j is %s', (name, taken, want) => {
  expect(dedupeName(name, new Set(taken))).toBe(want);
});

