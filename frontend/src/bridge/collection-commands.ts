// Wrappers of the collection tree's native commands (camelCase keys, optional
// values sent as explicit nulls).
import { invoke, type ProgressChannel } from './bridge';
import type { CollectionTreeData, NodeKind } from '../trees/collection-tree-model';

export interface SmartCount {
  id: number;
  count: number;
  broken: boolean;
  refsBroken: boolean;
}
export interface FolderCount {
  id: number;
  count: number;
  includedCount: number;
  errorSmartCount: number;
}
export interface CollectionTreeCounts {
  generation?: number;
  epoch?: number;
  smart: SmartCount[];
  folders: FolderCount[];
  collections: Array<{ id: number; count: number }>;
}

// The whole tree; with `since` (the revision held) only the nodes changed after it, when the native side can say.
export const getCollectionTree = (since: number | null = null) =>
  invoke<CollectionTreeData & { revision?: number }>('get_collection_tree', since === null ? {} : { since });
// Every count; with `only`, those plain collections', smart collections' and folders' counts alone.
export const collectionTreeCounts = (only: { collections: number[]; smart: number[]; folders: number[] } | null = null) =>
  invoke<CollectionTreeCounts>('collection_tree_counts', only ? { collections: only.collections, smart: only.smart, folders: only.folders } : {});
export const createCollection = (name: string, parentFolderId: number | null) =>
  invoke<unknown>('create_collection', { name, parentFolderId });
export const createCollectionFolder = (name: string, parentFolderId: number | null) =>
  invoke<unknown>('create_collection_folder', { name, parentFolderId });
export const renameCollectionNode = (kind: NodeKind, id: number, name: string) =>
  invoke<unknown>('rename_collection_node', { kind, id, name });
export const setCollectionNodeColor = (kind: NodeKind, id: number, color: string | null) =>
  invoke<unknown>('set_collection_node_color', { kind, id, color });
export const deleteCollection = (id: number) => invoke<unknown>('delete_collection', { id });
export const deleteCollectionFolder = (id: number) => invoke<string[] | null>('delete_collection_folder', { id });
export const deleteCollectionFolderRecursive = (id: number, allowLocked: boolean) =>
  invoke<{ collections: number; preserved: number }>('delete_collection_folder_recursive', { id, allowLocked });
export const moveCollectionNode = (kind: NodeKind, id: number, newParentFolderId: number | null, newIndex: number) =>
  invoke<string | null>('move_collection_node', { kind, id, newParentFolderId, newIndex });
export const sortCollectionChildren = (folderId: number | null) => invoke<unknown>('sort_collection_children', { folderId });

// ---- a collection's members, as its tab and the list's menus change them ----

export interface FileKey {
  libraryId: number;
  fileId: number;
}
export interface AddItemsReply {
  added?: number;
  limitExceeded?: boolean;
}
// One row's origin as the native side sends it, in the order of the rows.
export interface RawOrigin {
  name?: string;
  count?: number;
  others?: string[];
}
export interface FolderListReply<R> {
  files: R[];
  origins?: RawOrigin[];
  totalCount?: number;
  includedCount?: number;
  // The search index generation the list was read with.
  indexGeneration?: number;
}
export interface SmartListReply<R> {
  files: R[];
  totalCount: number;
  broken?: boolean;
  refsBroken?: boolean;
  indexGeneration?: number;
}

// Older programs answered a bare array; newer ones add the order's fingerprint.
export const collectionList = <R>(listId: number) => invoke<R[] | { files?: R[]; orderHash?: string }>('collection_list', { listId });
export const smartCollectionList = <R>(listId: number, limit: number | null) =>
  invoke<SmartListReply<R> | null>('smart_collection_list', { listId, limit });
export const collectionFolderList = <R>(folderId: number, sort: { key: string; direction: string } | null, limit: number | null, reuse: boolean) =>
  invoke<FolderListReply<R>>('collection_folder_list', { folderId, sort, limit, reuse });
export const addCollectionItems = (listId: number, keys: FileKey[]) => invoke<AddItemsReply | null>('add_collection_items', { listId, keys });
export const removeCollectionItems = (listId: number, keys: FileKey[]) => invoke<void>('remove_collection_items', { listId, keys });
export const reorderCollectionItems = (listId: number, moved: FileKey[], before: FileKey | null) =>
  invoke<void>('reorder_collection_items', { listId, moved, before });
export const setCollectionItemOrder = (listId: number, keys: FileKey[], expectedOrderHash: string | null, expectedUuid: string | null) =>
  invoke<void>('set_collection_item_order', { listId, keys, expectedOrderHash, expectedUuid });
export const setCollectionLocked = (listId: number, locked: boolean) => invoke<void>('set_collection_locked', { listId, locked });
export const collectionContainsFile = (list: unknown, libraryId: number, fileId: number) =>
  invoke<boolean>('collection_contains_file', { list, libraryId, fileId });
export const createCollectionWithItems = (name: string, parentFolderId: number | null, keys: FileKey[]) =>
  invoke<unknown>('create_collection_with_items', { name, parentFolderId, keys });
export const resetCollectionIoCancel = () => invoke<void>('reset_collection_io_cancel');

// ---- the pins: result tabs kept as lists of their own ----

export const listPins = () => invoke<Array<{ id: number; name: string }>>('list_pins');
export const createPinWithItems = (name: string, keys: FileKey[]) => invoke<unknown>('create_pin_with_items', { name, keys });
export const closePin = (listId: number) => invoke<void>('close_pin', { listId });

// ---- the system lists shown beside the collections ----

export const checkList = <R>() => invoke<R[]>('check_list');
export const historyList = <R>() => invoke<R[]>('history_list');
export const checkClear = () => invoke<void>('check_clear');
export const historyClear = () => invoke<void>('history_clear');

// ---- outside files looked up in the libraries, to be added to a collection ----

// Each progress record carries `done` and `total`.
export const resolveFilesByPaths = <R>(paths: string[], maxCandidates: number, onProgress: ProgressChannel<{ done?: number; total?: number }>) =>
  invoke<R>('resolve_files_by_paths', { paths, maxCandidates, onProgress });
export const resolveClipboardFiles = <R>(maxCandidates: number, onProgress: ProgressChannel<{ done?: number; total?: number }>) =>
  invoke<R>('resolve_clipboard_files', { maxCandidates, onProgress });
