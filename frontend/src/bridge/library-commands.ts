// Library commands the library tree and the registration flow send, typed.
import { invoke } from './bridge';

// Fails with a text holding "watch-root-unavailable" when the root is gone.
export const setLibraryWatch = (libraryId: number, enabled: boolean) => invoke<void>('set_library_watch', { libraryId, enabled });

export const deleteLibrary = (libraryId: number) => invoke<void>('delete_library', { libraryId });

export const cancelScan = (libraryId: number) => invoke<void>('cancel_scan', { libraryId });

// Refused with a message holding "完了を待ってください" while a scan runs.
export const clearDatabase = () => invoke<void>('clear_database');

// Each view names the part of a library record it reads.
export const listLibrariesAs = <L>() => invoke<L[]>('list_libraries');
// A library's folders below its root, as a tree.
export const getFolderTree = <F>(libraryId: number) => invoke<F[] | null>('get_folder_tree', { libraryId });
export const setSubfolderColor = (libraryId: number, path: string, color: string | null) =>
  invoke<void>('set_subfolder_color', { libraryId, path, color });
export const renameLibrary = (libraryId: number, newName: string) => invoke<void>('rename_library', { libraryId, newName });
export const setLibraryColor = (libraryId: number, color: string | null) => invoke<void>('set_library_color', { libraryId, color });

// ---- the organizing folders that group libraries in the tree ----

export const getOrganizingTree = <O>() => invoke<O[]>('get_organizing_tree');
export const createOrganizingFolder = (name: string, parentFolderId: number | null) =>
  invoke<void>('create_organizing_folder', { name, parentFolderId });
export const renameOrganizingFolder = (id: number, name: string) => invoke<void>('rename_organizing_folder', { id, name });
export const setOrganizingFolderColor = (id: number, color: string | null) => invoke<void>('set_organizing_folder_color', { id, color });
export const sortOrganizingFolderChildren = (folderId: number | null) => invoke<void>('sort_organizing_folder_children', { folderId });
// Answers the names given to libraries and folders renamed to stay unique.
export const deleteOrganizingFolder = (id: number) => invoke<string[] | null>('delete_organizing_folder', { id });
// A library or an organizing folder to a new place; answers its new name when renamed.
export const moveTreeNode = (kind: 'library' | 'folder', id: number, plan: { newParentFolderId: number | null; newIndex: number }) =>
  invoke<string | null>('move_tree_node', { kind, id, ...plan });

// Clears a cancelled export or import's flag before the next one starts.
export const resetLibraryIoCancel = () => invoke<void>('reset_library_io_cancel');

// ---- what an earlier run left unfinished ----

// A scan queued or running when the program last ended: its marker is still there.
export interface UnfinishedScan {
  libraryId: number;
  initialRegistration: boolean;
  fullScan: boolean;
  // It tags the sounds it lists by their UCS names, as it was asked to.
  ucsAutotag: boolean;
}
export const listUnfinishedScans = () => invoke<UnfinishedScan[]>('list_unfinished_scans');

// Files of a library still waiting for their analysis: `total` can be analysed,
// `absent` are missing from disk, `needsRescan` wait for a rescan first.
export interface PendingAnalysis {
  libraryId: number;
  total: number;
  absent: number;
  needsRescan: number;
}
export const listPendingAnalysis = () => invoke<PendingAnalysis[]>('list_pending_analysis');
// The newest "similarity-index-progress" records the program sent before the
// page listened, each as it was sent (its `seq` included).
export const listAnalysisRecords = () => invoke<Array<Record<string, unknown>>>('list_analysis_records');
