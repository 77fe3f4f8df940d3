// The tag tree and the tags on sounds: the commands the tag tree, its menu,
// the detail panel and the tag pickers send, typed.
import { invoke } from './bridge';
import type { TagNodeDto } from '../trees/tag-tree-model';
import type { LibraryFailureCause } from '../core/library-failure';

export interface TaggedFile {
  libraryId: number;
  fileId: number;
}
export interface SetFileTagReply {
  updatedCount?: number;
  inMemoryAppliedCount?: number;
  conflictDetachFailed?: boolean;
  failedLibraryIds?: number[];
  // Why those libraries could not be written, when the user can mend it.
  failedCause?: LibraryFailureCause;
}

export const getTagTree = <T = TagNodeDto>() => invoke<T[] | null>('get_tag_tree');
// Older programs answered the bare id.
export const createTag = <R = { id?: number } | number | null>(name: string, parentId: number | null) => invoke<R>('create_tag', { name, parentId });
export const renameTag = (id: number, name: string) => invoke<void>('rename_tag', { id, name });
export const setTagColor = (id: number, color: string | null) => invoke<void>('set_tag_color', { id, color });
export const sortTagChildren = (parentId: number | null) => invoke<void>('sort_tag_children', { parentId });
// Both answer the names given to tags renamed to stay unique.
export const deleteTag = (id: number) => invoke<string[] | null>('delete_tag', { id });
export const deleteTags = (ids: number[]) => invoke<string[] | null>('delete_tags', { ids });
// Answers the tag's name after the move (renamed when its new siblings had it).
export const moveTag = (id: number, newParentId: number | null, newIndex: number) => invoke<string>('move_tag', { id, newParentId, newIndex });

export const setFileTag = (items: readonly TaggedFile[], tagId: number, attach: boolean, indexGeneration: number) =>
  invoke<SetFileTagReply | null>('set_file_tag', { items, tagId, attach, indexGeneration });
export const clearFileTags = (items: readonly TaggedFile[], indexGeneration: number) => invoke<void>('clear_file_tags', { items, indexGeneration });
