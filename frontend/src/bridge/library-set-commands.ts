// The library sets: the named subsets of the libraries and the active one, typed.
import { invoke } from './bridge';

export interface LibrarySetList<S> {
  sets?: S[];
  activeUuid?: string | null;
}

export const listLibrarySets = <S>(): Promise<LibrarySetList<S> | null> => invoke<LibrarySetList<S> | null>('list_library_sets');

// null makes every library visible again.
export const setActiveLibrarySet = (uuid: string | null): Promise<void> => invoke('set_active_library_set', { uuid });

// Creates, renames, changes and removes sets in one step.
export const applyLibrarySets = (input: unknown): Promise<void> => invoke('apply_library_sets', { input });
