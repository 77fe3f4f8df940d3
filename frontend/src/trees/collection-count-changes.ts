// The counts a change moves, read alone and merged into the counts the pane
// holds. A change of plain collections or folders (members, names, colours,
// locks, places, new or gone) moves their own counts and those of the folders
// above them, before and after, since a folder counts the union of everything
// below it; a smart collection's rule changed, or a new one, moves its own
// count and its folders'. A change of what smart rules read (count-moves)
// moves the smart collections that read it and the folders above them.
import type { CollectionTreeCounts } from '../bridge/collection-commands';
import type { CollectionNode } from './collection-tree-model';
import type { CollectionTreeChanges } from './collection-tree-changes';
import { smartMovedBy, type ChangeKind } from './count-moves';

export interface CountsToRead {
  collections: number[];
  smart: number[];
  folders: number[];
  // Nodes gone: their counts leave the counts held.
  goneCollections: number[];
  goneFolders: number[];
}

// Adds the folders from `parent` up to the top level to `into`, leaving out
// those in `gone`, each where `made` (folders a change made or moved) puts it,
// else where the pane holds it; false when one is neither (or stored data
// makes a cycle), when only a whole read can say.
function foldersAbove(nodes: ReadonlyMap<string, CollectionNode>, parent: number | null, into: Set<number>,
  gone: ReadonlySet<number> = new Set(), made: ReadonlyMap<number, { parentFolderId: number | null }> = new Map()): boolean {
  for (let at = parent, steps = 0; at !== null; steps++) {
    const node = nodes.get(`folder:${at}`);
    const folder = made.get(at) ?? (node?.kind === 'folder' ? node.folder : undefined);
    if (!folder || steps > nodes.size + made.size) return false;
    if (!gone.has(at)) into.add(at);
    at = folder.parentFolderId;
  }
  return true;
}

// Null when a whole read is needed: a node changed kind, or a folder above a
// node is not one the pane holds.
export function countsToRead(nodes: ReadonlyMap<string, CollectionNode>, ch: CollectionTreeChanges): CountsToRead | null {
  const gone = new Set(ch.removedFolders);
  const folders = new Set<number>();
  const made = new Map(ch.folders.map((f) => [f.id, f]));
  // Where a node is now: the folders above it as the change left them.
  const above = (parent: number | null): boolean => foldersAbove(nodes, parent, folders, gone, made);
  // Where a node was: the folders above it as the pane holds them.
  const aboveHeld = (parent: number | null): boolean => foldersAbove(nodes, parent, folders, gone);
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
    if (!above(f.parentFolderId) || (was !== undefined && !aboveHeld(was))) return null;
    folders.add(f.id);
  }
  const collections: number[] = [];
  const smart: number[] = [];
  for (const c of ch.collections) {
    const held = heldEntry(c.id);
    if (held && held.kind !== c.kind) return null;
    if (!above(c.parentFolderId) || (held && !aboveHeld(held.parentFolderId))) return null;
    if (c.kind === 'collection') collections.push(c.id);
    // A smart collection's own count changes with its rule alone: one moved
    // or renamed is counted again only in the folders above it.
    else if (!held || held.query !== c.query) smart.push(c.id);
  }
  for (const id of ch.removedCollections) {
    const held = heldEntry(id);
    if (held && !aboveHeld(held.parentFolderId)) return null;
  }
  for (const id of ch.removedFolders) {
    const was = heldParent(`folder:${id}`);
    if (was !== undefined && !aboveHeld(was)) return null;
  }
  return { collections, smart, folders: [...folders], goneCollections: [...ch.removedCollections], goneFolders: [...ch.removedFolders] };
}

// What changes of these kinds move among the nodes held: the smart
// collections whose rules read what they changed and the folders above them;
// null when they can move any count, or a folder above is not held.
export function movedCountsToRead(nodes: ReadonlyMap<string, CollectionNode>, kinds: Iterable<ChangeKind>): CountsToRead | null {
  const entries: Array<{ id: number; kind: string; query?: string | null; parentFolderId: number | null }> = [];
  for (const n of nodes.values()) if (n.kind === 'collection') entries.push(n.entry);
  const moved = smartMovedBy(kinds, entries);
  if (moved === 'every') return null;
  const folders = new Set<number>();
  const byId = new Map(entries.map((e) => [e.id, e]));
  for (const id of moved) if (!foldersAbove(nodes, byId.get(id)!.parentFolderId, folders)) return null;
  return { collections: [], smart: moved, folders: [...folders], goneCollections: [], goneFolders: [] };
}

// Both reads as one, `later` after `earlier`: a node asked for after it was
// gone (its id given again) is read, one gone after it was asked for is gone.
// Null (a whole read) when either is.
export function joinReads(earlier: CountsToRead | null, later: CountsToRead | null): CountsToRead | null {
  if (!earlier || !later) return null;
  const join = (a: number[], b: number[], dropped: number[]) => {
    const out = new Set([...a, ...b]);
    for (const id of dropped) out.delete(id);
    return [...out];
  };
  return {
    collections: join(earlier.collections, later.collections, later.goneCollections),
    smart: join(earlier.smart, later.smart, later.goneCollections),
    folders: join(earlier.folders, later.folders, later.goneFolders),
    goneCollections: join(earlier.goneCollections, later.goneCollections, [...later.collections, ...later.smart]),
    goneFolders: join(earlier.goneFolders, later.goneFolders, later.folders),
  };
}

export const readsNothing = (r: CountsToRead): boolean =>
  !r.collections.length && !r.smart.length && !r.folders.length && !r.goneCollections.length && !r.goneFolders.length;

// The counts held with those read put in their place; a node gone, or one
// asked for and not answered (a folder no root reaches, a smart collection
// gone or whose rule fails), has no count, as in a whole read.
export function withCounts(held: CollectionTreeCounts, read: CollectionTreeCounts, asked: CountsToRead): CollectionTreeCounts {
  const merged = <T extends { id: number }>(had: readonly T[], got: readonly T[], askedIds: readonly number[], gone: readonly number[]): T[] => {
    const answers = new Map(got.map((x) => [x.id, x]));
    const dropped = new Set([...gone, ...askedIds.filter((id) => !answers.has(id))]);
    const out = had.filter((x) => !dropped.has(x.id)).map((x) => answers.get(x.id) ?? x);
    const kept = new Set(had.map((x) => x.id));
    for (const x of got) if (!kept.has(x.id)) out.push(x);
    return out;
  };
  return {
    ...held, generation: read.generation, epoch: read.epoch,
    smart: merged(held.smart, read.smart, asked.smart, asked.goneCollections),
    collections: merged(held.collections, read.collections, [], asked.goneCollections),
    folders: merged(held.folders, read.folders, asked.folders, asked.goneFolders),
  };
}
