// The result list's row menu: which items it offers for the selection, the
// pressed row and the kind of list, in the order a user finds them. The items
// only name what to do; the list carries it out.
import { msg, str } from '@lit/localize';
import { clipboardHasFiles as askClipboardHasFiles } from '../bridge/file-commands';
import { FEATURES } from '../core/features';
import { notify } from '../core/notify';
import { TagAssignMenu, type SelectOutcome, type TagTarget } from '../detail/tag-assign-menu';
import { nest, nodeEffectiveColor, type CollectionTreeData } from '../trees/collection-tree-model';
import type { CollectionTreeSource } from '../shell/shell-context';
import type { MenuItem } from './ov-context-menu';

export interface RowMenuFlags {
  scratchList: boolean;
  pinnable: boolean;
  collectionizable: boolean;
  smartSavable: boolean;
  itemsRemovable: boolean;
  smartList: boolean;
  unifiedList: boolean;
  collectionPaneList: boolean;
  locked: boolean;
  ownCollectionId: number | null;
  dawTargetName: string | null;
}

export interface RowMenuContext extends RowMenuSources {
  flags: RowMenuFlags;
  // False for a press on the empty area: every item but Stop and Paste is disabled.
  onRow: boolean;
  selectedCount: number;
  contextChecked: boolean;
  segmentPlay: boolean;
  shortcut: (action: string) => string | undefined;
  run: (id: string) => void;
  // What a tag choice asks of the open menu.
  tagOutcome: (o: SelectOutcome) => void;
}

export interface RowMenuSources {
  tree: CollectionTreeData | null;
  tags: TagAssignMenu | null;
  clipboardHasFiles: boolean;
}

// What the menu needs first: the tags of the selection (asked of the program)
// and the collection tree (the one the collection pane holds), on a row outside
// scratch lists, and whether the clipboard holds files (for Paste). A failing
// query only leaves its part out.
export async function loadRowMenuSources(targets: TagTarget[], onRow: boolean, flags: RowMenuFlags,
  indexGeneration: number | null, collections: CollectionTreeSource | undefined): Promise<RowMenuSources> {
  let tree: CollectionTreeData | null = null;
  let tags: TagAssignMenu | null = null;
  if (onRow && !flags.scratchList) {
    if (FEATURES.tags && targets.length) {
      const t = new TagAssignMenu(targets, indexGeneration, (m) => notify.error(m));
      tags = await t.load().then(() => t, () => null);
    }
    if (FEATURES.collections) tree = collections?.current() ?? null;
  }
  const clipboardHasFiles = flags.collectionPaneList || !onRow
    ? await askClipboardHasFiles().then((v) => v === true, () => false)
    : false;
  return { tree, tags, clipboardHasFiles };
}

// The collections a selection can be added to, folder by folder; folders
// without any collection below them are left out.
function collectionBranch(tree: CollectionTreeData, ownId: number | null, run: (id: string) => void): MenuItem[] {
  const n = nest(tree);
  const bySort = <T extends { sortOrder?: number }>(list: T[]) => [...list].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0));
  const level = (parent: number | null): MenuItem[] => [
    ...bySort(n.folders.get(parent) ?? []).flatMap((f): MenuItem[] => {
      const inner = level(f.id);
      if (!inner.length) return [];
      const swatch = nodeEffectiveColor(n, f.color, f.parentFolderId) ?? undefined;
      return [{ label: `📁 ${f.name}`, testid: `add-folder:${f.id}`, swatch, submenu: inner }];
    }),
    ...bySort((n.collections.get(parent) ?? []).filter((c) => c.kind === 'collection')).map((c): MenuItem => ({
      label: c.locked ? `🔒 ${c.name}` : c.name, testid: `add-to-collection:${c.id}`,
      disabled: c.locked || c.id === ownId, action: () => run(`add-to-collection:${c.id}`),
    })),
  ];
  return level(null);
}

export function rowMenuItems(ctx: RowMenuContext): MenuItem[] {
  const f = ctx.flags;
  const on = ctx.onRow;
  const act = (id: string, label: string, extra: Partial<MenuItem> = {}, shortcutOf?: string): MenuItem => ({
    label, testid: id, action: () => ctx.run(id), disabled: !on, shortcut: shortcutOf ? ctx.shortcut(shortcutOf) : undefined, ...extra,
  });
  const items: MenuItem[] = [
    act('play', msg('再生', { id: 'result-list.menu.play' }), {}, 'play'),
    act('stop', msg('停止', { id: 'result-list.menu.stop' }), { disabled: false }, 'stop'),
    act('check-toggle', ctx.contextChecked
      ? msg('チェックを外す', { id: 'result-list.menu.check-remove' })
      : msg('チェック', { id: 'result-list.menu.check-add' }), { separatorBefore: true, disabled: !on || f.scratchList }, 'toggleCheck'),
    act('find-similar', msg('似たサウンドを探す', { id: 'result-list.menu.find-similar' }), { separatorBefore: true }, 'findSimilar'),
    act('segment-play', msg('似た区間を再生', { id: 'result-list.menu.segment-play' }), { disabled: !on || !ctx.segmentPlay }, 'segmentNext'),
  ];
  if (f.pinnable) items.push(act('pin', msg('検索結果をピン留め', { id: 'result-list.menu.pin' }), { separatorBefore: true }, 'pinSearch'));
  if (f.collectionizable) {
    items.push(act('collectionize', msg('検索結果をコレクションとして保存…', { id: 'result-list.menu.collectionize' }),
      { separatorBefore: !f.pinnable }, 'collectionizeSearch'));
  }
  items.push(act('add-to-collection', msg('コレクションに追加', { id: 'result-list.menu.add-to-collection' }), {
    separatorBefore: !f.pinnable && !f.collectionizable,
    disabled: !on || f.scratchList,
    action: undefined,
    submenu: on && !f.scratchList ? [
      act('add-to-new-collection', msg('選択から新規コレクション...', { id: 'result-list.menu.add-to-new-collection' })),
      ...(ctx.tree ? collectionBranch(ctx.tree, f.ownCollectionId, ctx.run).map((it, i) => (i === 0 ? { ...it, separatorBefore: true } : it)) : []),
    ] : undefined,
  }));
  if (f.smartSavable) {
    items.push(act('save-smart', msg('検索をスマートコレクションとして保存...', { id: 'result-list.menu.save-smart' }),
      { separatorBefore: true }, 'saveSmartSearch'));
  }
  if (f.ownCollectionId !== null) {
    items.push(act('toggle-lock', f.locked
      ? msg('編集ロックを解除', { id: 'result-list.menu.unlock' })
      : msg('編集をロック', { id: 'result-list.menu.lock' })));
  }
  if (f.itemsRemovable || f.smartList || f.unifiedList) {
    items.push(act('remove-items', msg('削除', { id: 'result-list.menu.remove-from-collection' }), {
      disabled: !on || f.locked || f.smartList || f.unifiedList, shortcut: 'Del / BS',
    }));
  }
  items.push(
    act('copy-files', msg('ファイルをコピー', { id: 'result-list.menu.copy-files' }), { separatorBefore: true }, 'copyFiles'),
    act('copy-paths', msg('ファイルパスをコピー', { id: 'result-list.menu.copy-paths' }), {}, 'copyPaths'),
    act('copy-info', msg('情報をコピー', { id: 'result-list.menu.copy-info' }), {}, 'copyInfo'),
  );
  if (f.collectionPaneList) {
    const target = f.scratchList || (f.ownCollectionId !== null && !f.locked && !f.smartList && !f.unifiedList);
    items.push(act('paste-files', msg('貼り付け', { id: 'result-list.menu.paste-files' }),
      { disabled: !ctx.clipboardHasFiles || !target }, 'pasteFiles'));
  }
  items.push(
    act('reveal-in-library', msg('ライブラリで表示', { id: 'result-list.menu.reveal-in-library' }),
      { separatorBefore: true, disabled: !on || f.scratchList || ctx.selectedCount !== 1 }, 'revealInLibrary'),
    act('reveal', msg('ファイルマネージャーで表示', { id: 'result-list.menu.reveal' })),
  );
  const ratingOff = !on || f.scratchList;
  items.push(act('rating', `★ ${msg('評価', { id: 'result-list.menu.rating' })}`, {
    separatorBefore: true, disabled: ratingOff, action: undefined,
    submenu: ratingOff ? undefined : [0, 1, 2, 3, 4, 5].map((n) => act(`rating:${n}`, '★'.repeat(n) + '☆'.repeat(5 - n))),
  }));
  if (FEATURES.tags && (f.scratchList || !on || ctx.tags)) {
    items.push(act('tag', msg('タグ', { id: 'result-list.menu.tag' }), {
      disabled: !on || f.scratchList, action: undefined,
      submenu: on && !f.scratchList && ctx.tags ? ctx.tags.buildItems(ctx.tagOutcome) : undefined,
    }));
  }
  if (FEATURES.dawIntegration) {
    const daw = f.dawTargetName ?? 'DAW';
    const dawOff = !on || f.scratchList || f.dawTargetName === null || ctx.selectedCount === 0;
    items.push(act('daw-menu', msg('DAW 連携', { id: 'result-list.menu.daw-menu' }), {
      separatorBefore: true, disabled: dawOff, action: undefined,
      submenu: dawOff ? undefined : [
        act('daw-send', msg(str`送る : ${daw}`, { id: 'result-list.menu.daw-send-v3' }), {}, 'sendToDaw'),
        act('daw-send-whole', msg(str`無音で分割して送る : ${daw}`, { id: 'result-list.menu.daw-send-split' }), {}, 'sendWholeToDaw'),
      ],
    }));
  }
  return items;
}
