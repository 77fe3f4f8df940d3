// The small JSON documents dialogs keep their choices in: the program stores
// and returns them as text; members a dialog does not know are kept.
import { errorText } from '../bridge/bridge';
import { loadPreferenceText, savePreferenceText, type LoadPreferenceCommand, type SavePreferenceCommand } from '../bridge/preference-commands';
import { logWarn } from '../core/log';

export type PreferenceDocument = Record<string, unknown>;

export function parsePreferenceDocument(raw: unknown): PreferenceDocument {
  let doc = raw;
  if (typeof raw === 'string') {
    try {
      doc = JSON.parse(raw) as unknown;
    } catch {
      return {};
    }
  }
  return doc && typeof doc === 'object' && !Array.isArray(doc) ? (doc as PreferenceDocument) : {};
}

// A failure is logged with `label` and reads as an empty document.
export async function loadPreferenceDocument(command: LoadPreferenceCommand, label: string = command): Promise<PreferenceDocument> {
  try {
    return parsePreferenceDocument(await loadPreferenceText<unknown>(command));
  } catch (e) {
    logWarn(`${label} (${errorText(e)})`);
    return {};
  }
}

export function savePreferenceDocument(command: SavePreferenceCommand, doc: PreferenceDocument, label: string = command): void {
  savePreferenceText(command, JSON.stringify(doc)).catch((e) => logWarn(`${label} (${errorText(e)})`));
}
