// The library tree's menu (a right click on a row or on empty space, or the
// set button) and what its entries do: new libraries and organizing folders,
// renaming, colours, sorting, deleting with scan cancellation, real-time
// updates, rescans, library sets and the library location check.
import { msg, str } from '@lit/localize';
import { librariesDeletedBusyMoved, librariesDeletedKeptScanning } from '../i18n/count-phrases';
import { errorText } from '../bridge/bridge';
import {
  createOrganizingFolder, deleteOrganizingFolder, renameLibrary, renameOrganizingFolder, setLibraryColor, setLibraryWatch,
  setOrganizingFolderColor, setSubfolderColor, sortOrganizingFolderChildren,
} from '../bridge/library-commands';
import { logWarn } from '../core/log';
import { dedupeName, nameKey } from '../core/names';
import { notifications, notify } from '../core/notify';
import { confirmDialog } from '../dialogs/ov-confirm-dialog';
import { deleteConfirmDialog } from '../dialogs/ov-delete-confirm-dialog';
import { folderDeleteCase, folderDeleteMessage, foldersDeleteMessage } from '../dialogs/delete-messages';
import { inputDialog } from '../dialogs/ov-input-dialog';
import type { LibraryTree } from '../trees/library-tree';
import type { ScopeRef } from '../smart/smart-scope';
import { OvContextMenu, type MenuItem } from './ov-context-menu';
import { PALETTE } from './color-palette';
import { treeNotifications } from '../trees/tree-notifications';
import { deleteLibraryWithScanCancel, type DeleteOutcome } from './library-deletion';
import { menuTargets, type LibraryTarget } from './library-menu-model';
import { heldRemovals, rescanQuestion } from './rescan-question';
import '../dialogs/ov-delete-confirm-dialog';

export interface LibraryMenuHost {
  tree(): LibraryTree | null;
  selection(): ScopeRef[];
  addLibrary(): void;
  setHome(target: LibraryTarget): void;
  openLibrarySets(): void;
  openLocations(): void;
  openTransfer(mode: 'import' | 'export', libraryId: number | null): void;
  activateSet(uuid: string | null): Promise<void>;
  toggleShowOutOfSet(): void;
  // The set button's menu opened or closed (the tree marks its button).
  setMenuShown?(open: boolean): void;
  // Libraries were deleted: the scope, the results and every domain follow.
  librariesDeleted(ids: number[]): Promise<void>;
  scopeFolderDeleted(ids: number[]): void;
  layoutFlag(key: 'deleteFolderContents'): boolean;
  setLayoutFlag(key: 'deleteFolderContents', on: boolean): void;
}

export interface LibraryMenuRequest {
  x: number;
  y: number;
  source: 'header' | 'row' | 'blank';
  target: LibraryTarget | null;
}

// "Allow deleting libraries" is remembered for this run only.
let deleteAllowLibrary = false;
const NO_COLOR = 'transparent';

let menu: OvContextMenu | null = null;
// The set menu closes on the press outside it; a press on the set button that
// closed it must not open it again on the click that follows.
let setMenuShown = false;
let setMenuClosedAt = -Infinity;
const REOPEN_GUARD_MS = 300;

// Another menu takes the place of the set menu.
function leaveSetMenu(host: LibraryMenuHost): void {
  if (setMenuShown) host.setMenuShown?.(false);
  setMenuShown = false;
}

function menuElement(host: LibraryMenuHost): OvContextMenu {
  if (!menu || !menu.isConnected) {
    menu = document.createElement('ov-context-menu') as OvContextMenu;
    menu.classList.add('library-menu');
    menu.addEventListener('menu-closed', () => {
      if (setMenuShown) {
        setMenuClosedAt = performance.now();
        host.setMenuShown?.(false);
      }
      setMenuShown = false;
      host.tree()?.clearContextTarget();
    });
    document.body.append(menu);
  }
  return menu;
}

const folderName = () => msg('フォルダ名', { id: 'app-shell.libmenu.folder-name-label' });

export function openLibraryMenu(host: LibraryMenuHost, req: LibraryMenuRequest): void {
  const tree = host.tree();
  if (!tree) return;
  const targets = menuTargets(req.source, req.target, host.selection(), (r) => tree.describeTarget(r));
  const effective: LibraryTarget = targets[0] ?? (req.source === 'blank' ? { kind: 'none' } : { kind: 'all' });
  const single = targets.length <= 1;
  const libs = targets.filter((t): t is Extract<LibraryTarget, { kind: 'library' }> => t.kind === 'library');
  const folders = targets.filter((t): t is Extract<LibraryTarget, { kind: 'folder' }> => t.kind === 'folder');
  const colorable = targets.length > 0 && targets.every((t) => t.kind === 'library' || t.kind === 'folder' || t.kind === 'subfolder');
  const allLibs = libs.length > 0 && libs.length === targets.length;
  const allWatched = allLibs && libs.every((l) => tree.libraryWatchEnabled(l.libraryId));
  const run = (work: () => Promise<void>) => () => void work().catch((e) => logWarn(`library menu: ${errorText(e)}`));
  const current = single && targets[0] && 'color' in targets[0] ? targets[0].color ?? null : undefined;
  const items: MenuItem[] = [
    ...(req.source !== 'header'
      ? [
          { label: msg('新しいライブラリ…', { id: 'app-shell.libmenu.add' }), testid: 'add', action: () => host.addLibrary() },
          { label: msg('新しいフォルダ...', { id: 'app-shell.libmenu.create-folder' }), testid: 'create-folder', action: run(() => createFolder(tree, effective)) },
        ]
      : []),
    { label: msg('名前を変更...', { id: 'app-shell.libmenu.rename' }), testid: 'rename', separatorBefore: req.source !== 'header',
      disabled: !(single && (effective.kind === 'library' || effective.kind === 'folder')), action: run(() => rename(tree, effective)) },
    { label: msg('カラー', { id: 'app-shell.libmenu.set-color' }), testid: 'set-color', disabled: !colorable,
      submenu: [
        { label: msg('親のカラーを継承', { id: 'app-shell.libmenu.color-inherit' }), testid: 'set-color:inherit', checked: current === null, action: run(() => setColor(tree, targets, null)) },
        { label: msg('カラーなし', { id: 'app-shell.libmenu.color-none' }), testid: 'set-color:transparent', checked: current === NO_COLOR, action: run(() => setColor(tree, targets, NO_COLOR)) },
        ...PALETTE.map((c) => ({ label: c.name(), swatch: c.hex, testid: `set-color:${c.hex}`, checked: current === c.hex, action: run(() => setColor(tree, targets, c.hex)) })),
      ] },
    { label: msg('削除', { id: 'app-shell.libmenu.delete' }), testid: 'delete',
      disabled: !((single && (effective.kind === 'library' || effective.kind === 'folder')) || (targets.length > 1 && (allLibs || folders.length === targets.length))),
      action: run(() => (folders.length ? deleteFolders(host, tree, folders) : deleteLibraries(host, tree, libs))) },
    { label: msg('名前で並べ替え', { id: 'app-shell.libmenu.sort-children' }), testid: 'sort-children', disabled: !single || effective.kind === 'subfolder',
      action: run(() => sortChildren(tree, effective)) },
    { label: msg('ホームライブラリに設定', { id: 'app-shell.libmenu.set-home' }), testid: 'set-home', disabled: !single || effective.kind === 'none',
      action: () => host.setHome(effective) },
    { label: allWatched ? msg('リアルタイム更新を無効にする', { id: 'app-shell.libmenu.watch-off' }) : msg('リアルタイム更新を有効にする', { id: 'app-shell.libmenu.watch-on' }),
      testid: 'toggle-watch', separatorBefore: true, disabled: !allLibs, action: run(() => toggleWatch(tree, libs, !allWatched)) },
    { label: msg('再スキャン', { id: 'app-shell.libmenu.rescan' }), testid: 'rescan', disabled: !allLibs, action: run(() => rescan(tree, libs)) },
    { label: msg('インポート...', { id: 'app-shell.libmenu.import' }), testid: 'import', separatorBefore: true, action: () => host.openTransfer('import', null) },
    { label: msg('エクスポート...', { id: 'app-shell.libmenu.export' }), testid: 'export',
      action: () => host.openTransfer('export', effective.kind === 'library' ? effective.libraryId : null) },
    { label: msg('ライブラリの場所を確認...', { id: 'lib-locations.menu' }), testid: 'library-locations', separatorBefore: true, action: () => host.openLocations() },
    { label: msg('ツリーをすべて展開', { id: 'app-shell.libmenu.expand-all' }), testid: 'expand-all', separatorBefore: true, action: () => tree.expandAll() },
    { label: msg('ツリーをすべて折りたたむ', { id: 'app-shell.libmenu.collapse-all' }), testid: 'collapse-all', action: () => tree.collapseAll() },
  ];
  leaveSetMenu(host);
  menuElement(host).show(items, req.x, req.y);
}

// The libraries header's "+": a new library, or a new organizing folder at the top level.
export function openLibraryAddMenu(host: LibraryMenuHost, x: number, y: number): void {
  const tree = host.tree();
  if (!tree) return;
  const run = (work: () => Promise<void>) => () => void work().catch((e) => logWarn(`library menu: ${errorText(e)}`));
  leaveSetMenu(host);
  menuElement(host).show([
    { label: msg('新しいライブラリ…', { id: 'app-shell.libmenu.add' }), testid: 'add', action: () => host.addLibrary() },
    { label: msg('新しいフォルダ...', { id: 'app-shell.libmenu.create-folder' }), testid: 'create-folder', action: run(() => createFolder(tree, { kind: 'none' })) },
  ], x, y);
}

// The set button's menu: the tree's library-set entries.
export function openLibrarySetMenu(host: LibraryMenuHost, x: number, y: number): void {
  const tree = host.tree();
  if (!tree || performance.now() - setMenuClosedAt < REOPEN_GUARD_MS) return;
  const el = menuElement(host);
  const build = (): MenuItem[] => tree.buildLibrarySetMenuItems().map((e) => ({
    label: e.label, checked: e.checked, separatorBefore: e.separatorBefore, keepOpen: e.keepOpen, testid: e.id,
    action: () => {
      if (e.id === 'library-set:edit') host.openLibrarySets();
      else if (e.id === 'library-set:show-out-of-set') {
        host.toggleShowOutOfSet();
        void tree.updateComplete.then(() => el.show(build(), el.x, el.y));
      } else void host.activateSet(e.id === 'library-set:all' ? null : e.id.slice('library-set:use:'.length));
    },
  }));
  el.show(build(), x, y);
  setMenuShown = true;
  host.setMenuShown?.(true);
}

export function folderNameProblem(text: string, taken: readonly string[]): string {
  const name = text.trim();
  if (!name) return msg('フォルダ名を入力してください', { id: 'app-shell.libmenu.folder-empty' });
  if (taken.includes(nameKey(name))) return msg('この階層には同じ名前のフォルダがすでにあります', { id: 'app-shell.libmenu.folder-dup' });
  return '';
}

async function createFolder(tree: LibraryTree, effective: LibraryTarget): Promise<void> {
  const parent = effective.kind === 'folder' ? effective.folderId : null;
  const taken = tree.childFolderNames(parent);
  const base = msg('新しいフォルダ', { id: 'app-shell.libmenu.create-folder-default' });
  const name = await inputDialog({
    title: msg('新しいフォルダ', { id: 'app-shell.libmenu.create-folder-title' }), label: folderName(), placeholder: base,
    initialValue: dedupeName(base, new Set(taken)), confirmText: msg('作成', { id: 'app-shell.libmenu.create-ok' }),
    validate: (t) => folderNameProblem(t, taken),
  });
  if (name === null || folderNameProblem(name, taken)) return;
  try {
    await createOrganizingFolder(name.trim(), parent);
  } catch (e) {
    treeNotifications.folderCreateError(name.trim(), errorText(e));
    return;
  }
  await tree.refresh();
  if (parent !== null) tree.expandOrganizingFolder(parent);
}

async function rename(tree: LibraryTree, t: LibraryTarget): Promise<void> {
  if (t.kind === 'folder') {
    const taken = tree.siblingFolderNames(t.folderId);
    const name = await inputDialog({
      title: msg('フォルダ名を変更', { id: 'app-shell.libmenu.rename-folder-title' }), label: folderName(), initialValue: t.name,
      confirmText: msg('名前を変更', { id: 'app-shell.libmenu.rename-ok' }), validate: (x) => folderNameProblem(x, taken),
    });
    if (name === null || name.trim() === t.name || folderNameProblem(name, taken)) return;
    try {
      await renameOrganizingFolder(t.folderId, name.trim());
    } catch (e) {
      notify.error(msg(str`「${t.name}」の名前を変更できませんでした: ${errorText(e)}`, { id: 'notifications.rename-error' }));
      return;
    }
    await tree.refresh();
    return;
  }
  if (t.kind !== 'library') return;
  const taken = tree.libraryNamesExcluding(t.libraryId);
  const problem = (x: string) => {
    const name = x.trim();
    if (!name) return msg('ライブラリ名を入力してください', { id: 'app-shell.libmenu.rename-empty' });
    return taken.includes(nameKey(name)) ? msg('同じ名前のライブラリがすでにあります', { id: 'app-shell.libmenu.library-dup' }) : '';
  };
  const name = await inputDialog({
    title: msg('ライブラリ名を変更', { id: 'app-shell.libmenu.rename-title' }), label: msg('ライブラリ名', { id: 'app-shell.libmenu.library-name-label' }),
    initialValue: t.name, confirmText: msg('名前を変更', { id: 'app-shell.libmenu.rename-ok' }), validate: problem,
  });
  if (name === null || name.trim() === t.name || problem(name)) return;
  try {
    await renameLibrary(t.libraryId, name.trim());
  } catch (e) {
    notify.error(msg(str`「${t.name}」の名前を変更できませんでした: ${errorText(e)}`, { id: 'notifications.rename-error' }));
    return;
  }
  await tree.refresh();
}

async function setColor(tree: LibraryTree, targets: LibraryTarget[], color: string | null): Promise<void> {
  let failed: string | null = null;
  let done = 0;
  for (const t of targets) {
    try {
      if (t.kind === 'folder') await setOrganizingFolderColor(t.folderId, color);
      else if (t.kind === 'subfolder') await setSubfolderColor(t.libraryId, t.path, color);
      else if (t.kind === 'library') await setLibraryColor(t.libraryId, color);
      else continue;
      done++;
    } catch (e) {
      failed ??= errorText(e);
    }
  }
  if (failed !== null) notify.error(msg(str`カラーマークを設定できませんでした: ${failed}`, { id: 'notifications.color-mark-error' }));
  if (done) await tree.refresh();
}

async function sortChildren(tree: LibraryTree, t: LibraryTarget): Promise<void> {
  const folderId = t.kind === 'folder' ? t.folderId : t.kind === 'library' ? tree.parentFolderOfLibrary(t.libraryId) : null;
  try {
    await sortOrganizingFolderChildren(folderId);
  } catch (e) {
    treeNotifications.folderSortError(errorText(e));
    return;
  }
  await tree.refresh();
}

async function toggleWatch(tree: LibraryTree, libs: Array<{ libraryId: number; name: string }>, enabled: boolean): Promise<void> {
  for (const l of libs) {
    try {
      await setLibraryWatch(l.libraryId, enabled);
    } catch (e) {
      const text = errorText(e);
      if (text.includes('watch-root-unavailable')) notifications.watchStartRootMissing(l.name);
      else notifications.watchToggleError(l.name, text);
    }
  }
  await tree.refresh();
}

// A rescan confirms no removal the user was not told of: it compares without
// confirming, and removals the scan holds (most of a library gone, or a copy
// of another identity in its folder lacking files) are asked about with the
// count the scan reports, then confirmed by a second scan only on yes. A
// count the first question already showed is not asked about twice.
async function rescan(tree: LibraryTree, libs: Array<{ libraryId: number; name: string }>): Promise<void> {
  const listed = tree.allLibraries();
  const targets = libs.map((l) => ({ name: l.name, syncHeld: listed.find((x) => x.id === l.libraryId)?.syncHeld ?? null }));
  const answer = await deleteConfirmDialog({
    title: msg('ライブラリを再スキャン', { id: 'app-shell.libmenu.rescan-title' }),
    messageFor: () => rescanQuestion(targets),
    settingsLabel: msg('スキャンの設定:', { id: 'app-shell.libmenu.rescan-settings' }),
    toggles: [{ key: 'full', label: msg('フルスキャンを実行', { id: 'app-shell.libmenu.rescan-full-toggle' }), initial: false,
      guide: msg('フルスキャンはすべてのファイルを解析し直すため、時間がかかります', { id: 'app-shell.libmenu.rescan-full-guide' }) }],
    confirmText: msg('再スキャン', { id: 'app-shell.libmenu.rescan-ok' }),
    danger: targets.some((t) => heldRemovals(t) > 0),
    cancelFocused: targets.some((t) => heldRemovals(t) > 0),
  });
  if (!answer.ok) return;
  const fullScan = answer.toggles.full === true;
  const ended = await Promise.all(libs.map((l) => tree.startScan(l.libraryId, { fullScan, asksHeldRemovals: true })));
  const agreed = new Map(libs.map((l, i) => [l.libraryId, heldRemovals(targets[i]!)]));
  const holding = libs.flatMap((l, i) => {
    const missing = ended[i]?.heldRemovals ?? 0;
    return missing > 0 ? [{ ...l, missing, rows: ended[i]?.registeredFiles ?? 0 }] : [];
  });
  if (!holding.length) return;
  const unasked = holding.filter((h) => agreed.get(h.libraryId) !== h.missing);
  if (unasked.length) {
    const told = unasked.map((h) => ({ name: h.name, syncHeld: { kind: 'removal', reason: '', missing: h.missing, rows: h.rows } }));
    const confirmed = await deleteConfirmDialog({
      title: msg('ライブラリを再スキャン', { id: 'app-shell.libmenu.rescan-title' }),
      messageFor: () => rescanQuestion(told),
      confirmText: msg('再スキャン', { id: 'app-shell.libmenu.rescan-ok' }),
      danger: true,
      cancelFocused: true,
    });
    if (!confirmed.ok) {
      // Declined for these: the others were agreed to in the first question.
      const declined = new Set(unasked.map((h) => h.libraryId));
      for (let i = holding.length - 1; i >= 0; i--) if (declined.has(holding[i]!.libraryId)) holding.splice(i, 1);
    }
  }
  await Promise.all(holding.map((h) => tree.startScan(h.libraryId, { fullScan, confirmRemovals: true })));
}

function reportDeletion(o: DeleteOutcome, name: string): void {
  if (o.kind === 'failed') notify.error(msg(str`「${name}」を削除できませんでした: ${o.error}`, { id: 'notifications.delete-error' }));
}

async function deleteLibraries(host: LibraryMenuHost, tree: LibraryTree, libs: Array<{ libraryId: number; name: string }>): Promise<void> {
  if (!libs.length) return;
  const loss = libs.length === 1
    ? msg('このライブラリのファイルに付けたタグ、評価、コレクションへの登録も削除され、同じフォルダを登録し直しても戻りません。音声ファイル自体は変更されません。', { id: 'app-shell.libmenu.delete-loss-note' })
    : msg('これらのライブラリのファイルに付けたタグ、評価、コレクションへの登録も削除され、同じフォルダを登録し直しても戻りません。音声ファイル自体は変更されません。', { id: 'app-shell.libmenu.delete-libraries-loss-note' });
  const ok = await confirmDialog({
    title: msg('ライブラリを削除', { id: 'app-shell.libmenu.delete-title' }),
    message: `${libs.length === 1
      ? msg(str`ライブラリ「${libs[0]!.name}」を削除しますか?`, { id: 'app-shell.libmenu.delete-confirm' })
      : msg(str`${libs.length} 個のライブラリを削除しますか?`, { id: 'app-shell.libmenu.delete-libraries-confirm' })}\n\n${loss}`,
    confirmText: msg('削除', { id: 'app-shell.libmenu.delete-ok' }),
    danger: true,
  });
  if (!ok) return;
  const deleted: number[] = [];
  let busy = 0;
  for (const l of libs) {
    const o = await deleteLibraryWithScanCancel(l.libraryId);
    if (o.kind === 'deleted') {
      deleted.push(l.libraryId);
      tree.removeLibraryLocally(l.libraryId);
    } else if (o.kind === 'busy') busy++;
    else reportDeletion(o, l.name);
  }
  if (busy) {
    notify.error(librariesDeletedKeptScanning(deleted.length, busy));
  }
  if (deleted.length || busy) await host.librariesDeleted(deleted);
}

async function deleteFolders(host: LibraryMenuHost, tree: LibraryTree, folders: Array<{ folderId: number; name: string }>): Promise<void> {
  const sub = folders.flatMap((f) => tree.descendantFoldersDeepFirst(f.folderId)).filter((s, i, all) => all.findIndex((o) => o.id === s.id) === i);
  const libraryIds = [...new Set(folders.flatMap((f) => tree.descendantLibraryIds(f.folderId)))];
  const hasContents = sub.length > 0 || libraryIds.length > 0;
  const name = folders[0]?.name ?? '';
  const answer = await deleteConfirmDialog({
    title: msg('フォルダを削除', { id: 'app-shell.libmenu.delete-folder-title' }),
    messageFor: (t) => {
      const c = folderDeleteCase({ hasContents, deleteContents: t.contents === true, hasLibraries: libraryIds.length > 0, allowLibrary: t.allow === true });
      return folders.length === 1 ? folderDeleteMessage(c, name) : foldersDeleteMessage(c, folders.length);
    },
    toggles: hasContents
      ? [{ key: 'contents', label: msg('フォルダの中身も削除する', { id: 'app-shell.libmenu.toggle-delete-contents' }), initial: host.layoutFlag('deleteFolderContents') },
          { key: 'allow', label: msg('ライブラリの削除を許可する', { id: 'app-shell.libmenu.toggle-delete-allow-library' }), initial: deleteAllowLibrary, warning: true }]
      : [],
    confirmText: msg('削除', { id: 'app-shell.libmenu.delete-ok' }),
    danger: true,
  });
  if (hasContents) {
    host.setLayoutFlag('deleteFolderContents', answer.toggles.contents === true);
    deleteAllowLibrary = answer.toggles.allow === true;
  }
  if (!answer.ok) return;
  const c = folderDeleteCase({ hasContents, deleteContents: answer.toggles.contents === true, hasLibraries: libraryIds.length > 0, allowLibrary: answer.toggles.allow === true });
  const removedFolders: number[] = [];
  const removeFolder = async (id: number, announce: boolean) => {
    try {
      const renamed = await deleteOrganizingFolder(id);
      if (announce) for (const n of renamed ?? []) treeNotifications.renamedForDuplicate(n);
      removedFolders.push(id);
      tree.removeOrganizingFolderLocally(id);
    } catch (e) {
      notify.error(msg(str`「${folders.find((f) => f.folderId === id)?.name ?? sub.find((s) => s.id === id)?.name ?? ''}」を削除できませんでした: ${errorText(e)}`, { id: 'notifications.delete-error' }));
    }
  };
  const deleted: number[] = [];
  let busy = 0;
  if (c >= 3) {
    if (c === 5) {
      for (const id of libraryIds) {
        const o = await deleteLibraryWithScanCancel(id);
        if (o.kind === 'deleted') deleted.push(id);
        else if (o.kind === 'busy') busy++;
        else reportDeletion(o, tree.libraryName(id));
      }
    }
    for (const s of sub) await removeFolder(s.id, false);
  }
  // A chosen folder inside another chosen one went with its contents.
  for (const f of folders) if (!removedFolders.includes(f.folderId)) await removeFolder(f.folderId, true);
  if (busy) notify.error(librariesDeletedBusyMoved(deleted.length, busy));
  host.scopeFolderDeleted(removedFolders);
  if (deleted.length || busy || c >= 3) await host.librariesDeleted(deleted);
  else await tree.refresh();
}
