// Registering folders as libraries: pick a folder, check that it neither lies
// in nor contains a library, ask for the name, register, then scan with the
// progress shown. Every failure is a toast; nothing is half-registered silently.
import { msg, str } from '@lit/localize';
import { errorText, invoke } from '../bridge/bridge';
import {
  checkLibraryContainment, pickFolder, registerLibrary, scanLibraryAsync, type LibraryInfo, type ScanProgress,
} from '../bridge/commands';
import { notify, notifyProgress } from '../core/notify';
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
      notify.error(msg(str`フォルダを選べませんでした: ${errorText(e)}`, { id: 'notifications.pick-folder-error' }));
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
    const kind = check?.kind;
    if (kind === 'notdir') {
      notify.warning(msg('フォルダをドロップしてください (ファイルはライブラリにできません)', { id: 'notifications.drop-not-a-folder' }));
      return false;
    }
    if (kind === 'inside') {
      notify.warning(msg(str`"${path}" は既存のライブラリ内のフォルダです`, { id: 'notifications.folder-inside-lib' }));
      return false;
    }
    if (kind === 'contains') {
      notify.warning(msg(str`"${path}" は既存のライブラリを含むフォルダです。先にそのライブラリを削除してください。`, { id: 'notifications.folder-contains-lib' }));
      return false;
    }
    if (kind === 'other-storage') {
      notify.warning(msg('ポータブル版では、アプリと同じストレージ上のフォルダだけをライブラリとして登録できます', { id: 'notifications.portable-other-storage' }));
      return false;
    }
  } catch (e) {
    notify.error(msg(str`ライブラリを登録できませんでした (${path}): ${errorText(e)}`, { id: 'notifications.library-register-error' }));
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
    notify.error(msg(str`ライブラリを登録できませんでした (${path}): ${errorText(e)}`, { id: 'notifications.library-register-error' }));
    return false;
  }
  if (answer.watchEnabled) {
    invoke('set_library_watch', { libraryId, enabled: true }).catch((e) => {
      const text = errorText(e);
      notify.error(text.includes('watch-root-unavailable')
        ? msg('フォルダが見つからないため、リアルタイム更新を開始できません', { id: 'notifications.watch-start-root-missing' })
        : msg(str`リアルタイム更新を切り替えられませんでした: ${text}`, { id: 'notifications.watch-toggle-error' }));
    });
  }
  void scan(libraryId, answer.name);
  return true;
}

async function scan(libraryId: number, name: string): Promise<void> {
  const id = `scan:${libraryId}`;
  const label = msg(str`スキャン中: ${name}`, { id: 'notifications.scan-progress' });
  try {
    await scanLibraryAsync(libraryId, (p: ScanProgress & { processed?: number }) => {
      const done = p.processed ?? p.done ?? 0;
      const finished = p.phase === 'done' || p.phase === 'error' || p.phase === 'cancelled';
      notifyProgress({ id, label, done, total: p.total ?? 0, finished });
      if (p.phase === 'done') notify.success(msg(str`スキャンが完了しました: ${name}`, { id: 'notifications.scan-done' }));
      if (p.phase === 'error') notify.error(msg(str`スキャンに失敗しました: ${name}`, { id: 'notifications.scan-error' }));
    });
  } catch (e) {
    notifyProgress({ id, label, done: 0, total: 0, finished: true });
    logWarn(`scan_library_async: ${errorText(e)}`);
    notify.error(msg(str`スキャンを開始できませんでした: ${errorText(e)}`, { id: 'notifications.scan-start-error' }));
  }
}
