// Counted phrases for messages that carry two counts, each with its own noun:
// every count takes its own plural form and is grouped as elsewhere, and the
// message joins the phrases.
import { msg, str } from '@lit/localize';
import { formatCount } from '../core/format';
import { byCount } from './plural';

export const collectionsCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`${c} コレクション`, { id: 'count.collections-one' }),
    other: () => msg(str`${c} コレクション`, { id: 'count.collections' }),
  });
};

export const foldersCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`${c} フォルダ`, { id: 'count.folders-one' }),
    other: () => msg(str`${c} フォルダ`, { id: 'count.folders' }),
  });
};

export const collectionItemsCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`コレクションの ${c} 件`, { id: 'count.collection-items-one' }),
    other: () => msg(str`コレクションの ${c} 件`, { id: 'count.collection-items' }),
  });
};

export const smartCollectionsCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`スマートコレクション ${c} 件`, { id: 'count.smart-collections-one' }),
    other: () => msg(str`スマートコレクション ${c} 件`, { id: 'count.smart-collections' }),
  });
};

export const tagAssignmentsCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`タグの割り当て ${c} 件`, { id: 'count.tag-assignments-one' }),
    other: () => msg(str`タグの割り当て ${c} 件`, { id: 'count.tag-assignments' }),
  });
};

export const localRatingsCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`ローカルの評価 ${c} 件`, { id: 'count.local-ratings-one' }),
    other: () => msg(str`ローカルの評価 ${c} 件`, { id: 'count.local-ratings' }),
  });
};

export const itemsCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`${c} 件`, { id: 'count.items-one' }),
    other: () => msg(str`${c} 件`, { id: 'count.items' }),
  });
};

export const librariesFailedCount = (n: number) => {
  const c = formatCount(n);
  return byCount(n, {
    one: () => msg(str`${c} 件のライブラリで失敗`, { id: 'count.libraries-failed-one' }),
    other: () => msg(str`${c} 件のライブラリで失敗`, { id: 'count.libraries-failed' }),
  });
};

// "N libraries deleted. M being scanned were kept": two sentences, each with its own count.
export function librariesDeletedKeptScanning(deleted: number, kept: number): string {
  const d = formatCount(deleted);
  const k = formatCount(kept);
  const first = byCount(deleted, {
    one: () => msg(str`${d} 個のライブラリを削除しました`, { id: 'count.libraries-deleted-one' }),
    other: () => msg(str`${d} 個のライブラリを削除しました`, { id: 'count.libraries-deleted' }),
  });
  const second = byCount(kept, {
    one: () => msg(str`スキャン中の ${k} 個は残しました`, { id: 'count.libraries-kept-scanning-one' }),
    other: () => msg(str`スキャン中の ${k} 個は残しました`, { id: 'count.libraries-kept-scanning' }),
  });
  return msg(str`${first}。${second}`, { id: 'notifications.libraries-delete-preserved' });
}

// "N libraries deleted. M busy ones moved up a level": a folder deleted with
// its libraries, where the busy ones stay behind in the folder's parent.
export function librariesDeletedBusyMoved(deleted: number, busy: number): string {
  const d = formatCount(deleted);
  const b = formatCount(busy);
  const first = byCount(deleted, {
    one: () => msg(str`${d} 個のライブラリを削除しました`, { id: 'count.libraries-deleted-one' }),
    other: () => msg(str`${d} 個のライブラリを削除しました`, { id: 'count.libraries-deleted' }),
  });
  const second = byCount(busy, {
    one: () => msg(str`処理中の ${b} 個は削除せず 1 つ上の階層に移動しました`, { id: 'count.libraries-busy-moved-one' }),
    other: () => msg(str`処理中の ${b} 個は削除せず 1 つ上の階層に移動しました`, { id: 'count.libraries-busy-moved' }),
  });
  return msg(str`${first}。${second}`, { id: 'notifications.bulk-delete-preserved' });
}

// "N collections deleted. M locked ones moved up a level": two sentences, each with its own count.
export function collectionsDeletedLockedMoved(deleted: number, locked: number): string {
  const d = formatCount(deleted);
  const l = formatCount(locked);
  const first = byCount(deleted, {
    one: () => msg(str`${d} 件のコレクションを削除しました`, { id: 'count.collections-deleted-one' }),
    other: () => msg(str`${d} 件のコレクションを削除しました`, { id: 'count.collections-deleted' }),
  });
  const second = byCount(locked, {
    one: () => msg(str`ロックされた ${l} 件は削除せず 1 つ上の階層に移動しました`, { id: 'count.collections-locked-moved-one' }),
    other: () => msg(str`ロックされた ${l} 件は削除せず 1 つ上の階層に移動しました`, { id: 'count.collections-locked-moved' }),
  });
  return msg(str`${first}。${second}`, { id: 'notifications.collection-delete-preserved' });
}
