// The collection file dialog's trees as plain data: what can be exported and
// how checks spread through folders, the tree of a collection file with its
// match counts, what an import selects, the import targets, and how a native
// error reads in two lines. No DOM, no messages.
import { effectiveColor } from '../core/colors';
import type { CollectionTreeData } from '../trees/collection-tree-model';

export interface CheckNode {
  kind: 'folder' | 'collection';
  key: string;
  children: CheckNode[];
}

// Checking a row applies to it and every checkable row below it; then each
// folder with checkable rows below follows them (all → on, none → off, some →
// kept as it was). A folder without checkable rows below keeps its state.
export function applyCheck(roots: readonly CheckNode[], checked: ReadonlySet<string>, key: string, on: boolean,
  checkable: (n: CheckNode) => boolean): Set<string> {
  const out = new Set(checked);
  const setDown = (n: CheckNode) => {
    if (checkable(n)) {
      if (on) out.add(n.key);
      else out.delete(n.key);
    }
    n.children.forEach(setDown);
  };
  const find = (list: readonly CheckNode[]): CheckNode | null => {
    for (const n of list) {
      if (n.key === key) return n;
      const hit = find(n.children);
      if (hit) return hit;
    }
    return null;
  };
  const start = find(roots);
  if (start) setDown(start);
  deriveFolders(roots, out, checkable);
  return out;
}

export function setAll(roots: readonly CheckNode[], on: boolean, checkable: (n: CheckNode) => boolean): Set<string> {
  const out = new Set<string>();
  if (!on) return out;
  const walk = (n: CheckNode) => {
    if (checkable(n)) out.add(n.key);
    n.children.forEach(walk);
  };
  roots.forEach(walk);
  return out;
}

// Checkable leaves below a folder (not the folder rows themselves).
function leavesBelow(n: CheckNode, checkable: (n: CheckNode) => boolean): CheckNode[] {
  const out: CheckNode[] = [];
  const walk = (c: CheckNode) => {
    if (c.children.length === 0 && checkable(c) && !isFolderKey(c)) out.push(c);
    c.children.forEach(walk);
  };
  n.children.forEach(walk);
  return out;
}

const isFolderKey = (n: CheckNode) => n.kind === 'folder';

export function deriveFolders(roots: readonly CheckNode[], checked: Set<string>, checkable: (n: CheckNode) => boolean): void {
  const walk = (n: CheckNode) => {
    n.children.forEach(walk);
    if (!isFolderKey(n)) return;
    const leaves = leavesBelow(n, checkable);
    if (leaves.length === 0) return;
    const on = leaves.filter((l) => checked.has(l.key)).length;
    if (on === leaves.length) checked.add(n.key);
    else if (on === 0) checked.delete(n.key);
  };
  roots.forEach(walk);
}

export function checkMark(n: CheckNode, checked: ReadonlySet<string>, checkable: (n: CheckNode) => boolean): 'on' | 'off' | 'mixed' {
  return checkMarks([n], checked, checkable).get(n.key)!;
}

// `checkMark` of every node of a tree at once, in one walk: a long file's
// folders would each walk their whole subtree again.
export function checkMarks(roots: readonly CheckNode[], checked: ReadonlySet<string>, checkable: (n: CheckNode) => boolean): Map<string, 'on' | 'off' | 'mixed'> {
  const marks = new Map<string, 'on' | 'off' | 'mixed'>();
  // The checkable leaves below a node and how many of them are checked.
  const walk = (n: CheckNode): [number, number] => {
    if (!isFolderKey(n)) {
      marks.set(n.key, checked.has(n.key) ? 'on' : 'off');
      return n.children.length === 0 && checkable(n) ? [1, checked.has(n.key) ? 1 : 0] : [0, 0];
    }
    let leaves = 0;
    let on = 0;
    for (const c of n.children) {
      const [l, o] = walk(c);
      leaves += l;
      on += o;
    }
    marks.set(n.key, on > 0 && on < leaves ? 'mixed' : checked.has(n.key) ? 'on' : 'off');
    return [leaves, on];
  };
  roots.forEach(walk);
  return marks;
}

// --- export -------------------------------------------------------------------

export interface ExportNode extends CheckNode {
  kind: 'folder' | 'collection';
  id: number;
  name: string;
  color: string | null;
  smart: boolean;
  depth: number;
  children: ExportNode[];
}

const bySortOrder = <T extends { sortOrder?: number }>(a: T, b: T) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0);

export function buildExportNodes(data: CollectionTreeData): ExportNode[] {
  const folderIds = new Set(data.folders.map((f) => f.id));
  const parent = (p: number | null) => (p !== null && folderIds.has(p) ? p : null);
  const seen = new Set<number>();
  const level = (parentId: number | null, depth: number, inherited: string | null): ExportNode[] => {
    const folders = data.folders.filter((f) => parent(f.parentFolderId) === parentId && !seen.has(f.id)).sort(bySortOrder);
    const cols = data.collections.filter((c) => parent(c.parentFolderId) === parentId).sort(bySortOrder);
    const out: ExportNode[] = [];
    for (const f of folders) {
      seen.add(f.id);
      const color = effectiveColor(f.color, inherited);
      out.push({ kind: 'folder', key: `folder:${f.id}`, id: f.id, name: f.name, color, smart: false, depth, children: level(f.id, depth + 1, color) });
    }
    for (const c of cols) {
      out.push({ kind: 'collection', key: `collection:${c.id}`, id: c.id, name: c.name, color: effectiveColor(c.color, inherited),
        smart: c.kind === 'smart', depth, children: [] });
    }
    return out;
  };
  return level(null, 0, null);
}

export const exportCheckable = (n: CheckNode) => !(n as ExportNode).smart;

export function exportSelection(roots: readonly ExportNode[], checked: ReadonlySet<string>): { folderIds: number[]; collectionIds: number[] } {
  const folderIds: number[] = [];
  const collectionIds: number[] = [];
  const walk = (n: ExportNode): boolean => {
    if (n.kind === 'collection') {
      const on = checked.has(n.key) && !n.smart;
      if (on) collectionIds.push(n.id);
      return on;
    }
    const at = folderIds.length;
    folderIds.push(n.id);
    let below = false;
    for (const c of n.children) below = walk(c) || below;
    if (!below && !checked.has(n.key)) folderIds.splice(at, 1);
    return below || checked.has(n.key);
  };
  roots.forEach(walk);
  return { folderIds, collectionIds };
}

// The file is named after the one checked node not inside a checked folder;
// null when there are several.
export function exportBaseName(roots: readonly ExportNode[], checked: ReadonlySet<string>): string | null {
  const tops: ExportNode[] = [];
  const walk = (n: ExportNode) => {
    if (checked.has(n.key) && !n.smart) {
      tops.push(n);
      return;
    }
    n.children.forEach(walk);
  };
  roots.forEach(walk);
  return tops.length === 1 ? tops[0]!.name : null;
}

// --- import -------------------------------------------------------------------

export interface FileNodeDto {
  isFolder: boolean;
  uuid: string;
  name: string;
  color: string | null;
  children?: FileNodeDto[];
  total?: number;
  matched?: number;
  overLimit?: boolean;
}

export interface ImportNode extends CheckNode {
  kind: 'folder' | 'collection';
  uuid: string;
  name: string;
  color: string | null;
  depth: number;
  total: number;
  children: ImportNode[];
}

export interface FileMatch {
  nodes: ImportNode[];
  matched: Map<string, number>;
  overLimit: Set<string>;
}

export const importKey = (path: string, uuid: string) => `${path}::${uuid}`;

export function buildImportTree(path: string, dtos: readonly FileNodeDto[]): FileMatch {
  const matched = new Map<string, number>();
  const overLimit = new Set<string>();
  const walk = (list: readonly FileNodeDto[], depth: number, inherited: string | null): ImportNode[] => list.map((d) => {
    const color = effectiveColor(d.color, inherited);
    if (!d.isFolder) {
      matched.set(d.uuid, d.matched ?? 0);
      if (d.overLimit) overLimit.add(d.uuid);
    }
    return {
      kind: d.isFolder ? 'folder' : 'collection', key: importKey(path, d.uuid), uuid: d.uuid, name: d.name, color, depth,
      total: d.total ?? 0, children: walk(d.children ?? [], depth + 1, color),
    };
  });
  return { nodes: walk(dtos, 0, null), matched, overLimit };
}

export function flatten<T extends CheckNode>(roots: readonly T[]): T[] {
  const out: T[] = [];
  const walk = (n: T) => {
    out.push(n);
    (n.children as T[]).forEach(walk);
  };
  roots.forEach(walk);
  return out;
}

// null when every row of the file is checked (the whole file), else the
// checked uuids in tree order.
export function selectedUuids(roots: readonly ImportNode[], checked: ReadonlySet<string>): string[] | null {
  const all = flatten(roots);
  if (all.every((n) => checked.has(n.key))) return null;
  return all.filter((n) => checked.has(n.key)).map((n) => n.uuid);
}

// --- targets and names --------------------------------------------------------

export interface TargetOption {
  id: number | null;
  label: string;
}

// The root, then every folder depth first, indented with ideographic spaces.
export function targetOptions(data: CollectionTreeData, rootLabel: string): TargetOption[] {
  const out: TargetOption[] = [{ id: null, label: rootLabel }];
  const seen = new Set<number>();
  const ids = new Set(data.folders.map((f) => f.id));
  const walk = (parent: number | null, depth: number) => {
    for (const f of data.folders.filter((x) => (x.parentFolderId !== null && ids.has(x.parentFolderId) ? x.parentFolderId : null) === parent).sort(bySortOrder)) {
      if (seen.has(f.id)) continue;
      seen.add(f.id);
      out.push({ id: f.id, label: `${'\u3000'.repeat(depth)}${f.name}` });
      walk(f.id, depth + 1);
    }
  };
  walk(null, 0);
  return out;
}

export function uniqueName(base: string, taken: readonly string[]): string {
  const lower = new Set(taken.map((t) => t.toLowerCase()));
  if (!lower.has(base.toLowerCase())) return base;
  for (let i = 2; ; i++) {
    const name = `${base} ${i}`;
    if (!lower.has(name.toLowerCase())) return name;
  }
}

// A native error written for the user (Japanese) reads as its first sentence
// and the rest; anything else is for the log. null: not for the user.
export function userErrorLines(text: string): [string, string] | null {
  if (!/[\u3040-\u30ff\u3400-\u9fff]/.test(text)) return null;
  const [first = '', ...rest] = text.split('。');
  return [first.trim(), rest.map((s) => s.trim()).filter((s) => s !== '').join('。')];
}
