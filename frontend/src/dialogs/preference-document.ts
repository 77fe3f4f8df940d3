// The small JSON documents dialogs keep their choices in: the program stores
// and returns them as text; members a dialog does not know are kept.
import { errorText, invoke } from '../bridge/bridge';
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
export async function loadPreferenceDocument(command: string, label = command): Promise<PreferenceDocument> {
  try {
    return parsePreferenceDocument(await invoke<unknown>(command));
  } catch (e) {
    logWarn(`${label} (${errorText(e)})`);
    return {};
  }
}

export function savePreferenceDocument(command: string, doc: PreferenceDocument, label = command): void {
  invoke(command, { payload: JSON.stringify(doc) }).catch((e) => logWarn(`${label} (${errorText(e)})`));
}
