// The collection tree brought up to date from the nodes a change named,
// instead of read whole: the native side answers a read `since` the revision
// the page holds with the nodes changed after it (as they are now) and those
// gone. A change that leaves every node where it was (a count, a colour, a
// lock, a rule) is put into the nodes in place; any other is merged into the
// two arrays in the order the native side sends them, and nested again.
import type { CollectionEntry, CollectionFolder, CollectionNode, CollectionTreeData, Nesting } from './collection-tree-model';

export interface CollectionTreeChanges {
  revision: number;
  since: number;
  folders: CollectionFolder[];
  collections: CollectionEntry[];
  removedFolders: number[];
  removedCollections: number[];
}

// The native side's order: sort order, then the name's bytes (UTF-8 orders as code points do).
export function nodeOrder(a: { sortOrder?: number; name: string }, b: { sortOrder?: number; name: string }): number {
  const d = (a.sortOrder ?? 0) - (b.sortOrder ?? 0);
  if (d !== 0) return d;
  const x = a.name;
  const y = b.name;
  for (let i = 0, j = 0; i < x.length && j < y.length;) {
    const p = x.codePointAt(i)!;
    const q = y.codePointAt(j)!;
    if (p !== q) return p - q;
    i += p > 0xffff ? 2 : 1;
    j += q > 0xffff ? 2 : 1;
  }
  return x.length === y.length ? 0 : x.length < y.length ? -1 : 1;
}

// The array without the nodes of `drop`, with `add` merged in by nodeOrder (the array is in that order).
function merged<T extends { id: number; sortOrder?: number; name: string }>(all: readonly T[], drop: ReadonlySet<number>, add: T[]): T[] {
  const kept = drop.size ? all.filter((n) => !drop.has(n.id)) : all.slice();
  if (!add.length) return kept;
  const sorted = [...add].sort(nodeOrder);
  const out: T[] = [];
  let k = 0;
  for (const n of sorted) {
    while (k < kept.length && nodeOrder(kept[k], n) <= 0) out.push(kept[k++]);
    out.push(n);
  }
  while (k < kept.length) out.push(kept[k++]);
  return out;
}

// Whether a node keeps its place: same parent, order and name.
const samePlace = (a: { parentFolderId: number | null; sortOrder?: number; name: string }, b: typeof a) =>
  a.parentFolderId === b.parentFolderId && (a.sortOrder ?? 0) === (b.sortOrder ?? 0) && a.name === b.name;

// The tree as it is after the changes, as new arrays in order (nested again by the caller).
export function withChanges(data: CollectionTreeData, ch: CollectionTreeChanges): CollectionTreeData {
  const folderDrop = new Set([...ch.removedFolders, ...ch.folders.map((f) => f.id)]);
  const listDrop = new Set([...ch.removedCollections, ...ch.collections.map((c) => c.id)]);
  return { folders: merged(data.folders, folderDrop, ch.folders), collections: merged(data.collections, listDrop, ch.collections) };
}

// What the tree holds of its data, to change in place.
export interface TreeHold {
  data: CollectionTreeData;
  nesting: Nesting;
  nodes: Map<string, CollectionNode>;
}

// Puts the changes into the held data, nesting and nodes when none moves, is
// renamed, comes or goes; false (nothing changed) otherwise.
export function changedInPlace(hold: TreeHold, ch: CollectionTreeChanges): boolean {
  if (ch.removedFolders.length || ch.removedCollections.length) return false;
  for (const f of ch.folders) {
    const node = hold.nodes.get(`folder:${f.id}`);
    if (!node || node.kind !== 'folder' || !samePlace(node.folder, f)) return false;
  }
  for (const c of ch.collections) {
    const node = hold.nodes.get(`coll:${c.id}`);
    if (!node || node.kind !== 'collection' || !samePlace(node.entry, c)) return false;
  }
  for (const f of ch.folders) {
    const node = hold.nodes.get(`folder:${f.id}`)!;
    if (node.kind !== 'folder') continue;
    replaceIn(hold.nesting.folders.get(f.parentFolderId !== null && hold.nesting.folderById.has(f.parentFolderId) ? f.parentFolderId : null), node.folder, f);
    replaceIn(hold.data.folders, node.folder, f);
    hold.nesting.folderById.set(f.id, f);
    node.folder = f;
  }
  for (const c of ch.collections) {
    const node = hold.nodes.get(`coll:${c.id}`)!;
    if (node.kind !== 'collection') continue;
    replaceIn(hold.nesting.collections.get(c.parentFolderId !== null && hold.nesting.folderById.has(c.parentFolderId) ? c.parentFolderId : null), node.entry, c);
    replaceIn(hold.data.collections, node.entry, c);
    node.entry = c;
  }
  return true;
}

function replaceIn<T>(list: T[] | undefined, was: T, now: T): void {
  const i = list?.indexOf(was) ?? -1;
  if (list && i >= 0) list[i] = now;
}

// Every node of the tree by its key.
export function nodesByKey(roots: readonly CollectionNode[]): Map<string, CollectionNode> {
  const out = new Map<string, CollectionNode>();
  const walk = (nodes: readonly CollectionNode[]) => {
    for (const n of nodes) {
      out.set(n.key, n);
      if (n.kind === 'folder') walk(n.children);
    }
  };
  walk(roots);
  return out;
}
