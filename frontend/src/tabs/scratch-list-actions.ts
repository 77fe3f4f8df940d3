// The scratch list's own edits: the questions asked before removing or
// clearing copies, the order after a drag, and the failure notices. The
// collection pane runs them on the same paths as a collection's edits.
import { msg, str } from '@lit/localize';
import { confirmDialog } from '../dialogs/ov-confirm-dialog';
import { deleteConfirmDialog } from '../dialogs/ov-delete-confirm-dialog';
import { notify } from '../core/notify';
import { byCount } from '../i18n/plural';

export interface RemoveAnswer {
  ok: boolean;
  // The user switched the question off (kept even when the removal was cancelled).
  stopAsking: boolean;
}

export async function askScratchRemove(count: number): Promise<RemoveAnswer> {
  const n = count.toLocaleString();
  const { ok, toggles } = await deleteConfirmDialog({
    title: msg('スクラッチから外す', { id: 'app-shell.scratch.remove-title' }),
    messageFor: () => byCount(count, {
      one: () => msg(str`選択した ${n} 件をスクラッチから外しますか?\nスクラッチに保管しているコピーも削除されます (元のファイルはそのまま残ります)。`,
        { id: 'app-shell.scratch.remove-confirm-one' }),
      other: () => msg(str`選択した ${n} 件をスクラッチから外しますか?\nスクラッチに保管しているコピーも削除されます (元のファイルはそのまま残ります)。`,
        { id: 'app-shell.scratch.remove-confirm' }),
    }),
    toggles: [{ key: 'confirm', label: msg('スクラッチから外す前に確認する', { id: 'app-shell.scratch.remove-confirm-toggle' }), initial: true }],
    confirmText: msg('外す', { id: 'app-shell.scratch.remove-ok' }),
  });
  return { ok, stopAsking: toggles.confirm === false };
}

export const askScratchClear = () => confirmDialog({
  title: msg('スクラッチをクリア', { id: 'app-shell.scratch.clear-title' }),
  message: msg('スクラッチの中身をすべてクリアしますか?\nスクラッチに保管しているコピーも削除されます (元のファイルはそのまま残ります)。', { id: 'app-shell.scratch.clear-confirm' }),
  confirmText: msg('クリア', { id: 'app-shell.scratch.clear-ok' }),
  danger: true,
});

export const scratchFailed = {
  remove: (reason: string) => notify.error(msg(str`スクラッチから外せませんでした: ${reason}`, { id: 'notifications.scratch-remove-error' })),
  clear: (reason: string) => notify.error(msg(str`スクラッチをクリアできませんでした: ${reason}`, { id: 'notifications.scratch-clear-error' })),
  reorder: (reason: string) => notify.error(msg(str`スクラッチを並べ替えできませんでした: ${reason}`, { id: 'notifications.scratch-reorder-error' })),
};

export const scratchEmptyHint = () =>
  msg('スクラッチにコピーしたサウンドがここに表示されます。「+」で追加するか、このウィンドウにドラッグしてください (ライブラリには登録されません)。', { id: 'app-shell.scratch.empty' });
