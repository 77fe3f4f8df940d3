// The library tree's rows: organizing folders, the libraries inside them and
// each library's folder tree, flattened by what is open (or, while filtering,
// by what matches along each node's path), and where a dragged node lands.
import type { LibraryDamage } from '../core/native-texts';
import { filterNodes, prepareFilterNodes, type TreeFilterQuery, type TreeFilterResult } from './tree-filter';
import type { DropMode } from './collection-tree-model';
import { effectiveColor } from '../core/colors';
import type { SyncHold } from './library-sync-hold';

export interface LibraryDto {
  id: number;
  name: string;
  rootPath: string;
  displayPath?: string;
  fileCount?: number;
  parentFolderId?: number | null;
  sortOrder?: number;
  color?: string | null;
  watchEnabled?: boolean;
  // Real-time updates are off because the program switched them off after
  // syncing failed repeatedly; they come back on by themselves.
  watchOffByProgram?: boolean;
  rootMissing?: boolean;
  // Its catalogue cannot be opened now: why, in the native side's words.
  unavailable?: string;
  // A damaged catalogue's file and what is wrong with it, for the window's own words.
  unavailableDamage?: LibraryDamage;
  // Its syncing waits (real-time updates stay on): for what.
  syncHeld?: SyncHold | null;
}

export interface OrgFolderDto {
  id: number;
  name: string;
  parentFolderId: number | null;
  color?: string | null;
  sortOrder?: number;
}

export interface FolderNodeDto {
  name: string;
  path: string;
  dirId: number | null;
  color?: string | null;
  deepFileCount?: number;
  children?: FolderNodeDto[];
}

export type LibNode =
  | { kind: 'org'; key: string; name: string; folder: OrgFolderDto; children: LibNode[] }
  | { kind: 'lib'; key: string; name: string; library: LibraryDto; children: LibNode[] }
  | { kind: 'dir'; key: string; name: string; libraryId: number; node: FolderNodeDto; children: LibNode[] };

export interface LibRow {
  node: LibNode;
  depth: number;
  hasChildren: boolean;
  open: boolean;
  parentOrg: number | null;
}

const bySort = <T extends { sortOrder?: number; name: string }>(a: T, b: T) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || a.name.localeCompare(b.name);

export const expandKeyOf = (libraryId: number, path: string) => `${libraryId}:${path}`;

export function buildLibraryNodes(orgs: readonly OrgFolderDto[], libs: readonly LibraryDto[], trees: ReadonlyMap<number, FolderNodeDto[]>): LibNode[] {
  const orgIds = new Set(orgs.map((o) => o.id));
  const parentOf = (p: number | null | undefined) => (p !== null && p !== undefined && orgIds.has(p) ? p : null);
  const dirs = (libraryId: number, nodes: readonly FolderNodeDto[]): LibNode[] =>
    nodes.map((n) => ({ kind: 'dir', key: dirKeyOf(libraryId, n.path), name: n.name, libraryId, node: n, children: dirs(libraryId, n.children ?? []) }));
  const level = (parent: number | null, seen: Set<number>): LibNode[] => [
    ...orgs.filter((o) => parentOf(o.parentFolderId) === parent && !seen.has(o.id)).sort(bySort)
      .map((o): LibNode => ({ kind: 'org', key: `of:${o.id}`, name: o.name, folder: o, children: level(o.id, new Set([...seen, o.id])) })),
    ...libs.filter((l) => parentOf(l.parentFolderId) === parent).sort(bySort)
      .map((l): LibNode => ({ kind: 'lib', key: `lib:${l.id}`, name: l.name, library: l, children: dirs(l.id, trees.get(l.id) ?? []) })),
  ];
  return level(null, new Set());
}

export function isOpen(n: LibNode, expanded: { libs: ReadonlySet<number>; folders: ReadonlySet<string>; orgs: ReadonlySet<number> }): boolean {
  if (n.kind === 'org') return expanded.orgs.has(n.folder.id);
  if (n.kind === 'lib') return expanded.libs.has(n.library.id);
  return expanded.folders.has(expandKeyOf(n.libraryId, n.node.path));
}

export function flattenLibraryRows(
  roots: readonly LibNode[],
  open: (n: LibNode) => boolean,
  visible: ((key: string) => boolean) | null,
): LibRow[] {
  const rows: LibRow[] = [];
  const shown = (c: LibNode) => !visible || visible(c.key);
  const walk = (nodes: readonly LibNode[], depth: number, parentOrg: number | null) => {
    for (const n of nodes) {
      if (!shown(n)) continue;
      // Closed nodes only need to know whether any child shows.
      const hasChildren = visible ? n.children.some(shown) : n.children.length > 0;
      const o = hasChildren && open(n);
      rows.push({ node: n, depth, hasChildren, open: o, parentOrg });
      if (o) walk(n.children, depth + 1, n.kind === 'org' ? n.folder.id : parentOrg);
    }
  };
  walk(roots, 0, null);
  return rows;
}

// Folds every name ahead of the first keystroke (when the filter box appears).
export function prepareLibraryFilter(roots: readonly LibNode[]): void {
  prepareFilterNodes(roots);
}

// Path filtering as the other trees do it: every term may match any name on the
// node's path, and a negated hit anywhere on the path hides the subtree.
export function filterLibraryNodes(roots: readonly LibNode[], query: TreeFilterQuery): TreeFilterResult<string> {
  return filterNodes(roots, query, true);
}

// Organizing folders count what all libraries below them hold.
export function nodeCount(n: LibNode): number {
  if (n.kind === 'lib') return n.library.fileCount ?? 0;
  if (n.kind === 'dir') return n.node.deepFileCount ?? 0;
  return n.children.filter((c) => c.kind !== 'dir').reduce((s, c) => s + nodeCount(c), 0);
}

// Hit counts of the current result by library and by folder; `noSelection`
// means the result is not narrowed, so rows show their totals alone.
export interface LibraryFacetCounts {
  noSelection?: boolean;
  libraryHits?: Record<string, number>;
  dirHits?: Record<string, number>;
}

// A row's hits within the current result, or undefined when it shows its total
// alone. An organizing folder sums the libraries below it. The counts name only
// what has hits: a row they leave out has none.
export function facetHits(n: LibNode, f: LibraryFacetCounts | null | undefined): number | undefined {
  if (!f || f.noSelection) return undefined;
  if (n.kind === 'lib') return f.libraryHits ? (f.libraryHits[String(n.library.id)] ?? 0) : undefined;
  if (n.kind === 'dir') return n.node.dirId === null || !f.dirHits ? undefined : (f.dirHits[String(n.node.dirId)] ?? 0);
  return libraryIdsBelow(n).reduce((sum, id) => sum + (f.libraryHits?.[String(id)] ?? 0), 0);
}

// The row that stands in for a selected folder hidden under a collapsed one:
// the deepest shown folder above it in its library, else the library's row.
export function guideRowKey(rows: readonly LibRow[], trees: ReadonlyMap<number, FolderNodeDto[]>,
  selected: { kind: string; id: number; libraryId: number | null } | undefined): string | null {
  if (selected?.kind !== 'dir') return null;
  if (rows.some((r) => r.node.kind === 'dir' && r.node.node.dirId === selected.id)) return null;
  const pathIn = (nodes: readonly FolderNodeDto[]): string | null => {
    for (const n of nodes) {
      if (n.dirId === selected.id) return n.path;
      const below = pathIn(n.children ?? []);
      if (below !== null) return below;
    }
    return null;
  };
  const libs = selected.libraryId !== null ? [selected.libraryId] : [...trees.keys()];
  for (const libraryId of libs) {
    const path = pathIn(trees.get(libraryId) ?? []);
    if (path === null) continue;
    let best: LibRow | null = null;
    for (const r of rows) {
      const n = r.node;
      if (n.kind !== 'dir' || n.libraryId !== libraryId || !path.startsWith(`${n.node.path}/`)) continue;
      if (!best || (best.node.kind === 'dir' && n.node.path.length > best.node.node.path.length)) best = r;
    }
    if (best) return best.node.key;
    return rows.some((r) => r.node.key === `lib:${libraryId}`) ? `lib:${libraryId}` : null;
  }
  return null;
}

export function libraryIdsBelow(n: LibNode): number[] {
  if (n.kind === 'lib') return [n.library.id];
  if (n.kind === 'dir') return [];
  return n.children.flatMap(libraryIdsBelow);
}

export function libDropMode(target: LibNode, fraction: number): DropMode | null {
  if (target.kind === 'lib') return fraction < 0.5 ? 'before' : 'after';
  if (target.kind === 'org') return fraction < 0.3 ? 'before' : fraction > 0.7 ? 'after' : 'into';
  return null;
}

function findParentOrg(roots: readonly LibNode[], key: string, parent: number | null = null): number | null | undefined {
  for (const n of roots) {
    if (n.key === key) return parent;
    if (n.kind === 'org') {
      const r = findParentOrg(n.children, key, n.folder.id);
      if (r !== undefined) return r;
    }
  }
  return undefined;
}

function orgContains(n: LibNode, key: string): boolean {
  return n.children.some((c) => c.key === key || (c.kind === 'org' && orgContains(c, key)));
}

export function libDropValid(dragged: LibNode, target: LibNode): boolean {
  if (target.key === dragged.key || target.kind === 'dir') return false;
  return !(dragged.kind === 'org' && orgContains(dragged, target.key));
}

export function planLibraryMove(roots: readonly LibNode[], dragged: LibNode, target: LibNode, mode: DropMode) {
  if (mode === 'into' && target.kind === 'org') return { newParentFolderId: target.folder.id, newIndex: 1000000 };
  const parent = findParentOrg(roots, target.key) ?? null;
  if (target.kind !== dragged.kind) return { newParentFolderId: parent, newIndex: 1000000 };
  const level = parent === null ? roots : (function find(nodes: readonly LibNode[]): readonly LibNode[] {
    for (const n of nodes) {
      if (n.kind === 'org') {
        if (n.folder.id === parent) return n.children;
        const r = find(n.children);
        if (r.length) return r;
      }
    }
    return [];
  })(roots);
  const siblings = level.filter((s) => s.kind === dragged.kind && s.key !== dragged.key);
  const at = siblings.findIndex((s) => s.key === target.key);
  return { newParentFolderId: parent, newIndex: at + (mode === 'after' ? 1 : 0) };
}

export interface LibrarySet {
  uuid: string;
  name: string;
  libraryIds: number[];
}

// The libraries the active set shows. A set that is no longer listed hides
// everything (unless there are no sets at all): better nothing than the wrong scope.
export function splitBySet(libs: readonly LibraryDto[], sets: readonly LibrarySet[], activeUuid: string | null) {
  if (activeUuid === null) return { shown: [...libs], outOfSet: [] as LibraryDto[], unresolved: false };
  const set = sets.find((s) => s.uuid === activeUuid);
  if (!set) {
    return sets.length === 0
      ? { shown: [...libs], outOfSet: [] as LibraryDto[], unresolved: false }
      : { shown: [] as LibraryDto[], outOfSet: [...libs], unresolved: true };
  }
  const inSet = new Set(set.libraryIds);
  return { shown: libs.filter((l) => inSet.has(l.id)), outOfSet: libs.filter((l) => !inSet.has(l.id)), unresolved: false };
}

export type LampState =
  | 'queued-unavailable' | 'queued-updating' | 'unavailable' | 'updating'
  | 'embedding-pending' | 'embedding' | 'analysis-failed' | 'files-absent' | null;

export interface LampInput {
  phase: string | null;
  firstRegistration: boolean;
  embedding: { done: number; total: number; pending: boolean; etaSecs?: number | null } | null;
  analysisFailures: number;
  absent: number;
  needsRescan: number;
}

// The status lamp of a library (and of its folders): the first that applies wins.
export function libraryLamp(i: LampInput): LampState {
  if (i.phase === 'queued') return i.firstRegistration ? 'queued-unavailable' : 'queued-updating';
  if (i.phase === 'scanning' || i.phase === 'analyzing' || i.phase === 'rebuilding') return i.firstRegistration ? 'unavailable' : 'updating';
  if (i.embedding) return i.embedding.pending ? 'embedding-pending' : 'embedding';
  if (i.analysisFailures > 0) return 'analysis-failed';
  if (i.absent > 0 || i.needsRescan > 0) return 'files-absent';
  return null;
}

// Minutes and two-digit seconds.
export const formatEta = (secs: number) => `${Math.floor(secs / 60)}:${String(Math.floor(secs % 60)).padStart(2, '0')}`;

export interface HomeNode {
  libraryId: number | null;
  dirId: number | null;
  path: string | null;
  name: string | null;
  folderId: number | null;
}

const looseKey = (p: string) => p.replace(/\\/g, '/').normalize('NFC').toLowerCase();

// The folder of a home directory: the node with exactly its path (when it has a
// directory record), else the single node whose path matches loosely (case,
// separators, normalisation); none when several do.
export function resolveHomeDir(tree: readonly FolderNodeDto[], path: string): FolderNodeDto | null {
  const all: FolderNodeDto[] = [];
  const walk = (nodes: readonly FolderNodeDto[]) => nodes.forEach((n) => {
    all.push(n);
    walk(n.children ?? []);
  });
  walk(tree);
  const exact = all.find((n) => n.path === path);
  if (exact) return exact.dirId === null ? null : exact;
  const loose = all.filter((n) => looseKey(n.path) === looseKey(path));
  return loose.length === 1 && loose[0]!.dirId !== null ? loose[0]! : null;
}

// Expansion keys that open every folder above a path ("<libraryId>:a", "<libraryId>:a/b", ...).
export function ancestorExpandKeys(libraryId: number, path: string): string[] {
  const parts = path.split('/').filter(Boolean);
  return parts.slice(0, -1).map((_, i) => expandKeyOf(libraryId, parts.slice(0, i + 1).join('/')));
}

export interface IndexedLibNode {
  node: LibNode;
  // Own colour, else the nearest ancestor's; "transparent" gives none.
  color: string | null;
  // From the top level down, the node itself left out.
  ancestors: LibNode[];
}

export interface LibNodeIndex {
  byKey: Map<string, IndexedLibNode>;
  dirById: Map<number, IndexedLibNode>;
}

const ownColor = (n: LibNode) => (n.kind === 'org' ? n.folder.color : n.kind === 'lib' ? n.library.color : n.node.color) ?? null;

export function indexLibraryNodes(roots: readonly LibNode[]): LibNodeIndex {
  const byKey = new Map<string, IndexedLibNode>();
  const dirById = new Map<number, IndexedLibNode>();
  const walk = (nodes: readonly LibNode[], inherited: string | null, ancestors: LibNode[]) => {
    for (const n of nodes) {
      const raw = ownColor(n) ?? inherited;
      const entry = { node: n, color: effectiveColor(raw, null), ancestors };
      byKey.set(n.key, entry);
      if (n.kind === 'dir' && n.node.dirId !== null) dirById.set(n.node.dirId, entry);
      if (n.children.length) walk(n.children, raw, [...ancestors, n]);
    }
  };
  walk(roots, null, []);
  return { byKey, dirById };
}

export const dirKeyOf = (libraryId: number, path: string) => `dir:${libraryId}:${path}`;
