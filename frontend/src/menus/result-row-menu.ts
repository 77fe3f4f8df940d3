// The result list's row menu: play, collections, copying, revealing, rating
// and tags for the selected sounds. Files on the clipboard and files shown in
// the file manager are the real paths on disk.
import { msg, str } from '@lit/localize';
import { errorText, invoke } from '../bridge/bridge';
import type { FileRow } from '../bridge/commands';
import { FEATURES } from '../core/features';
import { notify } from '../core/notify';
import { TagAssignMenu } from '../detail/tag-assign-menu';
import { dawContextMenuItem } from '../dialogs/daw-flow';
import { nest, type CollectionTreeData, type CollectionFolder } from '../trees/collection-tree-model';
import type { MenuItem, OvContextMenu } from './ov-context-menu';

// Showing many files at once opens the file manager for at most this many folders.
export const REVEAL_LIMIT = 10;

export interface RowMenuActions {
  play: (row: FileRow) => void;
  pin: (() => void) | null;
  collectionize: (rows: FileRow[]) => void;
  // The transport speed that DAW sends carry.
  speedPercent?: number;
}

const SCRATCH_LIBRARY_ID = 0;
const keyOf = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id });
const targetOf = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id, ordinal: r.ordinal ?? 0 });

export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.append(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error('clipboard unavailable');
}

// One file per folder, at most REVEAL_LIMIT folders: the file manager shows a
// folder with the file selected, so more calls would only open more windows.
export function revealTargets(paths: readonly string[]): string[] {
  const byFolder = new Map<string, string>();
  for (const p of paths) {
    if (!p) continue;
    const folder = p.slice(0, Math.max(0, p.lastIndexOf('/')));
    if (!byFolder.has(folder)) byFolder.set(folder, p);
    if (byFolder.size >= REVEAL_LIMIT) break;
  }
  return [...byFolder.values()];
}

async function reveal(rows: FileRow[]): Promise<void> {
  let last: unknown = null;
  for (const path of revealTargets(rows.map((r) => r.absolutePath))) {
    try {
      await invoke('reveal_in_file_manager', { path });
    } catch (e) {
      last = e;
    }
  }
  if (last !== null) notify.error(msg(str`ファイルマネージャーで表示できませんでした: ${errorText(last)}`, { id: 'notifications.reveal-error' }));
}

async function copyFiles(rows: FileRow[]): Promise<void> {
  try {
    await invoke('copy_files_to_clipboard', { paths: rows.map((r) => r.absolutePath).filter(Boolean) });
  } catch (e) {
    notify.error(msg(str`コピーできませんでした: ${errorText(e)}`, { id: 'notifications.copy-error' }));
  }
}

async function copyPaths(rows: FileRow[]): Promise<void> {
  try {
    await copyText(rows.map((r) => r.absolutePath).filter(Boolean).join('\n'));
  } catch (e) {
    notify.error(msg(str`コピーできませんでした: ${errorText(e)}`, { id: 'notifications.copy-error' }));
  }
}

async function rate(rows: FileRow[], rating: number): Promise<void> {
  try {
    const r = await invoke<{ failedLibraryIds?: number[] }>('set_file_ratings', { items: rows.map(targetOf), rating, indexGeneration: 0 });
    if (r?.failedLibraryIds?.length) notify.error(msg('一部のライブラリで評価を更新できませんでした', { id: 'result-list.toast.rating-partial-failed' }));
  } catch (e) {
    notify.error(msg(str`評価を更新できませんでした: ${errorText(e)}`, { id: 'result-list.toast.rating-failed' }));
  }
}

async function addTo(listId: number, rows: FileRow[], name: string): Promise<void> {
  try {
    const r = await invoke<{ added?: number; limitExceeded?: boolean }>('add_collection_items', { listId, keys: rows.map(keyOf) });
    if (r?.limitExceeded) {
      notify.error((r.added ?? 0) > 0
        ? msg(str`コレクション「${name}」が上限に達したため、一部だけ追加しました`, { id: 'notifications.collection-limit-partial' })
        : msg(str`コレクション「${name}」にはこれ以上追加できません`, { id: 'notifications.collection-limit-reached' }));
    }
  } catch (e) {
    notify.error(msg(str`コレクションに追加できませんでした: ${errorText(e)}`, { id: 'notifications.collection-add-error' }));
  }
}

function collectionItems(tree: CollectionTreeData, rows: FileRow[]): MenuItem[] {
  const n = nest(tree);
  const level = (parent: number | null, depth: number): MenuItem[] => [
    ...(n.folders.get(parent) ?? []).flatMap((f: CollectionFolder) => {
      const inner = level(f.id, depth + 1);
      return inner.length ? [{ label: `${f.name} ▸`, indent: depth, disabled: true } as MenuItem, ...inner] : [];
    }),
    ...(n.collections.get(parent) ?? []).filter((c) => c.kind === 'collection').map((c): MenuItem => ({
      label: c.name, indent: depth, disabled: c.locked, testid: `add-to-collection:${c.id}`, action: () => void addTo(c.id, rows, c.name),
    })),
  ];
  return level(null, 0);
}

export async function openRowMenu(menu: OvContextMenu, x: number, y: number, rows: FileRow[], actions: RowMenuActions): Promise<void> {
  const scratch = rows.some((r) => r.libraryId === SCRATCH_LIBRARY_ID);
  let tree: CollectionTreeData | null = null;
  if (!scratch && FEATURES.collections) tree = await invoke<CollectionTreeData>('get_collection_tree').catch(() => null);
  let tags: TagAssignMenu | null = null;
  if (!scratch && FEATURES.tags && rows.length) {
    tags = new TagAssignMenu(rows.map(targetOf), null, (m) => notify.error(m));
    await tags.load().catch(() => (tags = null));
  }
  const build = (): MenuItem[] => {
    const items: MenuItem[] = [
      { label: msg('再生', { id: 'result-list.menu.play' }), disabled: !rows[0], action: () => rows[0] && actions.play(rows[0]) },
    ];
    if (actions.pin) items.push({ label: msg('検索結果をピン留め', { id: 'result-list.menu.pin' }), separatorBefore: true, action: actions.pin });
    items.push({ label: msg('検索結果をコレクションとして保存…', { id: 'result-list.menu.collectionize' }), separatorBefore: !actions.pin,
      action: () => actions.collectionize([]) });
    if (tree) {
      items.push({ label: msg('コレクションに追加', { id: 'result-list.menu.add-to-collection' }), disabled: scratch || !rows.length, submenu: [
        { label: msg('選択から新規コレクション...', { id: 'result-list.menu.add-to-new-collection' }), testid: 'add-to-new-collection', action: () => actions.collectionize(rows) },
        ...collectionItems(tree, rows).map((it, i) => (i === 0 ? { ...it, separatorBefore: true } : it)),
      ] });
    }
    items.push(
      { label: msg('ファイルをコピー', { id: 'result-list.menu.copy-files' }), separatorBefore: true, disabled: !rows.length, testid: 'copy-files', action: () => void copyFiles(rows) },
      { label: msg('ファイルパスをコピー', { id: 'result-list.menu.copy-paths' }), disabled: !rows.length, testid: 'copy-paths', action: () => void copyPaths(rows) },
      { label: msg('ファイルマネージャーで表示', { id: 'result-list.menu.reveal' }), separatorBefore: true, disabled: !rows.length, testid: 'reveal', action: () => void reveal(rows) },
      { label: msg('評価', { id: 'result-list.menu.rating' }), separatorBefore: true, disabled: scratch || !rows.length,
        submenu: [0, 1, 2, 3, 4, 5].map((n) => ({ label: '★'.repeat(n) + '☆'.repeat(5 - n), testid: `rating:${n}`, action: () => void rate(rows, n) })) },
    );
    const daw = dawContextMenuItem(rows, actions.speedPercent ?? 100);
    if (daw) items.push(daw);
    if (FEATURES.tags) {
      const t = tags;
      items.push({ label: msg('タグ', { id: 'result-list.menu.tag' }), disabled: scratch || !t, submenu: t ? t.buildItems((o) => {
        if (o === 'refresh' && menu.open) menu.show(build(), x, y);
        if (o === 'close') menu.close();
      }) : undefined });
    }
    return items;
  };
  menu.addEventListener('menu-closed', () => tags?.dispose(), { once: true });
  menu.show(build(), x, y);
}
