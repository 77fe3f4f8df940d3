// The search scope as the program sees it: the home scope the assistant
// connection searches in, and where a sound sits in its library's folders.
import { invoke } from './bridge';

export interface HomeScope {
  folderId: number | null;
  libraryId: number | null;
  dirPath: string | null;
}
export interface FileScope {
  libraryId: number;
  dirId: number | null;
  dirPath: string | null;
}

export const setMcpHomeScope = (scope: HomeScope) => invoke<void>('set_mcp_home_scope', { ...scope });
export const resolveFileScope = (libraryId: number, fileId: number) => invoke<FileScope>('resolve_file_scope', { libraryId, fileId });
