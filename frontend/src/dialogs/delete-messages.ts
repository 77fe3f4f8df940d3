// The texts of folder and tag deletion confirmations, by case, shared by the
// library tree, the collection tree and the tag menus.
import { msg, str } from '@lit/localize';

export type FolderDeleteCase = 1 | 2 | 3 | 4 | 5;
export type FolderKind = 'library' | 'collection';

export function folderDeleteCase(f: { hasContents: boolean; deleteContents: boolean; hasLibraries: boolean; allowLibrary: boolean }): FolderDeleteCase {
  if (!f.hasContents) return 1;
  if (!f.deleteContents) return 2;
  if (!f.hasLibraries) return 3;
  return f.allowLibrary ? 5 : 4;
}

export function folderDeleteMessage(c: FolderDeleteCase, name: string, kind: FolderKind = 'library'): string {
  switch (c) {
    case 1:
      return msg(str`フォルダ「${name}」を削除しますか?`, { id: 'app-shell.libmenu.delete-folder-empty-confirm' });
    case 2:
      return msg(str`フォルダ「${name}」を削除しますか?\n中の項目は 1 つ上の階層に移動します`, { id: 'app-shell.libmenu.delete-folder-confirm' });
    case 3:
      return msg(str`フォルダ「${name}」とその中身をすべて削除しますか?`, { id: 'app-shell.libmenu.delete-folder-all-confirm' });
    case 4:
      return kind === 'collection'
        ? msg(str`フォルダ「${name}」とその中身をすべて削除しますか?\n中のロックされたコレクションは削除されず、1 つ上の階層に移動します`, { id: 'collection-tree.dialog.delete-folder-all-keep-locked' })
        : msg(str`フォルダ「${name}」とその中身をすべて削除しますか?\n中のライブラリは削除されず、1 つ上の階層に移動します`, { id: 'app-shell.libmenu.delete-folder-all-keep-libraries' });
    case 5:
      return kind === 'collection'
        ? msg(str`フォルダ「${name}」とその中身をすべて削除しますか?\n中のコレクションも削除されます`, { id: 'collection-tree.dialog.delete-folder-all-with-collections' })
        : msg(str`フォルダ「${name}」とその中身をすべて削除しますか?\n中のライブラリも削除されます`, { id: 'app-shell.libmenu.delete-folder-all-with-libraries' });
  }
}

export function foldersDeleteMessage(c: FolderDeleteCase, count: number, kind: FolderKind = 'library'): string {
  const n = count.toLocaleString();
  switch (c) {
    case 1:
      return msg(str`選択した ${n} 個のフォルダを削除しますか?`, { id: 'app-shell.libmenu.delete-folders-empty-confirm' });
    case 2:
      return msg(str`選択した ${n} 個のフォルダを削除しますか?\nフォルダ内の項目は親の階層に移動します`, { id: 'app-shell.libmenu.delete-folders-confirm' });
    case 3:
      return msg(str`選択した ${n} 個のフォルダとその中身をすべて削除しますか?`, { id: 'app-shell.libmenu.delete-folders-all-confirm' });
    case 4:
      return kind === 'collection'
        ? msg(str`選択した ${n} 個のフォルダとその中身をすべて削除しますか?\nフォルダ内のロックされたコレクションは残り、親の階層に移動します`, { id: 'collection-tree.dialog.delete-folders-all-keep-locked' })
        : msg(str`選択した ${n} 個のフォルダとその中身をすべて削除しますか?\nフォルダ内のライブラリは残り、親の階層に移動します`, { id: 'app-shell.libmenu.delete-folders-all-keep-libraries' });
    case 5:
      return kind === 'collection'
        ? msg(str`選択した ${n} 個のフォルダとその中身をすべて削除しますか?\nフォルダ内のコレクションも削除されます`, { id: 'collection-tree.dialog.delete-folders-all-with-collections' })
        : msg(str`選択した ${n} 個のフォルダとその中身をすべて削除しますか?\nフォルダ内のライブラリも削除されます`, { id: 'app-shell.libmenu.delete-folders-all-with-libraries' });
  }
}

export function lockedCollectionSecondConfirm(locked: boolean): string | null {
  return locked
    ? msg('このコレクションはロックされています。本当に削除しますか?', { id: 'collection-tree.dialog.delete-locked-second-confirm' })
    : null;
}

export type TagDeleteCase = 1 | 2 | 3;

export const tagDeleteCase = (t: { hasDescendants: boolean; deleteDescendants: boolean }): TagDeleteCase =>
  !t.hasDescendants ? 1 : t.deleteDescendants ? 3 : 2;

export function tagDeleteMessage(c: TagDeleteCase, name: string): string {
  if (c === 1) return msg(str`タグ「${name}」を削除しますか?`, { id: 'app-shell.tagmenu.delete-tag-confirm' });
  if (c === 2) return msg(str`タグ「${name}」を削除しますか?\n子タグ以下は親に移動します`, { id: 'app-shell.tagmenu.delete-tag-reparent-confirm' });
  return msg(str`タグ「${name}」とその下の子タグをすべて削除しますか?`, { id: 'app-shell.tagmenu.delete-tag-descendants-confirm' });
}

export function tagsDeleteMessage(c: TagDeleteCase, count: number): string {
  const n = count.toLocaleString();
  if (c === 1) return msg(str`選択した ${n} 個のタグを削除しますか?`, { id: 'app-shell.tagmenu.delete-tags-confirm' });
  if (c === 2) return msg(str`選択した ${n} 個のタグを削除しますか?\n子タグ以下は親に移動します`, { id: 'app-shell.tagmenu.delete-tags-reparent-confirm' });
  return msg('選択したタグとその下の子タグをすべて削除しますか?', { id: 'app-shell.tagmenu.delete-tags-descendants-confirm' });
}
