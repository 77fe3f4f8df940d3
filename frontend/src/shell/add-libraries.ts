// Registering folders as libraries (dropped on the library tree, or chosen
// with the folder picker): each folder is checked against the libraries there
// are, named in the registration dialog and registered; the new libraries
// are then scanned one after another in the background. Every failure is a
// toast; nothing is half-registered silently.
import { msg } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { setLibraryWatch } from '../bridge/library-commands';
import { checkLibraryContainment, pickFolder, registerLibrary, type LibraryInfo } from '../bridge/commands';
import { notifications } from '../core/notify';
import { logWarn } from '../core/log';
import { nameKey } from '../core/names';
import { loadPreferenceDocument, savePreferenceDocument } from '../dialogs/preference-document';
import { lastPathComponent } from '../drops/dropped-paths';
import { showAddLibraryDialog } from './dialog-openers';

export interface LibraryScanner {
  refresh(): Promise<void>;
  allLibraries(): LibraryInfo[];
  scanInBackground(libraryIds: readonly number[], options: { ucsAutotagIds?: readonly number[]; names?: ReadonlyMap<number, string> }): Promise<void>;
}

export function libraryNameProblem(name: string, known: readonly LibraryInfo[]): string | null {
  const n = name.trim();
  if (!n) return msg('ライブラリ名を入力してください', { id: 'app-shell.libadd.empty' });
  if (known.some((l) => nameKey(l.name) === nameKey(n))) {
    return msg('同じ名前のライブラリがすでにあります', { id: 'app-shell.libmenu.library-dup' });
  }
  return null;
}

// With no paths, the folder picker asks for one.
export async function addLibrariesFromFolders(known: LibraryInfo[], scanner: LibraryScanner | null, paths?: readonly string[]): Promise<number[]> {
  let folders = paths;
  if (!folders) {
    try {
      const picked = await pickFolder();
      if (!picked) return [];
      folders = [picked];
    } catch (e) {
      logWarn(`pick_folder: ${errorText(e)}`);
      return [];
    }
  }
  const prefs = await loadPreferenceDocument('load_ucs_autotag_prefs');
  let ucs = prefs.autotagOnAdd === true;
  // The tree may have listed libraries the caller has not heard of yet.
  const names = [...known, ...(scanner?.allLibraries() ?? []).filter((l) => !known.some((k) => k.id === l.id))];
  const registered: number[] = [];
  const autotag: number[] = [];
  let notFolders = 0;
  let noticed = false;
  for (const path of folders) {
    let kind: string | undefined;
    try {
      kind = ((await checkLibraryContainment(path)) as { kind?: string } | null)?.kind;
    } catch (e) {
      notifications.libraryRegisterError(path, errorText(e));
      noticed = true;
      continue;
    }
    if (kind === 'notdir') {
      notFolders++;
      continue;
    }
    if (kind === 'inside' || kind === 'contains' || kind === 'other-storage') {
      if (kind === 'inside') notifications.folderInsideLibrary(path);
      else if (kind === 'contains') notifications.folderContainsLibrary(path);
      else notifications.portableOtherStorage();
      noticed = true;
      continue;
    }
    const answer = await showAddLibraryDialog({
      folderPath: path,
      initialName: lastPathComponent(path),
      ucsAutotag: ucs,
      validate: (name) => libraryNameProblem(name, names),
    });
    if (!answer) continue;
    ucs = answer.ucsAutotag;
    const name = answer.name.trim();
    if (libraryNameProblem(name, names)) continue;
    let libraryId: number;
    try {
      const reply = await registerLibrary(name, path);
      libraryId = typeof reply === 'number' ? reply : reply.id;
    } catch (e) {
      notifications.libraryRegisterError(path, errorText(e));
      noticed = true;
      continue;
    }
    registered.push(libraryId);
    names.push({ id: libraryId, name, rootPath: path });
    if (answer.ucsAutotag) autotag.push(libraryId);
    if (answer.watchEnabled) {
      await setLibraryWatch(libraryId, true).catch((e) => {
        const text = errorText(e);
        if (text.includes('watch-root-unavailable')) notifications.watchStartRootMissing(name);
        else notifications.watchToggleError(name, text);
      });
    }
    await scanner?.refresh();
  }
  savePreferenceDocument('save_ucs_autotag_prefs', { ...prefs, autotagOnAdd: ucs });
  if (notFolders > 0 && notFolders === folders.length && !noticed) notifications.dropNotAFolder();
  if (registered.length) {
    const given = new Map(registered.map((id) => [id, names.find((l) => l.id === id)?.name ?? '']));
    void scanner?.scanInBackground(registered, { ucsAutotagIds: autotag, names: given });
  }
  return registered;
}
