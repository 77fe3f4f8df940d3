import { describe, expect, it } from 'vitest';
import { chipItemsOfNodes, morePanelPlace, scopeChipItems, tagChipItems } from '../../src/search/chip-items';

// org 1 (red) > library 10 (transparent) with folders a > b (green); library 20 inside org 1 too.
const data = {
  folders: [{ id: 1, name: 'Work', parentFolderId: null, color: '#e5484d' }],
  libraries: [
    { id: 10, name: 'Foley', parentFolderId: 1, color: 'transparent' },
    { id: 20, name: 'Amb', parentFolderId: 1, color: null },
  ],
  trees: new Map([
    [10, [{ name: 'a', path: 'a', dirId: 100, color: null, children: [{ name: 'b', path: 'a/b', dirId: 101, color: '#46a758', children: [] }] }]],
    [20, []],
  ]),
};

describe('scope chips of references', () => {
  it('each reference gives its kind, name, key and effective colour; a gone node the unknown label, no colour, broken', () => {
    const items = scopeChipItems(data, [
      { kind: 'org', id: 1, libraryId: null },
      { kind: 'lib', id: 10, libraryId: 10 },
      { kind: 'lib', id: 20, libraryId: 20 },
      { kind: 'dir', id: 100, libraryId: 10 },
      { kind: 'dir', id: 101, libraryId: 10 },
      { kind: 'lib', id: 99, libraryId: 99 },
      { kind: 'org', id: 7, libraryId: null },
      { kind: 'dir', id: 555, libraryId: 10 },
    ], 'Unknown');
    expect(items).toEqual([
      { kind: 'org', name: 'Work', key: 'org:1', color: '#e5484d' },
      // "transparent" shows no colour, and its folders inherit none.
      { kind: 'library', name: 'Foley', key: 'lib:10', color: null },
      { kind: 'library', name: 'Amb', key: 'lib:20', color: '#e5484d' },
      { kind: 'dir', name: 'a', key: 'dir:10:100', color: null },
      { kind: 'dir', name: 'b', key: 'dir:10:101', color: '#46a758' },
      { kind: 'library', name: 'Unknown', key: 'lib:99', color: null, broken: true },
      { kind: 'org', name: 'Unknown', key: 'org:7', color: null, broken: true },
      { kind: 'dir', name: 'Unknown', key: 'dir:10:555', color: null, broken: true },
    ]);
  });

  it('a folder known only by its id is found in whichever library holds it', () => {
    const [item] = scopeChipItems(data, [{ kind: 'dir', id: 101, libraryId: 20 }], 'Unknown');
    expect(item).toMatchObject({ name: 'b', color: '#46a758' });
  });

  it('a history entry\'s nodes take their kind from their keys', () => {
    expect(chipItemsOfNodes([{ key: 'org:3', name: 'O', color: null }, { key: 'dir:1:4', name: 'D', color: '#000000' }, { key: 'lib:2', name: 'L', color: null }])
      .map((i) => i.kind)).toEqual(['org', 'dir', 'library']);
  });
});

describe('tag chips', () => {
  const tree = [{ id: 1, name: 'Impact', color: '#e5484d', children: [{ id: 2, name: 'Metal', color: null, children: [{ id: 3, name: 'Hit', color: '#3e63dd' }] }] }];
  it.each([
    [true, [{ id: 2, label: 'Impact / Metal', color: '#e5484d' }, { id: 3, label: 'Impact / Metal / Hit', color: '#3e63dd' }]],
    [false, [{ id: 2, label: 'Metal', color: '#e5484d' }, { id: 3, label: 'Hit', color: '#3e63dd' }]],
  ])('full paths %s: the path or the name, in the colour inherited', (full, want) => {
    expect(tagChipItems(tree, [2, 3], 'Unknown', full)).toEqual(want);
  });

  it('a gone tag is broken, with the unknown label', () => {
    expect(tagChipItems(tree, [9], 'Unknown', true)).toEqual([{ id: 9, label: 'Unknown', color: null, broken: true }]);
  });
});

describe('the +N panel\'s place', () => {
  it.each([
    ['at the chip, 4 px below it', { left: 100, bottom: 30 }, { left: 100, top: 34 }],
    ['no further right than the window less 332 px', { left: 900, bottom: 30 }, { left: 668, top: 34 }],
    ['no further left than 4 px', { left: -20, bottom: 30 }, { left: 4, top: 34 }],
    ['no lower than the window less 60 px', { left: 100, bottom: 790 }, { left: 100, top: 740 }],
  ])('%s', (_what, chip, want) => {
    expect(morePanelPlace(chip, { width: 1000, height: 800 })).toEqual(want);
  });
});
