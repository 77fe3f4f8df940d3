// The window's side of the command line's requests, typed: answers to screen
// questions, the ready notices, and what a launch request looks up or copies.
import { invoke } from './bridge';

export const cliScreenAnswer = (id: unknown, answer: unknown, error: string | null) =>
  invoke<void>('cli_screen_answer', { id, answer: answer ?? null, error });

// The page can answer screen questions from now on.
export const cliScreenReady = () => invoke<void>('cli_screen_ready');

// The page takes launch requests (scratch imports) from now on.
export const scratchCliReady = () => invoke<void>('scratch_cli_ready');

// The library file with the same identity as the file at `path`, or null.
export const resolveLibraryFileByIdentity = (path: string) =>
  invoke<{ libraryId: number; fileId: number } | null>('resolve_library_file_by_identity', { path });

export interface ScratchAddItem {
  path: string;
  name: string;
  sourceApp: string;
  range: unknown;
  promiseIdentity: boolean;
  deleteSource: boolean;
  deleteSourceDir: boolean;
}

export const scratchAdd = <R>(items: ScratchAddItem[]) => invoke<R>('scratch_add', { items });

// "pending", "ready", "failed" or "gone".
export const scratchAnalysisState = (id: number) => invoke<string>('scratch_analysis_state', { id });
