// The counts a change of collections changes, read alone and merged into the
// counts the pane holds: a change of plain collections' members (or their
// names, colours, locks, places) changes their own counts and those of the
// folders above them, before and after, since a folder counts the union of
// everything below it. Any other change needs every count read again.
import type { CollectionTreeCounts } from '../bridge/collection-commands';
import type { CollectionNode } from './collection-tree-model';
import type { CollectionTreeChanges } from './collection-tree-changes';

export interface CountsToRead {
  collections: number[];
  folders: number[];
}

// Null when a whole read is needed: a folder or smart collection changed, a
// node went, or a folder above is not one the pane holds.
export function countsToRead(nodes: ReadonlyMap<string, CollectionNode>, ch: CollectionTreeChanges): CountsToRead | null {
  if (ch.folders.length || ch.removedFolders.length || ch.removedCollections.length) return null;
  const folders = new Set<number>();
  const above = (parent: number | null): boolean => {
    for (let at = parent, steps = 0; at !== null; steps++) {
      const node = nodes.get(`folder:${at}`);
      // A folder not held, or a cycle in stored data.
      if (node?.kind !== 'folder' || steps > nodes.size) return false;
      folders.add(at);
      at = node.folder.parentFolderId;
    }
    return true;
  };
  const collections: number[] = [];
  for (const c of ch.collections) {
    const held = nodes.get(`coll:${c.id}`);
    if (c.kind !== 'collection' || (held && (held.kind !== 'collection' || held.entry.kind !== 'collection'))) return null;
    if (!above(c.parentFolderId) || (held?.kind === 'collection' && !above(held.entry.parentFolderId))) return null;
    collections.push(c.id);
  }
  return { collections, folders: [...folders] };
}

// The counts held with those read put in their place; a folder asked for and
// not answered (no root reaches it) has no count, as in a whole read.
export function withCounts(held: CollectionTreeCounts, read: CollectionTreeCounts, asked: CountsToRead): CollectionTreeCounts {
  const collections = new Map(read.collections.map((c) => [c.id, c]));
  const folders = new Map(read.folders.map((f) => [f.id, f]));
  const gone = new Set(asked.folders.filter((id) => !folders.has(id)));
  const out = {
    ...held, generation: read.generation, epoch: read.epoch,
    collections: held.collections.map((c) => collections.get(c.id) ?? c),
    folders: held.folders.filter((f) => !gone.has(f.id)).map((f) => folders.get(f.id) ?? f),
  };
  const have = (list: ReadonlyArray<{ id: number }>) => new Set(list.map((x) => x.id));
  const heldCollections = have(held.collections);
  const heldFolders = have(held.folders);
  for (const c of read.collections) if (!heldCollections.has(c.id)) out.collections.push(c);
  for (const f of read.folders) if (!heldFolders.has(f.id)) out.folders.push(f);
  return out;
}
