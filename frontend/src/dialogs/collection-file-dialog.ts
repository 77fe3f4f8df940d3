// Exporting collections and collection folders to a collection file, and
// importing one after matching its members against this machine's libraries:
// the user picks what to import and where, and reads the outcome in a
// two-line status.
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { collectionsCount, foldersCount } from '../i18n/count-phrases';
import { byCount } from '../i18n/plural';
import { errorText } from '../bridge/bridge';
import { nativeTextInWindow, noticeInWindow } from '../core/native-texts';
import { resetCollectionIoCancel } from '../bridge/collection-commands';
import { coerceCollectionIoPrefs } from '../bridge/preference-commands';
import {
  cancelCollectionIo, createImportTargetFolder, exportCollections, getCollectionFileTree, importCollections, matchOvcol, pickExportDir,
  pickOvcolFiles, readOvcolManifest, resolveCollectionExportDest,
} from '../bridge/collection-file-commands';
import { isMarkColor } from '../core/colors';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { lastMade } from '../core/memo';
import { logWarn } from '../core/log';
import type { OvMenu, MenuItem } from '../controls/ov-menu';
import '../controls/ov-menu';
import { collectionIcon, folderIcon, smartIcon } from '../trees/tree-icons';
import {
  applyCheck, buildExportNodes, buildImportTree, checkMarks, deriveFolders, exportBaseName, exportCheckable, exportSelection, flatten,
  selectedUuids, setAll, targetOptions, uniqueName, userErrorLines, type CheckNode, type ExportNode, type ImportNode,
  type TargetOption,
} from './collection-file-model';
import {
  columnWidths, dragColumn, exportStamp, fileNameOf, folderOf, ioDialogFrame, isCancelled, PrefsDocument, TRANSIENT_STATUS_MS,
} from './io-dialog-support';
import { ioDialogStyles } from './io-dialog-styles';
import { inputDialog } from './ov-input-dialog';
import { modalElementOpen } from './modal-element';
import { InPlaceModal, OverlayPress } from './in-place-modal';
import { wordedNow, type ShownText } from '../i18n/shown-text';
import { TableRowsWindow } from './table-rows-window';

type Tone = 'default' | 'done' | 'matched' | 'error';
type Precision = 'exists' | 'size' | 'header';
type FileState = 'loading' | 'idle' | 'matching' | 'ready' | 'imported' | 'error';

interface ImportFile {
  path: string;
  fileName: string;
  manifest: unknown;
  nodes: ImportNode[];
  matched: Map<string, number> | null;
  overLimit: Set<string>;
  state: FileState;
  error: string | null;
}


const IMPORT_COLS = { name: 260, total: 70, matched: 110 };
const PRECISIONS: readonly Precision[] = ['exists', 'size', 'header'];
const INDENT_PX = 16;

const seeLog = () => msg('詳しくはログを確認してください', { id: 'collection-io.see-log' });

export class CollectionIoDialog extends LitElement {
  static override properties = {
    open: { state: true }, mode: { state: true }, busy: { state: true },
    statusLine1: { state: true }, statusLine2: { state: true }, statusTone: { state: true }, statusLine2Error: { state: true },
    destDir: { state: true }, exportNodes: { state: true }, exportChecked: { state: true }, exportExpanded: { state: true },
    exportRunDone: { state: true }, importFiles: { state: true }, importExpanded: { state: true }, importChecked: { state: true },
    precision: { state: true }, inheritColors: { state: true }, overwrite: { state: true }, targetFolderId: { state: true },
    targetOptions: { state: true }, importRunDone: { state: true }, cols: { state: true },
  };
  declare open: boolean;
  declare mode: 'export' | 'import';
  declare busy: boolean;
  // Worded again in the window's language of the moment at each drawing.
  declare statusLine1: ShownText;
  declare statusLine2: ShownText;
  declare statusTone: Tone;
  declare statusLine2Error: boolean;
  declare destDir: string;
  declare exportNodes: ExportNode[];
  declare exportChecked: Set<string>;
  declare exportExpanded: Set<string>;
  declare exportRunDone: boolean;
  declare importFiles: ImportFile[];
  declare importExpanded: Set<string>;
  declare importChecked: Set<string>;
  declare precision: Precision;
  declare inheritColors: boolean;
  declare overwrite: boolean;
  declare targetFolderId: number | null;
  declare targetOptions: TargetOption[];
  declare importRunDone: boolean;
  declare cols: typeof IMPORT_COLS;
  private abortRequested = false;
  private statusTimer = 0;
  private generation = 0;
  private modal = new InPlaceModal(this, (e) => this.onKey(e));
  private overlay = new OverlayPress(() => this.close());
  // Only the rows in view are drawn; the trees stay plain data.
  private rowsInView = new TableRowsWindow(this, '.table-wrap');
  private topFolderNames: string[] = [];
  private prefs = new PrefsDocument('load_collection_io_prefs', 'save_collection_io_prefs',
    (e) => `コレクション I/O 設定の読み出しに失敗しました (既定値で続行): ${e}`, (e) => `コレクション I/O 設定の保存に失敗しました: ${e}`,
    coerceCollectionIoPrefs);

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.open = false;
    this.mode = 'export';
    this.reset();
  }

  private reset(): void {
    this.busy = false;
    this.abortRequested = false;
    this.clearStatus();
    this.destDir = '';
    this.exportNodes = [];
    this.exportChecked = new Set();
    this.exportExpanded = new Set();
    this.exportRunDone = false;
    this.importFiles = [];
    this.importExpanded = new Set();
    this.importChecked = new Set();
    this.precision = 'exists';
    this.inheritColors = false;
    this.overwrite = false;
    this.targetFolderId = null;
    this.targetOptions = [{ id: null, label: this.rootLabel() }];
    this.importRunDone = false;
    this.cols = { ...IMPORT_COLS };
  }

  private rootLabel(): string {
    return msg('コレクションのルートに追加', { id: 'collection-io.import.target-root' });
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.modal.set(this.open);
  }

  override disconnectedCallback(): void {
    this.modal.set(false);
    clearTimeout(this.statusTimer);
    super.disconnectedCallback();
  }

  // --- status -------------------------------------------------------------------
  private clearStatus(): void {
    clearTimeout(this.statusTimer);
    this.statusLine1 = '';
    this.statusLine2 = '';
    this.statusTone = 'default';
    this.statusLine2Error = false;
  }

  private setStatus(line1: ShownText, line2: ShownText = '', o: { tone?: Tone; transient?: boolean; line2Error?: boolean } = {}): void {
    this.clearStatus();
    this.statusLine1 = line1;
    this.statusLine2 = line2;
    this.statusTone = o.tone ?? 'default';
    this.statusLine2Error = o.line2Error === true;
    if (o.transient) this.statusTimer = window.setTimeout(() => this.clearStatus(), TRANSIENT_STATUS_MS);
  }

  // A native error meant for the user is shown as it reads; others are logged
  // and the given lines shown instead.
  private showError(e: unknown, context: string, line1: ShownText, line2: ShownText): void {
    const text = errorText(e);
    const known = nativeTextInWindow(text);
    if (known !== null) {
      this.setStatus(known, '', { tone: 'error' });
      return;
    }
    const lines = userErrorLines(text);
    if (lines) {
      this.setStatus(lines[0], lines[1], { tone: 'error' });
      return;
    }
    logWarn(`${context}: ${text}`);
    this.setStatus(line1, line2, { tone: 'error' });
  }

  private cancelledStatus(): void {
    this.setStatus(() => msg('キャンセルしました', { id: 'collection-io.cancelled' }), '', { transient: true });
  }

  private async loadPrefs(): Promise<void> {
    const p = await this.prefs.load();
    this.cols = columnWidths(p.importCols, IMPORT_COLS);
    this.precision = PRECISIONS.includes(p.precision as Precision) ? (p.precision as Precision) : 'exists';
    this.inheritColors = p.inheritColors === true;
    this.overwrite = p.overwrite === true;
  }

  private show(mode: 'export' | 'import'): void {
    this.rowsInView.reset();
    this.mode = mode;
    this.open = true;
    this.modal.set(true);
  }

  // --- export -------------------------------------------------------------------
  async openExport(): Promise<void> {
    this.reset();
    await this.loadPrefs();
    this.destDir = this.prefs.text('lastExportDir');
    this.show('export');
    try {
      const tree = await getCollectionFileTree();
      this.exportNodes = buildExportNodes(tree);
      this.exportChecked = setAll(this.exportNodes, true, exportCheckable);
      this.exportExpanded = new Set(flatten(this.exportNodes).filter((n) => n.kind === 'folder').map((n) => n.key));
    } catch (e) {
      this.showError(e, 'コレクション一覧を取得できませんでした',
        () => msg('コレクション一覧を読み込めませんでした', { id: 'collection-io.export.tree-load-failed-1' }),
        () => msg('このダイアログを閉じて開き直してください', { id: 'collection-io.export.tree-load-failed-2' }));
    }
  }

  private async pickExportDir(): Promise<void> {
    try {
      const dir = await pickExportDir(this.destDir.trim() || this.prefs.text('lastExportDir') || null);
      if (dir) {
        this.destDir = dir;
        this.exportRunDone = false;
      }
    } catch (e) {
      this.showError(e, '出力先フォルダの選択に失敗しました', () => msg('フォルダを選択できませんでした', { id: 'collection-io.export.pick-failed-1' }),
        () => msg('もう一度お試しください', { id: 'collection-io.retry' }));
    }
  }

  private async runExport(): Promise<void> {
    const destDir = this.destDir.trim();
    const { folderIds, collectionIds } = exportSelection(this.exportNodes, this.exportChecked);
    if (!destDir || (folderIds.length === 0 && collectionIds.length === 0)) return;
    this.busy = true;
    this.abortRequested = false;
    this.clearStatus();
    await resetCollectionIoCancel().catch(() => {});
    const baseName = exportBaseName(this.exportNodes, this.exportChecked) ?? msg('コレクション', { id: 'collection-io.export.default-base-name' });
    try {
      const destPath = await resolveCollectionExportDest(destDir, baseName, exportStamp());
      const r = await exportCollections(folderIds, collectionIds, destPath);
      await this.prefs.merge({ lastExportDir: destDir });
      this.exportRunDone = true;
      const cols = r?.collectionCount ?? 0;
      const folders = r?.folderCount ?? 0;
      const line1 = () => msg(str`エクスポート完了: ${collectionsCount(cols)} / ${foldersCount(folders)}`, { id: 'collection-io.export.done' });
      const skipped = r?.skippedItemCount ?? 0;
      if (skipped > 0) {
        this.setStatus(line1, () => byCount(skipped, { one: () => msg(str`含めなかったもの (情報を取得できない): ${formatCount(skipped)} ファイル`, { id: 'collection-io.export.note-skipped-items-one' }), other: () => msg(str`含めなかったもの (情報を取得できない): ${formatCount(skipped)} ファイル`, { id: 'collection-io.export.note-skipped-items' }) }), { tone: 'done', line2Error: true });
      } else this.setStatus(line1, '', { tone: 'done', transient: true });
    } catch (e) {
      if (isCancelled(e)) this.cancelledStatus();
      else this.showError(e, 'コレクションのエクスポートに失敗しました', () => msg('処理に失敗しました', { id: 'collection-io.generic-failed' }), seeLog);
    } finally {
      this.busy = false;
    }
  }

  private toggleExport(key: string, on: boolean): void {
    this.exportChecked = applyCheck(this.exportNodes, this.exportChecked, key, on, exportCheckable);
    this.exportRunDone = false;
  }

  // --- import -------------------------------------------------------------------
  async openImport(): Promise<void> {
    this.reset();
    await this.loadPrefs();
    this.show('import');
    await this.loadTargets();
  }

  private async loadTargets(): Promise<boolean> {
    try {
      const tree = await getCollectionFileTree();
      this.targetOptions = targetOptions(tree, this.rootLabel());
      this.topFolderNames = tree.folders.filter((f) => f.parentFolderId === null).map((f) => f.name);
      return true;
    } catch (e) {
      logWarn(`整理フォルダを取得できず、インポート先はルートのみになります: ${errorText(e)}`);
      this.targetOptions = [{ id: null, label: this.rootLabel() }];
      this.targetFolderId = null;
      this.setStatus(() => msg('整理フォルダを読み込めませんでした', { id: 'collection-io.import.target-load-failed-1' }),
        () => msg('インポート先はルートのみ選べます', { id: 'collection-io.import.target-load-failed-2' }), { tone: 'error' });
      return false;
    }
  }

  private async openFile(): Promise<void> {
    let paths: string[];
    try {
      paths = (await pickOvcolFiles(this.prefs.text('lastOvcolDir') || null)) ?? [];
    } catch (e) {
      logWarn(`コレクションファイルの選択に失敗しました: ${errorText(e)}`);
      this.setStatus(() => msg('ファイルを選択できませんでした', { id: 'collection-io.import.pick-failed-1' }), () => msg('もう一度お試しください', { id: 'collection-io.retry' }), { tone: 'error' });
      return;
    }
    const path = paths[0]?.trim();
    if (!path) return;
    const dir = folderOf(path);
    if (dir) void this.prefs.merge({ lastOvcolDir: dir });
    await this.loadFile(path);
  }

  private async loadFile(path: string): Promise<void> {
    const file: ImportFile = { path, fileName: fileNameOf(path), manifest: null, nodes: [], matched: null, overLimit: new Set(), state: 'loading', error: null };
    this.importFiles = [file];
    this.importExpanded = new Set();
    this.importChecked = new Set();
    this.importRunDone = false;
    this.abortRequested = false;
    this.clearStatus();
    const gen = ++this.generation;
    await resetCollectionIoCancel().catch((e) => logWarn(`キャンセルフラグのリセットに失敗しました: ${errorText(e)}`));
    this.busy = true;
    try {
      const manifest = await readOvcolManifest(path);
      const reply = await matchOvcol(path, this.precision);
      if (gen !== this.generation) return;
      const tree = buildImportTree(path, reply?.nodes ?? []);
      const all = flatten(tree.nodes);
      this.importFiles = [{ ...file, manifest, nodes: tree.nodes, state: 'idle' }];
      this.importExpanded = new Set(all.filter((n) => n.kind === 'folder').map((n) => n.key));
      this.importChecked = new Set(all.map((n) => n.key));
    } catch (e) {
      if (gen !== this.generation) return;
      this.importFiles = [];
      if (isCancelled(e)) this.cancelledStatus();
      else {
        logWarn(`コレクションファイル (${path}) を読み込めませんでした: ${errorText(e)}`);
        const name = file.fileName;
        this.setStatus(() => msg(str`開けませんでした: ${name}`, { id: 'collection-io.import.open-failed-1' }),
          () => msg('壊れているか、コレクションファイルではない可能性があります', { id: 'collection-io.import.open-failed-2' }), { tone: 'error' });
      }
    } finally {
      if (gen === this.generation) this.busy = false;
    }
  }

  private setPrecision(p: Precision): void {
    this.precision = p;
    void this.prefs.merge({ precision: p });
    this.importRunDone = false;
    this.generation++;
    this.importFiles = this.importFiles.map((f) => (f.state === 'ready' ? { ...f, state: 'idle', matched: null, overLimit: new Set() } : f));
  }

  private async runMatch(): Promise<void> {
    const paths = this.importFiles.filter((f) => f.state === 'idle' || f.state === 'ready').map((f) => f.path);
    if (paths.length === 0) return;
    this.busy = true;
    this.abortRequested = false;
    this.clearStatus();
    const gen = ++this.generation;
    this.importFiles = this.importFiles.map((f) => (paths.includes(f.path) ? { ...f, state: 'matching' } : f));
    await resetCollectionIoCancel().catch((e) => logWarn(`キャンセルフラグのリセットに失敗しました: ${errorText(e)}`));
    let cancelled = false;
    let failure: string | null = null;
    for (const path of paths) {
      if (this.abortRequested) {
        cancelled = true;
        break;
      }
      try {
        const reply = await matchOvcol(path, this.precision);
        if (gen !== this.generation) return;
        const tree = buildImportTree(path, reply?.nodes ?? []);
        this.importFiles = this.importFiles.map((f) => (f.path === path
          ? { ...f, nodes: tree.nodes, matched: tree.matched, overLimit: tree.overLimit, state: 'ready' } : f));
        const checked = new Set(this.importChecked);
        for (const n of flatten(tree.nodes)) {
          if (n.kind === 'collection' && ((tree.matched.get(n.uuid) ?? 0) === 0 || tree.overLimit.has(n.uuid))) checked.delete(n.key);
        }
        const file = this.importFiles.find((f) => f.path === path)!;
        deriveFolders(file.nodes, checked, (n) => this.importCheckable(file, n));
        this.importChecked = checked;
      } catch (e) {
        if (isCancelled(e)) {
          cancelled = true;
          break;
        }
        failure = errorText(e);
        this.importFiles = this.importFiles.map((f) => (f.path === path ? { ...f, state: 'error', error: failure } : f));
      }
    }
    this.busy = false;
    if (cancelled) {
      this.importFiles = this.importFiles.map((f) => (f.state === 'matching' ? { ...f, state: 'idle' } : f));
      this.cancelledStatus();
    } else if (failure !== null) {
      logWarn(`マッチングに失敗しました: ${failure}`);
      this.setStatus(() => msg('マッチングに失敗しました', { id: 'collection-io.import.match-error-1' }), seeLog, { tone: 'error' });
    } else if (!this.importFiles.some((f) => f.matched && [...f.matched.values()].some((n) => n > 0))) {
      this.setStatus(() => msg('一致するファイルがありません', { id: 'collection-io.import.match-none-1' }),
        () => msg('精度を変えてもう一度マッチングしてください', { id: 'collection-io.import.match-none-2' }), { tone: 'error' });
    } else {
      this.setStatus(() => msg('マッチング完了', { id: 'collection-io.import.match-done' }), '', { tone: 'matched', transient: true });
    }
  }

  // A collection of a matched file with no matches, or over the limit, cannot be imported.
  private rowDisabled(f: ImportFile, n: CheckNode): boolean {
    if (f.state !== 'ready' || n.kind !== 'collection' || !f.matched) return false;
    const uuid = (n as ImportNode).uuid;
    return (f.matched.get(uuid) ?? 0) === 0 || f.overLimit.has(uuid);
  }

  private importCheckable(f: ImportFile, n: CheckNode): boolean {
    return !this.rowDisabled(f, n);
  }

  private importable(f: ImportFile): boolean {
    if (f.state !== 'ready' || !f.matched) return false;
    return flatOf(f.nodes).some((n) => n.kind === 'collection' && this.importChecked.has(n.key)
      && (f.matched!.get(n.uuid) ?? 0) > 0 && !f.overLimit.has(n.uuid));
  }

  private async runImport(): Promise<void> {
    const files = this.importFiles.filter((f) => this.importable(f));
    if (files.length === 0) return;
    this.busy = true;
    this.abortRequested = false;
    this.clearStatus();
    await resetCollectionIoCancel().catch((e) => logWarn(`キャンセルフラグのリセットに失敗しました: ${errorText(e)}`));
    const totals = { collections: 0, folders: 0, renamed: 0, overLimit: 0, overwritten: 0, locked: 0, kind: 0 };
    let imported = 0;
    let cancelled = false;
    let failure: string | null = null;
    for (const f of files) {
      if (this.abortRequested) {
        cancelled = true;
        break;
      }
      try {
        const r = await importCollections({
          ovcolPath: f.path, precision: this.precision, inheritColors: this.inheritColors, targetFolderId: this.targetFolderId,
          overwrite: this.overwrite, selectedUuids: selectedUuids(f.nodes, this.importChecked),
        });
        imported++;
        totals.collections += r?.collectionCount ?? 0;
        totals.folders += r?.folderCount ?? 0;
        totals.renamed += r?.renamedCount ?? 0;
        totals.overLimit += r?.overLimit?.length ?? 0;
        totals.overwritten += (r?.overwrittenCollectionCount ?? 0) + (r?.overwrittenFolderCount ?? 0);
        totals.locked += r?.skippedLockedCount ?? 0;
        totals.kind += r?.skippedKindCount ?? 0;
        this.importFiles = this.importFiles.map((x) => (x.path === f.path ? { ...x, state: 'imported' } : x));
      } catch (e) {
        if (isCancelled(e)) {
          cancelled = true;
          break;
        }
        failure = errorText(e);
        this.importFiles = this.importFiles.map((x) => (x.path === f.path ? { ...x, state: 'error', error: failure } : x));
      }
    }
    this.busy = false;
    if (imported > 0) {
      this.importRunDone = true;
      emit(this, 'collections-imported');
    }
    if (cancelled) this.cancelledStatus();
    else if (failure !== null) {
      logWarn(`インポートに失敗したファイルがあります: ${failure}`);
      this.setStatus(() => msg('インポートできなかった項目があります', { id: 'collection-io.import.partial-error-1' }), seeLog, { tone: 'error' });
    } else this.importDoneStatus(totals);
  }

  private importDoneStatus(t: { collections: number; folders: number; renamed: number; overLimit: number; overwritten: number; locked: number; kind: number }): void {
    const { collections, folders, renamed, overLimit, overwritten, locked, kind } = t;
    const line1 = () => msg(str`インポート完了: ${collectionsCount(collections)} / ${foldersCount(folders)}`, { id: 'collection-io.import.done' });
    const notes: Array<() => string> = [];
    if (this.overwrite) {
      notes.push(() => (overwritten > 0
        ? msg(str`上書き: ${overwritten}`, { id: 'collection-io.import.note-overwritten' })
        : msg('上書き: なし', { id: 'collection-io.import.note-overwritten-none' })));
    }
    if (locked > 0) notes.push(() => msg(str`上書きしなかったもの (ロック中): ${locked}`, { id: 'collection-io.import.note-skipped-locked' }));
    if (kind > 0) notes.push(() => msg(str`上書きしなかったもの (スマートコレクション): ${kind}`, { id: 'collection-io.import.note-skipped-kind' }));
    if (renamed > 0) notes.push(() => msg(str`名前を自動で変更: ${renamed}`, { id: 'collection-io.import.note-renamed' }));
    if (overLimit > 0) notes.push(() => msg(str`インポートしなかったもの (上限超過): ${overLimit}`, { id: 'collection-io.import.note-over-limit' }));
    if (notes.length === 0) this.setStatus(line1, '', { tone: 'done', transient: true });
    else this.setStatus(line1, () => notes.map((n) => n()).join(msg('、', { id: 'collection-io.import.note-separator' })), { tone: 'done', line2Error: overLimit > 0 });
  }

  private toggleImport(f: ImportFile, key: string, on: boolean): void {
    this.importChecked = applyCheck(f.nodes, this.importChecked, key, on, (n) => this.importCheckable(f, n));
    this.importRunDone = false;
  }

  // --- target menu ----------------------------------------------------------------
  private get menu(): OvMenu | null {
    return this.renderRoot.querySelector('ov-menu');
  }

  private openTargetMenu(e: MouseEvent): void {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const folders = this.targetOptions.filter((o) => o.id !== null);
    const items: MenuItem[] = [
      { id: 'target:root', label: this.rootLabel(), checked: this.targetFolderId === null },
      { id: 'target:new-folder', label: msg('新しいフォルダ...', { id: 'collection-io.import.target-new-folder' }), icon: folderIcon(), disabled: this.busy },
      ...folders.map((o, i) => ({ id: `target:${o.id}`, label: o.label, icon: folderIcon(), checked: this.targetFolderId === o.id, separatorBefore: i === 0 })),
    ];
    this.menu?.openAt(r.left, r.bottom + 2, items);
  }

  private onTargetMenu = (e: CustomEvent<{ id: string }>) => {
    const id = e.detail.id.slice('target:'.length);
    if (id === 'root') this.targetFolderId = null;
    else if (id === 'new-folder') void this.newTargetFolder();
    else this.targetFolderId = Number(id);
  };

  private async newTargetFolder(): Promise<void> {
    if (this.busy || !(await this.loadTargets())) return;
    const taken = this.topFolderNames;
    const name = await inputDialog({
      title: msg('新しいフォルダ', { id: 'collection-io.import.new-folder-title' }),
      label: msg('フォルダ名', { id: 'collection-io.import.new-folder-label' }),
      initialValue: uniqueName(msg('新しいフォルダ', { id: 'collection-io.import.new-folder-default' }), taken),
      confirmText: msg('作成', { id: 'collection-io.import.new-folder-confirm' }),
      validate: (text) => {
        const t = text.trim();
        if (!t) return msg('名前を入力してください', { id: 'collection-io.import.new-folder-empty' });
        if (taken.some((n) => n.toLowerCase() === t.toLowerCase())) {
          return msg('この階層には同じ名前のフォルダがすでにあります', { id: 'collection-io.import.new-folder-dup' });
        }
        return '';
      },
    });
    if (name === null) return;
    let id: number;
    try {
      const reply = await createImportTargetFolder(name);
      id = typeof reply === 'number' ? reply : reply.id;
    } catch (e) {
      logWarn(`フォルダを作成できませんでした: ${errorText(e)}`);
      this.setStatus(() => msg('フォルダを作成できませんでした', { id: 'collection-io.import.new-folder-error-1' }), seeLog, { tone: 'error' });
      return;
    }
    if (!(await this.loadTargets().catch(() => false)) || !this.targetOptions.some((o) => o.id === id)) {
      this.targetOptions = [...this.targetOptions, { id, label: name }];
    }
    this.targetFolderId = id;
    emit(this, 'collections-imported');
  }

  // --- closing --------------------------------------------------------------------
  private cancelOrClose(): void {
    if (!this.busy) {
      this.close();
      return;
    }
    this.abortRequested = true;
    cancelCollectionIo().catch((e) => logWarn(`キャンセル要求の送信に失敗しました: ${errorText(e)}`));
  }

  private close(): void {
    if (this.busy || !this.open) return;
    this.menu?.close();
    this.open = false;
    this.modal.set(false);
    clearTimeout(this.statusTimer);
    // A file of 100,000 collections is not kept for a dialog no one sees; opening reads again.
    this.importFiles = [];
    this.importChecked = new Set();
    this.importExpanded = new Set();
    this.exportNodes = [];
    this.exportChecked = new Set();
    this.exportExpanded = new Set();
    emit(this, 'dialog-closed');
  }

  private onKey(e: KeyboardEvent): void {
    if (!this.open || e.isComposing || e.keyCode === 229 || e.key !== 'Escape' || modalElementOpen()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (this.menu?.open) this.menu.close();
    else this.close();
  }

  private resizeCol(e: PointerEvent, key: keyof typeof IMPORT_COLS): void {
    dragColumn(e, this.cols[key], (w) => (this.cols = { ...this.cols, [key]: w }), () => void this.prefs.merge({ importCols: this.cols }));
  }

  // --- rendering ------------------------------------------------------------------
  override render() {
    if (!this.open) return nothing;
    const exporting = this.mode === 'export';
    const finished = exporting ? this.exportRunDone : this.importRunDone;
    return ioDialogFrame({
      title: exporting ? msg('コレクションのエクスポート', { id: 'collection-io.export.title' }) : msg('コレクションのインポート', { id: 'collection-io.import.title' }),
      closeAria: msg('閉じる', { id: 'collection-io.close-aria' }),
      busy: this.busy,
      body: exporting ? this.renderExport() : this.renderImport(),
      status: html`<div class="status tone-${this.statusTone}" role="status">
          <span class="line1" title=${wordedNow(this.statusLine1)}>${wordedNow(this.statusLine1)}</span>
          <span class="line2 ${this.statusLine2Error ? 'line-error' : ''}" title=${wordedNow(this.statusLine2)}>${wordedNow(this.statusLine2)}</span>
        </div>`,
      cancelLabel: !this.busy && finished ? msg('閉じる', { id: 'collection-io.close' }) : msg('キャンセル', { id: 'collection-io.cancel' }),
      runLabel: exporting ? msg('エクスポート', { id: 'collection-io.export.run' }) : msg('インポート', { id: 'collection-io.import.run' }),
      canRun: exporting ? this.canExport : this.canImport,
      run: () => void (exporting ? this.runExport() : this.runImport()),
      cancelOrClose: () => this.cancelOrClose(),
      close: () => this.close(),
      after: html`<ov-menu @menu-select=${this.onTargetMenu}></ov-menu>`,
    }, this.overlay);
  }

  private get canExport(): boolean {
    return !this.busy && !this.exportRunDone && this.destDir.trim() !== '' && this.exportChecked.size > 0;
  }

  private get canImport(): boolean {
    return !this.busy && !this.importRunDone && !this.importFiles.some((f) => f.state === 'loading' || f.state === 'matching')
      && this.importFiles.some((f) => this.importable(f));
  }

  private twisty(expanded: Set<string>, n: CheckNode, set: (s: Set<string>) => void) {
    if (n.kind !== 'folder') return html`<span class="twisty"></span>`;
    const open = expanded.has(n.key);
    return html`<button class="twisty" aria-expanded=${open ? 'true' : 'false'} @click=${() => set(toggled(expanded, n.key))}>${open ? '▾' : '▸'}</button>`;
  }

  private checkbox(mark: 'on' | 'off' | 'mixed', disabled: boolean, change: (on: boolean) => void) {
    return html`<input type="checkbox" .checked=${mark === 'on'} .indeterminate=${mark === 'mixed'} ?disabled=${disabled}
      @change=${(e: Event) => change((e.target as HTMLInputElement).checked)} />`;
  }

  // Every row's check mark, worked out once per change of the checks (a folder's
  // follows all that lies below it).
  private readonly exportMarks = lastMade((roots: ExportNode[], checked: Set<string>) => checkMarks(roots, checked, exportCheckable));
  private readonly importMarksOf = lastMade((f: ImportFile, checked: Set<string>) => checkMarks(f.nodes, checked, (n) => this.importCheckable(f, n)));
  private importMarks(f: ImportFile, checked: Set<string>) {
    return this.importMarksOf(f, checked);
  }

  private renderExport() {
    const rows = visible(this.exportNodes, this.exportExpanded);
    const all = flatOf(this.exportNodes).filter(exportCheckable);
    const shown = this.rowsInView.slice(rows, 2);
    const marks = this.exportMarks(this.exportNodes, this.exportChecked);
    const allOn = all.length > 0 && all.every((n) => this.exportChecked.has(n.key));
    return html`<div class="row">
        <label for="dest">${msg('出力先フォルダ', { id: 'collection-io.export.dest-label' })}</label>
        <input id="dest" class="text grow dest" .value=${this.destDir} ?disabled=${this.busy}
          @input=${(e: Event) => { this.destDir = (e.target as HTMLInputElement).value; this.exportRunDone = false; }} />
        <button class="btn small browse" ?disabled=${this.busy} aria-label=${msg('出力先フォルダを選択', { id: 'collection-io.export.browse-aria' })}
          @click=${() => void this.pickExportDir()}>...</button>
      </div>
      <div class="table-wrap" @scroll=${this.rowsInView.onScroll}><table>
        <thead><tr>
          <th class="check"><input type="checkbox" class="select-all" aria-label=${msg('すべて選択', { id: 'collection-io.export.select-all' })}
            .checked=${allOn} ?disabled=${this.busy || all.length === 0}
            @change=${(e: Event) => { this.exportChecked = setAll(this.exportNodes, (e.target as HTMLInputElement).checked, exportCheckable); this.exportRunDone = false; }} /></th>
          <th>${msg('コレクション', { id: 'collection-io.export.col-name' })}</th>
        </tr></thead>
        <tbody>${rows.length === 0
          ? html`<tr><td colspan="2" class="empty">${msg('エクスポートできるコレクションがありません', { id: 'collection-io.export.empty' })}</td></tr>`
          : html`${shown.before}${shown.rows.map((n) => html`<tr data-key=${n.key} class=${n.smart ? 'disabled' : ''}
              @dblclick=${() => n.kind === 'folder' && (this.exportExpanded = toggled(this.exportExpanded, n.key))}>
              <td class="check">${n.smart ? nothing : this.checkbox(marks.get(n.key) ?? 'off', this.busy, (on) => this.toggleExport(n.key, on))}</td>
              <td title=${n.name}><span class="name" style="padding-left:${n.depth * INDENT_PX}px">
                ${this.twisty(this.exportExpanded, n, (s) => (this.exportExpanded = s))}
                <span class="icon" style=${isMarkColor(n.color) ? `color:${n.color}` : ''}>${n.kind === 'folder' ? folderIcon() : n.smart ? smartIcon() : collectionIcon()}</span>${n.name}</span></td>
            </tr>`)}${shown.after}`}</tbody>
      </table></div>`;
  }

  private renderImport() {
    const file = this.importFiles[0] ?? null;
    const loadingOrMatching = this.importFiles.some((f) => f.state === 'loading' || f.state === 'matching');
    const canMatch = !this.busy && !loadingOrMatching && this.importFiles.some((f) => f.state === 'idle' || f.state === 'ready');
    const target = this.targetOptions.find((o) => o.id === this.targetFolderId);
    return html`<p class="guide">${msg('コレクションファイルを開き、ライブラリとマッチングしてください', { id: 'collection-io.import.guide-1b' })}<br />
        ${msg('ライブラリの中を探し、見つかればコレクションをインポートできます', { id: 'collection-io.import.guide-2' })}<br />
        ${msg('元のライブラリが見つからない場合は、ほかのライブラリにある同じファイルと一致させることがあります', { id: 'collection-io.import.guide-3' })}</p>
      <div class="row">
        <button class="btn open-file" ?disabled=${this.busy} @click=${() => void this.openFile()}>${msg('コレクションファイルを開く...', { id: 'collection-io.import.open' })}</button>
        <span>${msg('マッチング精度: ', { id: 'collection-io.import.precision-label' })}</span>
        <select class="precision" ?disabled=${this.busy} @change=${(e: Event) => this.setPrecision((e.target as HTMLSelectElement).value as Precision)}>
          <option value="exists" ?selected=${this.precision === 'exists'}>${msg('ファイルの有無のみ (最速)', { id: 'collection-io.import.precision-exists' })}</option>
          <option value="size" ?selected=${this.precision === 'size'}>${msg('ファイルの有無 + サイズ', { id: 'collection-io.import.precision-size' })}</option>
          <option value="header" ?selected=${this.precision === 'header'}>${msg('ファイルの有無 + サイズ + ヘッダー確認 (最も確実)', { id: 'collection-io.import.precision-header' })}</option>
        </select>
        <button class="btn match" ?disabled=${!canMatch} @click=${() => void this.runMatch()}>${msg('マッチング', { id: 'collection-io.import.match-run' })}</button>
      </div>
      <div class="table-wrap" @scroll=${this.rowsInView.onScroll}><table>
        <thead><tr>
          <th class="check">${file ? this.renderSelectAll(file) : nothing}</th>
          <th class="resizable" style="width:${this.cols.name}px">${msg('コレクション', { id: 'collection-io.import.col-name' })}${this.grip('name')}</th>
          <th class="resizable num" style="width:${this.cols.total}px">${msg('アイテム数', { id: 'collection-io.import.col-total' })}${this.grip('total')}</th>
          <th class="resizable num" style="width:${this.cols.matched}px">${msg('一致', { id: 'collection-io.import.col-matched' })}${this.grip('matched')}</th>
          <th>${msg('状態', { id: 'collection-io.import.col-status' })}</th>
        </tr></thead>
        <tbody>${!file
          ? html`<tr><td colspan="5" class="empty">${msg('コレクションファイルが開かれていません', { id: 'collection-io.import.empty-b' })}</td></tr>`
          : file.nodes.length === 0
            ? html`<tr><td colspan="5" class="empty">${file.state === 'loading' ? msg('読み込み中...', { id: 'collection-io.import.status-loading' }) : this.fileStatus(file, null)}</td></tr>`
            : this.renderImportRows(file)}</tbody>
      </table></div>
      <div class="row">
        <button class="btn toggle inherit" aria-pressed=${this.inheritColors ? 'true' : 'false'} ?disabled=${this.busy} @click=${() => {
          this.inheritColors = !this.inheritColors;
          void this.prefs.merge({ inheritColors: this.inheritColors });
        }}>${msg('色を引き継ぐ', { id: 'collection-io.import.inherit-colors-label' })}</button>
        <button class="btn toggle warning overwrite" aria-pressed=${this.overwrite ? 'true' : 'false'} ?disabled=${this.busy} @click=${() => {
          this.overwrite = !this.overwrite;
          void this.prefs.merge({ overwrite: this.overwrite });
        }}>${msg('既存のコレクションとフォルダを上書きする', { id: 'collection-io.import.overwrite-label' })}</button>
      </div>
      <div class="row">
        <span>${msg('インポート先: ', { id: 'collection-io.import.target-label' })}</span>
        <button class="btn target" ?disabled=${this.busy} @click=${(e: MouseEvent) => this.openTargetMenu(e)}>
          ${this.targetFolderId === null ? this.rootLabel() : html`<span class="icon">${folderIcon()}</span>${(target?.label ?? '').trim()}`} ▾</button>
      </div>`;
  }

  private grip(key: keyof typeof IMPORT_COLS) {
    return html`<span class="grip" @pointerdown=${(e: PointerEvent) => this.resizeCol(e, key)}></span>`;
  }

  private renderSelectAll(f: ImportFile) {
    const checkable = flatOf(f.nodes).filter((n) => this.importCheckable(f, n));
    const allOn = checkable.length > 0 && checkable.every((n) => this.importChecked.has(n.key));
    return html`<input type="checkbox" class="select-all" aria-label=${msg('すべて選択', { id: 'collection-io.import.select-all' })}
      .checked=${allOn} ?disabled=${this.busy || checkable.length === 0}
      @change=${(e: Event) => {
        this.importChecked = setAll(f.nodes, (e.target as HTMLInputElement).checked, (n) => this.importCheckable(f, n));
        this.importRunDone = false;
      }} />`;
  }

  private renderImportRows(f: ImportFile) {
    const shown = this.rowsInView.slice(visible(f.nodes, this.importExpanded), 5);
    const marks = this.importMarks(f, this.importChecked);
    return html`${shown.before}${shown.rows.map((n) => this.renderImportRow(f, n, marks.get(n.key) ?? 'off'))}${shown.after}`;
  }

  private renderImportRow(f: ImportFile, n: ImportNode, mark: 'on' | 'off' | 'mixed') {
    const disabled = this.rowDisabled(f, n);
    const showCounts = n.kind === 'collection';
    const matched = f.matched?.get(n.uuid);
    const color = this.inheritColors && isMarkColor(n.color) ? `color:${n.color}` : '';
    return html`<tr data-key=${n.key} class=${disabled ? 'disabled' : ''}
      @dblclick=${() => n.kind === 'folder' && (this.importExpanded = toggled(this.importExpanded, n.key))}>
      <td class="check">${this.checkbox(mark, this.busy || disabled, (on) => this.toggleImport(f, n.key, on))}</td>
      <td title=${n.name}><span class="name" style="padding-left:${n.depth * INDENT_PX}px">
        ${this.twisty(this.importExpanded, n, (s) => (this.importExpanded = s))}
        <span class="icon" style=${color}>${n.kind === 'folder' ? folderIcon() : collectionIcon()}</span>${n.name}</span></td>
      <td class="num">${showCounts ? formatCount(n.total) : ''}</td>
      <td class="num">${showCounts && (f.state === 'ready' || f.state === 'imported') && matched !== undefined ? formatCount(matched) : ''}</td>
      <td class="state">${this.fileStatus(f, n)}</td>
    </tr>`;
  }

  private fileStatus(f: ImportFile, n: ImportNode | null) {
    if (f.state === 'error') return html`<span class="tone-error" title=${noticeInWindow(f.error ?? '')}>${(f.error && noticeInWindow(f.error)) || msg('読み込みに失敗しました', { id: 'collection-io.import.status-error' })}</span>`;
    if (f.state === 'matching') return msg('マッチング中...', { id: 'collection-io.import.status-matching' });
    if (f.state === 'idle') return msg('未マッチング', { id: 'collection-io.import.status-idle' });
    if (!n || n.kind === 'folder') return '';
    const matched = f.matched?.get(n.uuid) ?? 0;
    if (f.overLimit.has(n.uuid)) {
      return html`<span class="tone-error">${msg(str`アイテム数の上限を超えています (${matched} 件)`, { id: 'collection-io.import.status-over-limit' })}</span>`;
    }
    if (f.state === 'imported') {
      return matched > 0
        ? html`<span class="tone-done">${msg('インポート完了', { id: 'collection-io.import.status-done' })}</span>`
        : msg('スキップ (一致 0 件)', { id: 'collection-io.import.status-skipped' });
    }
    if (matched === 0) return html`<span class="tone-error">${msg('一致なし', { id: 'collection-io.import.status-none' })}</span>`;
    if (matched < n.total) return html`<span class="tone-matched">${msg('一部一致', { id: 'collection-io.import.status-partial' })}</span>`;
    return html`<span class="tone-matched">${msg('マッチング完了', { id: 'collection-io.import.status-ready' })}</span>`;
  }

  static override styles = [ioDialogStyles, css`
    .name { display: inline-flex; align-items: center; gap: 2px; }
    .twisty { display: inline-block; width: 16px; height: 16px; line-height: 16px; border: none; background: none; color: var(--fg-muted); padding: 0; cursor: pointer; font: inherit; }
    .btn.target { display: inline-flex; align-items: center; gap: 4px; }
  `];
}
customElements.define('collection-io-dialog', CollectionIoDialog);

function toggled(s: Set<string>, key: string): Set<string> {
  const out = new Set(s);
  if (out.has(key)) out.delete(key);
  else out.add(key);
  return out;
}

// The rows shown: every node whose folders above are all expanded. Worked
// out again only for another tree or another set of open folders.
const visibleMemo = new WeakMap<readonly CheckNode[], { expanded: ReadonlySet<string>; rows: CheckNode[] }>();
function visible<T extends CheckNode>(roots: readonly T[], expanded: ReadonlySet<string>): T[] {
  const kept = visibleMemo.get(roots);
  if (kept?.expanded === expanded) return kept.rows as T[];
  const out: T[] = [];
  const walk = (n: T) => {
    out.push(n);
    if (expanded.has(n.key)) (n.children as T[]).forEach(walk);
  };
  roots.forEach(walk);
  visibleMemo.set(roots, { expanded, rows: out });
  return out;
}

// Every node of a tree in order, listed once per tree.
const flatMemo = new WeakMap<readonly CheckNode[], CheckNode[]>();
function flatOf<T extends CheckNode>(roots: readonly T[]): T[] {
  let all = flatMemo.get(roots);
  if (!all) flatMemo.set(roots, (all = flatten(roots)));
  return all as T[];
}
