// The collection tree's data as the native side sends it (two flat arrays),
// and the rules the tree applies to it: nesting, the rows it shows (by what
// is open, or by what the filter lets through), inherited colours, where a
// dragged node may land and at which index, folder deletion cases and the
// local change a successful deletion makes before the reload arrives.
import { folderDeleteCase, type FolderDeleteCase } from '../dialogs/delete-messages';
import type { TreeFilterResult } from './tree-filter';

export interface CollectionFolder {
  id: number;
  name: string;
  parentFolderId: number | null;
  color: string | null;
  sortOrder?: number;
}

export interface CollectionEntry {
  id: number;
  name: string;
  parentFolderId: number | null;
  color: string | null;
  kind: 'collection' | 'smart';
  locked: boolean;
  query?: string | null;
  uuid?: string;
  sortOrder?: number;
  itemCount?: number;
}

export interface CollectionTreeData {
  folders: CollectionFolder[];
  collections: CollectionEntry[];
}

export type NodeKind = 'folder' | 'collection';
export interface NodeRef {
  kind: NodeKind;
  id: number;
}

export type DropMode = 'before' | 'after' | 'into';

// Walks up parents at most this far, so a cycle in stored data cannot hang the page.
const MAX_DEPTH = 10000;
export const MOVE_TO_END = 1000000;

export interface Nesting {
  folders: Map<number | null, CollectionFolder[]>;
  collections: Map<number | null, CollectionEntry[]>;
  folderById: Map<number, CollectionFolder>;
}

// The native arrays are ordered globally; grouping keeps that order per parent.
export function nest(data: CollectionTreeData): Nesting {
  const folders = new Map<number | null, CollectionFolder[]>();
  const collections = new Map<number | null, CollectionEntry[]>();
  const folderById = new Map(data.folders.map((f) => [f.id, f]));
  const parentOf = (p: number | null) => (p !== null && folderById.has(p) ? p : null);
  for (const f of data.folders) push(folders, parentOf(f.parentFolderId), f);
  for (const c of data.collections) push(collections, parentOf(c.parentFolderId), c);
  return { folders, collections, folderById };
}

function push<K, V>(m: Map<K, V[]>, k: K, v: V): void {
  const list = m.get(k);
  if (list) list.push(v);
  else m.set(k, [v]);
}

export type CollectionNode =
  | { kind: 'folder'; key: string; name: string; folder: CollectionFolder; children: CollectionNode[] }
  | { kind: 'collection'; key: string; name: string; entry: CollectionEntry; children: readonly CollectionNode[] };

const NO_NODES: readonly CollectionNode[] = [];

// Per parent, its folders, then its collections.
export function collectionNodes(n: Nesting, parent: number | null = null): CollectionNode[] {
  const out: CollectionNode[] = [];
  for (const folder of n.folders.get(parent) ?? []) out.push({ kind: 'folder', key: `folder:${folder.id}`, name: folder.name, folder, children: collectionNodes(n, folder.id) });
  for (const entry of n.collections.get(parent) ?? []) out.push({ kind: 'collection', key: `coll:${entry.id}`, name: entry.name, entry, children: NO_NODES });
  return out;
}

export interface CollectionRow {
  node: CollectionNode;
  depth: number;
  // Whether the folder has anything inside, filtered out or not: its chevron shows either way.
  hasChildren: boolean;
  open: boolean;
}

// The rows in tree order: an open folder's contents follow it. While
// filtering, only what the filter lets through shows, and folders with
// matches inside are open whatever the user chose.
export function collectionRows(roots: readonly CollectionNode[], expanded: ReadonlySet<number>, filter: TreeFilterResult<string> | null): CollectionRow[] {
  const rows: CollectionRow[] = [];
  const walk = (nodes: readonly CollectionNode[], depth: number) => {
    for (const node of nodes) {
      if (filter && !filter.visible.has(node.key)) continue;
      if (node.kind === 'collection') {
        rows.push({ node, depth, hasChildren: false, open: false });
        continue;
      }
      const open = expanded.has(node.folder.id) || (filter !== null && filter.forceExpanded.has(node.key));
      rows.push({ node, depth, hasChildren: node.children.length > 0, open });
      if (open) walk(node.children, depth + 1);
    }
  };
  walk(roots, 0);
  return rows;
}

// "transparent" hides an inherited colour; null inherits.
export function effectiveColor(own: string | null | undefined, inherited: string | null | undefined): string | null {
  const c = own ?? inherited ?? null;
  return c === 'transparent' ? null : c;
}

export function nodeEffectiveColor(n: Nesting, own: string | null, parentFolderId: number | null): string | null {
  if (own !== null) return effectiveColor(own, null);
  let p = parentFolderId;
  for (let steps = 0; p !== null && steps < MAX_DEPTH; steps++) {
    const f = n.folderById.get(p);
    if (!f) break;
    if (f.color !== null) return effectiveColor(f.color, null);
    p = f.parentFolderId;
  }
  return null;
}

// True when folder `inner` is `outer` or lies anywhere below it.
export function folderWithin(n: Nesting, inner: number | null, outer: number): boolean {
  let p = inner;
  for (let steps = 0; p !== null && steps < MAX_DEPTH; steps++) {
    if (p === outer) return true;
    p = n.folderById.get(p)?.parentFolderId ?? null;
  }
  return false;
}

function parentOfNode(n: Nesting, data: CollectionTreeData, node: NodeRef): number | null {
  if (node.kind === 'folder') return n.folderById.get(node.id)?.parentFolderId ?? null;
  return data.collections.find((c) => c.id === node.id)?.parentFolderId ?? null;
}

// Where a drag over a row lands: `fraction` is the pointer's height within the row (0 top, 1 bottom).
export function dropModeFor(dragged: NodeRef, target: NodeRef, fraction: number): DropMode | null {
  if (target.kind === 'collection') {
    if (dragged.kind !== 'collection') return null;
    return fraction < 0.5 ? 'before' : 'after';
  }
  if (dragged.kind === 'collection') return 'into';
  if (fraction < 0.3) return 'before';
  if (fraction > 0.7) return 'after';
  return 'into';
}

export function dropTargetValid(n: Nesting, data: CollectionTreeData, dragged: NodeRef, target: NodeRef): boolean {
  if (dragged.kind === 'collection') return !(target.kind === 'collection' && target.id === dragged.id);
  // A folder cannot go into itself or anything below it, nor beside a node inside it.
  const targetFolder = target.kind === 'folder' ? target.id : parentOfNode(n, data, target);
  if (target.kind === 'folder' && target.id === dragged.id) return false;
  return !folderWithin(n, targetFolder, dragged.id);
}

export interface MovePlan {
  newParentFolderId: number | null;
  newIndex: number;
}

// Into a folder or onto the root: the end. Before or after a node: its
// position among the parent's children of the dragged kind, counted without
// the dragged node itself.
export function planMove(data: CollectionTreeData, dragged: NodeRef, target: NodeRef | null, mode: DropMode): MovePlan {
  const n = nest(data);
  if (target === null) return { newParentFolderId: null, newIndex: MOVE_TO_END };
  if (mode === 'into') return { newParentFolderId: target.id, newIndex: MOVE_TO_END };
  const parent = parentOfNode(n, data, target);
  if (target.kind !== dragged.kind) return { newParentFolderId: parent, newIndex: MOVE_TO_END };
  const siblings = (dragged.kind === 'folder' ? n.folders.get(parent) ?? [] : n.collections.get(parent) ?? [])
    .map((s) => s.id)
    .filter((id) => id !== dragged.id);
  const at = siblings.indexOf(target.id);
  return { newParentFolderId: parent, newIndex: at < 0 ? MOVE_TO_END : at + (mode === 'after' ? 1 : 0) };
}

function subtreeFolderIds(n: Nesting, folderId: number): Set<number> {
  const out = new Set<number>([folderId]);
  const stack = [folderId];
  while (stack.length) {
    for (const f of n.folders.get(stack.pop()!) ?? []) {
      if (!out.has(f.id)) {
        out.add(f.id);
        stack.push(f.id);
      }
    }
  }
  return out;
}

export function folderDeleteCaseFor(data: CollectionTreeData, folderId: number, toggles: { contents: boolean; allowLocked: boolean }): FolderDeleteCase {
  const n = nest(data);
  const below = subtreeFolderIds(n, folderId);
  const hasCollections = data.collections.some((c) => c.parentFolderId !== null && below.has(c.parentFolderId));
  return folderDeleteCase({
    hasContents: below.size > 1 || hasCollections,
    deleteContents: toggles.contents,
    hasLibraries: hasCollections,
    allowLibrary: toggles.allowLocked,
  });
}

// The local tree after the native side deleted a folder: cases 1 and 2 move
// the children up; the others drop the subtree, keeping locked collections
// (moved up) unless they were allowed to go.
export function withFolderDeleted(data: CollectionTreeData, folderId: number, c: FolderDeleteCase): CollectionTreeData {
  const n = nest(data);
  const parent = n.folderById.get(folderId)?.parentFolderId ?? null;
  if (c <= 2) {
    return {
      folders: data.folders.filter((f) => f.id !== folderId).map((f) => (f.parentFolderId === folderId ? { ...f, parentFolderId: parent } : f)),
      collections: data.collections.map((x) => (x.parentFolderId === folderId ? { ...x, parentFolderId: parent } : x)),
    };
  }
  const gone = subtreeFolderIds(n, folderId);
  const inside = (x: CollectionEntry) => x.parentFolderId !== null && gone.has(x.parentFolderId);
  return {
    folders: data.folders.filter((f) => !gone.has(f.id)),
    collections: data.collections
      .filter((x) => !inside(x) || (x.locked && c !== 5))
      .map((x) => (inside(x) ? { ...x, parentFolderId: parent } : x)),
  };
}

export const SMART_COUNT_CAP = 5000;
