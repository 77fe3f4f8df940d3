// Which counts a change of collections reads alone (its collections and
// folders and the folders above them, before and after), and how they go into
// the counts held.
import { describe, expect, it } from 'vitest';
import { countsToRead, joinReads, withCounts, type CountsToRead } from '../../src/trees/collection-count-changes';
import { nodesByKey, type CollectionTreeChanges } from '../../src/trees/collection-tree-changes';
import { collectionNodes, nest, type CollectionEntry, type CollectionFolder } from '../../src/trees/collection-tree-model';

const coll = (id: number, parentFolderId: number | null, kind: CollectionEntry['kind'] = 'collection', itemCount = 0): CollectionEntry =>
  ({ id, name: `C${id}`, parentFolderId, color: null, kind, locked: false, sortOrder: id, itemCount });
const smart = (id: number, parentFolderId: number | null, query: string): CollectionEntry => ({ ...coll(id, parentFolderId, 'smart'), query });
const folder = (id: number, parentFolderId: number | null): CollectionFolder =>
  ({ id, name: `F${id}`, parentFolderId, color: null, sortOrder: id });
const changes = (c: Partial<CollectionTreeChanges>): CollectionTreeChanges =>
  ({ revision: 2, since: 1, folders: [], collections: [], removedFolders: [], removedCollections: [], ...c });

// Top ⊃ Sub ⊃ C2; Other ⊃ C3; C1 at the top level; S4 a smart one in Sub.
const nodes = () => nodesByKey(collectionNodes(nest({
  folders: [folder(10, null), folder(11, 10), folder(12, null)],
  collections: [coll(1, null), coll(2, 11), coll(3, 12), smart(4, 11, 'wind')],
})));

describe('the counts a change reads', () => {
  it('reads the counts of the collections and folders a change named and of the folders above them, before and after', () => {
    const read = (collections: number[], folders: number[], goneCollections: number[] = [], goneFolders: number[] = [], smart: number[] = []) =>
      ({ collections, smart, folders, goneCollections, goneFolders });
    const cases: Array<{ what: string; ch: CollectionTreeChanges; read: ReturnType<typeof read> | null }> = [
      { what: 'members of one at the top level', ch: changes({ collections: [coll(1, null, 'collection', 3)] }), read: read([1], []) },
      { what: 'members of one in a subfolder', ch: changes({ collections: [coll(2, 11, 'collection', 3)] }), read: read([2], [11, 10]) },
      { what: 'one moved to another folder', ch: changes({ collections: [coll(2, 12)] }), read: read([2], [12, 11, 10]) },
      { what: 'one made in a subfolder', ch: changes({ collections: [coll(7, 11)] }), read: read([7], [11, 10]) },
      { what: 'two at once', ch: changes({ collections: [coll(1, null), coll(3, 12)] }), read: read([1, 3], [12]) },
      { what: 'a folder renamed', ch: changes({ folders: [folder(11, 10)] }), read: read([], [10, 11]) },
      { what: 'a folder moved to the top level', ch: changes({ folders: [folder(11, null)] }), read: read([], [10, 11]) },
      { what: 'a folder made in a folder', ch: changes({ folders: [folder(13, 12)] }), read: read([], [12, 13]) },
      { what: 'a folder made in one made by the same change, a collection in it', ch: changes({ folders: [folder(14, 10), folder(15, 14)], collections: [coll(8, 15)] }),
        read: read([8], [10, 14, 15]) },
      { what: 'a folder moved under one the same change made', ch: changes({ folders: [folder(14, null), folder(11, 14)] }), read: read([], [14, 10, 11]) },
      { what: 'a collection in a subfolder gone', ch: changes({ removedCollections: [2] }), read: read([], [11, 10], [2]) },
      { what: 'a folder gone, its collection moved up', ch: changes({ removedFolders: [11], collections: [coll(2, 10)] }), read: read([2], [10], [], [11]) },
      { what: 'a smart one moved, its rule as it was', ch: changes({ collections: [smart(4, 12, 'wind')] }), read: read([], [12, 11, 10]) },
      { what: 'a smart one gone', ch: changes({ removedCollections: [4] }), read: read([], [11, 10], [4]) },
      { what: 'a smart one\'s rule changed', ch: changes({ collections: [smart(4, 11, 'rain')] }), read: read([], [11, 10], [], [], [4]) },
      { what: 'a smart one made', ch: changes({ collections: [smart(9, 11, 'wind')] }), read: read([], [11, 10], [], [], [9]) },
      { what: 'a plain one made smart', ch: changes({ collections: [smart(1, null, 'wind')] }), read: null },
      { what: 'one in a folder the pane does not hold', ch: changes({ collections: [coll(8, 99)] }), read: null },
    ];
    for (const c of cases) expect(countsToRead(nodes(), c.ch), c.what).toEqual(c.read);
  });

  it('puts the counts read in the place of those held, new ones added, gone and unanswered ones dropped', () => {
    const smartCount = (id: number, count: number, refsBroken = false) => ({ id, count, broken: false, refsBroken });
    const held = {
      generation: 1, epoch: 1, smart: [smartCount(4, 2), smartCount(5, 1), smartCount(6, 3), smartCount(8, 1)],
      folders: [{ id: 10, count: 5, includedCount: 3, errorSmartCount: 0 }, { id: 11, count: 4, includedCount: 2, errorSmartCount: 0 },
        { id: 12, count: 1, includedCount: 1, errorSmartCount: 0 }, { id: 13, count: 0, includedCount: 0, errorSmartCount: 0 }],
      collections: [{ id: 1, count: 1 }, { id: 2, count: 2 }, { id: 3, count: 1 }],
    };
    // Smart 4 read again, 9 new, 6 asked for and not answered (its rule failed); 5 gone; 8 not asked for.
    const read = { generation: 1, epoch: 2, smart: [smartCount(4, 7, true), smartCount(9, 0)], folders: [{ id: 11, count: 6, includedCount: 3, errorSmartCount: 0 }],
      collections: [{ id: 2, count: 4 }, { id: 7, count: 0 }] };
    const out = withCounts(held, read, { collections: [2, 7], smart: [4, 6, 9], folders: [11, 10], goneCollections: [3, 5], goneFolders: [13] });
    expect(out).toEqual({
      generation: 1, epoch: 2, smart: [smartCount(4, 7, true), smartCount(8, 1), smartCount(9, 0)],
      folders: [{ id: 11, count: 6, includedCount: 3, errorSmartCount: 0 }, { id: 12, count: 1, includedCount: 1, errorSmartCount: 0 }],
      collections: [{ id: 1, count: 1 }, { id: 2, count: 4 }, { id: 7, count: 0 }],
    });
    expect(held.folders.length, 'the counts held are left as they were').toBe(4);
  });

  it('joins two reads asked one after the other, a whole read taking in any', () => {
    const ask = (c: Partial<CountsToRead>): CountsToRead => ({ collections: [], smart: [], folders: [], goneCollections: [], goneFolders: [], ...c });
    expect(joinReads(ask({ smart: [4], folders: [11, 10] }), ask({ collections: [2], folders: [11] })))
      .toEqual(ask({ collections: [2], smart: [4], folders: [11, 10] }));
    // A smart collection gone after it was asked for is gone; a collection whose id comes again after it went is read.
    expect(joinReads(ask({ smart: [4], goneCollections: [7] }), ask({ collections: [7], goneCollections: [4], goneFolders: [10] })))
      .toEqual(ask({ collections: [7], goneCollections: [4], goneFolders: [10] }));
    expect(joinReads(null, ask({ smart: [4] }))).toBeNull();
    expect(joinReads(ask({ smart: [4] }), null)).toBeNull();
  });
});
