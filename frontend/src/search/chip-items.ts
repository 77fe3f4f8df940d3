// What a condition chip shows: a scope node (library, folder, organising
// folder) or a tag, taken from the search's nodes, a pin's or a history
// entry's saved ones, or the smart editor's references looked up in the
// trees; a reference whose node is gone shows the unknown label, broken.
import { effectiveColors } from '../scope/scope-model';
import { foldersById, type FolderNode, type OrganizingFolder, type ScopeRef, type TagNode } from '../smart/smart-scope';
import { scopeKey } from './search-model';

export type ScopeChipKind = 'library' | 'dir' | 'org';

export interface ScopeChipItem {
  kind: ScopeChipKind;
  name: string;
  // Only chips with a key can be removed.
  key?: string;
  color: string | null;
  broken?: boolean;
}

export interface TagChipItem {
  id: number;
  // The tag's path, " / " between its parts (or its name alone).
  label: string;
  color: string | null;
  broken?: boolean;
}

const KIND_OF_KEY: Record<string, ScopeChipKind> = { lib: 'library', dir: 'dir', org: 'org' };

export const chipKindOfKey = (key: string): ScopeChipKind => KIND_OF_KEY[key.slice(0, key.indexOf(':'))] ?? 'library';


// The search's own nodes (or a history entry's: a key, a name, a colour).
export function chipItemsOfNodes(nodes: ReadonlyArray<{ key: string; name: string; color: string | null }>): ScopeChipItem[] {
  return nodes.map((n) => ({ kind: chipKindOfKey(n.key), name: n.name, key: n.key, color: n.color }));
}

export function chipItemsOfScope(nodes: ReadonlyArray<{ ref: ScopeRef; name: string; color: string | null }>): ScopeChipItem[] {
  return chipItemsOfNodes(nodes.map((n) => ({ key: scopeKey(n.ref), name: n.name, color: n.color })));
}

// A pin's saved nodes: shown, not removable.
export function chipItemsOfSaved(nodes: ReadonlyArray<{ kind: ScopeChipKind; name: string; color: string | null }>): ScopeChipItem[] {
  return nodes.map((n) => ({ kind: n.kind, name: n.name, color: n.color }));
}

export interface ScopeLookup {
  libraries: ReadonlyArray<{ id: number; name: string; parentFolderId: number | null; color?: string | null }>;
  folders: readonly OrganizingFolder[];
  trees: ReadonlyMap<number, readonly FolderNode[]>;
}

// Each reference with its node's name and effective colour, in order.
// The colours of the last lookup: a chip drawn again over the same trees (each
// toggle in a picker of 45,000 folders) does not walk every folder again.
let colorsMemo: { libraries: ScopeLookup['libraries']; folders: ScopeLookup['folders']; trees: ScopeLookup['trees']; colors: Map<string, string | null> } | null = null;

function colorsOf(data: ScopeLookup): Map<string, string | null> {
  const m = colorsMemo;
  if (m && m.libraries === data.libraries && m.folders === data.folders && m.trees === data.trees) return m.colors;
  const colors = effectiveColors({
    libraries: data.libraries.map((l) => ({ id: l.id, name: l.name, parentFolderId: l.parentFolderId, color: l.color ?? null })),
    folders: data.folders.map((f) => ({ id: f.id, name: f.name, parentFolderId: f.parentFolderId, color: f.color ?? null })),
    trees: new Map([...data.trees].map(([id, nodes]) => [id, toColorTree(nodes)])),
  });
  colorsMemo = { libraries: data.libraries, folders: data.folders, trees: data.trees, colors };
  return colors;
}

export function scopeChipItems(data: ScopeLookup, refs: readonly ScopeRef[], unknownLabel: string): ScopeChipItem[] {
  const colors = colorsOf(data);
  return refs.map((r) => {
    const key = scopeKey(r);
    const kind = chipKindOfKey(key);
    const unknown: ScopeChipItem = { kind, name: unknownLabel, key, color: null, broken: true };
    if (r.kind === 'lib') {
      const lib = data.libraries.find((l) => l.id === r.id);
      return lib ? { kind, name: lib.name, key, color: colors.get(key) ?? null } : unknown;
    }
    if (r.kind === 'org') {
      const folder = data.folders.find((f) => f.id === r.id);
      return folder ? { kind, name: folder.name, key, color: colors.get(key) ?? null } : unknown;
    }
    // Only the folder's id may be known: every library's tree is looked through.
    const owners = data.trees.has(r.libraryId) ? [r.libraryId, ...[...data.trees.keys()].filter((id) => id !== r.libraryId)] : [...data.trees.keys()];
    const index = foldersById(data.trees);
    for (const libraryId of owners) {
      const node = index.get(libraryId)?.get(r.id);
      if (node) return { kind, name: node.name, key, color: colors.get(`${libraryId}:${node.path}`) ?? null };
    }
    return unknown;
  });
}

type ColorTreeNode = { name: string; path: string; dirId: number | null; color: string | null; children: ColorTreeNode[] };
const toColorTree = (nodes: readonly FolderNode[]): ColorTreeNode[] =>
  nodes.map((n) => ({ name: n.name, path: n.path, dirId: n.dirId, color: n.color ?? null, children: toColorTree(n.children ?? []) }));

// Each tag with its path (or name) and the colour it inherits; a gone tag is broken.
export function tagChipItems(tree: readonly TagNode[], tagIds: readonly number[], unknownLabel: string, fullPath: boolean): TagChipItem[] {
  const found = new Map<number, { path: string[]; color: string | null }>();
  const walk = (nodes: readonly TagNode[], path: string[], inherited: string | null) => {
    for (const n of nodes) {
      const color = n.color || inherited;
      found.set(n.id, { path: [...path, n.name], color });
      walk(n.children ?? [], [...path, n.name], color);
    }
  };
  walk(tree, [], null);
  return tagIds.map((id) => {
    const t = found.get(id);
    if (!t) return { id, label: unknownLabel, color: null, broken: true };
    return { id, label: fullPath ? t.path.join(' / ') : t.path[t.path.length - 1]!, color: t.color };
  });
}

// Where the overflow panel of a "+N" chip opens: at the chip's left edge, 4 px
// below it, kept inside the window.
export const MORE_PANEL_MAX_WIDTH = 320;
export function morePanelPlace(chip: { left: number; bottom: number }, win: { width: number; height: number }): { left: number; top: number } {
  return {
    left: Math.max(4, Math.min(chip.left, win.width - (MORE_PANEL_MAX_WIDTH + 12))),
    top: Math.min(chip.bottom + 4, win.height - 60),
  };
}
