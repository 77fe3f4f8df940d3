// Exporting libraries as bundles and importing bundles: each bundle's audio
// files are matched under a search location first, the user is warned before
// an import takes sounds out of collections, and the run ends with one index
// rebuild for all imported libraries.
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { collectionItemsCount, smartCollectionsCount, tagAssignmentsCount, localRatingsCount } from '../i18n/count-phrases';
import { byCount } from '../i18n/plural';
import { errorText, ProgressChannel } from '../bridge/bridge';
import { noticeInWindow } from '../core/native-texts';
import { resetLibraryIoCancel } from '../bridge/library-commands';
import {
  applyBundleUcsAutotag, cancelLibraryIo, exportLibrary, finalizeLibraryImports, getBundleOrganizingTree, getBundlePortableInfo,
  importLibrary, listBundleLibraries, matchOvlibRoot, pickBundleFolder, pickExportDir, pickOvlibFiles, predictImportDrops,
  readOvlibManifest, refreshLibraryWatch, resolveExportDest, type BundleExportProgress, type BundleMatchProgress,
  type BundleTagReply,
} from '../bridge/library-bundle-commands';
import type { LibraryInfo } from '../bridge/commands';
import { isMarkColor } from '../core/colors';
import { emit } from '../core/events';
import { formatCount } from '../core/format';
import { logInfo, logWarn } from '../core/log';
import { effectiveColors, type OrganizingFolder } from '../scope/scope-model';
import { collectionIcon } from '../trees/tree-icons';
import '../controls/progress-bar';
import { confirmDialog } from './ov-confirm-dialog';
import {
  columnWidths, dragColumn, exportStamp, fileNameOf, folderOf, ioDialogFrame, isCancelled, PrefsDocument, TRANSIENT_STATUS_MS,
} from './io-dialog-support';
import { ioDialogStyles } from './io-dialog-styles';
import {confirmedReplacements, dropsOf, hasDuplicates, importedResultOf, importEnd, isImportTarget, markReplacedBy, matchState, needsAttention, predictionKey, predictionTotal, replaceFailedOf, summarisePrediction, type DropPrediction, type ImportBundleRow, type ImportedResult, type MatchReport,} from './library-bundle-model';
import { modalElementOpen } from './modal-element';
import { InPlaceModal, OverlayPress } from './in-place-modal';
import { wordedNow, type ShownText } from '../i18n/shown-text';

type Tone = 'default' | 'done' | 'matched' | 'error' | 'attention';
type Precision = 'exists' | 'size' | 'header';
type LibraryRecord = LibraryInfo & { fileCount?: number; parentFolderId?: number | null; color?: string | null };

interface ExportRow {
  lib: LibraryRecord;
  checked: boolean;
  status: { kind: 'idle' } | { kind: 'done'; fileName: string } | { kind: 'error'; message: string };
}

type ExportProgress = BundleExportProgress;
type MatchProgress = BundleMatchProgress;

const MIB = 1024 * 1024;
const EXPORT_COLS = { name: 190, files: 90 };
const IMPORT_COLS = { name: 190, files: 70, root: 220 };
const PRECISIONS: readonly Precision[] = ['exists', 'size', 'header'];

const savePrefsFailed = (e: string) => `インポート/エクスポートの記憶値を保存できませんでした: ${e}`;

export class LibraryIoDialog extends LitElement {
  static override properties = {
    open: { state: true }, mode: { state: true }, busy: { state: true }, statusMessage: { state: true }, statusTone: { state: true },
    portable: { state: true }, destDir: { state: true }, exportRows: { state: true }, exportRunDone: { state: true },
    exportProgress: { state: true }, activeExportId: { state: true }, importRows: { state: true }, bulkRoot: { state: true },
    precision: { state: true }, excludeMissing: { state: true }, ucsAutotag: { state: true }, prediction: { state: true },
    confirming: { state: true }, matchProgress: { state: true }, activeImportPath: { state: true }, manifestLoading: { state: true },
    importRunDone: { state: true }, exportCols: { state: true }, importCols: { state: true },
  };
  declare open: boolean;
  declare mode: 'export' | 'import';
  declare busy: boolean;
  // Worded again in the window's language of the moment at each drawing.
  declare statusMessage: ShownText;
  declare statusTone: Tone;
  declare portable: boolean;
  declare destDir: string;
  declare exportRows: ExportRow[];
  declare exportRunDone: boolean;
  declare exportProgress: ExportProgress | null;
  declare activeExportId: number | null;
  declare importRows: ImportBundleRow[];
  declare bulkRoot: string;
  declare precision: Precision;
  declare excludeMissing: boolean;
  declare ucsAutotag: boolean;
  declare prediction: DropPrediction | null;
  declare confirming: boolean;
  declare matchProgress: MatchProgress | null;
  declare activeImportPath: string | null;
  declare manifestLoading: number;
  declare importRunDone: boolean;
  declare exportCols: typeof EXPORT_COLS;
  declare importCols: typeof IMPORT_COLS;
  private abortRequested = false;
  private libraryColors = new Map<string, string | null>();
  private statusTimer = 0;
  private modal = new InPlaceModal(this, (e) => this.onKey(e));
  private overlay = new OverlayPress(() => this.close());
  private predictKey = '';
  private predictSeq = 0;
  private prefs = new PrefsDocument('load_library_io_prefs', 'save_library_io_prefs',
    (e) => `インポート/エクスポートの記憶値を読み込めませんでした (既定値で続行): ${e}`, savePrefsFailed);
  private ucsPrefs = new PrefsDocument('load_ucs_autotag_prefs', 'save_ucs_autotag_prefs',
    (e) => `UCS 自動タグ付けの設定を読み込めませんでした: ${e}`, (e) => `UCS 自動タグ付けの設定を保存できませんでした: ${e}`);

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
    this.statusMessage = '';
    this.statusTone = 'default';
    clearTimeout(this.statusTimer);
    this.portable = false;
    this.destDir = '';
    this.exportRows = [];
    this.exportRunDone = false;
    this.exportProgress = null;
    this.activeExportId = null;
    this.importRows = [];
    this.bulkRoot = '';
    this.precision = 'size';
    this.excludeMissing = false;
    this.ucsAutotag = false;
    this.prediction = null;
    this.confirming = false;
    this.matchProgress = null;
    this.activeImportPath = null;
    this.manifestLoading = 0;
    this.importRunDone = false;
    this.exportCols = { ...EXPORT_COLS };
    this.importCols = { ...IMPORT_COLS };
    this.predictKey = '';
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

  private show(mode: 'export' | 'import'): void {
    this.mode = mode;
    this.open = true;
    this.modal.set(true);
  }

  // A status that carries a native refusal shows it in the window's language.
  private renderStatus() {
    const shown = noticeInWindow(wordedNow(this.statusMessage));
    return html`<div class="status tone-${this.statusTone}" role="status"><span title=${shown}>${shown}</span></div>`;
  }

  private setStatus(message: ShownText, tone: Tone = 'default', transient = false): void {
    clearTimeout(this.statusTimer);
    this.statusMessage = message;
    this.statusTone = tone;
    if (transient) {
      this.statusTimer = window.setTimeout(() => {
        this.statusMessage = '';
        this.statusTone = 'default';
      }, TRANSIENT_STATUS_MS);
    }
  }

  private async loadPrefs(): Promise<void> {
    const p = await this.prefs.load();
    this.exportCols = columnWidths(p.exportCols, EXPORT_COLS);
    this.importCols = columnWidths(p.importCols, IMPORT_COLS);
  }

  // --- export -----------------------------------------------------------------
  async openExport(libraryId: number | null = null): Promise<void> {
    this.reset();
    await this.loadPrefs();
    this.destDir = this.prefs.text('lastExportDir');
    this.show('export');
    try {
      const [libs, folders] = await Promise.all([
        listBundleLibraries<LibraryRecord>(),
        getBundleOrganizingTree<OrganizingFolder>().catch((e) => {
          logWarn(`整理フォルダを取得できず、ライブラリの色は継承なしで表示します: ${errorText(e)}`);
          return [] as OrganizingFolder[];
        }),
      ]);
      this.libraryColors = effectiveColors({
        libraries: libs.map((l) => ({ id: l.id, name: l.name, parentFolderId: l.parentFolderId ?? null, color: l.color ?? null })),
        folders: Array.isArray(folders) ? folders : [],
        trees: new Map(),
      });
      this.exportRows = libs.map((lib) => ({ lib, checked: libraryId === null || lib.id === libraryId, status: { kind: 'idle' } }));
    } catch (e) {
      this.setStatus(errorText(e), 'error');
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
      const text = errorText(e);
      this.setStatus(() => msg(str`出力先フォルダを選択できませんでした: ${text}`, { id: 'library-io.export.pick-failed' }), 'error');
    }
  }

  private setExportChecked(pred: (r: ExportRow) => boolean, on: boolean): void {
    this.exportRows = this.exportRows.map((r) => (pred(r) ? { ...r, checked: on } : r));
    this.exportRunDone = false;
  }

  private async runExport(): Promise<void> {
    const dest = this.destDir.trim();
    if (!dest) {
      this.setStatus(() => msg('出力先フォルダを指定してください', { id: 'library-io.export.dest-required' }), 'error');
      return;
    }
    const stamp = exportStamp();
    const targets = this.exportRows.filter((r) => r.checked).map((r) => r.lib.id);
    this.busy = true;
    this.abortRequested = false;
    this.setStatus('');
    this.exportRows = this.exportRows.map((r) => (r.checked ? { ...r, status: { kind: 'idle' } } : r));
    await resetLibraryIoCancel().catch(() => {});
    let ok = 0;
    let failed = 0;
    let bytes = 0;
    let cancelled = false;
    const setRow = (id: number, status: ExportRow['status']) =>
      (this.exportRows = this.exportRows.map((r) => (r.lib.id === id ? { ...r, status } : r)));
    for (const libraryId of targets) {
      if (this.abortRequested) {
        cancelled = true;
        break;
      }
      this.activeExportId = libraryId;
      this.exportProgress = { phase: 'preparing', processedBytes: 0, totalBytes: 0 };
      const channel = new ProgressChannel<ExportProgress>((p) => (this.exportProgress = p));
      try {
        const destPath = await resolveExportDest(libraryId, dest, stamp);
        if (this.abortRequested) {
          cancelled = true;
          break;
        }
        const reply = await exportLibrary(libraryId, destPath, channel);
        setRow(libraryId, { kind: 'done', fileName: fileNameOf(destPath) });
        bytes += reply?.bytes ?? 0;
        ok++;
      } catch (e) {
        if (isCancelled(e)) {
          cancelled = true;
          break;
        }
        setRow(libraryId, { kind: 'error', message: errorText(e) });
        failed++;
      } finally {
        channel.close();
      }
    }
    this.activeExportId = null;
    this.exportProgress = null;
    this.busy = false;
    this.exportRunDone = !cancelled;
    if (ok > 0) await this.prefs.merge({ lastExportDir: dest });
    const total = ok + failed;
    if (cancelled) this.setStatus(() => msg('キャンセルしました', { id: 'library-io.cancelled' }), 'default', true);
    else if (failed > 0) {
      this.setStatus(() => byCount(total, { one: () => msg(str`エクスポート完了: ${formatCount(ok)} / ${formatCount(total)} ライブラリ (${formatCount(failed)} 件失敗)`, { id: 'library-io.export.done-partial-one' }), other: () => msg(str`エクスポート完了: ${formatCount(ok)} / ${formatCount(total)} ライブラリ (${formatCount(failed)} 件失敗)`, { id: 'library-io.export.done-partial' }) }), 'error');
    } else {
      const size = `${(bytes / 1e6).toFixed(2)} MB`;
      this.setStatus(() => byCount(ok, { one: () => msg(str`エクスポート完了: ${formatCount(ok)} ライブラリ (${size})`, { id: 'library-io.export.done-one' }), other: () => msg(str`エクスポート完了: ${formatCount(ok)} ライブラリ (${size})`, { id: 'library-io.export.done' }) }), 'done', true);
    }
  }

  // --- import -----------------------------------------------------------------
  async openImport(): Promise<void> {
    this.reset();
    this.portable = await getBundlePortableInfo().then((p) => p?.isPortable === true, () => false);
    await this.loadPrefs();
    const ucs = await this.ucsPrefs.load();
    this.ucsAutotag = ucs.autotagOnImport === true;
    if (!this.portable) this.bulkRoot = this.prefs.text('searchRoot');
    const p = this.prefs.value;
    this.precision = PRECISIONS.includes(p.precision as Precision) ? (p.precision as Precision) : 'size';
    this.excludeMissing = p.excludeMissing === true;
    this.show('import');
  }

  private patchRow(path: string, patch: Partial<ImportBundleRow>): void {
    this.importRows = this.importRows.map((r) => (r.path === path ? { ...r, ...patch } : r));
  }

  private async addBundles(): Promise<void> {
    let paths: string[];
    try {
      paths = (await pickOvlibFiles(this.prefs.text('lastOvlibDir') || null)) ?? [];
    } catch (e) {
      const text = errorText(e);
      this.setStatus(() => msg(str`ファイルを選択できませんでした: ${text}`, { id: 'library-io.import.pick-failed' }), 'error');
      return;
    }
    const first = paths[0]?.trim();
    const dir = first ? folderOf(first) : null;
    if (dir) void this.prefs.merge({ lastOvlibDir: dir });
    const known = new Set(this.importRows.map((r) => r.path));
    for (const raw of paths) {
      const path = raw.trim();
      if (!path || known.has(path)) continue;
      known.add(path);
      this.importRows = [...this.importRows, {
        path, fileName: fileNameOf(path), manifest: null, manifestError: null, checked: true, name: '',
        searchRoot: this.bulkRoot, result: { kind: 'idle' },
      }];
      this.manifestLoading++;
      readOvlibManifest(path).then(
        (m) => this.patchRow(path, { manifest: m, name: m.displayName }),
        (e) => this.patchRow(path, { manifestError: errorText(e), checked: false }),
      ).finally(() => this.manifestLoading--);
    }
  }

  private async pickRowRoot(row: ImportBundleRow): Promise<void> {
    const start = row.searchRoot.trim() || this.bulkRoot.trim() || this.prefs.text('searchRoot') || null;
    const dir = await this.pickRoot(start);
    if (dir) this.patchRow(row.path, { searchRoot: dir, result: { kind: 'idle' } });
  }

  private async pickRoot(initialDir: string | null): Promise<string | null> {
    try {
      return await pickBundleFolder(initialDir);
    } catch (e) {
      const text = errorText(e);
      this.setStatus(() => msg(str`フォルダを選択できませんでした: ${text}`, { id: 'library-io.import.root-pick-failed' }), 'error');
      return null;
    }
  }

  private applyBulk(): void {
    const root = this.bulkRoot.trim();
    this.importRows = this.importRows.map((r) => ({ ...r, searchRoot: root, result: { kind: 'idle' } }));
  }

  private setPrecision(p: Precision): void {
    this.precision = p;
    this.importRows = this.importRows.map((r) => (r.result.kind === 'match' ? { ...r, result: { kind: 'idle' } } : r));
  }

  private async runMatch(): Promise<void> {
    const paths = this.importRows.filter((r) => r.checked && r.manifest).map((r) => r.path);
    this.busy = true;
    this.abortRequested = false;
    this.importRunDone = false;
    this.setStatus('');
    await resetLibraryIoCancel().catch(() => {});
    let cancelled = false;
    for (const path of paths) {
      if (this.abortRequested) {
        cancelled = true;
        break;
      }
      const row = this.importRows.find((r) => r.path === path)!;
      const root = row.searchRoot.trim();
      if (!this.portable && !root) {
        this.patchRow(path, { result: { kind: 'error', phase: 'match', message: msg('音声ソースを探す場所を指定してください', { id: 'library-io.import.root-required' }) } });
        continue;
      }
      this.activeImportPath = path;
      this.matchProgress = { phase: 'searching', processed: 0, total: 0 };
      const channel = new ProgressChannel<MatchProgress>((p) => (this.matchProgress = p));
      try {
        const report = await matchOvlibRoot(path, root, this.precision, channel);
        this.patchRow(path, { result: { kind: 'match', report } });
      } catch (e) {
        if (isCancelled(e)) {
          cancelled = true;
          break;
        }
        this.patchRow(path, { result: { kind: 'error', phase: 'match', message: errorText(e) } });
      } finally {
        channel.close();
      }
    }
    this.activeImportPath = null;
    this.matchProgress = null;
    this.busy = false;
    const matched = this.importRows.filter((r) => paths.includes(r.path) && r.result.kind === 'match' && r.result.report.matched > 0).length;
    const tried = paths.length;
    if (cancelled) this.setStatus(() => msg('キャンセルしました', { id: 'library-io.cancelled' }), 'default', true);
    // The portable edition searches its own storage: there is no location to check.
    else if (matched === 0 && this.portable) this.setStatus(() => msg('このストレージ内に一致するファイルが見つかりませんでした。精度を確認してください。', { id: 'library-io.import.match-none-portable' }), 'error');
    else if (matched === 0) this.setStatus(() => msg('一致するファイルが見つかりませんでした。探す場所と精度を確認してください。', { id: 'library-io.import.match-none' }), 'error');
    else this.setStatus(() => byCount(tried, { one: () => msg(str`マッチング完了: ${formatCount(matched)} / ${formatCount(tried)} ライブラリの音声ソースが見つかりました`, { id: 'library-io.import.match-done-one' }), other: () => msg(str`マッチング完了: ${formatCount(matched)} / ${formatCount(tried)} ライブラリの音声ソースが見つかりました`, { id: 'library-io.import.match-done' }) }), 'matched', true);
  }

  private async predictBatch(rows: readonly ImportBundleRow[]): Promise<DropPrediction | null> {
    const named = rows.filter((r) => r.name.trim() !== '');
    if (named.length === 0) return null;
    try {
      const reply = await predictImportDrops(named.map((r) => r.path), this.excludeMissing);
      const p = summarisePrediction(named, reply);
      if (p.unknown) logWarn('コレクションから外れる件数を確認できない .ovlib があります');
      return p;
    } catch (e) {
      logWarn(`コレクションから外れる件数を確認できませんでした: ${errorText(e)}`);
      return { unknown: true, dropped: 0, oldMissing: 0, rows: [] };
    }
  }

  // The warning box follows the rows; only the newest answer is kept.
  override updated(): void {
    if (!this.open || this.mode !== 'import' || this.busy) return;
    const targets = this.importRows.filter(isImportTarget);
    const key = predictionKey(targets, this.excludeMissing);
    if (key === this.predictKey) return;
    this.predictKey = key;
    const seq = ++this.predictSeq;
    void this.predictBatch(targets).then((p) => {
      if (seq === this.predictSeq) this.prediction = p;
    });
  }

  private async confirmDrops(p: DropPrediction | null): Promise<boolean> {
    if (!p) return true;
    let text: string;
    if (p.unknown) {
      text = msg('コレクションから外れる件数を確認できませんでした。インポートしますか?', { id: 'library-io.import.predict-unknown' });
    } else {
      const total = predictionTotal(p);
      if (total === 0) return true;
      const parts = [byCount(total, { one: () => msg(str`このインポートで ${formatCount(total)} 件がコレクションから外れます。インポートしますか?`, { id: 'library-io.import.predict-confirm-one' }), other: () => msg(str`このインポートで ${formatCount(total)} 件がコレクションから外れます。インポートしますか?`, { id: 'library-io.import.predict-confirm' }) })];
      const reasons: string[] = [];
      const notFound = p.dropped;
      const oldMissing = p.oldMissing;
      if (notFound > 0) reasons.push(msg(str`・新しいライブラリに一致する音がない: ${notFound}`, { id: 'library-io.import.predict-reason-not-found' }));
      if (oldMissing > 0) reasons.push(msg(str`・既存ライブラリのデータが見つからない: ${oldMissing}`, { id: 'library-io.import.predict-reason-old-missing' }));
      if (reasons.length) parts.push(reasons.join('\n'));
      if (p.rows.length > 1) {
        parts.push([msg('ライブラリごと:', { id: 'library-io.import.predict-confirm-rows-title' }),
          ...p.rows.map(({ name, total: n }) => msg(str`• ${name}: ${n}`, { id: 'library-io.import.predict-confirm-row' }))].join('\n'));
      }
      text = parts.join('\n\n');
    }
    return confirmDialog({
      title: msg('上書きの確認', { id: 'library-io.import.predict-confirm-title' }),
      message: text,
      confirmText: msg('インポート', { id: 'library-io.import.predict-confirm-ok' }),
      cancelText: msg('キャンセル', { id: 'library-io.import.predict-confirm-cancel' }),
      dismissOnOverlay: false,
    });
  }

  private async runImport(): Promise<void> {
    const targets = this.importRows.filter(isImportTarget).map((r) => r.path);
    if (targets.length === 0) return;
    this.confirming = true;
    const go = await this.confirmDrops(await this.predictBatch(this.importRows.filter(isImportTarget)));
    this.confirming = false;
    if (!go) return;
    this.busy = true;
    this.abortRequested = false;
    this.setStatus('');
    await resetLibraryIoCancel().catch(() => {});
    const newIds: number[] = [];
    const replacements: Array<{ oldId: number; newId: number }> = [];
    const importedAt = new Set<number>();
    const importedRun: Array<{manifest: ImportBundleRow['manifest']; libraryId: number}> = [];
    let held = 0;
    let cancelled = false;
    for (const path of targets) {
      if (this.abortRequested) {
        cancelled = true;
        break;
      }
      const at = this.importRows.findIndex((r) => r.path === path);
      const row = this.importRows[at]!;
      const name = row.name.trim();
      if (!name) {
        this.patchRow(path, { result: { kind: 'error', phase: 'import', message: msg('ライブラリ名を入力してください', { id: 'library-io.import.name-required' }) } });
        continue;
      }
      this.activeImportPath = path;
      try {
        const reply = await importLibrary({
          ovlibPath: path,
          displayName: name,
          searchRoot: row.searchRoot.trim(),
          precision: this.precision,
          finalize: false,
          excludeMissing: this.excludeMissing,
          replaceLibraryIds: confirmedReplacements(row, replacements, importedRun),
        });
        const busyNames = Array.isArray(reply.heldBusy) ? (reply.heldBusy as string[]) : [];
        if (busyNames.length > 0) {
          logWarn(`.ovlib の取り込みを保留: 既存ライブラリ「${busyNames.join('」「')}」が処理中 (スキャン・書き出しなど): ${path}`);
          this.patchRow(path, { name, result: { kind: 'held', names: busyNames } });
          held++;
          continue;
        }
        const result = importedResultOf(reply);
        const newId = Number(reply.libraryId);
        newIds.push(newId);
        for (const oldId of Array.isArray(reply.replacedIds) ? (reply.replacedIds as number[]) : []) replacements.push({ oldId, newId });
        importedRun.push({manifest: row.manifest, libraryId: newId});
        this.logImportWarnings(path, result);
        this.patchRow(path, { name, result: { kind: 'imported', result } });
        importedAt.add(at);
        this.importRows = markReplacedBy(this.importRows, at, importedAt);
      } catch (e) {
        if (isCancelled(e)) {
          cancelled = true;
          break;
        }
        logWarn(`.ovlib の取り込みに失敗: ${path}: ${errorText(e)}`);
        this.patchRow(path, { result: { kind: 'error', phase: 'import', message: errorText(e) } });
      }
    }
    this.activeImportPath = null;
    let finalizeError: string | null = null;
    if (newIds.length > 0) finalizeError = await this.finishImports(newIds, replacements);
    this.busy = false;
    this.importRunDone = newIds.length > 0 && !cancelled;
    const end = importEnd({ finalizeFailed: finalizeError !== null, cancelled, imported: newIds.length, held, targets: targets.length, rows: this.importRows });
    switch (end.kind) {
      case 'finalize-failed': {
        const text = finalizeError ?? '';
        this.setStatus(() => msg(str`検索インデックスを更新できませんでした (次回の起動時に自動で修復されます): ${text}`, { id: 'library-io.import.finalize-failed' }), 'error');
        break;
      }
      case 'cancelled':
        this.setStatus(() => msg('キャンセルしました', { id: 'library-io.cancelled' }), 'default', true);
        break;
      case 'partial': {
        const { done, of } = end;
        this.setStatus(() => byCount(of, { one: () => msg(str`インポート完了: ${formatCount(done)} / ${formatCount(of)} ライブラリ (失敗あり)`, { id: 'library-io.import.done-partial-one' }), other: () => msg(str`インポート完了: ${formatCount(done)} / ${formatCount(of)} ライブラリ (失敗あり)`, { id: 'library-io.import.done-partial' }) }), 'error');
        break;
      }
      case 'held': {
        const n = end.count;
        this.setStatus(() => byCount(n, { one: () => msg(str`インポート保留: ${formatCount(n)} ライブラリ (行の状態を確認してください)`, { id: 'library-io.import.done-held-one' }), other: () => msg(str`インポート保留: ${formatCount(n)} ライブラリ (行の状態を確認してください)`, { id: 'library-io.import.done-held' }) }), 'attention');
        break;
      }
      case 'attention': {
        const n = end.count;
        this.setStatus(() => byCount(n, { one: () => msg(str`インポート完了: ${formatCount(n)} ライブラリ (確認が必要な行があります)`, { id: 'library-io.import.done-attention-one' }), other: () => msg(str`インポート完了: ${formatCount(n)} ライブラリ (確認が必要な行があります)`, { id: 'library-io.import.done-attention' }) }), 'attention');
        break;
      }
      default: {
        const n = end.count;
        this.setStatus(() => byCount(n, { one: () => msg(str`インポート完了: ${formatCount(n)} ライブラリ`, { id: 'library-io.import.done-one' }), other: () => msg(str`インポート完了: ${formatCount(n)} ライブラリ`, { id: 'library-io.import.done' }) }), 'done', true);
      }
    }
  }

  private logImportWarnings(path: string, r: ImportedResult): void {
    if (r.replaceFailed.length > 0 || r.replaceError) {
      logWarn(`.ovlib の上書きで既存ライブラリ「${r.replaceFailed.join('」「')}」を置き換えられませんでした (旧ライブラリは残っています): ${path}: ${r.replaceError ?? ''}`);
    }
    if (r.replaceCheckFailed) logWarn(`.ovlib の既存ライブラリを確認できませんでした: ${path}`);
    if (r.droppedItems > 0) logWarn(`.ovlib の取り込みで ${r.droppedItems} 件がコレクションから外れました: ${path}`);
    if (r.droppedItemsOldMissing > 0) logWarn(`.ovlib の取り込みで既存データが見つからない ${r.droppedItemsOldMissing} 件がコレクションから外れました: ${path}`);
  }

  // The index rebuild, optional UCS tags and watching for the whole run; the
  // rebuild's failure text, or null.
  private async finishImports(newIds: number[], replacements: Array<{ oldId: number; newId: number }>): Promise<string | null> {
    let finalizeError: string | null = null;
    this.setStatus(() => msg('検索インデックスを再構築しています... (お待ちください)', { id: 'library-io.import.finalizing' }), 'matched');
    try {
      await finalizeLibraryImports();
    } catch (e) {
      finalizeError = errorText(e);
    }
    if (this.ucsAutotag) {
      this.setStatus(() => msg('UCS タグを付けています... (お待ちください)', { id: 'library-io.import.ucs-finalizing' }), 'matched');
      const channel = new ProgressChannel(() => {});
      try {
        const reply = await applyBundleUcsAutotag(newIds, channel);
        const list: BundleTagReply[] = Array.isArray(reply) ? reply : Object.values(reply ?? {});
        const failed = list.find((r) => r?.error);
        if (failed) logWarn(`UCS 自動タグ付けに失敗 (import): ${failed.error}`);
        else logInfo(`UCS 自動タグ付け (import): ${list.reduce((n, r) => n + (r?.taggedFiles ?? 0), 0)} 件付与`);
      } catch (e) {
        logWarn(`UCS 自動タグ付けに失敗 (import): ${errorText(e)}`);
      } finally {
        channel.close();
      }
    }
    if (replacements.length > 0) {
      await refreshLibraryWatch().catch((e) => logWarn(`フォルダ監視を再開できませんでした: ${errorText(e)}`));
    }
    const bulk = this.bulkRoot.trim();
    await this.prefs.merge({ ...(bulk ? { searchRoot: bulk } : {}), precision: this.precision });
    emit(this, 'library-imported', { replacements });
    return finalizeError;
  }

  // --- closing ------------------------------------------------------------------
  private cancelOrClose(): void {
    if (!this.busy) {
      this.close();
      return;
    }
    this.abortRequested = true;
    cancelLibraryIo().catch(() => {});
  }

  private close(): void {
    if (this.busy || !this.open) return;
    this.open = false;
    this.modal.set(false);
    clearTimeout(this.statusTimer);
    emit(this, 'dialog-closed');
  }

  private onKey(e: KeyboardEvent): void {
    if (!this.open || e.isComposing || e.keyCode === 229 || e.key !== 'Escape' || modalElementOpen()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.close();
  }

  private resizeCol(e: PointerEvent, table: 'export' | 'import', key: string): void {
    const cols = (table === 'export' ? this.exportCols : this.importCols) as Record<string, number>;
    dragColumn(e, cols[key] ?? 100, (w) => {
      if (table === 'export') this.exportCols = { ...this.exportCols, [key]: w };
      else this.importCols = { ...this.importCols, [key]: w };
    }, () => void this.prefs.merge({ exportCols: this.exportCols, importCols: this.importCols }));
  }

  // --- rendering ------------------------------------------------------------------
  override render() {
    if (!this.open) return nothing;
    const exporting = this.mode === 'export';
    const finished = exporting ? this.exportRunDone : this.importRunDone;
    return ioDialogFrame({
      title: exporting ? msg('ライブラリのエクスポート', { id: 'library-io.export.title' }) : msg('ライブラリのインポート', { id: 'library-io.import.title' }),
      closeAria: msg('閉じる', { id: 'library-io.close-aria' }),
      busy: this.busy,
      body: exporting ? this.renderExport() : this.renderImport(),
      status: this.renderStatus(),
      cancelLabel: !this.busy && finished ? msg('閉じる', { id: 'library-io.close' }) : msg('キャンセル', { id: 'library-io.cancel' }),
      runLabel: exporting ? msg('エクスポート', { id: 'library-io.export.run' }) : msg('インポート', { id: 'library-io.import.run' }),
      canRun: exporting ? this.canExport : this.canImport,
      run: () => void (exporting ? this.runExport() : this.runImport()),
      cancelOrClose: () => this.cancelOrClose(),
      close: () => this.close(),
    }, this.overlay);
  }

  private get canExport(): boolean {
    return !this.busy && !this.exportRunDone && this.destDir.trim() !== '' && this.exportRows.some((r) => r.checked);
  }

  private get canImport(): boolean {
    return !this.busy && !this.confirming && this.manifestLoading === 0 && this.importRows.some(isImportTarget);
  }

  private grip(table: 'export' | 'import', key: string) {
    return html`<span class="grip" @pointerdown=${(e: PointerEvent) => this.resizeCol(e, table, key)}></span>`;
  }

  private renderExport() {
    const rows = this.exportRows;
    const all = rows.length > 0 && rows.every((r) => r.checked);
    return html`<div class="row">
        <label for="dest">${msg('出力先フォルダ', { id: 'library-io.export.dest-label' })}</label>
        <input id="dest" class="text grow dest" .value=${this.destDir} ?disabled=${this.busy}
          @input=${(e: Event) => { this.destDir = (e.target as HTMLInputElement).value; this.exportRunDone = false; }} />
        <button class="btn small browse" ?disabled=${this.busy} aria-label=${msg('出力先フォルダを選択', { id: 'library-io.export.browse-aria' })}
          @click=${() => void this.pickExportDir()}>...</button>
      </div>
      <div class="table-wrap"><table>
        <thead><tr>
          <th class="check"><input type="checkbox" class="select-all" aria-label=${msg('すべて選択', { id: 'library-io.export.select-all' })}
            .checked=${all} ?disabled=${this.busy || rows.length === 0} @change=${(e: Event) => this.setExportChecked(() => true, (e.target as HTMLInputElement).checked)} /></th>
          <th class="resizable" style="width:${this.exportCols.name}px">${msg('ライブラリ', { id: 'library-io.export.col-library' })}${this.grip('export', 'name')}</th>
          <th class="resizable num" style="width:${this.exportCols.files}px">${msg('ファイル数', { id: 'library-io.export.col-files' })}${this.grip('export', 'files')}</th>
          <th>${msg('状態', { id: 'library-io.export.col-status' })}</th>
        </tr></thead>
        <tbody>${rows.length === 0
          ? html`<tr><td colspan="4" class="empty">${msg('ライブラリがありません', { id: 'library-io.export.empty' })}</td></tr>`
          : rows.map((r) => {
            const color = this.libraryColors.get(`lib:${r.lib.id}`) ?? null;
            return html`<tr data-library=${r.lib.id}>
              <td class="check"><input type="checkbox" .checked=${r.checked} ?disabled=${this.busy}
                @change=${(e: Event) => this.setExportChecked((x) => x === r, (e.target as HTMLInputElement).checked)} /></td>
              <td title=${r.lib.name}><span class="icon" style=${isMarkColor(color) ? `color:${color}` : ''}>${collectionIcon()}</span>${r.lib.name}</td>
              <td class="num">${formatCount(r.lib.fileCount ?? 0)}</td>
              <td class="state">${this.exportStatus(r)}</td>
            </tr>`;
          })}</tbody>
      </table></div>`;
  }

  private exportStatus(r: ExportRow) {
    if (this.activeExportId === r.lib.id && this.exportProgress) {
      const p = this.exportProgress;
      const compressing = p.phase === 'compressing';
      return html`<progress-bar label=${compressing ? msg('エクスポート中', { id: 'library-io.export.progress-compressing' }) : msg('準備中', { id: 'library-io.export.progress-preparing' })}
        .current=${Math.round(p.processedBytes / MIB)} .total=${compressing ? Math.max(1, Math.round(p.totalBytes / MIB)) : 0}></progress-bar>`;
    }
    if (r.status.kind === 'done') {
      const name = r.status.fileName;
      return html`<span class="tone-done" title=${name}>${msg(str`エクスポート完了 (${name})`, { id: 'library-io.export.row-done' })}</span>`;
    }
    if (r.status.kind === 'error') {
      return failedState(msg('エクスポート失敗', { id: 'library-io.export.row-error' }), r.status.message);
    }
    if (this.busy && r.checked) return msg('待機中', { id: 'library-io.export.row-waiting' });
    return '-';
  }

  private renderImport() {
    const rows = this.importRows;
    const selectable = rows.filter((r) => !r.manifestError);
    const all = selectable.length > 0 && selectable.every((r) => r.checked);
    const canMatch = !this.busy && this.manifestLoading === 0 && rows.some((r) => r.checked && r.manifest);
    const p = this.prediction;
    const dupes = hasDuplicates(rows);
    const predicted = p ? predictionTotal(p) : 0;
    return html`<p class="guide">${msg('ライブラリファイルを追加し、音声ソースのフォルダとマッチングしてください', { id: 'library-io.import.guide-1' })}<br />
        ${this.portable
          ? msg('このストレージ内で音声フォルダを探します。見つかればインポートできます', { id: 'library-io.import.guide-2-portable' })
          : msg('指定した場所の下で音声ソースのフォルダを探します。見つかればインポートできます', { id: 'library-io.import.guide-2' })}<br />
        <span class="no-tags">${msg('ライブラリファイルにタグは含まれません。新しく取り込んだライブラリにはタグがありません (古いコピーを上書きするときは、そのコピーのタグを引き継ぎます)', { id: 'library-io.import.guide-no-tags' })}</span></p>
      <div class="row">
        <button class="btn add" ?disabled=${this.busy} @click=${() => void this.addBundles()}>${msg('ライブラリファイルを追加...', { id: 'library-io.import.add' })}</button>
        <span>${msg('マッチング精度: ', { id: 'library-io.import.precision-inline-label' })}</span>
        <select class="precision" title=${msg('マッチング精度', { id: 'library-io.import.precision-label' })} ?disabled=${this.busy}
          @change=${(e: Event) => this.setPrecision((e.target as HTMLSelectElement).value as Precision)}>
          <option value="exists" ?selected=${this.precision === 'exists'}>${msg('ファイルの有無のみ (最速)', { id: 'library-io.import.precision-exists' })}</option>
          <option value="size" ?selected=${this.precision === 'size'}>${msg('ファイルの有無 + サイズ (推奨)', { id: 'library-io.import.precision-size' })}</option>
          <option value="header" ?selected=${this.precision === 'header'}>${msg('ファイルの有無 + サイズ + ヘッダー確認 (最も確実)', { id: 'library-io.import.precision-header' })}</option>
        </select>
        <button class="btn match" ?disabled=${!canMatch} @click=${() => void this.runMatch()}>${msg('マッチング', { id: 'library-io.import.match-run' })}</button>
      </div>
      <div class="table-wrap"><table>
        <thead><tr>
          <th class="check"><input type="checkbox" class="select-all" aria-label=${msg('すべて選択', { id: 'library-io.import.select-all' })}
            .checked=${all} ?disabled=${this.busy || selectable.length === 0}
            @change=${(e: Event) => {
              const on = (e.target as HTMLInputElement).checked;
              this.importRows = rows.map((r) => (r.manifestError ? r : { ...r, checked: on }));
            }} /></th>
          <th class="resizable" style="width:${this.importCols.name}px">${msg('ライブラリ名', { id: 'library-io.import.col-name' })}${this.grip('import', 'name')}</th>
          <th class="resizable num" style="width:${this.importCols.files}px">${msg('ファイル数', { id: 'library-io.import.col-files' })}${this.grip('import', 'files')}</th>
          ${this.portable ? nothing : html`<th class="resizable" style="width:${this.importCols.root}px">${msg('音声ソースを探す場所', { id: 'library-io.import.col-root' })}${this.grip('import', 'root')}</th>`}
          <th>${msg('状態', { id: 'library-io.import.col-status' })}</th>
        </tr></thead>
        <tbody>${rows.map((r) => this.renderImportRow(r))}</tbody>
      </table></div>
      ${dupes ? html`<div class="warn-box" role="alert">${msg('すでにインポート済みのもの、または同じライブラリのファイルが複数含まれています。インポートすると上書きして置き換えます。', { id: 'library-io.import.duplicate-warn' })}${p?.unknown
        ? html`<br />${msg('コレクションから外れる件数を確認できませんでした', { id: 'library-io.import.predict-warn-unknown' })}`
        : predicted > 0 ? html`<br />${byCount(predicted, { one: () => msg(str`このインポートで ${formatCount(predicted)} 件がコレクションから外れます`, { id: 'library-io.import.predict-warn-one' }), other: () => msg(str`このインポートで ${formatCount(predicted)} 件がコレクションから外れます`, { id: 'library-io.import.predict-warn' }) })}` : nothing}</div>` : nothing}
      ${this.portable ? nothing : html`<div class="row">
        <label for="bulk">${msg('音声ソースを探す場所 (一括)', { id: 'library-io.import.bulk-root-label' })}</label>
        <input id="bulk" class="text grow bulk" .value=${this.bulkRoot} ?disabled=${this.busy}
          @input=${(e: Event) => (this.bulkRoot = (e.target as HTMLInputElement).value)} />
        <button class="btn small" ?disabled=${this.busy} @click=${async () => {
          const dir = await this.pickRoot(this.bulkRoot.trim() || this.prefs.text('searchRoot') || null);
          if (dir) this.bulkRoot = dir;
        }}>...</button>
        <button class="btn apply-bulk" ?disabled=${this.busy || !this.bulkRoot.trim() || rows.length === 0} @click=${() => this.applyBulk()}>
          ${msg('すべてに適用', { id: 'library-io.import.apply-bulk' })}</button>
      </div>`}
      <div class="row">
        <button class="btn toggle ucs" aria-pressed=${this.ucsAutotag ? 'true' : 'false'} ?disabled=${this.busy} @click=${() => {
          this.ucsAutotag = !this.ucsAutotag;
          void this.ucsPrefs.merge({ autotagOnImport: this.ucsAutotag });
        }}>${msg('UCS で自動タグ付け', { id: 'library-io.import.ucs-toggle' })}</button>
        <button class="btn toggle exclude" aria-pressed=${this.excludeMissing ? 'true' : 'false'} ?disabled=${this.busy} @click=${() => {
          this.excludeMissing = !this.excludeMissing;
          void this.prefs.merge({ excludeMissing: this.excludeMissing });
        }}>${msg('見つからないファイルをインポートから除外する', { id: 'library-io.import.exclude-missing-toggle' })}</button>
      </div>`;
  }

  private renderImportRow(r: ImportBundleRow) {
    const overwrite = r.manifest?.alreadyImportedAs;
    return html`<tr data-path=${r.path} class=${r.manifestError ? 'disabled' : ''}>
      <td class="check"><input type="checkbox" .checked=${r.checked} ?disabled=${this.busy || !!r.manifestError}
        @change=${(e: Event) => this.patchRow(r.path, { checked: (e.target as HTMLInputElement).checked })} /></td>
      <td>${r.manifest
        ? html`<input class="text name" .value=${r.name} ?disabled=${this.busy}
            title=${overwrite ? msg(str`「${overwrite}」を上書き`, { id: 'library-io.import.overwrite-title' }) : r.path}
            @input=${(e: Event) => this.patchRow(r.path, { name: (e.target as HTMLInputElement).value })} />`
        : html`<span title=${r.path}>${r.fileName}</span>`}</td>
      <td class="num">${r.manifest ? formatCount(r.manifest.fileCount) : '-'}</td>
      ${this.portable ? nothing : html`<td><span class="cell-with-btn">
        <input class="text root" .value=${r.searchRoot} ?disabled=${this.busy}
          @input=${(e: Event) => this.patchRow(r.path, { searchRoot: (e.target as HTMLInputElement).value, result: { kind: 'idle' } })} />
        <button class="btn small" ?disabled=${this.busy} aria-label=${msg('探す場所を選択', { id: 'library-io.import.search-root-browse-aria' })}
          @click=${() => void this.pickRowRoot(r)}>...</button></span></td>`}
      <td class="state">${this.importStatus(r)}</td>
    </tr>`;
  }

  private importStatus(r: ImportBundleRow) {
    if (r.manifestError) return failedState(msg('読み込みエラー', { id: 'library-io.import.row-manifest-error' }), r.manifestError);
    if (this.activeImportPath === r.path) {
      if (this.matchProgress) {
        const m = this.matchProgress;
        return html`<progress-bar label=${msg('マッチング中', { id: 'library-io.import.progress-matching' })}
          .current=${m.processed} .total=${m.phase === 'matching' ? m.total : 0}></progress-bar>`;
      }
      return html`<progress-bar label=${msg('インポート中', { id: 'library-io.import.progress-importing' })} .total=${0}></progress-bar>`;
    }
    const res = r.result;
    switch (res.kind) {
      case 'match': return this.matchStatus(res.report);
      case 'imported': return this.importedStatus(res.result);
      case 'held': {
        const names = res.names.join('」「');
        return html`<span class="tone-attention" title=${msg(str`既存の「${names}」が処理中 (スキャン・書き出しなど) のため、インポートを保留しました。終わってから再度インポートしてください`, { id: 'library-io.import.row-held-title' })}>${msg('インポート保留', { id: 'library-io.import.row-held' })}</span>`;
      }
      case 'replaced': {
        const by = res.by;
        const title = [msg(str`「${by}」(同じライブラリ) で置き換えられました`, { id: 'library-io.import.row-replaced-title' }), ...this.detailLines(res.prior)].join('\n');
        return needsAttention(res.prior)
          ? html`<span class="tone-attention" title=${title}>${msg('上書き済み (詳細を確認)', { id: 'library-io.import.row-replaced-attention' })}</span>`
          : html`<span title=${title}>${msg('上書き済み', { id: 'library-io.import.row-replaced' })}</span>`;
      }
      case 'error':
        return failedState(res.phase === 'match'
          ? msg('マッチング失敗', { id: 'library-io.import.row-match-error' }) : msg('インポート失敗', { id: 'library-io.import.row-import-error' }), res.message);
      default: return '-';
    }
  }

  private matchStatus(rep: MatchReport) {
    const s = matchState(rep, this.excludeMissing);
    const root = rep.matchedRoot;
    switch (s.kind) {
      case 'none':
        return html`<span class="tone-error" title=${rep.missingExamples.join(', ')}>${msg('音声ソースが見つかりません', { id: 'library-io.import.row-match-ng' })}</span>`;
      case 'partial': {
        const n = s.short;
        const title = s.excluding
          ? byCount(n, { one: () => msg(str`${formatCount(n)} 個のファイルが見つかりません - ${root}`, { id: 'library-io.import.row-match-partial-title-one' }), other: () => msg(str`${formatCount(n)} 個のファイルが見つかりません - ${root}`, { id: 'library-io.import.row-match-partial-title' }) })
          : byCount(n, { one: () => msg(str`${formatCount(n)} 個のファイルは内容が一致しないためインポートされません - ${root}`, { id: 'library-io.import.row-match-mismatch-title-one' }), other: () => msg(str`${formatCount(n)} 個のファイルは内容が一致しないためインポートされません - ${root}`, { id: 'library-io.import.row-match-mismatch-title' }) });
        return html`<span class="tone-attention" title=${title}>${msg(str`準備完了 (${n} 件不足)`, { id: 'library-io.import.row-match-partial' })}</span>`;
      }
      case 'missing-included': {
        const n = s.missing;
        return html`<span class="tone-matched" title=${root}>${msg(str`準備完了 (見つからない ${n} 件を含む)`, { id: 'library-io.import.row-match-missing-included' })}</span>`;
      }
      default:
        return html`<span class="tone-matched" title=${root}>${msg('準備完了', { id: 'library-io.import.row-match-ok' })}</span>`;
    }
  }

  private importedStatus(res: ImportedResult) {
    const title = this.detailLines(res).join('\n');
    const drops = dropsOf(res);
    if (replaceFailedOf(res)) {
      return html`<span class="tone-attention" title=${title}>${drops > 0
        ? msg(str`置き換え失敗 · ${drops} 件を除外`, { id: 'library-io.import.row-replace-failed-dropped' })
        : msg('インポート完了 (置き換えできませんでした)', { id: 'library-io.import.row-replace-failed' })}</span>`;
    }
    if (drops > 0) return html`<span class="tone-attention" title=${title}>${msg(str`${drops} 件をコレクションから除外 (上書き)`, { id: 'library-io.import.row-overwrote-dropped' })}</span>`;
    if (res.replaced) return html`<span class="tone-done" title=${title}>${msg('インポート完了 (上書き)', { id: 'library-io.import.row-overwrote' })}</span>`;
    return html`<span class="tone-done" title=${title}>${msg('インポート完了', { id: 'library-io.import.row-done' })}</span>`;
  }

  private detailLines(r: ImportedResult): string[] {
    const lines: string[] = [];
    const { carriedItems: items, smartRepointed: smart, tagsCarried: tags, ratingsKept: ratings, droppedItems: dropped, droppedItemsOldMissing: oldMissing } = r;
    if (r.replaced) {
      const name = r.replaced;
      lines.push(msg(str`既存の「${name}」を置き換えました`, { id: 'library-io.import.row-overwrote-title' }));
    }
    if (items > 0 || smart > 0) lines.push(msg(str`${collectionItemsCount(items)}と${smartCollectionsCount(smart)}を新しいライブラリに引き継ぎました`, { id: 'library-io.import.row-carried-title' }));
    if (tags > 0 || ratings > 0) lines.push(msg(str`${tagAssignmentsCount(tags)}を引き継ぎ、${localRatingsCount(ratings)}を保持しました`, { id: 'library-io.import.row-tags-ratings-title' }));
    if (dropped > 0) lines.push(byCount(dropped, { one: () => msg(str`インポートしたライブラリにない ${formatCount(dropped)} 件をコレクションから外しました (ファイル自体はそのままです)`, { id: 'library-io.import.row-dropped-title-one' }), other: () => msg(str`インポートしたライブラリにない ${formatCount(dropped)} 件をコレクションから外しました (ファイル自体はそのままです)`, { id: 'library-io.import.row-dropped-title' }) }));
    if (oldMissing > 0) lines.push(byCount(oldMissing, { one: () => msg(str`既存ライブラリのデータが見つからないため ${formatCount(oldMissing)} 件をコレクションから外しました`, { id: 'library-io.import.row-dropped-old-missing-title-one' }), other: () => msg(str`既存ライブラリのデータが見つからないため ${formatCount(oldMissing)} 件をコレクションから外しました`, { id: 'library-io.import.row-dropped-old-missing-title' }) }));
    if (r.replaceFailed.length > 0 || r.replaceError) {
      const names = r.replaceFailed.join('」「');
      lines.push(msg(str`既存の「${names}」を置き換えられませんでした。既存のライブラリはコレクションとともに残っています。不要なら手動で削除してください`, { id: 'library-io.import.row-replace-failed-title' }));
    }
    if (r.replaceCheckFailed) lines.push(msg('このライブラリの既存のコピーを確認できませんでした。重複が残っている場合は手動で削除してください', { id: 'library-io.import.row-replace-check-failed-title' }));
    return lines;
  }

  static override styles = [ioDialogStyles, css`
    td.state .reason { white-space: normal; overflow-wrap: anywhere; font-size: 0.92em; color: var(--fg-secondary, var(--fg-muted)); padding: 1px 0 2px; }
  `];
}
customElements.define('library-io-dialog', LibraryIoDialog);

// A failed row's state: its short word, and under it the reason as
// text (a tooltip alone is found by nobody), in the window's language.
function failedState(label: string, message: string) {
  const reason = noticeInWindow(message);
  return html`<span class="tone-error" title=${reason}>${label}</span><div class="reason">${reason}</div>`;
}
