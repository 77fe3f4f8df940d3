// Registering folders as libraries: pick a folder, check that it neither lies
// in nor contains a library, ask for the name, register, then scan with the
// progress shown. Every failure is a toast; nothing is half-registered silently.
import { msg, str } from '@lit/localize';
import { errorText, invoke } from '../bridge/bridge';
import {
  checkLibraryContainment, pickFolder, registerLibrary, scanLibraryAsync, type LibraryInfo, type ScanProgress,
} from '../bridge/commands';
import { notifications, notify } from '../core/notify';
import { logWarn } from '../core/log';
import { openAddLibraryDialog } from '../dialogs/add-library-dialog';

const lastComponent = (path: string) => path.replace(/\/+$/, '').split('/').pop() ?? path;

export async function addLibrariesFromFolders(known: LibraryInfo[], paths?: string[]): Promise<boolean> {
  let folders = paths;
  if (!folders) {
    try {
      const picked = await pickFolder();
      if (!picked) return false;
      folders = [picked];
    } catch (e) {
      notifications.passthroughError(errorText(e));
      return false;
    }
  }
  let added = false;
  for (const path of folders) {
    if (await registerOne(path, known)) added = true;
  }
  return added;
}

async function registerOne(path: string, known: LibraryInfo[]): Promise<boolean> {
  try {
    const check = (await checkLibraryContainment(path)) as { kind?: string } | null;
    switch (check?.kind) {
      case 'notdir':
        notifications.dropNotAFolder();
        return false;
      case 'inside':
        notifications.folderInsideLibrary(path);
        return false;
      case 'contains':
        notifications.folderContainsLibrary(path);
        return false;
      case 'other-storage':
        notifications.portableOtherStorage();
        return false;
    }
  } catch (e) {
    notifications.libraryRegisterError(path, errorText(e));
    return false;
  }
  const taken = new Set(known.map((l) => l.name.toLowerCase()));
  const answer = await openAddLibraryDialog({
    folderPath: path,
    initialName: lastComponent(path),
    ucsAutotag: false,
    validate: (name) => {
      if (!name) return msg('ライブラリ名を入力してください', { id: 'app-shell.libadd.empty' });
      if (taken.has(name.toLowerCase())) return msg('同じ名前のライブラリがすでにあります', { id: 'app-shell.libmenu.library-dup' });
      return null;
    },
  });
  if (!answer) return false;
  let libraryId: number;
  try {
    const reply = await registerLibrary(answer.name, path);
    libraryId = typeof reply === 'number' ? reply : reply.id;
  } catch (e) {
    notifications.libraryRegisterError(path, errorText(e));
    return false;
  }
  if (answer.watchEnabled) {
    invoke('set_library_watch', { libraryId, enabled: true }).catch((e) => {
      const text = errorText(e);
      if (text.includes('watch-root-unavailable')) notifications.watchStartRootMissing(answer.name);
      else notifications.watchToggleError(answer.name, text);
    });
  }
  void scan(libraryId, answer.name, answer.ucsAutotag);
  return true;
}

// The first scan of a new library, with its progress as a toast that turns
// into the result when the scan ends.
async function scan(libraryId: number, name: string, ucsAutotag: boolean): Promise<void> {
  const progress = notify.progress();
  const label = msg(str`スキャン中: ${name}`, { id: 'app-shell.scan-progress' });
  progress.update(label, null);
  try {
    await scanLibraryAsync(libraryId, (p: ScanProgress) => {
      // The progress toast turns into the catalogue's notice of the outcome.
      if (p.phase === 'done') notify.into(progress, () => notifications.libraryReady(name));
      else if (p.phase === 'error') notify.into(progress, () => notifications.libraryScanError(name, p.error ?? ''));
      else if (p.phase === 'cancelled') progress.finish('info', msg(str`スキャンを中止しました: ${name}`, { id: 'app-shell.scan-cancelled' }));
      else progress.update(p.currentFile ? `${label}\n${p.currentFile}` : label, p.total ? Math.min(1, (p.processed ?? 0) / p.total) : null);
    }, { deleteOnCancel: true, ucsAutotag });
  } catch (e) {
    logWarn(`scan_library_async: ${errorText(e)}`);
    notify.into(progress, () => notifications.libraryScanError(name, errorText(e)));
  }
}
