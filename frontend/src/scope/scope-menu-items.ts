// The items of the search scope menu: the library tree as nested levels
// (organising folders, then libraries, then each library's folders) and the
// tag tree, each item checked when its node is in the scope, and the scope
// reference a chosen item stands for.
import { naturalCompare } from '../core/natural-order';
import type { ScopeRef } from '../smart/smart-scope';
import { effectiveColors } from './scope-model';

export interface ScopeMenuLibrary {
  id: number;
  name: string;
  parentFolderId?: number | null;
  sortOrder?: number;
  color?: string | null;
}
export interface ScopeMenuFolder {
  id: number;
  name: string;
  parentFolderId: number | null;
  sortOrder?: number;
  color?: string | null;
}
export interface ScopeMenuDirNode {
  name: string;
  path: string;
  dirId: number | null;
  color?: string | null;
  children?: ScopeMenuDirNode[];
}
export interface ScopeMenuData {
  libraries: readonly ScopeMenuLibrary[];
  folders: readonly ScopeMenuFolder[];
  trees: ReadonlyMap<number, readonly ScopeMenuDirNode[]>;
}

export interface LibraryScopeItem {
  id: string;
  label: string;
  icon: 'folder' | 'library';
  colorMark: string | null;
  checked: boolean;
  // A folder the scan has not numbered yet stands for nothing.
  selectable: boolean;
  disabled: boolean;
  children?: LibraryScopeItem[];
}

export interface TagScopeNode {
  id: number;
  label: string;
  color: string | null;
  children?: readonly TagScopeNode[];
}
export interface TagScopeItem {
  id: string;
  tagId: number;
  label: string;
  badgeColor: string | null;
  checked: boolean;
  children?: TagScopeItem[];
}

// The selection keys the menu checks against: lib:<id>, dir:<libraryId>:<dirId>, org:<id>.
export function scopeMenuKey(r: ScopeRef): string {
  return r.kind === 'dir' ? `dir:${r.libraryId}:${r.id}` : `${r.kind}:${r.id}`;
}

const byOrder = <T extends { sortOrder?: number; name: string }>(a: T, b: T) =>
  (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || naturalCompare(a.name, b.name);

const nonEmpty = <T>(items: T[]): T[] | undefined => (items.length ? items : undefined);

export function buildLibraryScopeItems(data: ScopeMenuData, selectedKeys: ReadonlySet<string>): LibraryScopeItem[] {
  const colors = effectiveColors({
    libraries: data.libraries.map((l) => ({ id: l.id, name: l.name, parentFolderId: l.parentFolderId ?? null, color: l.color ?? null })),
    folders: data.folders.map((f) => ({ id: f.id, name: f.name, parentFolderId: f.parentFolderId, color: f.color ?? null })),
    trees: new Map([...data.trees].map(([id, nodes]) => [id, colorTree(nodes)])),
  });
  const dirs = (libraryId: number, nodes: readonly ScopeMenuDirNode[]): LibraryScopeItem[] => nodes.map((n) => {
    const children = nonEmpty(dirs(libraryId, n.children ?? []));
    const colorMark = colors.get(`${libraryId}:${n.path}`) ?? null;
    if (n.dirId === null) {
      return { id: `scope-noop:${libraryId}`, label: n.name, icon: 'folder', colorMark, checked: false, selectable: false, disabled: !children, children };
    }
    const key = `dir:${libraryId}:${n.dirId}`;
    return { id: `scope-${key}`, label: n.name, icon: 'folder', colorMark, checked: selectedKeys.has(key), selectable: true, disabled: false, children };
  });
  // A node whose organising folder is gone stands at the top, as in the library tree.
  const folderIds = new Set(data.folders.map((f) => f.id));
  const parentOf = (p: number | null | undefined) => (p !== null && p !== undefined && folderIds.has(p) ? p : null);
  const level = (parent: number | null, depth: number): LibraryScopeItem[] => {
    // A cycle in the folders' parents ends here rather than never.
    if (depth > data.folders.length) return [];
    const folders = data.folders.filter((f) => parentOf(f.parentFolderId) === parent).sort(byOrder).map((f): LibraryScopeItem => {
      const key = `org:${f.id}`;
      return { id: `scope-${key}`, label: f.name, icon: 'folder', colorMark: colors.get(key) ?? null, checked: selectedKeys.has(key),
        selectable: true, disabled: false, children: nonEmpty(level(f.id, depth + 1)) };
    });
    const libraries = data.libraries.filter((l) => parentOf(l.parentFolderId) === parent).sort(byOrder).map((l): LibraryScopeItem => {
      const key = `lib:${l.id}`;
      return { id: `scope-${key}`, label: l.name, icon: 'library', colorMark: colors.get(key) ?? null, checked: selectedKeys.has(key),
        selectable: true, disabled: false, children: nonEmpty(dirs(l.id, data.trees.get(l.id) ?? [])) };
    });
    return [...folders, ...libraries];
  };
  return level(null, 0);
}

type ColorTreeNode = { name: string; path: string; dirId: number | null; color: string | null; children: ColorTreeNode[] };
const colorTree = (nodes: readonly ScopeMenuDirNode[]): ColorTreeNode[] =>
  nodes.map((n) => ({ name: n.name, path: n.path, dirId: n.dirId, color: n.color ?? null, children: colorTree(n.children ?? []) }));

// The reference a library item stands for; null for an item that selects nothing.
export function scopeRefOfMenuId(menuId: string): ScopeRef | null {
  const m = /^scope-(lib|org):(\d+)$/.exec(menuId) ?? /^scope-(dir):(\d+):(\d+)$/.exec(menuId);
  if (!m) return null;
  if (m[1] === 'lib') return { kind: 'lib', id: Number(m[2]), libraryId: Number(m[2]) };
  if (m[1] === 'org') return { kind: 'org', id: Number(m[2]), libraryId: null };
  return { kind: 'dir', id: Number(m[3]), libraryId: Number(m[2]) };
}

export function buildTagScopeItems(roots: readonly TagScopeNode[], selectedTagIds: ReadonlySet<number>, fullPath: boolean): TagScopeItem[] {
  const walk = (nodes: readonly TagScopeNode[], path: readonly string[], inherited: string | null): TagScopeItem[] => nodes.map((t) => {
    const color = t.color || inherited;
    const names = [...path, t.label];
    return { id: `scope-tag:${t.id}`, tagId: t.id, label: fullPath ? names.join(' / ') : t.label, badgeColor: color,
      checked: selectedTagIds.has(t.id), children: nonEmpty(walk(t.children ?? [], names, color)) };
  });
  return walk(roots, [], null);
}
