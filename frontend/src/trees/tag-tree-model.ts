// The tag tree's nodes as the tree shows them, flattened into rows by what is
// open, the path-based filter match, the event form of a selection, and where
// a dragged tag lands.
import { filterTree, pathMatches, type TreeFilterQuery } from './tree-filter';
import type { DropMode } from './collection-tree-model';

export interface TagNodeDto {
  id: number;
  name: string;
  color: string | null;
  deepFileCount?: number;
  children?: TagNodeDto[];
}

export interface TagNode {
  id: number;
  label: string;
  count: number;
  color: string | null;
  children?: TagNode[];
  parent: TagNode | null;
}

export interface TagRow {
  node: TagNode;
  depth: number;
  color: string | null;
  hasChildren: boolean;
}

export function convertTags(dtos: readonly TagNodeDto[], parent: TagNode | null = null): TagNode[] {
  return dtos.map((d) => {
    const node: TagNode = { id: d.id, label: d.name, count: d.deepFileCount ?? 0, color: d.color && d.color !== 'transparent' ? d.color : null, parent };
    const children = convertTags(d.children ?? [], node);
    if (children.length) node.children = children;
    return node;
  });
}

export function indexTags(roots: readonly TagNode[]): Map<number, TagNode> {
  const out = new Map<number, TagNode>();
  const stack = [...roots];
  while (stack.length) {
    const n = stack.pop()!;
    out.set(n.id, n);
    stack.push(...(n.children ?? []));
  }
  return out;
}

export function inheritedColor(n: TagNode): string | null {
  for (let p: TagNode | null = n; p; p = p.parent) if (p.color) return p.color;
  return null;
}

export function tagPath(n: TagNode): string[] {
  const names: string[] = [];
  for (let p: TagNode | null = n; p; p = p.parent) names.unshift(p.label);
  return names;
}

export function filterTags(roots: readonly TagNode[], query: TreeFilterQuery) {
  return filterTree(roots, { key: (n) => n.id, name: (n) => n.label, children: (n) => n.children ?? [] }, query, pathMatches);
}

export function flattenTags(roots: readonly TagNode[], open: (id: number) => boolean, visible: ((id: number) => boolean) | null): TagRow[] {
  const rows: TagRow[] = [];
  const walk = (nodes: readonly TagNode[], depth: number, color: string | null) => {
    for (const n of nodes) {
      if (visible && !visible(n.id)) continue;
      const kids = (n.children ?? []).filter((c) => !visible || visible(c.id));
      const own = n.color ?? color;
      rows.push({ node: n, depth, color: own, hasChildren: kids.length > 0 });
      if (kids.length && open(n.id)) walk(kids, depth + 1, own);
    }
  };
  walk(roots, 0, null);
  return rows;
}

export function descendantIds(n: TagNode): number[] {
  const out: number[] = [];
  const stack = [...(n.children ?? [])];
  while (stack.length) {
    const c = stack.pop()!;
    out.push(c.id);
    stack.push(...(c.children ?? []));
  }
  return out;
}

// The selection as the shell gets it: in tree order, without tags that lie
// below another selected tag, each labelled by its name or (`fullPath`) its path.
export function selectionEventForm(roots: readonly TagNode[], selected: ReadonlySet<number>, fullPath = false) {
  const out: Array<{ id: number; label: string; color: string | null }> = [];
  const walk = (nodes: readonly TagNode[]) => {
    for (const n of nodes) {
      if (selected.has(n.id)) out.push({ id: n.id, label: fullPath ? tagPath(n).join(' / ') : n.label, color: inheritedColor(n) });
      else walk(n.children ?? []);
    }
  };
  walk(roots);
  return out;
}

export function planTagMove(roots: readonly TagNode[], dragged: TagNode, target: TagNode, mode: DropMode): { newParentId: number | null; newIndex: number } {
  if (mode === 'into') return { newParentId: target.id, newIndex: 1000000 };
  const siblings = (target.parent ? target.parent.children ?? [] : roots).filter((s) => s.id !== dragged.id);
  const at = siblings.findIndex((s) => s.id === target.id);
  return { newParentId: target.parent?.id ?? null, newIndex: at + (mode === 'after' ? 1 : 0) };
}

export function tagDropMode(fraction: number): DropMode {
  return fraction < 0.3 ? 'before' : fraction > 0.7 ? 'after' : 'into';
}
