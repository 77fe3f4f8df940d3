// Turning outside file paths (a drop, a paste) into members of a collection:
// the native side finds which registered sounds they are, then they are added.
// One resolution at a time; every outcome is said in one notice.
import { msg, str } from '@lit/localize';
import { formatCount } from '../core/format';
import { byCount } from '../i18n/plural';
import { errorText, ProgressChannel } from '../bridge/bridge';
import { addCollectionItems, resolveClipboardFiles, resolveFilesByPaths } from '../bridge/collection-commands';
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

// The resolution under way, for whoever shows its progress: the list's status
// bar when the target is the collection on screen, else the target's tree node.
export interface PathResolution {
  active: boolean;
  // The collection the paths go into (null while idle).
  listId: number | null;
  done: number;
  total: number;
  shownIn: 'list' | 'tree';
}

let running = false;
const IDLE: PathResolution = { active: false, listId: null, done: 0, total: 0, shownIn: 'tree' };
let progress: PathResolution = IDLE;
const watchers = new Set<(p: PathResolution) => void>();

function setProgress(p: PathResolution): void {
  progress = p;
  for (const w of watchers) w(p);
}

export function watchPathResolution(cb: (p: PathResolution) => void): () => void {
  watchers.add(cb);
  cb(progress);
  return () => watchers.delete(cb);
}

export async function resolveIntoCollection(listId: number, name: string, source: PathSource, shownIn: 'list' | 'tree' = 'tree'): Promise<void> {
  if (running) {
    notify.info(`${msg('別の処理を実行中のため、ファイルを追加できませんでした', { id: 'notifications.dropped-paths-busy' })}\n${msg('少し待ってからもう一度お試しください', { id: 'notifications.dropped-paths-busy-retry' })}`);
    return;
  }
  running = true;
  setProgress({ active: true, listId, done: 0, total: 0, shownIn });
  const channel = new ProgressChannel<{ done?: number; total?: number }>((m) =>
    setProgress({ active: true, listId, done: m?.done ?? progress.done, total: m?.total ?? progress.total, shownIn }));
  try {
    let reply: ResolveReply | null;
    let cut = false;
    if ('paths' in source) {
      const taken = takeCandidates(source.paths);
      cut = taken.truncated;
      reply = await resolveFilesByPaths<ResolveReply>(taken.paths, MAX_CANDIDATES, channel);
    } else {
      try {
        reply = await resolveClipboardFiles<ResolveReply>(MAX_CANDIDATES, channel);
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
    setProgress(IDLE);
  }
}

async function addResolved(listId: number, name: string, r: ResolveReply): Promise<void> {
  if (r.cancelled) return;
  if (r.outside) {
    notify.info(msg('ライブラリに登録されていないファイルは追加できません', { id: 'notifications.dropped-paths-outside' }));
  } else if ((r.unmatched ?? 0) > 0 && !r.truncated) {
    notify.error(`${byCount(r.unmatched ?? 0, { one: () => msg(str`${formatCount(r.unmatched ?? 0)} 件のファイルはどのライブラリにも見つからなかったため、追加しませんでした`, { id: 'notifications.dropped-paths-unmatched-one' }), other: () => msg(str`${formatCount(r.unmatched ?? 0)} 件のファイルはどのライブラリにも見つからなかったため、追加しませんでした`, { id: 'notifications.dropped-paths-unmatched' }) })}\n${msg('ライブラリに登録されていないか、登録後に移動または削除された可能性があります', { id: 'notifications.dropped-paths-unmatched-hint' })}`);
  }
  const keys = r.matched ?? [];
  if (!keys.length) {
    if (!r.outside) noFilesAdded();
    return;
  }
  const added = await addCollectionItems(listId, keys);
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
