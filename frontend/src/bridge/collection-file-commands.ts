// Collection files (.ovcol): exporting collections and folders, matching a
// file's sounds against the libraries and importing it, typed. A command this
// build lacks raises its toast once (see reported-call).
import type { FileNodeDto } from '../dialogs/collection-file-model';
import type { CollectionTreeData } from '../trees/collection-tree-model';
import { invokeReported } from './reported-call';

export { pickExportDir } from './library-bundle-commands';

export const getCollectionFileTree = () => invokeReported<CollectionTreeData>('get_collection_tree');

// The path the export will be written to under `destDir`.
export const resolveCollectionExportDest = (destDir: string, baseName: string, stamp: string) =>
  invokeReported<string>('resolve_col_export_dest', { destDir, baseName, stamp });

export interface CollectionExportReply {
  collectionCount?: number;
  folderCount?: number;
  skippedItemCount?: number;
}
export const exportCollections = (folderIds: number[], collectionIds: number[], destPath: string) =>
  invokeReported<CollectionExportReply>('export_collections', { folderIds, collectionIds, destPath });

export const pickOvcolFiles = (initialDir: string | null) => invokeReported<string[] | null>('pick_ovcol_files', { initialDir });
// Checks that the file is a collection file before it is matched; the reply is not read.
export const readOvcolManifest = (ovcolPath: string) => invokeReported<unknown>('read_ovcol_manifest', { ovcolPath });
export const matchOvcol = (ovcolPath: string, precision: string) =>
  invokeReported<{ nodes?: FileNodeDto[] }>('match_ovcol', { ovcolPath, precision });

export interface ImportCollectionsRequest {
  ovcolPath: string;
  precision: string;
  inheritColors: boolean;
  targetFolderId: number | null;
  overwrite: boolean;
  // null: every node of the file.
  selectedUuids: string[] | null;
}
export interface ImportCollectionsReply {
  collectionCount?: number;
  folderCount?: number;
  renamedCount?: number;
  overLimit?: Array<{ name: string; count: number }>;
  overwrittenCollectionCount?: number;
  overwrittenFolderCount?: number;
  skippedLockedCount?: number;
  skippedKindCount?: number;
}
export const importCollections = (req: ImportCollectionsRequest) =>
  invokeReported<ImportCollectionsReply>('import_collections', { ...req });

// A new top-level folder to import into; the program answers its id (bare or in an object).
export const createImportTargetFolder = (name: string) =>
  invokeReported<number | { id: number }>('create_collection_folder', { name, parentFolderId: null });
export const cancelCollectionIo = () => invokeReported<void>('cancel_collection_io');
