// Wrappers of the collection tree's native commands (camelCase keys, optional
// values sent as explicit nulls).
import { invoke } from '../bridge/bridge';
import type { CollectionTreeData, NodeKind } from './collection-tree-model';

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

export const getCollectionTree = () => invoke<CollectionTreeData>('get_collection_tree');
export const collectionTreeCounts = () => invoke<CollectionTreeCounts>('collection_tree_counts');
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
