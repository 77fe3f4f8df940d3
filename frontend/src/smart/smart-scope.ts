// The library, folder and tag choices of a smart collection's search: which
// stored ids still name something, and the lineage rule that a choice removes
// what lies above or below it.
export interface FolderNode {
  name: string;
  path: string;
  dirId: number | null;
  color?: string | null;
  deepFileCount?: number;
  children?: FolderNode[];
}

export interface OrganizingFolder {
  id: number;
  name: string;
  parentFolderId: number | null;
  color?: string | null;
}

export interface TagNode {
  id: number;
  name: string;
  color?: string | null;
  children?: TagNode[];
}

export type ScopeRef =
  | { kind: 'lib'; id: number; libraryId: number }
  | { kind: 'dir'; id: number; libraryId: number }
  | { kind: 'org'; id: number; libraryId: null };

type Trees = ReadonlyMap<number, readonly FolderNode[]>;
const folderIndexes = new WeakMap<Trees, Map<number, Map<number, FolderNode>>>();
const pathIndexes = new WeakMap<Trees, Map<number, { libraryId: number; path: string }>>();

// Each library's folders by their ids, worked out once per set of trees: a
// choice among 45,000 folders looks its folders up rather than walking them.
export function foldersById(trees: Trees): Map<number, Map<number, FolderNode>> {
  let index = folderIndexes.get(trees);
  if (index) return index;
  index = new Map();
  for (const [libraryId, nodes] of trees) {
    const byId = new Map<number, FolderNode>();
    const stack = [...nodes];
    while (stack.length) {
      const n = stack.pop()!;
      if (n.dirId !== null && n.dirId !== undefined) byId.set(n.dirId, n);
      for (const c of n.children ?? []) stack.push(c);
    }
    index.set(libraryId, byId);
  }
  folderIndexes.set(trees, index);
  return index;
}

// Every folder id's library and path (a later library's folder of the same id wins).
function dirPaths(trees: Trees): Map<number, { libraryId: number; path: string }> {
  let out = pathIndexes.get(trees);
  if (out) return out;
  out = new Map();
  for (const [libraryId, byId] of foldersById(trees)) for (const [id, n] of byId) out.set(id, { libraryId, path: n.path });
  pathIndexes.set(trees, out);
  return out;
}

// Stored directory ids that no loaded folder tree holds are set aside: they
// are not shown, but a saved query keeps them.
export function resolveScope(libraryIds: number[], dirIds: number[], folderIds: number[], trees: ReadonlyMap<number, FolderNode[]>):
  { refs: ScopeRef[]; unresolvedDirIds: number[] } {
  const dirs = dirPaths(trees);
  const refs: ScopeRef[] = libraryIds.map((id) => ({ kind: 'lib', id, libraryId: id }));
  const unresolvedDirIds: number[] = [];
  for (const id of dirIds) {
    const d = dirs.get(id);
    if (d) refs.push({ kind: 'dir', id, libraryId: d.libraryId });
    else unresolvedDirIds.push(id);
  }
  for (const id of folderIds) refs.push({ kind: 'org', id, libraryId: null });
  return { refs, unresolvedDirIds };
}

const unique = (xs: number[]) => [...new Set(xs)];

export function scopeAxes(refs: readonly ScopeRef[], unresolvedDirIds: readonly number[]) {
  return {
    libraryIds: unique(refs.filter((r) => r.kind === 'lib').map((r) => r.id)),
    scopeDirIds: unique([...refs.filter((r) => r.kind === 'dir').map((r) => r.id), ...unresolvedDirIds]),
    scopeFolderIds: unique(refs.filter((r) => r.kind === 'org').map((r) => r.id)),
  };
}

const within = (inner: string, outer: string) => inner === outer || inner.startsWith(`${outer}/`);

// Choosing a reference again removes it; otherwise it replaces every chosen
// reference of the same library above or below it (a library is above all its folders).
export function toggleScopeRef(refs: readonly ScopeRef[], ref: ScopeRef, trees: ReadonlyMap<number, FolderNode[]>): ScopeRef[] {
  if (refs.some((r) => r.kind === ref.kind && r.id === ref.id)) return refs.filter((r) => !(r.kind === ref.kind && r.id === ref.id));
  if (ref.kind === 'org') return [...refs, ref];
  const dirs = dirPaths(trees);
  const related = (r: ScopeRef): boolean => {
    if (r.kind === 'org' || r.libraryId !== ref.libraryId) return false;
    if (r.kind === 'lib' || ref.kind === 'lib') return true;
    const a = dirs.get(r.id)?.path;
    const b = dirs.get(ref.id)?.path;
    return a !== undefined && b !== undefined && (within(a, b) || within(b, a));
  };
  return [...refs.filter((r) => !related(r)), ref];
}

// Choosing a tag again removes it; otherwise its ancestors and descendants give way.
export function toggleTag(tagIds: readonly number[], id: number, tree: readonly TagNode[]): number[] {
  if (tagIds.includes(id)) return tagIds.filter((t) => t !== id);
  const lineage = new Set<number>();
  const walk = (nodes: readonly TagNode[], path: number[]): boolean => {
    for (const n of nodes) {
      if (n.id === id) {
        path.forEach((p) => lineage.add(p));
        const stack = [...(n.children ?? [])];
        while (stack.length) {
          const c = stack.pop()!;
          lineage.add(c.id);
          stack.push(...(c.children ?? []));
        }
        return true;
      }
      if (walk(n.children ?? [], [...path, n.id])) return true;
    }
    return false;
  };
  walk(tree, []);
  return [...tagIds.filter((t) => !lineage.has(t)), id];
}
