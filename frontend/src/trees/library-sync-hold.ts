// What a library's syncing waits for, in the user's language: the native side
// names the kind of hold and gives its own text for a kind this page does not know.
import { msg, str } from '@lit/localize';
import { formatCount } from '../core/format';
import { noticeInWindow } from '../core/native-texts';
import { byCount } from '../i18n/plural';

export interface SyncHold {
  kind: string;
  reason: string;
  // A held removal: the files no longer found, of the files the library has.
  missing?: number;
  rows?: number;
  // A damaged file of the data folder other than the library's catalogue (core.db).
  file?: string;
}

export function syncHoldReason(hold: SyncHold): string {
  switch (hold.kind) {
    case 'disk-full':
      return msg('データフォルダのディスクがいっぱいです。空きができると自動で再開します', { id: 'library-tree.sync-held-disk-full' });
    case 'storage':
      return msg('データフォルダのディスクを今は読み書きできません。自動で再試行します', { id: 'library-tree.sync-held-storage' });
    case 'catalogue':
      return msg('ライブラリのデータベースが壊れています。バックアップから戻すと同期は自動で再開します (リアルタイム更新はオンのままです)', { id: 'library-tree.sync-held-catalogue' });
    case 'data-file': {
      const file = hold.file ?? '';
      return msg(str`データフォルダの ${file} が壊れています。バックアップから戻すと同期は自動で再開します (リアルタイム更新はオンのままです)`, { id: 'library-tree.sync-held-data-file' });
    }
    case 'folder':
      return msg('ライブラリのフォルダを読み取れません。読み取れるようになると自動で再開します', { id: 'library-tree.sync-held-folder' });
    case 'removal': {
      const missing = formatCount(hold.missing ?? 0);
      const rows = formatCount(hold.rows ?? 0);
      // The sentence's nouns and pronouns follow the files not found.
      return byCount(hold.missing ?? 0, {
        one: () => msg(str`登録 ${rows} 件のうち ${missing} 件のファイルが見つかりません。ドライブの接続を確認してください。本当に削除した場合は、ライブラリを再スキャンしてください (再スキャンで登録から外れます)`, { id: 'library-tree.sync-held-removal-one' }),
        other: () => msg(str`登録 ${rows} 件のうち ${missing} 件のファイルが見つかりません。ドライブの接続を確認してください。本当に削除した場合は、ライブラリを再スキャンしてください (再スキャンで登録から外れます)`, { id: 'library-tree.sync-held-removal' }),
      });
    }
    default:
      return noticeInWindow(hold.reason);
  }
}

// Stands where "real-time updates: enabled" would: the setting is still on,
// only syncing waits; the reason follows on its own line.
export function syncHoldTitle(hold: SyncHold): string {
  return `${msg('リアルタイム更新: 同期を待機中', { id: 'library-tree.sync-held-title' })}\n${syncHoldReason(hold)}`;
}

// Real-time updates the program switched off itself after syncing failed
// repeatedly: they are off, not the user's doing, and come back by themselves.
export function watchOffByProgramTitle(): string {
  return `${msg('リアルタイム更新: Orvane が自動でオフにしました', { id: 'library-tree.watch-off-by-program-title' })}\n${msg('同期が続けて失敗したため、Orvane がリアルタイム更新をオフにしました。正常に戻ると自動でオンに戻ります', { id: 'library-tree.watch-off-by-program' })}`;
}
