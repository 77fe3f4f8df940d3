// Library bundles (.ovlib): choosing files and folders, exporting a library,
// matching a bundle's sounds under a search location and importing it, typed.
// A command this build lacks raises its toast once (see reported-call).
import type { BundleManifest, MatchReport } from '../dialogs/library-bundle-model';
import type { ProgressChannel } from './bridge';
import { invokeReported } from './reported-call';

export const listBundleLibraries = <L>() => invokeReported<L[]>('list_libraries');
export const getBundleOrganizingTree = <O>() => invokeReported<O[]>('get_organizing_tree');
export const getBundlePortableInfo = () => invokeReported<{ isPortable?: boolean }>('get_portable_info');

// The folder picker for exports; null when the user cancelled.
export const pickExportDir = (initialDir: string | null) => invokeReported<string | null>('pick_export_dir', { initialDir });
export const pickBundleFolder = (initialDir: string | null) => invokeReported<string | null>('pick_folder', { initialDir });
export const pickOvlibFiles = (initialDir: string | null) => invokeReported<string[] | null>('pick_ovlib_files', { initialDir });

// The path the bundle of one library will be written to under `destDir`.
export const resolveExportDest = (libraryId: number, destDir: string, stamp: string) =>
  invokeReported<string>('resolve_export_dest', { libraryId, destDir, stamp });
export interface BundleExportProgress {
  phase: 'preparing' | 'compressing';
  processedBytes: number;
  totalBytes: number;
}
export const exportLibrary = (libraryId: number, destPath: string, onProgress: ProgressChannel<BundleExportProgress>) =>
  invokeReported<{ bytes?: number }>('export_library', { libraryId, destPath, onProgress });

export const readOvlibManifest = (ovlibPath: string) => invokeReported<BundleManifest>('read_ovlib_manifest', { ovlibPath });
export interface BundleMatchProgress {
  phase: 'searching' | 'matching';
  processed: number;
  total: number;
}
export const matchOvlibRoot = (ovlibPath: string, searchRoot: string, precision: string, onProgress: ProgressChannel<BundleMatchProgress>) =>
  invokeReported<MatchReport>('match_ovlib_root', { ovlibPath, searchRoot, precision, onProgress });
// How many collection members each import would take out; the caller reads the reply.
export const predictImportDrops = (ovlibPaths: string[], excludeMissing: boolean) =>
  invokeReported<unknown>('predict_import_drops', { ovlibPaths, excludeMissing });

export interface ImportLibraryRequest {
  ovlibPath: string;
  displayName: string;
  searchRoot: string;
  precision: string;
  // false: the index is rebuilt once for the whole run by finalizeLibraryImports.
  finalize: boolean;
  excludeMissing: boolean;
  replaceLibraryIds: number[];
}
export const importLibrary = (req: ImportLibraryRequest) => invokeReported<Record<string, unknown>>('import_library', { ...req });
export const finalizeLibraryImports = () => invokeReported<void>('finalize_library_imports');

export interface BundleTagReply {
  error?: string | null;
  taggedFiles?: number;
}
export const applyBundleUcsAutotag = (libraryIds: number[], onProgress: ProgressChannel) =>
  invokeReported<BundleTagReply[] | Record<string, BundleTagReply> | null>('apply_ucs_autotag', { libraryIds, onProgress });
export const refreshLibraryWatch = () => invokeReported<void>('refresh_library_watch');
export const cancelLibraryIo = () => invokeReported<void>('cancel_library_io');
