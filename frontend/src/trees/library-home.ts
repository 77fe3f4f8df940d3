// The home node in the library tree: whether it still exists, which folder
// record a home folder is now, what must open to show it, and which row
// carries its mark. Plain functions over the tree's lists, so the tree and
// its tests share them.
import { ancestorExpandKeys, resolveHomeDir, type FolderNodeDto, type HomeNode, type LibNode, type LibraryDto, type LibrarySet, type OrgFolderDto } from './library-tree-model';
import { parentFolderOf, parentFolderOfLibrary } from './organizing-folders';

const MAX_FOLDER_STEPS = 10000;

export interface HomeLookup {
  loaded: boolean;
  refreshing: boolean;
  orgs: readonly OrgFolderDto[];
  libraries: readonly LibraryDto[];
  trees: ReadonlyMap<number, readonly FolderNodeDto[]>;
}

// The folder record a home folder names now; null when it has none.
export function homeDirId(home: HomeNode, trees: HomeLookup['trees']): number | null {
  if (home.libraryId === null || !home.path) return null;
  return resolveHomeDir(trees.get(home.libraryId) ?? [], home.path)?.dirId ?? null;
}

// "unknown" until the lists (and, for a home folder, its library's tree) are loaded.
export function homeStatus(home: HomeNode, t: HomeLookup): 'present' | 'gone' | 'unknown' {
  if (home.libraryId === null && home.folderId === null) return 'present';
  if (!t.loaded || t.refreshing) return 'unknown';
  if (home.folderId !== null) return t.orgs.some((o) => o.id === home.folderId) ? 'present' : 'gone';
  if (!t.libraries.some((l) => l.id === home.libraryId)) return 'gone';
  if (!home.path) return 'present';
  if (!t.trees.has(home.libraryId!)) return 'unknown';
  return homeDirId(home, t.trees) !== null ? 'present' : 'gone';
}

export interface ExpandedSets {
  libs: number[];
  folders: string[];
  orgs?: number[];
}

// What must be open to show the home: the organizing folders above it and,
// for a home folder, its library and every folder above it. Null when all is open already.
export function expandedToShowHome(home: HomeNode, expanded: ExpandedSets, t: HomeLookup): Required<ExpandedSets> | null {
  const libs = new Set(expanded.libs);
  const folders = new Set(expanded.folders);
  const orgs = new Set(expanded.orgs ?? []);
  const before = libs.size + folders.size + orgs.size;
  const orgChain = (start: number | null) => {
    for (let id = start, steps = 0; id !== null && steps < MAX_FOLDER_STEPS; id = parentFolderOf(t.orgs, id), steps++) orgs.add(id);
  };
  if (home.folderId !== null) orgChain(parentFolderOf(t.orgs, home.folderId));
  else if (home.libraryId !== null) {
    orgChain(parentFolderOfLibrary(t.orgs, t.libraries, home.libraryId));
    const dir = home.path ? resolveHomeDir(t.trees.get(home.libraryId) ?? [], home.path) : null;
    if (dir) {
      libs.add(home.libraryId);
      ancestorExpandKeys(home.libraryId, dir.path).forEach((k) => folders.add(k));
    }
  }
  if (libs.size + folders.size + orgs.size === before) return null;
  return { libs: [...libs], folders: [...folders], orgs: [...orgs] };
}

// Whether the active library set hides the home: a home library (or a folder
// of one) outside the set, or any library home while the active set cannot be
// found among the sets (the tree then shows no library). Organizing folders
// show whatever the set.
export function homeHiddenBySet(home: HomeNode | null, sets: readonly LibrarySet[] | null, activeUuid: string | null): boolean {
  if (!home || home.folderId !== null || home.libraryId === null || activeUuid === null || sets === null) return false;
  const set = sets.find((s) => s.uuid === activeUuid);
  if (!set) return sets.length > 0;
  return !set.libraryIds.includes(home.libraryId);
}

// Whether a row is the home node (none while the home is outside the active set).
export function isHomeRow(n: LibNode, home: HomeNode | null, evicted: boolean, trees: HomeLookup['trees']): boolean {
  if (!home || evicted) return false;
  if (n.kind === 'org') return home.folderId === n.folder.id;
  if (n.kind === 'lib') return home.folderId === null && home.libraryId === n.library.id && !home.path;
  return home.libraryId === n.libraryId && !!home.path && n.node.dirId !== null && n.node.dirId === homeDirId(home, trees);
}
