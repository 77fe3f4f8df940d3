// The small JSON documents dialogs keep their choices in, one pair of
// commands per dialog: the program stores and returns each as text.
import { invoke } from './bridge';

export type PreferenceDialog = 'ucs_autotag' | 'library_set' | 'library_locations' | 'collection_io' | 'library_io';
export type LoadPreferenceCommand = `load_${PreferenceDialog}_prefs`;
export type SavePreferenceCommand = `save_${PreferenceDialog}_prefs`;

// Text as stored, null when nothing was saved yet.
export const loadPreferenceText = <T = string | null>(command: LoadPreferenceCommand) => invoke<T>(command);
export const savePreferenceText = (command: SavePreferenceCommand, payload: string) => invoke<void>(command, { payload });
