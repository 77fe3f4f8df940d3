// The notifications the trees raise, so each situation always reads the same.
import { msg, str } from '@lit/localize';
import { collectionsDeletedLockedMoved } from '../i18n/count-phrases';
import { notify } from '../core/notify';

export const treeNotifications = {
  collectionLoadError: (m: string) => notify.error(msg(str`コレクションを読み込めませんでした: ${m}`, { id: 'collection-tree.load-error' })),
  treeCreateError: (m: string) => notify.error(msg(str`コレクションを作成できませんでした: ${m}`, { id: 'collection-tree.create-error' })),
  folderCreateError: (name: string, m: string) =>
    notify.error(msg(str`フォルダ「${name}」を作成できませんでした: ${m}`, { id: 'notifications.folder-create-error' })),
  treeRenameError: (m: string) => notify.error(msg(str`名前を変更できませんでした: ${m}`, { id: 'collection-tree.rename-error' })),
  treeDeleteError: (m: string) => notify.error(msg(str`削除できませんでした: ${m}`, { id: 'collection-tree.delete-error' })),
  treeColorError: (m: string) => notify.error(msg(str`色を設定できませんでした: ${m}`, { id: 'collection-tree.color-error' })),
  treeMoveError: (m: string) => notify.error(msg(str`移動できませんでした: ${m}`, { id: 'collection-tree.move-error' })),
  folderSortError: (m: string) => notify.error(msg(str`並べ替えできませんでした: ${m}`, { id: 'notifications.folder-sort-error' })),
  renamedForDuplicate: (name: string) => notify.info(msg(str`重複を避けるため名前を変更しました: ${name}`, { id: 'notifications.renamed-dup' })),
  collectionDeletePreserved: (deleted: number, preserved: number) =>
    notify.error(collectionsDeletedLockedMoved(deleted, preserved)),
};
