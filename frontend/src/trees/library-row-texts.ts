// The texts a library row shows beside its name: the scan phase with its
// counts, and the tooltip that says what the row's lamp means.
import { msg, str } from '@lit/localize';
import { byCount } from '../i18n/plural';
import type { ScanProgress } from '../bridge/commands';
import { formatCount } from '../core/format';
import { formatEta, type LampState } from './library-tree-model';
import { syncHoldTitle, type SyncHold } from './library-sync-hold';

// The phase of a running scan and, once the total is known, its counts: the
// row lets the phase give way before the counts. Null when no scan runs.
export function scanStatusParts(p: ScanProgress | undefined): { phase: string; counts: string } | null {
  if (!p) return null;
  const counts = (p.total ?? 0) > 0 ? `( ${formatCount(p.processed ?? 0)} / ${formatCount(p.total ?? 0)} )` : '';
  switch (p.phase) {
    case 'queued': return { phase: msg('スキャン待ち', { id: 'library-tree.phase-queued' }), counts: '' };
    case 'scanning': return { phase: `${msg('ファイルをスキャン中', { id: 'library-tree.phase-scanning' })}...`, counts };
    case 'analyzing': return { phase: `${msg('メタデータを取得中', { id: 'library-tree.phase-analyzing' })}...`, counts };
    case 'rebuilding': return { phase: msg('インデックスを作成中...', { id: 'library-tree.phase-rebuilding' }), counts: '' };
    default: return null;
  }
}

// The phase of a running scan, with processed / total once the total is known; null when none runs.
export function scanStatusText(p: ScanProgress | undefined): string | null {
  const parts = scanStatusParts(p);
  if (!parts) return null;
  return parts.counts ? `${parts.phase} ${parts.counts}` : parts.phase;
}

export interface LampTooltipInput {
  lamp: LampState;
  // The row's display path.
  path: string;
  rootMissing: boolean;
  // The library's syncing waits: said on the library's own row.
  syncHeld?: SyncHold | null;
  absent: number;
  needsRescan: number;
  failures: number;
  // Of the failures: compressed files the missing decoder libraries kept from being decoded.
  decoderMissing?: number;
  // Files read whose results could not be stored, and the database's words.
  unstored?: { count: number; error: string } | null;
  // The analysis in progress, for the "analysing" lamp.
  embedding: { done: number; total: number; etaSecs?: number | null };
}

// The tooltip of a library row or one of its folders: the path with what the
// lamp means, then the counts of missing and stale files, then a missing root
// and what syncing waits for.
// Results the program read but could not store: a full disk is named as
// such, any other refusal in the database's words.
export function unstoredLine(count: number, error: string): string {
  const n = formatCount(count);
  if (/disk is full|no space left|SQLITE_FULL/i.test(error)) {
    return msg(str`${n} 件のファイルの解析結果を保存できませんでした: データフォルダのディスクがいっぱいです。空きができると自動で続きを解析します`, { id: 'library-tree.lamp-analysis-disk-full' });
  }
  return msg(str`${n} 件のファイルの解析結果を保存できませんでした: ${error}。しばらくすると自動でやり直します`, { id: 'library-tree.lamp-analysis-unstored' });
}

export function lampTooltip(t: LampTooltipInput): string {
  const p = t.path;
  const counts = [
    ...(t.absent > 0 ? [msg(str`見つからないファイル: ${t.absent}`, { id: 'library-tree.lamp-files-absent' })] : []),
    ...(t.needsRescan > 0 ? [msg(str`再スキャンが必要なファイル: ${t.needsRescan}`, { id: 'library-tree.lamp-files-needs-rescan' })] : []),
  ];
  let head: string;
  switch (t.lamp) {
    case 'files-absent': head = `${p} (${counts[0] ?? ''})`; counts.shift(); break;
    case 'queued-unavailable': head = msg(str`${p} (登録待ち。ライブラリは順番に処理されます)`, { id: 'library-tree.lamp-queued-new' }); break;
    case 'unavailable': head = msg(str`${p} (ライブラリを登録中。完了すると検索できます)`, { id: 'library-tree.lamp-registering' }); break;
    case 'queued-updating': head = msg(str`${p} (再スキャン待ち。検索はそのまま使えます)`, { id: 'library-tree.lamp-queued-rescan' }); break;
    case 'updating': head = msg(str`${p} (ライブラリを更新中。検索はそのまま使えます)`, { id: 'library-tree.lamp-updating' }); break;
    case 'embedding-pending': head = msg(str`${p} (解析待ち)`, { id: 'library-tree.lamp-analysis-pending' }); break;
    case 'analysis-failed': head = t.failures === 0 ? p : byCount(t.failures, { one: () => msg(str`${p} (解析で ${formatCount(t.failures)} 件のファイルを読めませんでした。波形と類似サウンド検索から除外されています)`, { id: 'library-tree.lamp-analysis-failed-one' }), other: () => msg(str`${p} (解析で ${formatCount(t.failures)} 件のファイルを読めませんでした。波形と類似サウンド検索から除外されています)`, { id: 'library-tree.lamp-analysis-failed' }) }); break;
    case 'embedding': {
      const e = t.embedding;
      const eta = typeof e.etaSecs === 'number' && e.etaSecs > 0 ? msg(str`、残り ${formatEta(e.etaSecs)}`, { id: 'library-tree.lamp-eta-remaining' }) : '';
      head = `${p} (${msg('解析中', { id: 'library-tree.phase-embedding' })} ${formatCount(e.done)} / ${formatCount(e.total)}${eta})`;
      break;
    }
    default: head = p;
  }
  const lines = [head, ...counts];
  const undecodable = t.decoderMissing ?? 0;
  if (t.lamp === 'analysis-failed' && undecodable > 0) {
    lines.push(msg(str`うち ${formatCount(undecodable)} 件は圧縮形式で、デコーダーライブラリ (FFmpeg: libavutil, libavcodec, libavformat) を読み込めないため解析できませんでした。ファイルの不具合ではありません。ライブラリを入れて再起動すると解析されます`, { id: 'library-tree.lamp-analysis-decoder-missing' }));
  }
  if (t.lamp === 'analysis-failed' && t.unstored && t.unstored.count > 0) lines.push(unstoredLine(t.unstored.count, t.unstored.error));
  if (t.rootMissing) lines.push(msg('ルートフォルダが見つかりません。メニューの「ライブラリの場所を確認...」から場所を変更できます', { id: 'library-tree.root-missing-title' }));
  if (t.syncHeld) lines.push(syncHoldTitle(t.syncHeld));
  return lines.join('\n');
}
