import { describe, expect, test } from 'vitest';
import {
  buildLibraryScopeItems, buildTagScopeItems, scopeMenuKey, scopeRefOfMenuId,
  type LibraryScopeItem, type ScopeMenuData, type TagScopeItem, type TagScopeNode,
} from '../../src/scope/scope-menu-items';

// Sfx (red, order 1) > Foley (transparent) > doors (numbered) > new (not numbered) > x;
// Music (order 0, empty); Ambience (blue) at the top after the folders, with an
// unnumbered empty folder; Loose's folder is gone, so it stands at the top.
const data: ScopeMenuData = {
  folders: [
    { id: 9, name: 'Sfx', parentFolderId: null, sortOrder: 1, color: '#e5484d' },
    { id: 8, name: 'Music', parentFolderId: null, sortOrder: 0, color: null },
  ],
  libraries: [
    { id: 2, name: 'Ambience', parentFolderId: null, sortOrder: 2, color: '#3e63dd' },
    { id: 3, name: 'Loose', parentFolderId: 77, sortOrder: 1, color: null },
    { id: 1, name: 'Foley', parentFolderId: 9, sortOrder: 0, color: 'transparent' },
  ],
  trees: new Map([
    [1, [{ name: 'doors', path: 'doors', dirId: 100, color: null, children: [
      { name: 'new', path: 'doors/new', dirId: null, color: '#30a46c', children: [{ name: 'x', path: 'doors/new/x', dirId: 101, color: null, children: [] }] },
    ] }]],
    [2, [{ name: 'wind', path: 'wind', dirId: null, color: null, children: [] }]],
  ]),
};

type Flat = [id: string, depth: number, label: string, icon: string, mark: string | null, checked: boolean, disabled: boolean, selectable: boolean];
const flatten = (items: readonly LibraryScopeItem[], depth = 0): Flat[] => items.flatMap((i) => [
  [i.id, depth, i.label, i.icon, i.colorMark, i.checked, i.disabled, i.selectable] as Flat, ...flatten(i.children ?? [], depth + 1)]);

describe('the library levels of the scope menu', () => {
  test('nest folders before libraries by their order, with icons, inherited colour marks and checks', () => {
    const items = buildLibraryScopeItems(data, new Set(['dir:1:101', 'lib:2', 'org:8']));
    expect(flatten(items)).toEqual([
      ['scope-org:8', 0, 'Music', 'folder', null, true, false, true],
      ['scope-org:9', 0, 'Sfx', 'folder', '#e5484d', false, false, true],
      // "transparent" shows no mark, and its folders inherit none.
      ['scope-lib:1', 1, 'Foley', 'library', null, false, false, true],
      ['scope-dir:1:100', 2, 'doors', 'folder', null, false, false, true],
      // Not numbered yet: selects nothing, yet opens the folders below it.
      ['scope-noop:1', 3, 'new', 'folder', '#30a46c', false, false, false],
      ['scope-dir:1:101', 4, 'x', 'folder', '#30a46c', true, false, true],
      ['scope-lib:3', 0, 'Loose', 'library', null, false, false, true],
      ['scope-lib:2', 0, 'Ambience', 'library', '#3e63dd', true, false, true],
      // Not numbered and nothing below: disabled.
      ['scope-noop:2', 1, 'wind', 'folder', '#3e63dd', false, true, false],
    ]);
  });

  test('an empty level is given as no children', () => {
    const items = buildLibraryScopeItems(data, new Set());
    const find = (id: string, list: readonly LibraryScopeItem[] = items): LibraryScopeItem | undefined =>
      list.map((i) => (i.id === id ? i : find(id, i.children ?? []))).find(Boolean);
    expect([find('scope-org:8'), find('scope-lib:3'), find('scope-noop:2'), find('scope-dir:1:101')].map((i) => i && 'children' in i && i.children))
      .toEqual([undefined, undefined, undefined, undefined]);
    expect(find('scope-org:9')?.children?.map((c) => c.id)).toEqual(['scope-lib:1']);
  });

  test.each([
    [{ kind: 'lib', id: 4, libraryId: 4 }, 'lib:4'],
    [{ kind: 'dir', id: 100, libraryId: 1 }, 'dir:1:100'],
    [{ kind: 'org', id: 9, libraryId: null }, 'org:9'],
  ] as const)('the selection %o is checked by key %s', (ref, key) => expect(scopeMenuKey(ref)).toBe(key));

  test.each([
    ['scope-lib:1', { kind: 'lib', id: 1, libraryId: 1 }],
    ['scope-org:9', { kind: 'org', id: 9, libraryId: null }],
    ['scope-dir:1:100', { kind: 'dir', id: 100, libraryId: 1 }],
    ['scope-noop:1', null],
    ['scope-lib:x', null],
    ['scope-dir:1', null],
    ['scope-tag:3', null],
  ])('menu id %s stands for its node', (id, want) => expect(scopeRefOfMenuId(id)).toEqual(want));
});

describe('the tag levels of the scope menu', () => {
  // Impact (red) > Metal > Hit (green); Foley (no colour).
  const tags: TagScopeNode[] = [
    { id: 1, label: 'Impact', color: '#e5484d', children: [
      { id: 2, label: 'Metal', color: null, children: [{ id: 3, label: 'Hit', color: '#30a46c' }] },
    ] },
    { id: 4, label: 'Foley', color: null, children: [] },
  ];
  type TagFlat = [id: string, depth: number, label: string, badge: string | null, checked: boolean];
  const flat = (items: readonly TagScopeItem[], depth = 0): TagFlat[] => items.flatMap((i) => [
    [i.id, depth, i.label, i.badgeColor, i.checked] as TagFlat, ...flat(i.children ?? [], depth + 1)]);

  test.each([
    ['full paths', true, ['Impact', 'Impact / Metal', 'Impact / Metal / Hit', 'Foley']],
    ['names', false, ['Impact', 'Metal', 'Hit', 'Foley']],
  ])('nest with the inherited colour on the badge, labelled by %s', (_name, fullPath, labels) => {
    const items = buildTagScopeItems(tags, new Set([2]), fullPath);
    expect(flat(items)).toEqual([
      ['scope-tag:1', 0, labels[0], '#e5484d', false],
      ['scope-tag:2', 1, labels[1], '#e5484d', true],
      ['scope-tag:3', 2, labels[2], '#30a46c', false],
      ['scope-tag:4', 0, labels[3], null, false],
    ]);
    expect(items[1]!.children).toBeUndefined();
  });
});
