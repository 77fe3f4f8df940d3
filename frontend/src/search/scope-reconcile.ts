// What the search keeps of the library tree, brought in line with the tree once
// it has settled after a change of libraries: the scope chips of the pins, the
// selection, the history's scopes and the home. Libraries are renamed,
// recoloured, deleted and replaced by a re-import; folders get new record ids
// with every rescan. Nothing here asks the tree directly: its lookups are
// passed in, so the rules can be tested without a tree.
import type { HomeScope } from './search-orchestrator';
import { scopeKey, type ScopeNode } from './search-model';
import type { ScopeNodeRef } from './navigation-history';
import type { SavedScopeNode } from '../tabs/result-tabs';
import type { BadgeNode } from '../trees/library-tree';

export interface ScopeTreeLookups {
  // The selection matched against the tree: gone nodes dropped, folders found again.
  normalize(nodes: readonly ScopeNode[]): ScopeNode[];
  // Name and colour of a node; null when the tree no longer has it, undefined while it cannot tell.
  resolve(node: BadgeNode): { name: string; color: string | null } | null | undefined;
}

export interface LibraryReplacement {
  oldId: number;
  newId: number;
}

const badgeOf = (n: SavedScopeNode): BadgeNode =>
  n.kind === 'org' ? { kind: 'org', folderId: n.folderId } : n.kind === 'dir' ? { kind: 'dir', libraryId: n.libraryId, dirPath: n.dirPath } : { kind: 'library', libraryId: n.libraryId };

// A pin's chips with the tree's names and colours; a node the tree no longer
// knows goes, one it cannot tell about yet stays as it was. The same array
// comes back when nothing changed, so callers can skip saving.
export function refreshSavedScope(nodes: readonly SavedScopeNode[], tree: Pick<ScopeTreeLookups, 'resolve'>): readonly SavedScopeNode[] {
  let changed = false;
  const out: SavedScopeNode[] = [];
  for (const n of nodes) {
    const now = tree.resolve(badgeOf(n));
    if (now === null) {
      changed = true;
    } else if (now === undefined || (now.name === n.name && now.color === n.color)) {
      out.push(n);
    } else {
      changed = true;
      out.push({ ...n, name: now.name, color: now.color });
    }
  }
  return changed ? out : nodes;
}

// The node a history entry's key names: the full node when this run has seen
// it (a folder keeps its path), else rebuilt from the key.
function nodeOfRef(r: ScopeNodeRef, known: ReadonlyMap<string, ScopeNode>): ScopeNode | null {
  const seen = known.get(r.key);
  if (seen) return { ...seen, name: r.name, color: r.color, libraryIds: [...r.libraryIds] };
  const [kind, a, b] = r.key.split(':');
  const id = Number(a);
  if (!Number.isInteger(id)) return null;
  if (kind === 'lib') return { ref: { kind: 'lib', id, libraryId: id }, name: r.name, color: r.color, libraryIds: [...r.libraryIds] };
  if (kind === 'org') return { ref: { kind: 'org', id, libraryId: null }, name: r.name, color: r.color, libraryIds: [...r.libraryIds] };
  const dirId = Number(b);
  if (kind === 'dir' && Number.isInteger(dirId)) return { ref: { kind: 'dir', id: dirId, libraryId: id }, name: r.name, color: r.color, libraryIds: [...r.libraryIds] };
  return null;
}

// A history entry's scope through the tree; the nodes it yields are returned
// too, so that going back to the entry finds them whole.
export function normalizeSnapshotScope(refs: readonly ScopeNodeRef[], known: ReadonlyMap<string, ScopeNode>, tree: Pick<ScopeTreeLookups, 'normalize'>): { refs: ScopeNodeRef[]; nodes: ScopeNode[] } {
  const nodes = tree.normalize(refs.flatMap((r) => nodeOfRef(r, known) ?? []));
  return { nodes, refs: nodes.map((n) => ({ key: scopeKey(n.ref), name: n.name, color: n.color, libraryIds: [...n.libraryIds] })) };
}

// Where a chain of replacements starting at `from` ends: the furthest library
// on it that the tree knows, or null. A cycle ends the walk.
export function followReplacements(from: number, pairs: readonly LibraryReplacement[], known: (id: number) => boolean): number | null {
  const next = new Map<number, number>();
  for (const p of pairs) next.set(p.oldId, p.newId);
  const seen = new Set([from]);
  let found: number | null = null;
  for (let id = next.get(from); id !== undefined && !seen.has(id); id = next.get(id)) {
    seen.add(id);
    if (known(id)) found = id;
  }
  return found;
}

export const NO_HOME: HomeScope = { libraryId: null, dirId: null, path: null, name: null, folderId: null };

// The home folder found again in `libraryId` by its path (by its record id
// when the path is gone): undefined while the tree cannot tell, null when the
// library has no such folder.
function placeFolder(home: HomeScope, libraryId: number, tree: ScopeTreeLookups): HomeScope | null | undefined {
  if (home.dirId === null || !home.path) return null;
  const byPath = tree.resolve({ kind: 'dir', libraryId, dirPath: home.path });
  if (byPath === undefined) return undefined;
  const probe = (path: string | undefined): ScopeNode => ({ ref: { kind: 'dir', id: home.dirId!, libraryId }, name: home.name ?? '', color: null, libraryIds: [libraryId], ...(path === undefined ? {} : { path }) });
  // Found by path: the record id may be new. Not found: the same record may have moved.
  const [found] = tree.normalize([probe(byPath ? home.path : undefined)]);
  if (!found || found.ref.kind !== 'dir' || found.ref.libraryId !== libraryId || !found.path) return null;
  return { ...NO_HOME, libraryId, dirId: found.ref.id, path: found.path, name: byPath?.name ?? found.name };
}

const sameHome = (a: HomeScope, b: HomeScope) =>
  a.libraryId === b.libraryId && a.dirId === b.dirId && a.path === b.path && a.folderId === b.folderId && a.name === b.name;

// The home after the libraries changed, or null when it stays as it is. A
// library outside the active set is hidden, not gone, and keeps the home. The
// replacements are read only when the home's library is gone.
export async function reconcileHome(home: HomeScope | null, tree: ScopeTreeLookups, replacements: () => Promise<readonly LibraryReplacement[]>): Promise<HomeScope | null> {
  if (!home) return null;
  if (home.folderId !== null) return tree.resolve({ kind: 'org', folderId: home.folderId }) === null ? NO_HOME : null;
  if (home.libraryId === null) return null;
  const lib = tree.resolve({ kind: 'library', libraryId: home.libraryId });
  if (lib === undefined) return null;
  let next: HomeScope;
  if (lib !== null) {
    if (home.dirId === null) return null;
    const placed = placeFolder(home, home.libraryId, tree);
    if (placed === undefined) return null;
    next = placed ?? { ...NO_HOME, libraryId: home.libraryId, name: lib.name };
  } else {
    const target = followReplacements(home.libraryId, await replacements(), (id) => !!tree.resolve({ kind: 'library', libraryId: id }));
    if (target === null) return NO_HOME;
    const libName = tree.resolve({ kind: 'library', libraryId: target })?.name ?? home.name;
    next = placeFolder(home, target, tree) ?? { ...NO_HOME, libraryId: target, name: libName };
  }
  return sameHome(next, home) ? null : next;
}
