// Scans started from the library tree: each library's latest progress record
// is what its row shows; the end of a scan reloads the tree, and the cancelled
// first scan of a new library removes that library again. The first scan of a
// new library also runs as a progress toast in the lower right, which turns
// into its result: a newcomer sees that it runs and how it ended. A scan that
// left files out because of their names, or because the readers refused
// them, says so when it ends.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { cancelScan, deleteLibrary } from '../bridge/library-commands';
import { scanLibraryAsync, type ScanProgress } from '../bridge/commands';
import { logWarn } from '../core/log';
import { notifications, notify, type ProgressHandle } from '../core/notify';
import { scanStatusText } from './library-row-texts';
import { invalidNamesNotice } from './scan-name-notice';
import { refusedFilesNotice } from './scan-refusal-notice';

export interface ScanStartOptions {
  deleteOnCancel?: boolean;
  ucsAutotag?: boolean;
  fullScan?: boolean;
  // The user's rescan, asked and answered: it confirms the removals it finds.
  confirmRemovals?: boolean;
  // The caller asks about removals the scan holds (with the count its final
  // record gives), so the scan's end raises no notice of its own for them.
  asksHeldRemovals?: boolean;
}

export interface ScanHost {
  progressChanged(progress: Map<number, ScanProgress>): void;
  libraryName(id: number): string;
  // A cancelled first registration: the library is gone.
  removeLibrary(id: number): Promise<void>;
  scanEnded(ended: ScanEnd): Promise<void>;
}

// How a scan ended, for those who act on a finished registration.
export interface ScanEnd {
  libraryId: number;
  phase: 'done' | 'error' | 'cancelled';
  firstRegistration: boolean;
}

const FINAL = new Set(['done', 'error', 'cancelled']);
const CLEAR_AFTER_MS = 1200;

export const scanErrorNotice = (name: string, detail: string) =>
  notify.error(msg(str`「${name}」をスキャンできませんでした: ${detail || msg('(詳細不明)', { id: 'library-tree.error-detail-unknown' })}`, { id: 'notifications.library-scan-error' }));

// The ratio a progress bar shows for a record; null while the total is unknown.
export function scanRatio(p: ScanProgress): number | null {
  const total = p.total ?? 0;
  if ((p.phase !== 'scanning' && p.phase !== 'analyzing') || total <= 0) return null;
  return Math.min(1, Math.max(0, (p.processed ?? 0) / total));
}

export class LibraryScans {
  private progress = new Map<number, ScanProgress>();
  // Libraries whose running scan is their first: cancelling deletes them.
  readonly firstRegistrations = new Set<number>();
  // Names given at registration, for a library the tree has not listed yet.
  private names = new Map<number, string>();
  // The progress toast of each first registration still running.
  private toasts = new Map<number, ProgressHandle>();

  constructor(private readonly host: ScanHost) {}

  private nameOf(id: number): string {
    return this.host.libraryName(id) || this.names.get(id) || '';
  }

  private set(id: number, p: ScanProgress | null): void {
    const next = new Map(this.progress);
    if (p) next.set(id, p);
    else next.delete(id);
    this.progress = next;
    this.host.progressChanged(next);
    if (p && this.firstRegistrations.has(id)) this.showToast(id, p);
  }

  private showToast(id: number, p: ScanProgress): void {
    const status = scanStatusText(p);
    if (!status) return;
    let toast = this.toasts.get(id);
    if (!toast) {
      toast = notify.progress();
      this.toasts.set(id, toast);
    }
    const name = this.nameOf(id);
    toast.update(msg(str`「${name}」: ${status}`, { id: 'library-tree.scan-toast' }), scanRatio(p),
      { label: msg('スキャンをキャンセル', { id: 'library-tree.scan-cancel-title' }), run: () => void this.cancel(id) });
  }

  // The library's progress toast turns into the notice `raise` gives; without one the notice is a toast of its own.
  private endToast(id: number, raise: () => void): void {
    const toast = this.toasts.get(id);
    this.toasts.delete(id);
    if (!toast) {
      raise();
      return;
    }
    notify.into(toast, raise);
  }

  // Resolves with the scan's final record when it has ended, or null when it could not start.
  start(libraryId: number, options: ScanStartOptions = {}): Promise<ScanProgress | null> {
    return this.launch(libraryId, options).ended;
  }

  // Scans an earlier run left unfinished, asked for again in their order:
  // each once the program has taken the one before into its queue.
  async resume(scans: readonly { libraryId: number; initialRegistration: boolean; fullScan: boolean; ucsAutotag?: boolean }[]): Promise<void> {
    for (const s of scans) {
      await this.launch(s.libraryId, { deleteOnCancel: s.initialRegistration, fullScan: s.fullScan, ucsAutotag: s.ucsAutotag === true }).accepted;
    }
  }

  // `accepted`: the program answered the request (either way); `ended`: the scan is over.
  private launch(libraryId: number, options: ScanStartOptions): { accepted: Promise<void>; ended: Promise<ScanProgress | null> } {
    const first = options.deleteOnCancel === true;
    if (first) this.firstRegistrations.add(libraryId);
    this.set(libraryId, { libraryId, phase: 'queued', processed: 0, total: 0 });
    let accepted!: Promise<void>;
    const over = new Promise<ScanProgress | null>((resolve) => {
      let ended = false;
      const end = async (p: ScanProgress) => {
        if (ended) return;
        ended = true;
        this.firstRegistrations.delete(libraryId);
        const name = this.nameOf(libraryId);
        if (p.phase === 'cancelled' && first) {
          await deleteLibrary(libraryId).catch((e) => logWarn(`removeCancelledLibrary failed: ${errorText(e)}`));
          await this.host.removeLibrary(libraryId);
        } else {
          await this.host.scanEnded({ libraryId, phase: p.phase as ScanEnd['phase'], firstRegistration: first });
        }
        const asked = options.asksHeldRemovals === true && (p.heldRemovals ?? 0) > 0;
        this.endToast(libraryId, () => {
          if (p.phase === 'error' && !asked) scanErrorNotice(name, p.error ?? '');
          else if (p.phase === 'done' && first) notifications.libraryReady(name);
          else if (p.phase === 'cancelled' && first) notify.info(msg(str`「${name}」の登録を取り消しました`, { id: 'library-tree.scan-cancelled-toast' }));
          invalidNamesNotice(name, p);
          refusedFilesNotice(name, p);
        });
        setTimeout(() => {
          if (this.progress.get(libraryId) === p) this.set(libraryId, null);
        }, CLEAR_AFTER_MS);
        resolve(p);
      };
      accepted = scanLibraryAsync(libraryId, (p) => {
        this.set(libraryId, p);
        if (FINAL.has(p.phase)) void end(p);
      }, options).then(() => {}, (e: unknown) => {
        ended = true;
        this.firstRegistrations.delete(libraryId);
        this.set(libraryId, null);
        this.endToast(libraryId, () => scanErrorNotice(this.nameOf(libraryId), errorText(e)));
        resolve(null);
      });
    });
    return { accepted, ended: over };
  }

  // New libraries, one after another, as first registrations.
  async inBackground(libraryIds: readonly number[], ucsAutotagIds: readonly number[] = [], names: ReadonlyMap<number, string> = new Map()): Promise<void> {
    for (const [id, name] of names) this.names.set(id, name);
    for (const id of libraryIds) {
      this.firstRegistrations.add(id);
      this.set(id, { libraryId: id, phase: 'queued', processed: 0, total: 0 });
    }
    for (const id of libraryIds) await this.start(id, { deleteOnCancel: true, ucsAutotag: ucsAutotagIds.includes(id) });
  }

  async cancel(libraryId: number): Promise<void> {
    try {
      await cancelScan(libraryId);
    } catch (e) {
      scanErrorNotice(this.host.libraryName(libraryId), errorText(e));
    }
  }
}
