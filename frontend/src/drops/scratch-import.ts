// Copying outside files into the scratch list (drops, pastes, the file
// picker): one `scratch_add` call and the notices its reply calls for.
import { msg, str } from '@lit/localize';
import { formatCount } from '../core/format';
import { byCount } from '../i18n/plural';
import { errorText } from '../bridge/bridge';
import { scratchAdd, type ScratchAddItem } from '../bridge/command-line-commands';
import { scratchCount } from '../bridge/commands';
import { logWarn } from '../core/log';
import { nativeTextInWindow } from '../core/native-texts';
import { notify } from '../core/notify';

export type ScratchSource = 'dialog' | 'drop' | 'paste' | 'cli';

export interface ScratchAddReply {
  added?: number[];
  updated?: number[];
  existing?: number[];
  aborted?: string | null;
  abortedKind?: string | null;
  capped?: boolean;
  skippedInLibrary?: number;
  failed?: number;
  failedInUse?: number;
  rangeFallback?: number;
  rangeCapped?: number;
  // The first of the files refused as audio (also counted in `failed`), each
  // with the reader's (Japanese) words.
  refused?: { path: string; reason: string }[];
}

export const SCRATCH_CAPACITY = 5000;

export const scratchAddError = (text: string) =>
  notify.error(msg(str`スクラッチに追加できませんでした: ${text}`, { id: 'notifications.scratch-add-error' }));

export const noFilesAdded = () => notify.info(msg('追加できるファイルがありませんでした', { id: 'notifications.dropped-paths-none' }));

function abortHint(kind: string | null | undefined): string {
  if (kind === 'diskFull') return msg('データフォルダのディスクがいっぱいです。空き容量を増やしてから、もう一度お試しください。', { id: 'notifications.scratch-add-aborted-hint-disk-full' });
  if (kind === 'db') return msg('アプリのデータ領域に問題がある可能性があります。ログを確認してください。', { id: 'notifications.scratch-add-aborted-hint-db' });
  if (kind === 'other') return msg('しばらくしてからもう一度お試しください。続く場合はログを確認してください。', { id: 'notifications.scratch-add-aborted-hint-other' });
  return msg('ディスクの空き容量とファイルへのアクセス権を確認してください。', { id: 'notifications.scratch-add-aborted-hint' });
}

const nameOf = (path: string) => path.split('/').pop() ?? path;

// The notices of one reply, in the order they are shown.
export function scratchAddNotices(r: ScratchAddReply, source: ScratchSource): string[] {
  const copied = (r.added?.length ?? 0) + (r.updated?.length ?? 0);
  if (r.aborted) {
    return [`${msg(str`スクラッチへのコピーを中止しました (コピー済み ${copied} 件): ${r.aborted}`, { id: 'notifications.scratch-add-aborted' })}\n${abortHint(r.abortedKind)}`];
  }
  const out: string[] = [];
  if (r.capped) out.push(msg(str`スクラッチに置けるのは ${SCRATCH_CAPACITY} 件までです。上限を超えた分はコピーしませんでした。`, { id: 'notifications.scratch-add-capped' }));
  if ((r.skippedInLibrary ?? 0) > 0 && source !== 'cli') {
    out.push(msg('スクラッチに追加できるのは、ライブラリに登録されていないファイルだけです', { id: 'notifications.scratch-add-skipped-in-library' }));
  }
  const refused = r.refused ?? [];
  if ((r.failed ?? 0) > 0 && refused.length > 0) {
    // What the reader said of each, rather than a guess at the cause.
    const failed = r.failed ?? 0;
    const n = formatCount(failed);
    const shown = refused.map((f) => `${nameOf(f.path)} (${nativeTextInWindow(f.reason) ?? f.reason})`).join(', ') +
      (failed > refused.length ? ', …' : '');
    out.push(byCount(failed, {
      one: () => msg(str`${n} 件を追加できませんでした: ${shown}`, { id: 'notifications.scratch-add-refused-one' }),
      other: () => msg(str`${n} 件を追加できませんでした: ${shown}`, { id: 'notifications.scratch-add-refused' }),
    }));
  } else if ((r.failed ?? 0) > 0) out.push(byCount(r.failed ?? 0, { one: () => msg(str`${formatCount(r.failed ?? 0)} 件を追加できませんでした。ファイルが壊れているか、移動または削除された可能性があります。`, { id: 'notifications.scratch-add-failed-one' }), other: () => msg(str`${formatCount(r.failed ?? 0)} 件を追加できませんでした。ファイルが壊れているか、移動または削除された可能性があります。`, { id: 'notifications.scratch-add-failed' }) }));
  if ((r.failedInUse ?? 0) > 0) out.push(byCount(r.failedInUse ?? 0, { one: () => msg(str`${formatCount(r.failedInUse ?? 0)} 件をコピーできませんでした。別のアプリで開かれている可能性があります。`, { id: 'notifications.scratch-add-failed-in-use-one' }), other: () => msg(str`${formatCount(r.failedInUse ?? 0)} 件をコピーできませんでした。別のアプリで開かれている可能性があります。`, { id: 'notifications.scratch-add-failed-in-use' }) }));
  if (r.rangeFallback && source !== 'cli') out.push(msg('指定された範囲が正しくないため、ファイル全体を使いました。', { id: 'notifications.scratch-range-fallback' }));
  return out;
}

export interface ScratchImportHooks {
  // The scratch node shows it is busy while the copy runs.
  busy(on: boolean): void;
  counted(count: number): void;
  // Something was added: the scratch tab opens; else the shown scratch list reloads.
  after(added: boolean): void;
}

export async function importIntoScratch(paths: readonly string[], source: ScratchSource, hooks: ScratchImportHooks): Promise<boolean> {
  if (!paths.length) return false;
  const items: ScratchAddItem[] = paths.map((path) => ({ path, name: nameOf(path), sourceApp: source, range: null, promiseIdentity: false, deleteSource: false, deleteSourceDir: false }));
  let reply: ScratchAddReply;
  hooks.busy(true);
  try {
    reply = (await scratchAdd<ScratchAddReply | null>(items)) ?? {};
  } catch (e) {
    scratchAddError(errorText(e));
    return false;
  } finally {
    hooks.busy(false);
  }
  for (const text of scratchAddNotices(reply, source)) {
    if (reply.aborted) notify.error(text);
    else notify.info(text);
  }
  try {
    hooks.counted(await scratchCount());
  } catch (e) {
    logWarn(`scratch_count: ${errorText(e)}`);
  }
  const added = (reply.added?.length ?? 0) > 0;
  hooks.after(added);
  return added;
}
