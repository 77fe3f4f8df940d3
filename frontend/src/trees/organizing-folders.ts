// Questions about the organizing folders (the virtual folders that group
// libraries), answered from the flat list the native side sends: children,
// names taken at a level, parents, and what deleting one leaves behind.
import { nameKey } from '../core/names';
import type { LibraryDto, OrgFolderDto } from './library-tree-model';

const folderKey = (o: OrgFolderDto) => nameKey(o.name);

export const parentFolderOf = (orgs: readonly OrgFolderDto[], folderId: number): number | null =>
  orgs.find((o) => o.id === folderId)?.parentFolderId ?? null;

// The folders below one, deepest first (their contents are deleted in that order).
export function descendantFoldersDeepFirst(orgs: readonly OrgFolderDto[], folderId: number): Array<{ id: number; name: string }> {
  const out: Array<{ id: number; name: string }> = [];
  const walk = (parent: number) => {
    for (const o of orgs.filter((f) => f.parentFolderId === parent)) {
      walk(o.id);
      out.push({ id: o.id, name: o.name });
    }
  };
  walk(folderId);
  return out;
}

// The name keys of the folders directly inside a parent (null: the top level).
export const childFolderNames = (orgs: readonly OrgFolderDto[], parentId: number | null): string[] =>
  orgs.filter((o) => (o.parentFolderId ?? null) === parentId).map(folderKey);

// The name keys of the other folders beside one.
export function siblingFolderNames(orgs: readonly OrgFolderDto[], folderId: number): string[] {
  const parent = parentFolderOf(orgs, folderId);
  return orgs.filter((o) => o.id !== folderId && (o.parentFolderId ?? null) === parent).map(folderKey);
}

// A library's folder, when that folder still exists.
export function parentFolderOfLibrary(orgs: readonly OrgFolderDto[], libraries: readonly LibraryDto[], libraryId: number): number | null {
  const p = libraries.find((l) => l.id === libraryId)?.parentFolderId ?? null;
  return p !== null && orgs.some((o) => o.id === p) ? p : null;
}

// After deleting a folder its children, folders and libraries, move up to its
// parent, as the native side does.
export function withoutFolder(orgs: readonly OrgFolderDto[], libraries: readonly LibraryDto[], id: number) {
  const parent = parentFolderOf(orgs, id);
  return {
    orgs: orgs.filter((o) => o.id !== id).map((o) => (o.parentFolderId === id ? { ...o, parentFolderId: parent } : o)),
    libraries: libraries.map((l) => (l.parentFolderId === id ? { ...l, parentFolderId: parent } : l)),
  };
}
