// Commands about sounds as files: their stored metadata and details, ratings,
// the clipboard and the file manager, typed. Each view names the part of the
// reply it reads.
import { invoke } from './bridge';
import type { LibraryFailureCause } from '../core/library-failure';

export interface FileKey {
  libraryId: number;
  fileId: number;
}
export interface RatedFile extends FileKey {
  ordinal: number;
}

// One entry per key, in the keys' order.
export const getFilesMetadataBatch = <M>(keys: readonly FileKey[]) => invoke<M[]>('get_files_metadata_batch', { keys });
export const getFileDetail = <D>(libraryId: number, fileId: number) => invoke<D>('get_file_detail', { libraryId, fileId });
export const setFileRatings = (items: readonly RatedFile[], rating: number, indexGeneration: number) =>
  invoke<{ updatedCount?: number; failedLibraryIds?: number[]; failedCause?: LibraryFailureCause } | null>('set_file_ratings', { items, rating, indexGeneration });
export const getIndexStatus = () => invoke<{ generation?: number } | null>('get_index_status');

export const copyFilesToClipboard = (paths: string[]) => invoke<void>('copy_files_to_clipboard', { paths });
export const clipboardHasFiles = () => invoke<boolean>('clipboard_has_files');
export const readFilesFromClipboard = () => invoke<string[] | null>('read_files_from_clipboard');
export const revealInFileManager = (path: string) => invoke<void>('reveal_in_file_manager', { path });
// The file picker for copying outside files into Scratch; null when cancelled.
export const pickScratchFiles = (initialDir: string | null) => invoke<string[] | null>('pick_scratch_files', { initialDir });
// Whether any of the paths dragged in from another program is a folder (only folders become libraries).
export const dragPathsContainDir = (paths: readonly string[]) => invoke<boolean>('drag_paths_contain_dir', { paths });
