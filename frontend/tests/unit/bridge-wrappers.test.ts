// The wrappers with several positional parameters: each must put every value
// under the key the program reads, so a swapped pair of same-typed arguments
// (two ids, a name and a parent) shows here rather than as a wrong rename.
import { beforeEach, describe, expect, test } from 'vitest';
import { ProgressChannel, useTransportForTests } from '../../src/bridge/bridge';
import * as bundles from '../../src/bridge/library-bundle-commands';
import * as collectionFiles from '../../src/bridge/collection-file-commands';
import * as collections from '../../src/bridge/collection-commands';
import * as commands from '../../src/bridge/commands';
import * as daw from '../../src/bridge/daw-commands';
import * as files from '../../src/bridge/file-commands';
import * as libraries from '../../src/bridge/library-commands';
import * as locations from '../../src/bridge/library-location-commands';
import * as playback from '../../src/bridge/playback-commands';
import * as scope from '../../src/bridge/scope-commands';
import * as smart from '../../src/bridge/smart-commands';
import * as tags from '../../src/bridge/tag-commands';

let sent: Array<{ name: string; args: Record<string, unknown> }>;
beforeEach(() => {
  sent = [];
  useTransportForTests({ invoke: (name, args) => (sent.push({ name, args }), Promise.resolve(null)), listen: () => () => {} });
});

const a = { libraryId: 1, fileId: 2 };
const b = { libraryId: 3, fileId: 4 };

const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
  ['rebind a root', () => locations.rebindLibraryRoot(5, '/new'), 'rebind_library_root', { libraryId: 5, newRoot: '/new' }],
  ['search for roots', () => locations.searchLibraryRoots('/p', [1, 2]), 'search_library_roots', { parent: '/p', libraryIds: [1, 2] }],
  ['reorder members', () => collections.reorderCollectionItems(7, [a], b), 'reorder_collection_items', { listId: 7, moved: [a], before: b }],
  ['store an order', () => collections.setCollectionItemOrder(7, [a, b], 'h', null), 'set_collection_item_order',
    { listId: 7, keys: [a, b], expectedOrderHash: 'h', expectedUuid: null }],
  ['read a combined list', () => collections.collectionFolderList(8, null, 500, true), 'collection_folder_list',
    { folderId: 8, sort: null, limit: 500, reuse: true }],
  ['look for a member', () => collections.collectionContainsFile({ kind: 'list', id: 7 }, 1, 2), 'collection_contains_file',
    { list: { kind: 'list', id: 7 }, libraryId: 1, fileId: 2 }],
  ['a collection from rows', () => collections.createCollectionWithItems('n', null, [a]), 'create_collection_with_items',
    { name: 'n', parentFolderId: null, keys: [a] }],
  ['resolve paths', () => collections.resolveFilesByPaths(['/x'], 50, new ProgressChannel(undefined)), 'resolve_files_by_paths',
    { paths: ['/x'], maxCandidates: 50, onProgress: expect.any(Number) }],
  ['a tag', () => tags.createTag('t', 3), 'create_tag', { name: 't', parentId: 3 }],
  ['move a tag', () => tags.moveTag(4, 5, 6), 'move_tag', { id: 4, newParentId: 5, newIndex: 6 }],
  ['tag sounds', () => tags.setFileTag([a], 11, false, 12), 'set_file_tag', { items: [a], tagId: 11, attach: false, indexGeneration: 12 }],
  ['rate sounds', () => files.setFileRatings([{ ...a, ordinal: 0 }], 3, 12), 'set_file_ratings',
    { items: [{ ...a, ordinal: 0 }], rating: 3, indexGeneration: 12 }],
  ['a sound\'s detail', () => files.getFileDetail(1, 2), 'get_file_detail', { libraryId: 1, fileId: 2 }],
  ['colour a subfolder', () => libraries.setSubfolderColor(1, 'a/b', 'red'), 'set_subfolder_color', { libraryId: 1, path: 'a/b', color: 'red' }],
  ['an organizing folder', () => libraries.createOrganizingFolder('f', 2), 'create_organizing_folder', { name: 'f', parentFolderId: 2 }],
  ['move a tree node', () => libraries.moveTreeNode('folder', 3, { newParentFolderId: 4, newIndex: 5 }), 'move_tree_node',
    { kind: 'folder', id: 3, newParentFolderId: 4, newIndex: 5 }],
  ['a smart collection', () => smart.createSmartCollection('s', 2, '{}'), 'create_smart_collection', { name: 's', parentFolderId: 2, queryJson: '{}' }],
  ['counts of ranked rows', () => commands.similarFacetsForKeys([a], [a, b]), 'similar_facets_for_keys',
    { keysForLibraryCounts: [a], keysForTagCounts: [a, b] }],
  ['similar segments', () => playback.similarSegmentsSelect(a, b), 'similar_segments_select', { req: { seed: a, target: b } }],
  ['drag a file out', () => playback.startFilesDrag(['/f.wav'], true, [a]), 'start_files_drag', { paths: ['/f.wav'], dawSend: true, dawItems: [a] }],
  ['a sound\'s scope', () => scope.resolveFileScope(1, 2), 'resolve_file_scope', { libraryId: 1, fileId: 2 }],
  ['a bundle\'s path', () => bundles.resolveExportDest(4, '/out', '20260101'), 'resolve_export_dest', { libraryId: 4, destDir: '/out', stamp: '20260101' }],
  ['export a library', () => bundles.exportLibrary(4, '/out/a.ovlib', new ProgressChannel(undefined)), 'export_library',
    { libraryId: 4, destPath: '/out/a.ovlib', onProgress: expect.any(Number) }],
  ['match a bundle', () => bundles.matchOvlibRoot('/a.ovlib', '/root', 'size', new ProgressChannel(undefined)), 'match_ovlib_root',
    { ovlibPath: '/a.ovlib', searchRoot: '/root', precision: 'size', onProgress: expect.any(Number) }],
  ['predict the drops', () => bundles.predictImportDrops(['/a.ovlib'], true), 'predict_import_drops', { ovlibPaths: ['/a.ovlib'], excludeMissing: true }],
  ['a collection file\'s path', () => collectionFiles.resolveCollectionExportDest('/out', 'base', '20260101'), 'resolve_col_export_dest',
    { destDir: '/out', baseName: 'base', stamp: '20260101' }],
  ['export collections', () => collectionFiles.exportCollections([1], [2, 3], '/out/c.ovcol'), 'export_collections',
    { folderIds: [1], collectionIds: [2, 3], destPath: '/out/c.ovcol' }],
  ['match a collection file', () => collectionFiles.matchOvcol('/c.ovcol', 'header'), 'match_ovcol', { ovcolPath: '/c.ovcol', precision: 'header' }],
  ['a folder to import into', () => collectionFiles.createImportTargetFolder('f'), 'create_collection_folder', { name: 'f', parentFolderId: null }],
  ['install a DAW extension', () => daw.installDawHost('reaper', '/cfg'), 'daw_install_host', { hostId: 'reaper', configDir: '/cfg' }],
];

describe('bridge wrappers', () => {
  test.each(cases)('%s: the command and its argument object', async (_what, call, name, args) => {
    await call();
    expect(sent).toEqual([{ name, args }]);
  });
});
