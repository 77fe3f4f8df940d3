// Turning outside file paths (a drop, a paste) into members of a collection:
// the native side finds which registered sounds they are, then they are added.
// One resolution at a time; every outcome is said in one notice.
import { msg, str } from '@lit/localize';
import { errorText, invoke, ProgressChannel } from '../bridge/bridge';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { MAX_CANDIDATES, takeCandidates } from './dropped-paths';
import { noFilesAdded } from './scratch-import';

export interface ResolveReply {
  matched?: Array<{ libraryId: number; fileId: number }>;
  unmatched?: number;
  truncated?: boolean;
  outside?: boolean;
  cancelled?: boolean;
  fromAppCopy?: boolean;
  pathCount?: number;
}

// Where the paths come from: given paths (a drop, or a paste the page could
// read) or the system clipboard, which only the native side can read.
export type PathSource = { paths: readonly string[] } | { clipboard: true };

let running = false;

export async function resolveIntoCollection(listId: number, name: string, source: PathSource,
  onProgress?: (done: number, total: number) => void): Promise<void> {
  if (running) {
    notify.info(`${msg('別の処理を実行中のため、ファイルを追加できませんでした', { id: 'notifications.dropped-paths-busy' })}\n${msg('少し待ってからもう一度お試しください', { id: 'notifications.dropped-paths-busy-retry' })}`);
    return;
  }
  running = true;
  // The command reports through a channel; the tree node of the collection or
  // the list's status bar shows the work meanwhile.
  const channel = new ProgressChannel<{ done?: number; total?: number }>(onProgress
    ? (m) => onProgress(Number(m?.done ?? 0), Number(m?.total ?? 0)) : undefined);
  try {
    let reply: ResolveReply | null;
    let cut = false;
    if ('paths' in source) {
      const taken = takeCandidates(source.paths);
      cut = taken.truncated;
      reply = await invoke<ResolveReply>('resolve_files_by_paths', { paths: taken.paths, maxCandidates: MAX_CANDIDATES, onProgress: channel });
    } else {
      try {
        reply = await invoke<ResolveReply>('resolve_clipboard_files', { maxCandidates: MAX_CANDIDATES, onProgress: channel });
      } catch (e) {
        logWarn(`resolve_clipboard_files: ${errorText(e)}`);
        return;
      }
      if (!reply || reply.pathCount === 0) return;
    }
    await addResolved(listId, name, { ...reply, truncated: cut || reply?.truncated === true });
  } catch (e) {
    notify.error(msg(str`コレクションに追加できませんでした: ${errorText(e)}`, { id: 'notifications.collection-add-error' }));
  } finally {
    channel.close();
    running = false;
  }
}

async function addResolved(listId: number, name: string, r: ResolveReply): Promise<void> {
  if (r.cancelled) return;
  if (r.outside) {
    notify.info(msg('ライブラリに登録されていないファイルは追加できません', { id: 'notifications.dropped-paths-outside' }));
  } else if ((r.unmatched ?? 0) > 0 && !r.truncated) {
    notify.info(`${msg(str`${r.unmatched ?? 0} 件のファイルはどのライブラリにも見つからなかったため、追加しませんでした`, { id: 'notifications.dropped-paths-unmatched' })}\n${msg('ライブラリに登録されているファイルだけを追加できます', { id: 'notifications.dropped-paths-unmatched-hint' })}`);
  }
  const keys = r.matched ?? [];
  if (!keys.length) {
    if (!r.outside) noFilesAdded();
    return;
  }
  const added = await invoke<{ added?: number; limitExceeded?: boolean }>('add_collection_items', { listId, keys });
  if ((added?.added ?? keys.length) > 0) {
    if (r.fromAppCopy) return;
    const text = msg('ライブラリに登録されているファイルを追加しました', { id: 'notifications.dropped-paths-added' });
    notify.info(r.truncated ? `${text}\n${msg('上限に達したため、一部のファイルだけを追加しました', { id: 'notifications.dropped-paths-added-truncated' })}` : text);
  } else if (!added?.limitExceeded) {
    noFilesAdded();
  } else {
    notify.error(msg(str`コレクション「${name}」にはこれ以上追加できません`, { id: 'notifications.collection-limit-reached' }));
  }
}
