// The small JSON documents dialogs keep their choices in, one pair of
// commands per dialog: the program stores and returns each as text.
import { logWarn } from '../core/log';
import { errorText, invoke } from './bridge';

export type PreferenceDialog = 'ucs_autotag' | 'library_set' | 'library_locations' | 'collection_io' | 'library_io';
export type LoadPreferenceCommand = `load_${PreferenceDialog}_prefs`;
export type SavePreferenceCommand = `save_${PreferenceDialog}_prefs`;

// Text as stored, null when nothing was saved yet.
export const loadPreferenceText = <T = string | null>(command: LoadPreferenceCommand) => invoke<T>(command);
export const savePreferenceText = (command: SavePreferenceCommand, payload: string) => invoke<void>(command, { payload });

// The collection-file dialog's stored text as a record; text that is not JSON,
// or JSON that is no record, is warned of and read as none, so the dialog
// starts from its defaults. The dialog checks each member it reads.
export function coerceCollectionIoPrefs(text: string): Record<string, unknown> | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    logWarn(`collection_io_prefs の JSON 解析に失敗しました (既定値で続行): ${errorText(e)}`);
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    logWarn('collection_io_prefs がオブジェクトではありません (既定値で続行)');
    return null;
  }
  return value as Record<string, unknown>;
}
