// What the list does with the files of its rows: copy them (the real files,
// for pasting into a file manager), their paths or their details; show them in
// the file manager; rate them.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { copyFilesToClipboard, getFilesMetadataBatch, getIndexStatus, revealInFileManager, setFileRatings } from '../bridge/file-commands';
import { addCollectionItems } from '../bridge/collection-commands';
import type { FileRow } from '../bridge/commands';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { toDisplayPath } from '../scope/display-path';
import { copyInfoText } from './copy-info';
import type { FileMetadata } from './list-cache';
import { libraryFailureText } from '../core/library-failure';

// Showing many files makes at most this many file-manager calls.
export const REVEAL_LIMIT = 10;

const keyOf = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id });
const targetOf = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 });
const withPath = (rows: readonly FileRow[]) => rows.filter((r) => r.absolutePath);

const copyFailed = (e: unknown) => notify.error(msg(str`コピーできませんでした: ${errorText(e)}`, { id: 'notifications.copy-error' }));

export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.append(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error('clipboard unavailable');
}

// The files themselves: the file manager pastes from the real paths on disk,
// never from the names they are shown under.
export async function copyFiles(rows: readonly FileRow[]): Promise<void> {
  try {
    await copyFilesToClipboard(withPath(rows).map((r) => r.absolutePath));
  } catch (e) {
    copyFailed(e);
  }
}

export async function copyPaths(rows: readonly FileRow[]): Promise<void> {
  try {
    await copyText(withPath(rows).map((r) => toDisplayPath(r.absolutePath)).join('\n'));
  } catch (e) {
    copyFailed(e);
  }
}

export async function copyInfo(rows: readonly FileRow[]): Promise<void> {
  let metadata: Array<FileMetadata | undefined> = [];
  if (rows.length) {
    try {
      metadata = (await getFilesMetadataBatch<FileMetadata>(rows.map(keyOf))) ?? [];
    } catch (e) {
      logWarn(`failed to load metadata: ${errorText(e)}`);
    }
  }
  try {
    await copyText(copyInfoText(rows, metadata));
  } catch (e) {
    copyFailed(e);
  }
}

// One file per folder, at most REVEAL_LIMIT of them: the file manager shows a
// folder with the file selected, so one call per row would only open the same
// folders again (and a thousand rows would start a thousand calls).
export function revealTargets(paths: readonly string[]): string[] {
  const byFolder = new Map<string, string>();
  for (const p of paths) {
    if (!p) continue;
    const folder = p.slice(0, Math.max(0, p.lastIndexOf('/')));
    if (!byFolder.has(folder)) byFolder.set(folder, p);
    if (byFolder.size >= REVEAL_LIMIT) break;
  }
  return [...byFolder.values()];
}

export function revealFiles(rows: readonly FileRow[]): Promise<void> {
  return revealPaths(rows.map((r) => r.absolutePath));
}

export async function revealPaths(paths: readonly string[]): Promise<void> {
  let last: unknown = null;
  for (const path of revealTargets(paths)) {
    try {
      await revealInFileManager(path);
    } catch (e) {
      last = e;
    }
  }
  if (last !== null) notify.error(msg(str`ファイルマネージャーで表示できませんでした: ${errorText(last)}`, { id: 'notifications.reveal-error' }));
}

// The program needs the index generation the rows came from; a list that was
// never given one (no search has run) reads the current one.
const currentGeneration = () =>
  getIndexStatus().then((s) => s?.generation ?? 0, () => 0);

// The rows whose rating was stored (none of a library that could not be
// written), or null when the change failed as a whole.
export async function rateFiles(rows: readonly FileRow[], rating: number, indexGeneration: number | null): Promise<FileRow[] | null> {
  try {
    const generation = indexGeneration ?? (await currentGeneration());
    const r = await setFileRatings(rows.map(targetOf), rating, generation);
    const failed = new Set(r?.failedLibraryIds ?? []);
    if (failed.size) {
      notify.error(r?.failedCause
        ? msg(str`一部のライブラリで評価を更新できませんでした: ${libraryFailureText(r.failedCause)}`, { id: 'result-list.toast.rating-partial-failed-why' })
        : msg('一部のライブラリで評価を更新できませんでした', { id: 'result-list.toast.rating-partial-failed' }));
    }
    if (r?.updatedCount === 0) return [];
    return rows.filter((row) => !failed.has(row.libraryId));
  } catch (e) {
    notify.error(msg(str`評価を更新できませんでした: ${errorText(e)}`, { id: 'result-list.toast.rating-failed' }));
    return null;
  }
}

// Adding to a collection from the list's menu; the shell calls it with the event's keys.
export async function addToCollection(listId: number, keys: Array<{ libraryId: number; fileId: number }>, name: string): Promise<void> {
  try {
    const r = await addCollectionItems(listId, keys);
    if (r?.limitExceeded) {
      notify.error((r.added ?? 0) > 0
        ? msg(str`コレクション「${name}」が上限に達したため、一部だけ追加しました`, { id: 'notifications.collection-limit-partial' })
        : msg(str`コレクション「${name}」にはこれ以上追加できません`, { id: 'notifications.collection-limit-reached' }));
    }
  } catch (e) {
    notify.error(msg(str`コレクションに追加できませんでした: ${errorText(e)}`, { id: 'notifications.collection-add-error' }));
  }
}

