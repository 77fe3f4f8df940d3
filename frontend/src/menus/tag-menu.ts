// The tag tree's menu (a right click, or the section's new-tag button) and
// what its entries do: creating, renaming, colouring, sorting and deleting
// tags. Names are checked on their trimmed text before anything is sent.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { createTag, deleteTag, deleteTags, renameTag, setTagColor, sortTagChildren } from '../bridge/tag-commands';
import { logWarn } from '../core/log';
import { nameKey } from '../core/names';
import { notify } from '../core/notify';
import { deleteConfirmDialog } from '../dialogs/ov-delete-confirm-dialog';
import { tagDeleteCase, tagDeleteMessage, tagsDeleteMessage } from '../dialogs/delete-messages';
import { inputDialog } from '../dialogs/ov-input-dialog';
import { openTagCreateDialog } from '../detail/ov-tag-create-dialog';
import type { TagTree } from '../trees/tag-tree';
import { treeNotifications } from '../trees/tree-notifications';
import { PALETTE } from './color-palette';
import { OvContextMenu, type MenuItem } from './ov-context-menu';
import '../dialogs/ov-delete-confirm-dialog';

export interface TagMenuHost {
  tree(): TagTree | null;
  selectedTagIds(): number[];
  openUcsAutotag(): void;
}

export interface TagMenuRequest {
  x: number;
  y: number;
  // `new`: the section header's new-tag button, `header`: its menu button.
  source: 'new' | 'header' | 'row' | 'blank';
  tagId: number | null;
  tagName?: string;
  tagColor?: string | null;
}

// "Delete child tags too" is remembered for this run only.
let deleteTagDescendants = false;

export function tagMenuTargets(source: TagMenuRequest['source'], row: number | null, selected: readonly number[]): number[] {
  if (source === 'blank' || source === 'new') return [];
  if (source === 'row' && row !== null) return selected.length > 1 && selected.includes(row) ? [...selected] : [row];
  return [...selected];
}

export function tagNameProblem(text: string, siblings: readonly string[]): string {
  const name = text.trim();
  if (!name) return msg('タグ名を入力してください', { id: 'app-shell.tagmenu.empty' });
  if (name.includes('/')) return msg('タグ名にスラッシュ (/) は使えません', { id: 'app-shell.tagmenu.slash' });
  if (siblings.includes(nameKey(name))) return msg('この階層には同じ名前のタグがすでにあります', { id: 'app-shell.tagmenu.dup-path' });
  return '';
}

let menu: OvContextMenu | null = null;
function menuElement(host: TagMenuHost): OvContextMenu {
  if (!menu || !menu.isConnected) {
    menu = document.createElement('ov-context-menu') as OvContextMenu;
    menu.classList.add('tag-menu');
    menu.addEventListener('menu-closed', () => host.tree()?.clearContextTarget());
    document.body.append(menu);
  }
  return menu;
}

export function openTagMenu(host: TagMenuHost, req: TagMenuRequest): void {
  const tree = host.tree();
  if (!tree) return;
  const targets = tagMenuTargets(req.source, req.tagId, host.selectedTagIds());
  const single = targets.length === 1 ? targets[0]! : null;
  const run = (work: () => Promise<void>) => () => void work().catch((e) => logWarn(`tag menu: ${errorText(e)}`));
  if (req.source === 'new') {
    menuElement(host).show([{ label: msg('新しいタグ...', { id: 'app-shell.tagmenu.create' }), testid: 'header-create-tag',
      action: run(() => create(tree, null)) }], req.x, req.y);
    return;
  }
  const current = req.source === 'row' && single !== null ? req.tagColor ?? null : undefined;
  const items: MenuItem[] = [
    ...(req.source !== 'header' ? [{ label: msg('新しいタグ...', { id: 'app-shell.tagmenu.create' }), testid: 'create-tag', action: run(() => create(tree, null)) }] : []),
    { label: msg('子タグを追加...', { id: 'app-shell.tagmenu.add-child' }), testid: 'add-child', disabled: single === null, action: run(() => create(tree, single)) },
    { label: msg('名前を変更...', { id: 'app-shell.tagmenu.rename' }), testid: 'rename', disabled: single === null, action: run(() => rename(tree, single!)) },
    { label: msg('カラー', { id: 'app-shell.tagmenu.set-color' }), testid: 'set-color', disabled: !targets.length,
      submenu: [
        { label: msg('親のカラーを継承', { id: 'app-shell.libmenu.color-inherit' }), testid: 'set-color:inherit', checked: current === null, action: run(() => setColor(tree, targets, null)) },
        { label: msg('カラーなし', { id: 'app-shell.libmenu.color-none' }), testid: 'set-color:transparent', checked: current === 'transparent', action: run(() => setColor(tree, targets, 'transparent')) },
        ...PALETTE.map((c) => ({ label: c.name(), swatch: c.hex, testid: `set-color:${c.hex}`, checked: current === c.hex, action: run(() => setColor(tree, targets, c.hex)) })),
      ] },
    { label: msg('削除', { id: 'app-shell.libmenu.delete' }), testid: 'delete', disabled: !targets.length, action: run(() => remove(tree, targets)) },
    { label: msg('名前で並べ替え', { id: 'app-shell.libmenu.sort-children' }), testid: 'sort-children', disabled: targets.length > 1, action: run(() => sort(tree, single)) },
    { label: msg('UCS で自動タグ付け…', { id: 'app-shell.tagmenu.ucs-autotag' }), testid: 'ucs-autotag', separatorBefore: true, action: () => host.openUcsAutotag() },
    { label: msg('ツリーをすべて展開', { id: 'app-shell.libmenu.expand-all' }), testid: 'expand-all', separatorBefore: true, action: () => tree.expandAll() },
    { label: msg('ツリーをすべて折りたたむ', { id: 'app-shell.libmenu.collapse-all' }), testid: 'collapse-all', action: () => tree.collapseAll() },
  ];
  menuElement(host).show(items, req.x, req.y);
}

async function create(tree: TagTree, parentId: number | null): Promise<void> {
  const r = await openTagCreateDialog({ preselectParentId: parentId });
  if (!r) return;
  const name = r.name.trim();
  if (!name) return;
  let created: { id?: number } | number | null;
  try {
    created = await createTag(name, r.parentId);
  } catch (e) {
    notify.error(msg(str`タグ「${name}」を作成できませんでした: ${errorText(e)}`, { id: 'notifications.tag-create-error' }));
    return;
  }
  await tree.reload();
  const id = typeof created === 'number' ? created : created?.id;
  if (typeof id === 'number') await tree.reveal(id);
}

async function rename(tree: TagTree, id: number): Promise<void> {
  // The name is edited, also while the tree shows full paths (a path holds slashes).
  const old = tree.nameOfTag(id);
  const siblings = tree.siblingNamesExcluding(id);
  const name = await inputDialog({
    title: msg('タグ名を変更', { id: 'app-shell.tagmenu.rename-title' }), label: msg('タグ名', { id: 'app-shell.tagmenu.name-label' }),
    initialValue: old, confirmText: msg('名前を変更', { id: 'app-shell.libmenu.rename-ok' }), validate: (t) => tagNameProblem(t, siblings),
  });
  if (name === null || name.trim() === old || tagNameProblem(name, siblings)) return;
  try {
    await renameTag(id, name.trim());
  } catch (e) {
    notify.error(msg(str`タグ「${old}」の名前を変更できませんでした: ${errorText(e)}`, { id: 'notifications.tag-rename-error' }));
    return;
  }
  await tree.reload();
}

async function setColor(tree: TagTree, ids: number[], color: string | null): Promise<void> {
  let failed: string | null = null;
  for (const id of ids) {
    try {
      await setTagColor(id, color);
    } catch (e) {
      failed ??= errorText(e);
    }
  }
  if (failed !== null) {
    const name = ids.length === 1 ? tree.tagLabel(ids[0]!) : msg('選択したタグ', { id: 'app-shell.tagmenu.selected-tags' });
    notify.error(msg(str`「${name}」のカラーを設定できませんでした: ${failed}`, { id: 'notifications.tag-color-error' }));
  }
  await tree.reload();
}

async function sort(tree: TagTree, id: number | null): Promise<void> {
  const parentId = id === null ? null : tree.parentIdOf(id);
  try {
    await sortTagChildren(parentId);
  } catch (e) {
    const name = id === null ? msg('タグ', { id: 'app-shell.tagmenu.sort-fallback' }) : tree.tagLabel(id);
    notify.error(msg(str`「${name}」を並べ替えできませんでした: ${errorText(e)}`, { id: 'notifications.tag-sort-error' }));
    return;
  }
  await tree.reload();
}

async function remove(tree: TagTree, ids: number[]): Promise<void> {
  const withChildren = ids.filter((id) => tree.descendantIdsOf(id).length > 0);
  const hasDescendants = withChildren.length > 0;
  const answer = await deleteConfirmDialog({
    title: msg('タグを削除', { id: 'app-shell.tagmenu.delete-title' }),
    messageFor: (t) => {
      const c = tagDeleteCase({ hasDescendants, deleteDescendants: t.descendants === true });
      return ids.length === 1 ? tagDeleteMessage(c, tree.tagLabel(ids[0]!)) : tagsDeleteMessage(c, ids.length);
    },
    toggles: hasDescendants
      ? [{ key: 'descendants', label: msg('子タグ以下もすべて削除する', { id: 'app-shell.tagmenu.toggle-descendants' }), initial: deleteTagDescendants, warning: true }]
      : [],
    confirmText: msg('削除', { id: 'app-shell.libmenu.delete-ok' }),
    danger: true,
  });
  if (hasDescendants) deleteTagDescendants = answer.toggles.descendants === true;
  if (!answer.ok) return;
  const all = deleteTagDescendants && hasDescendants
    ? [...new Set(ids.flatMap((id) => [id, ...tree.descendantIdsOf(id)]))]
    : ids;
  try {
    const renamed = ids.length === 1 && all.length === 1
      ? await deleteTag(ids[0]!)
      : await deleteTags(all);
    for (const n of Array.isArray(renamed) ? renamed : []) treeNotifications.renamedForDuplicate(n);
    for (const id of all) tree.removeTag(id);
  } catch (e) {
    const name = ids.length === 1 ? tree.tagLabel(ids[0]!) : msg('選択したタグ', { id: 'app-shell.tagmenu.selected-tags' });
    notify.error(msg(str`タグ「${name}」を削除できませんでした: ${errorText(e)}`, { id: 'notifications.tag-delete-error' }));
  }
  await tree.reload();
}
