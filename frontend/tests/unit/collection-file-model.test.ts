import { describe, expect, test } from 'vitest';
import {
  applyCheck, buildExportNodes, buildImportTree, checkMark, checkMarks, exportBaseName, exportCheckable, exportSelection, selectedUuids, setAll,
  targetOptions, uniqueName, userErrorLines,
} from '../../src/dialogs/collection-file-model';
import type { CollectionTreeData } from '../../src/trees/collection-tree-model';

const col = (id: number, parentFolderId: number | null, sortOrder: number, kind: 'collection' | 'smart' = 'collection') =>
  ({ id, name: `c${id}`, parentFolderId, color: null, kind, locked: false, sortOrder });
const TREE: CollectionTreeData = {
  folders: [
    { id: 1, name: 'A', parentFolderId: null, color: '#111111', sortOrder: 1 },
    { id: 2, name: 'B', parentFolderId: 1, color: 'transparent', sortOrder: 0 },
    { id: 3, name: 'Smart only', parentFolderId: null, color: null, sortOrder: 0 },
  ],
  collections: [col(10, 1, 2), col(11, 2, 0), col(12, null, 0), col(13, 3, 0, 'smart'), col(14, 1, 1, 'smart')],
};

describe('export tree and checks', () => {
  const roots = buildExportNodes(TREE);

  test('folders first then collections per level by sort order, colours inherited and hidden by "transparent"', () => {
    const flat: Array<[string, number, string | null]> = [];
    const walk = (n: (typeof roots)[number]) => {
      flat.push([n.key, n.depth, n.color]);
      n.children.forEach(walk);
    };
    roots.forEach(walk);
    expect(flat).toEqual([
      ['folder:3', 0, null], ['collection:13', 1, null], ['folder:1', 0, '#111111'], ['folder:2', 1, null], ['collection:11', 2, null],
      ['collection:14', 1, '#111111'], ['collection:10', 1, '#111111'], ['collection:12', 0, null],
    ]);
  });

  test('a check reaches every level below; folders follow their collections; a folder of smart collections keeps its state', () => {
    let checked = setAll(roots, false, exportCheckable);
    checked = applyCheck(roots, checked, 'collection:11', true, exportCheckable);
    expect([...checked].sort()).toEqual(['collection:11', 'folder:2']);
    expect(checkMark(roots[1]!, checked, exportCheckable)).toBe('mixed');
    checked = applyCheck(roots, checked, 'folder:1', true, exportCheckable);
    expect(checked.has('collection:10') && checked.has('folder:1') && !checked.has('collection:14')).toBe(true);
    checked = applyCheck(roots, checked, 'folder:3', true, exportCheckable);
    checked = applyCheck(roots, checked, 'collection:12', false, exportCheckable);
    expect(checked.has('folder:3')).toBe(true);
  });

  test('the marks of a whole tree: a folder with some of its collections checked is mixed, up to the top', () => {
    const checked = applyCheck(roots, new Set(), 'collection:11', true, exportCheckable);
    expect(Object.fromEntries(checkMarks(roots, checked, exportCheckable))).toEqual({
      'folder:3': 'off', 'collection:13': 'off', 'folder:1': 'mixed', 'folder:2': 'on', 'collection:11': 'on', 'collection:14': 'off',
      'collection:10': 'off', 'collection:12': 'off',
    });
  });

  test('what an export sends and the name it takes', () => {
    const one = applyCheck(roots, new Set(), 'collection:11', true, exportCheckable);
    expect(exportSelection(roots, one)).toEqual({ folderIds: [1, 2], collectionIds: [11] });
    expect(exportBaseName(roots, one)).toBe('B');
    const folder = applyCheck(roots, new Set(), 'folder:1', true, exportCheckable);
    expect(exportBaseName(roots, folder)).toBe('A');
    const two = applyCheck(roots, one, 'collection:12', true, exportCheckable);
    expect(exportBaseName(roots, two)).toBeNull();
  });
});

describe('import tree', () => {
  const file = buildImportTree('/f.ovcol', [
    { isFolder: true, uuid: 'f', name: 'F', color: '#222222', children: [
      { isFolder: false, uuid: 'a', name: 'A', color: null, total: 3, matched: 3 },
      { isFolder: false, uuid: 'b', name: 'B', color: null, total: 9, matched: 0, overLimit: true },
    ] },
  ]);

  test('match counts and over-limit collections are collected; colours inherited', () => {
    expect([...file.matched]).toEqual([['a', 3], ['b', 0]]);
    expect([...file.overLimit]).toEqual(['b']);
    expect(file.nodes[0]!.children[0]!.color).toBe('#222222');
  });

  test('every row checked selects the whole file, else the checked uuids in tree order', () => {
    const all = setAll(file.nodes, true, () => true);
    expect(selectedUuids(file.nodes, all)).toBeNull();
    const some = applyCheck(file.nodes, all, '/f.ovcol::b', false, () => true);
    expect(selectedUuids(file.nodes, some)).toEqual(['f', 'a']);
  });
});

describe('targets, names and errors', () => {
  test('targets: the root, then folders depth first with one ideographic space per level', () => {
    expect(targetOptions(TREE, 'root').map((o) => [o.id, o.label])).toEqual([[null, 'root'], [3, 'Smart only'], [1, 'A'], [2, '\u3000B']]);
  });

  test('unique names ignore case', () => {
    expect(uniqueName('New Folder', ['new folder', 'New Folder 2'])).toBe('New Folder 3');
    expect(uniqueName('New Folder', [])).toBe('New Folder');
  });

  test.each([
    ['消去中です。後で再度お試しください。', ['消去中です', '後で再度お試しください']],
    ['一文だけ', ['一文だけ', '']],
    ['disk I/O error', null],
  ])('%s', (text, lines) => {
    expect(userErrorLines(text)).toEqual(lines);
  });
});
