// The question the window's rescan asks. A rescan confirms the removals the
// program holds for a library (files no longer found in its folder, or missing
// from a copy put in its place): the question says how many sounds leave the
// catalogue and what goes with them, since no undo brings them back.
import { msg, str } from '@lit/localize';
import { formatCount } from '../core/format';
import { byCount } from '../i18n/plural';
import type { SyncHold } from '../trees/library-sync-hold';

export interface RescanTarget {
  name: string;
  syncHeld?: SyncHold | null;
}

// The sounds a rescan of the library takes out of the catalogue by confirming its held removal.
export function heldRemovals(target: RescanTarget): number {
  return target.syncHeld?.kind === 'removal' ? target.syncHeld.missing ?? 0 : 0;
}

export function rescanQuestion(targets: readonly RescanTarget[]): string {
  const ask = targets.length === 1
    ? msg(str`ライブラリ「${targets[0]!.name}」を再スキャンしますか?`, { id: 'app-shell.libmenu.rescan-confirm' })
    : msg(str`${targets.length} 個のライブラリを再スキャンしますか?`, { id: 'app-shell.libmenu.rescan-many-confirm' });
  const leaving = targets.filter((t) => heldRemovals(t) > 0);
  if (!leaving.length) return ask;
  const lines = leaving.map((t) => {
    const n = heldRemovals(t);
    const count = formatCount(n);
    return byCount(n, {
      one: () => msg(str`「${t.name}」で見つからない ${count} 件のサウンドがカタログから外れます。`, { id: 'app-shell.libmenu.rescan-removal-one' }),
      other: () => msg(str`「${t.name}」で見つからない ${count} 件のサウンドがカタログから外れます。`, { id: 'app-shell.libmenu.rescan-removal' }),
    });
  });
  const total = leaving.reduce((sum, t) => sum + heldRemovals(t), 0);
  const loss = byCount(total, {
    one: () => msg('そのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。', { id: 'app-shell.libmenu.rescan-removal-loss-one' }),
    other: () => msg('それらのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。', { id: 'app-shell.libmenu.rescan-removal-loss' }),
  });
  return [ask, ...lines, loss].join('\n');
}
