// The counts a change of collections changes, read alone and merged into the
// counts the pane holds: a change of plain collections or folders (members,
// names, colours, locks, places, new or gone) changes their own counts and
// those of the folders above them, before and after, since a folder counts
// the union of everything below it. A smart collection's rule changed, or a
// new one, needs every count read again.
import type { CollectionTreeCounts } from '../bridge/collection-commands';
import type { CollectionNode } from './collection-tree-model';
import type { CollectionTreeChanges } from './collection-tree-changes';

export interface CountsToRead {
  collections: number[];
  folders: number[];
  // Nodes gone: their counts leave the counts held.
  goneCollections: number[];
  goneFolders: number[];
}

// Null when a whole read is needed: a smart collection's rule changed or one
// came, or a folder above a node is not one the pane holds.
export function countsToRead(nodes: ReadonlyMap<string, CollectionNode>, ch: CollectionTreeChanges): CountsToRead | null {
  const gone = new Set(ch.removedFolders);
  const folders = new Set<number>();
  const above = (parent: number | null): boolean => {
    for (let at = parent, steps = 0; at !== null; steps++) {
      const node = nodes.get(`folder:${at}`);
      // A folder not held, or a cycle in stored data.
      if (node?.kind !== 'folder' || steps > nodes.size) return false;
      if (!gone.has(at)) folders.add(at);
      at = node.folder.parentFolderId;
    }
    return true;
  };
  const heldParent = (key: string): number | null | undefined => {
    const held = nodes.get(key);
    return held?.kind === 'folder' ? held.folder.parentFolderId : undefined;
  };
  const heldEntry = (id: number) => {
    const held = nodes.get(`coll:${id}`);
    return held?.kind === 'collection' ? held.entry : undefined;
  };
  for (const f of ch.folders) {
    const was = heldParent(`folder:${f.id}`);
    if (!above(f.parentFolderId) || (was !== undefined && !above(was))) return null;
    folders.add(f.id);
  }
  const collections: number[] = [];
  for (const c of ch.collections) {
    const held = heldEntry(c.id);
    if (held && held.kind !== c.kind) return null;
    // A smart collection's own count changes with its rule alone: one moved
    // or renamed is counted again only in the folders above it.
    if (c.kind === 'smart' && (!held || held.query !== c.query)) return null;
    if (!above(c.parentFolderId) || (held && !above(held.parentFolderId))) return null;
    if (c.kind === 'collection') collections.push(c.id);
  }
  for (const id of ch.removedCollections) {
    const held = heldEntry(id);
    if (held && !above(held.parentFolderId)) return null;
  }
  for (const id of ch.removedFolders) {
    const was = heldParent(`folder:${id}`);
    if (was !== undefined && !above(was)) return null;
  }
  return { collections, folders: [...folders], goneCollections: [...ch.removedCollections], goneFolders: [...ch.removedFolders] };
}

// The counts held with those read put in their place; a node gone, or a
// folder asked for and not answered (no root reaches it), has no count, as
// in a whole read.
export function withCounts(held: CollectionTreeCounts, read: CollectionTreeCounts, asked: CountsToRead): CollectionTreeCounts {
  const collections = new Map(read.collections.map((c) => [c.id, c]));
  const folders = new Map(read.folders.map((f) => [f.id, f]));
  const goneFolders = new Set([...asked.goneFolders, ...asked.folders.filter((id) => !folders.has(id))]);
  const goneCollections = new Set(asked.goneCollections);
  const out = {
    ...held, generation: read.generation, epoch: read.epoch,
    smart: held.smart.filter((c) => !goneCollections.has(c.id)),
    collections: held.collections.filter((c) => !goneCollections.has(c.id)).map((c) => collections.get(c.id) ?? c),
    folders: held.folders.filter((f) => !goneFolders.has(f.id)).map((f) => folders.get(f.id) ?? f),
  };
  const have = (list: ReadonlyArray<{ id: number }>) => new Set(list.map((x) => x.id));
  const heldCollections = have(held.collections);
  const heldFolders = have(held.folders);
  for (const c of read.collections) if (!heldCollections.has(c.id)) out.collections.push(c);
  for (const f of read.folders) if (!heldFolders.has(f.id)) out.folders.push(f);
  return out;
}
