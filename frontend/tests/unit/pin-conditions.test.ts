// Scope nodes of the library tree in the form a pin keeps them.
import { expect, test } from 'vitest';
import { savedScopeNode } from '../../src/tabs/pin-conditions';

test.each([
  ['a library', { ref: { kind: 'lib', id: 3, libraryId: 3 }, name: 'Foley', color: '#f00' },
    { kind: 'library', name: 'Foley', libraryId: 3, dirPath: null, folderId: null, color: '#f00' }],
  ['a folder keeps its path', { ref: { kind: 'dir', id: 12, libraryId: 3 }, name: 'doors', color: null, path: 'doors/wood' },
    { kind: 'dir', name: 'doors', libraryId: 3, dirPath: 'doors/wood', folderId: null, color: null }],
  ['an organizing folder', { ref: { kind: 'org', id: 7, libraryId: null }, name: 'Impacts', color: null },
    { kind: 'org', name: 'Impacts', libraryId: null, dirPath: null, folderId: 7, color: null }],
] as const)('%s', (_name, node, want) => {
  expect(savedScopeNode(node as never)).toEqual(want);
});
