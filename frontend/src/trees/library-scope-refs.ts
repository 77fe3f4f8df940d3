// A library tree node as a scope reference, and the library part of the
// scope menu: its entries (organising folders, libraries and folders with
// their depth, checked when in the scope) and the reference each entry stands for.
import type { ScopeRef } from '../smart/smart-scope';
import type { LibNode } from './library-tree-model';

export interface ScopeMenuEntry {
  id: string;
  label: string;
  depth: number;
  checked: boolean;
  disabled: boolean;
}

// The node's reference; a folder the scan has not numbered yet has none.
export const refOf = (n: LibNode): ScopeRef | null => {
  if (n.kind === 'lib') return { kind: 'lib', id: n.library.id, libraryId: n.library.id };
  if (n.kind === 'org') return { kind: 'org', id: n.folder.id, libraryId: null };
  return n.node.dirId === null ? null : { kind: 'dir', id: n.node.dirId, libraryId: n.libraryId };
};

export const refKey = (r: ScopeRef) => `${r.kind}:${r.id}`;

export function scopeMenuEntries(roots: readonly LibNode[], selection: readonly ScopeRef[]): ScopeMenuEntry[] {
  const selected = new Set(selection.map(refKey));
  const out: ScopeMenuEntry[] = [];
  const walk = (nodes: readonly LibNode[], depth: number) => nodes.forEach((n) => {
    const ref = refOf(n);
    const id = n.kind === 'org' ? `scope-org:${n.folder.id}` : n.kind === 'lib' ? `scope-lib:${n.library.id}`
      : ref ? `scope-dir:${n.libraryId}:${ref.id}` : `scope-noop:${n.libraryId}`;
    out.push({ id, label: n.name, depth, checked: !!ref && selected.has(refKey(ref)), disabled: !ref });
    walk(n.children, depth + 1);
  });
  walk(roots, 0);
  return out;
}

// The reference a scope menu entry stands for; null for an entry that selects nothing.
export function scopeRefOfMenuId(menuId: string): ScopeRef | null {
  const m = /^scope-(lib|org):(\d+)$/.exec(menuId) ?? /^scope-(dir):(\d+):(\d+)$/.exec(menuId);
  if (!m) return null;
  if (m[1] === 'lib') return { kind: 'lib', id: Number(m[2]), libraryId: Number(m[2]) };
  if (m[1] === 'org') return { kind: 'org', id: Number(m[2]), libraryId: null };
  return { kind: 'dir', id: Number(m[3]), libraryId: Number(m[2]) };
}
