// Library commands the library tree and the registration flow send, typed.
import { invoke } from './bridge';

// Fails with a text holding "watch-root-unavailable" when the root is gone.
export const setLibraryWatch = (libraryId: number, enabled: boolean) => invoke<void>('set_library_watch', { libraryId, enabled });

export const deleteLibrary = (libraryId: number) => invoke<void>('delete_library', { libraryId });

export const cancelScan = (libraryId: number) => invoke<void>('cancel_scan', { libraryId });

// Refused with a message holding "完了を待ってください" while a scan runs.
export const clearDatabase = () => invoke<void>('clear_database');
