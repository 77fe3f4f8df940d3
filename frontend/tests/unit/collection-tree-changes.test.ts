// The nodes a change named, put into the tree the page holds: in the order
// the native side sorts (sort order, then the name's UTF-8 bytes), in place
// when nothing moves, merged and nested again otherwise.
import { describe, expect, it } from 'vitest';
import { changedInPlace, nodeOrder, nodesByKey, withChanges, type CollectionTreeChanges } from '../../src/trees/collection-tree-changes';
import { collectionNodes, nest, type CollectionEntry, type CollectionTreeData } from '../../src/trees/collection-tree-model';

const coll = (id: number, name: string, sortOrder: number, parentFolderId: number | null = null, itemCount = 0): CollectionEntry =>
  ({ id, name, parentFolderId, color: null, kind: 'collection', locked: false, sortOrder, itemCount });
const changes = (c: Partial<CollectionTreeChanges>): CollectionTreeChanges =>
  ({ revision: 2, since: 1, folders: [], collections: [], removedFolders: [], removedCollections: [], ...c });
const hold = (data: CollectionTreeData) => {
  const nesting = nest(data);
  return { data, nesting, nodes: nodesByKey(collectionNodes(nesting)) };
};

describe('collection tree changes', () => {
  it('orders names as their UTF-8 bytes do, not as UTF-16 units', () => {
    // U+FF21 comes before U+1F600 as code points and bytes; its UTF-16 unit is the larger.
    expect(nodeOrder({ sortOrder: 0, name: '\uFF21' }, { sortOrder: 0, name: '\u{1F600}' })).toBeLessThan(0);
    expect(nodeOrder({ sortOrder: 0, name: 'b' }, { sortOrder: 1, name: 'a' })).toBeLessThan(0);
    expect(nodeOrder({ sortOrder: 0, name: 'ab' }, { sortOrder: 0, name: 'a' })).toBeGreaterThan(0);
  });

  it('a count, a colour or a lock goes in place; a move, a rename, a new or gone node is merged in order', () => {
    const base = () => ({ folders: [], collections: [coll(1, 'A', 0), coll(2, 'B', 1), coll(3, 'C', 2)] });
    const cases: Array<{ what: string; ch: CollectionTreeChanges; inPlace: boolean; order: number[] }> = [
      { what: 'a member added', ch: changes({ collections: [coll(2, 'B', 1, null, 5)] }), inPlace: true, order: [1, 2, 3] },
      { what: 'moved first', ch: changes({ collections: [coll(3, 'C', 0), coll(1, 'A', 1), coll(2, 'B', 2)] }), inPlace: false, order: [3, 1, 2] },
      { what: 'renamed', ch: changes({ collections: [coll(1, 'Z', 0)] }), inPlace: false, order: [1, 2, 3] },
      { what: 'created', ch: changes({ collections: [coll(4, 'D', 1)] }), inPlace: false, order: [1, 2, 4, 3] },
      { what: 'deleted', ch: changes({ removedCollections: [2] }), inPlace: false, order: [1, 3] },
    ];
    for (const c of cases) {
      const h = hold(base());
      const placed = changedInPlace(h, c.ch);
      expect(placed, c.what).toBe(c.inPlace);
      const after = placed ? h.data : withChanges(h.data, c.ch);
      expect(after.collections.map((x) => x.id), c.what).toEqual(c.order);
      if (placed) {
        const node = h.nodes.get('coll:2');
        expect(node?.kind === 'collection' ? node.entry.itemCount : null).toBe(5);
        expect(h.nesting.collections.get(null)?.[1].itemCount).toBe(5);
      } else {
        expect(h.data.collections.map((x) => x.id), `${c.what}: the held tree is left as it was`).toEqual([1, 2, 3]);
      }
    }
  });
});
