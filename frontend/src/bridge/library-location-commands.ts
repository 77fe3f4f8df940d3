// Commands behind the library locations dialog: where each library's root is,
// the matching that finds moved roots, and re-pointing a root, typed.
import { invoke } from './bridge';
import type { LibraryRecord, RebindReply, SearchRow, StartupReport, Verdict } from '../dialogs/library-locations-model';

export interface SingleMatchReply {
  resolved?: number;
  cancelled?: boolean;
  warnings?: Array<{ libraryId: number; missing?: string[] }>;
}
export interface RootSearchReply {
  cancelled?: boolean;
  incomplete?: boolean;
  rows?: SearchRow[];
}

export const getPortableState = () => invoke<{ isPortable?: boolean } | null>('get_portable_info');
export const getStartupRootsReport = () => invoke<StartupReport | null>('get_startup_roots_report');
export const listLibraryRecords = () => invoke<LibraryRecord[] | null>('list_libraries');
// Ids of the libraries found missing at start, null while the check still runs.
export const getStartupMissingLibraries = () => invoke<number[] | null>('get_startup_missing_libraries');
export const getStartupWatchedLibraries = () => invoke<number[]>('get_startup_watched_libraries');
export const listScanBusyLibraries = () => invoke<number[] | null>('list_scan_busy_libraries');
export const runPortableMatching = () => invoke<StartupReport>('run_portable_matching');
export const runPortableMatchingSingle = (libraryId: number) => invoke<SingleMatchReply | null>('run_portable_matching_single', { libraryId });
export const verifyLibraryLocations = () => invoke<{ verdicts?: Verdict[] } | null>('verify_library_locations');
export const cancelStartupMatching = () => invoke<void>('cancel_startup_matching');
export const rebindLibraryRoot = (libraryId: number, newRoot: string) => invoke<RebindReply | null>('rebind_library_root', { libraryId, newRoot });
export const searchLibraryRoots = (parent: string, libraryIds: number[]) =>
  invoke<RootSearchReply | null>('search_library_roots', { parent, libraryIds });
