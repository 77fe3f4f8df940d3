// Scans started from the library tree: each library's latest progress record
// is what its row shows; the end of a scan reloads the tree, and the cancelled
// first scan of a new library removes that library again.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { cancelScan, deleteLibrary } from '../bridge/library-commands';
import { scanLibraryAsync, type ScanProgress } from '../bridge/commands';
import { logWarn } from '../core/log';
import { notifications, notify } from '../core/notify';

export interface ScanStartOptions {
  deleteOnCancel?: boolean;
  ucsAutotag?: boolean;
  fullScan?: boolean;
}

export interface ScanHost {
  progressChanged(progress: Map<number, ScanProgress>): void;
  libraryName(id: number): string;
  // A cancelled first registration: the library is gone.
  removeLibrary(id: number): Promise<void>;
  scanEnded(): Promise<void>;
}

const FINAL = new Set(['done', 'error', 'cancelled']);
const CLEAR_AFTER_MS = 1200;

export const scanErrorNotice = (name: string, detail: string) =>
  notify.error(msg(str`「${name}」をスキャンできませんでした: ${detail || msg('(詳細不明)', { id: 'library-tree.error-detail-unknown' })}`, { id: 'notifications.library-scan-error' }));

export class LibraryScans {
  private progress = new Map<number, ScanProgress>();
  // Libraries whose running scan is their first: cancelling deletes them.
  readonly firstRegistrations = new Set<number>();
  // Names given at registration, for a library the tree has not listed yet.
  private names = new Map<number, string>();

  constructor(private readonly host: ScanHost) {}

  private set(id: number, p: ScanProgress | null): void {
    const next = new Map(this.progress);
    if (p) next.set(id, p);
    else next.delete(id);
    this.progress = next;
    this.host.progressChanged(next);
  }

  // Resolves when the scan has ended (or could not start).
  start(libraryId: number, options: ScanStartOptions = {}): Promise<void> {
    const first = options.deleteOnCancel === true;
    if (first) this.firstRegistrations.add(libraryId);
    this.set(libraryId, { libraryId, phase: 'queued', processed: 0, total: 0 });
    return new Promise<void>((resolve) => {
      let ended = false;
      const end = async (p: ScanProgress) => {
        if (ended) return;
        ended = true;
        this.firstRegistrations.delete(libraryId);
        const name = this.host.libraryName(libraryId) || this.names.get(libraryId) || '';
        if (p.phase === 'cancelled' && first) {
          await deleteLibrary(libraryId).catch((e) => logWarn(`removeCancelledLibrary failed: ${errorText(e)}`));
          await this.host.removeLibrary(libraryId);
        } else {
          await this.host.scanEnded();
        }
        if (p.phase === 'error') scanErrorNotice(name, p.error ?? '');
        if (p.phase === 'done' && first) notifications.libraryReady(name);
        setTimeout(() => {
          if (this.progress.get(libraryId) === p) this.set(libraryId, null);
        }, CLEAR_AFTER_MS);
        resolve();
      };
      scanLibraryAsync(libraryId, (p) => {
        this.set(libraryId, p);
        if (FINAL.has(p.phase)) void end(p);
      }, options).catch((e: unknown) => {
        ended = true;
        this.firstRegistrations.delete(libraryId);
        this.set(libraryId, null);
        scanErrorNotice(this.host.libraryName(libraryId) || this.names.get(libraryId) || '', errorText(e));
        resolve();
      });
    });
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
