import { describe, expect, test } from 'vitest';
import { buildLibraryNodes, filterLibraryNodes, flattenLibraryRows, type LibNode } from '../../src/trees/library-tree-model';
import { filterTree, parseTreeFilter, pathMatches } from '../../src/trees/tree-filter';

// An organizing folder holding a library; a second library at the top level.
const roots = buildLibraryNodes(
  [{ id: 1, name: 'Ambience', parentFolderId: null }],
  [{ id: 10, name: 'Rain Pack', rootPath: '/r', parentFolderId: 1 }, { id: 20, name: 'Foley_Steps', rootPath: '/f', parentFolderId: null }],
  new Map([
    [10, [{ name: 'Heavy', path: 'Heavy', dirId: 1, children: [{ name: 'Roof Door', path: 'Heavy/Roof Door', dirId: 2 }] }, { name: 'LIGHT', path: 'LIGHT', dirId: 3 }]],
    [20, [{ name: 'Gravel', path: 'Gravel', dirId: 4 }, { name: 'Ｄoor', path: 'Ｄoor', dirId: 5 }]],
  ]),
);

const sorted = (s: Set<string>) => [...s].sort();

describe('library tree filter', () => {
  // The incremental walk must agree with the shared path filter on every query shape.
  test.each([
    'rain', 'heavy door', 'door', '-heavy', 'rain -light', 'NOT rain', 'gravel OR roof', '"foley steps"', 'ro*or', 'ambience light',
    '-ambience OR gravel', 'ｄoor', 'nothing', 'rain OR -rain',
  ])('%s', (text) => {
    const q = parseTreeFilter(text);
    const fast = filterLibraryNodes(roots, q);
    const shared = filterTree<LibNode, string>(roots, { key: (n) => n.key, name: (n) => n.name, children: (n) => n.children }, q, pathMatches);
    expect(sorted(fast.visible)).toEqual(sorted(shared.visible));
    expect(sorted(fast.forceExpanded)).toEqual(sorted(shared.forceExpanded));
  });

  test('a path term opens the matching branch and hides the others', () => {
    const r = filterLibraryNodes(roots, parseTreeFilter('heavy door'));
    const rows = flattenLibraryRows(roots, (n) => r.forceExpanded.has(n.key), (k) => r.visible.has(k));
    expect(rows.map((x) => [x.node.key, x.depth, x.hasChildren])).toEqual([
      ['of:1', 0, true], ['lib:10', 1, true], ['dir:10:Heavy', 2, true], ['dir:10:Heavy/Roof Door', 3, false],
    ]);
  });
});
