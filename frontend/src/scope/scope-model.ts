// Scope references (a library, a folder of a library, an organising folder),
// their keys, effective colours down the library tree, and the selection rule
// that never keeps a node together with one of its ancestors or descendants.
import { effectiveColor } from '../core/colors';

export type ScopeRef =
  | { kind: 'library'; libraryId: number }
  | { kind: 'dir'; libraryId: number; dirId: number }
  | { kind: 'org'; folderId: number };

export function scopeKey(r: ScopeRef): string {
  if (r.kind === 'library') return `lib:${r.libraryId}`;
  if (r.kind === 'dir') return `dir:${r.libraryId}:${r.dirId}`;
  return `org:${r.folderId}`;
}

export interface LibraryNode {
  id: number;
  name: string;
  parentFolderId: number | null;
  color: string | null;
}
export interface OrganizingFolder {
  id: number;
  name: string;
  parentFolderId: number | null;
  color: string | null;
}
export interface FolderNode {
  name: string;
  path: string;
  dirId: number | null;
  color: string | null;
  children: FolderNode[];
}

export interface ScopeData {
  libraries: readonly LibraryNode[];
  folders: readonly OrganizingFolder[];
  trees: ReadonlyMap<number, readonly FolderNode[]>;
}

const ANCESTOR_STEPS = 10000;

// Keys: org:<id>, lib:<id>, and <libraryId>:<path> for folder nodes.
export function effectiveColors(d: ScopeData): Map<string, string | null> {
  const out = new Map<string, string | null>();
  const walkTree = (libraryId: number, nodes: readonly FolderNode[], inherited: string | null) => {
    for (const n of nodes) {
      const c = effectiveColor(n.color, inherited);
      out.set(`${libraryId}:${n.path}`, c);
      walkTree(libraryId, n.children, c);
    }
  };
  const walk = (parent: number | null, inherited: string | null) => {
    for (const f of d.folders.filter((x) => x.parentFolderId === parent)) {
      const c = effectiveColor(f.color, inherited);
      out.set(`org:${f.id}`, c);
      walk(f.id, c);
    }
    for (const l of d.libraries.filter((x) => x.parentFolderId === parent)) {
      const c = effectiveColor(l.color, inherited);
      out.set(`lib:${l.id}`, c);
      walkTree(l.id, d.trees.get(l.id) ?? [], c);
    }
  };
  walk(null, null);
  return out;
}

function dirKeys(libraryId: number, nodes: readonly FolderNode[], out: string[] = []): string[] {
  for (const n of nodes) {
    if (n.dirId !== null) out.push(`dir:${libraryId}:${n.dirId}`);
    dirKeys(libraryId, n.children, out);
  }
  return out;
}

function orgAncestors(d: ScopeData, folderId: number | null): string[] {
  const out: string[] = [];
  let at = folderId;
  for (let i = 0; at !== null && i < ANCESTOR_STEPS; i++) {
    out.push(`org:${at}`);
    at = d.folders.find((f) => f.id === at)?.parentFolderId ?? null;
  }
  return out;
}

function orgDescendants(d: ScopeData, folderId: number): string[] {
  const out: string[] = [];
  for (const l of d.libraries.filter((x) => x.parentFolderId === folderId)) {
    out.push(`lib:${l.id}`, ...dirKeys(l.id, d.trees.get(l.id) ?? []));
  }
  for (const f of d.folders.filter((x) => x.parentFolderId === folderId)) out.push(`org:${f.id}`, ...orgDescendants(d, f.id));
  return out;
}

// The path of directory `dirId` from the top of its library's tree.
function dirChain(nodes: readonly FolderNode[], dirId: number): FolderNode[] | null {
  for (const n of nodes) {
    if (n.dirId === dirId) return [n];
    const below = dirChain(n.children, dirId);
    if (below) return [n, ...below];
  }
  return null;
}

// The keys that may not be selected together with `ref`.
export function scopeLineage(d: ScopeData, ref: ScopeRef): string[] {
  if (ref.kind === 'org') {
    const parent = d.folders.find((f) => f.id === ref.folderId)?.parentFolderId ?? null;
    return [...orgAncestors(d, parent), ...orgDescendants(d, ref.folderId)];
  }
  const lib = d.libraries.find((l) => l.id === ref.libraryId);
  const above = orgAncestors(d, lib?.parentFolderId ?? null);
  const tree = d.trees.get(ref.libraryId) ?? [];
  if (ref.kind === 'library') return [...above, ...dirKeys(ref.libraryId, tree)];
  const chain = dirChain(tree, ref.dirId) ?? [];
  const ancestors = chain.slice(0, -1).filter((n) => n.dirId !== null).map((n) => `dir:${ref.libraryId}:${n.dirId}`);
  const below = chain.length ? dirKeys(ref.libraryId, chain[chain.length - 1]!.children) : [];
  return [`lib:${ref.libraryId}`, ...above, ...ancestors, ...below];
}

// Selecting a reference: present → removed; otherwise its lineage leaves and it joins at the end.
export function toggleScopeRef(d: ScopeData, selection: readonly ScopeRef[], ref: ScopeRef): ScopeRef[] {
  const key = scopeKey(ref);
  if (selection.some((r) => scopeKey(r) === key)) return selection.filter((r) => scopeKey(r) !== key);
  const lineage = new Set(scopeLineage(d, ref));
  return [...selection.filter((r) => !lineage.has(scopeKey(r))), ref];
}
