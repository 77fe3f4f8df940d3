// What the visible rows show beyond their own fields: row waveforms and
// embedded metadata, fetched for the visible rows only (a short moment after
// the list settles) and kept in the shared list cache. While a library's
// background analysis stores waveforms, its rows that had none are asked
// again, at most every few seconds, and once more when it ends.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { errorText, listen } from '../bridge/bridge';
import { getFilesMetadataBatch } from '../bridge/file-commands';
import { getWaveformPeaks, type FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import { logWarn } from '../core/log';
import { readPeaks, type Peaks } from '../transport/waveform';
import { contentKey, listCache, type FileMetadata } from './list-cache';

const FETCH_DEBOUNCE_MS = 80;
const REFETCH_GAP_MS = 3000;
export const METADATA_COLUMNS = new Set(['title', 'artist', 'description', 'genre', 'ucs']);

const fileKey = (r: FileRow) => ({ libraryId: r.libraryId, fileId: r.id });

export interface RowDetailsHost extends ReactiveControllerHost, HTMLElement {}

export interface RowDetailsSource {
  // The rows drawn now; none while the list is hidden.
  visibleRows(): FileRow[];
  // The keys of the columns shown.
  shownColumns(): readonly string[];
}

export class RowDetailsFetcher implements ReactiveController {
  private peaksTimer = 0;
  private metaTimer = 0;
  private metaRequest = 0;
  private stopCache: (() => void) | null = null;
  private stopAnalysisWatch: (() => void) | null = null;
  // Libraries whose rows without a waveform are asked again, at most every 3 s.
  private pendingRefetch = new Set<number>();
  private refetchTimer = 0;
  private lastRefetch = 0;

  constructor(private readonly host: RowDetailsHost, private readonly source: RowDetailsSource) {
    host.addController(this);
  }

  hostConnected(): void {
    this.stopCache = listCache.subscribe(() => {
      this.host.requestUpdate();
      this.schedule();
    });
    this.stopAnalysisWatch = listen<{ libraryId?: number; active?: boolean; pending?: boolean; done?: number }>('similarity-index-progress', (p) => {
      const id = Number(p?.libraryId ?? 0);
      if (id <= 0 || p?.pending === true || (p?.active === true && !(Number(p.done) > 0))) return;
      this.pendingRefetch.add(id);
      this.scheduleRefetch();
    });
  }

  hostDisconnected(): void {
    this.stopAnalysisWatch?.();
    this.stopAnalysisWatch = null;
    this.stopCache?.();
    this.stopCache = null;
    clearTimeout(this.peaksTimer);
    clearTimeout(this.metaTimer);
    clearTimeout(this.refetchTimer);
    this.refetchTimer = 0;
  }

  // The visible rows changed (or may have): fetch what they lack once the list settles.
  schedule(): void {
    clearTimeout(this.peaksTimer);
    clearTimeout(this.metaTimer);
    this.peaksTimer = window.setTimeout(() => void this.fetchPeaks(), FETCH_DEBOUNCE_MS);
    this.metaTimer = window.setTimeout(() => void this.fetchMetadata(), FETCH_DEBOUNCE_MS);
  }

  // The libraries being analysed changed: the rows of those that were or are analysed are asked again.
  analysedLibrariesChanged(before: Iterable<number>, now: Iterable<number>): void {
    for (const id of [...before, ...now]) this.pendingRefetch.add(id);
    if (this.pendingRefetch.size) this.scheduleRefetch();
  }

  // A row still waiting for the waveform its library's analysis will give.
  wavePending(row: FileRow, analysed: ReadonlyMap<number, unknown> | null): boolean {
    if (listCache.waveforms.get(contentKey(row)) !== null) return false;
    return analysed?.has(row.libraryId) === true || this.pendingRefetch.has(row.libraryId);
  }

  private scheduleRefetch(): void {
    if (this.refetchTimer) return;
    const wait = Math.max(0, this.lastRefetch + REFETCH_GAP_MS - Date.now());
    this.refetchTimer = window.setTimeout(() => {
      this.refetchTimer = 0;
      this.lastRefetch = Date.now();
      const libraries = new Set(this.pendingRefetch);
      this.pendingRefetch.clear();
      const affected = new Set(listCache.invalidateLibraries(libraries));
      if (this.source.visibleRows().some((r) => affected.has(contentKey(r)))) this.schedule();
    }, wait);
  }

  private wanted(lane: 'peaks' | 'metadata'): { rows: FileRow[]; keys: string[] } {
    const visible = this.source.visibleRows();
    const keys = visible.map(contentKey);
    listCache.touch(keys);
    const wanted = new Set(listCache[lane].wanted(keys));
    const rows = visible.filter((r) => wanted.has(contentKey(r)));
    return { rows, keys: rows.map(contentKey) };
  }

  private async fetchPeaks(): Promise<void> {
    if (!this.source.shownColumns().includes('waveform')) return;
    const { rows, keys: wanted } = this.wanted('peaks');
    if (wanted.length === 0) return;
    listCache.begin(wanted);
    try {
      const reply = await getWaveformPeaks(rows.map(fileKey));
      const entries = (Array.isArray(reply) ? reply : Object.values(reply ?? {})) as Array<{ libraryId?: number; fileId?: number; waveform?: unknown }>;
      const answers = new Map<string, Peaks | null>();
      for (const e of entries) {
        const row = rows.find((r) => r.libraryId === e.libraryId && r.id === e.fileId);
        if (row) answers.set(contentKey(row), readPeaks(e.waveform ?? null));
      }
      listCache.store(answers, wanted);
    } catch (e) {
      logWarn(`failed to load waveforms: ${errorText(e)}`);
      listCache.fail(wanted);
    }
  }

  // Embedded titles, producers and so on, only while a column shows them.
  private async fetchMetadata(): Promise<void> {
    if (!this.source.shownColumns().some((key) => METADATA_COLUMNS.has(key))) return;
    const { rows, keys: wanted } = this.wanted('metadata');
    if (wanted.length === 0) return;
    const request = ++this.metaRequest;
    listCache.metadata.begin(wanted);
    const started = performance.now();
    try {
      const reply = (await getFilesMetadataBatch<FileMetadata>(rows.map(fileKey))) ?? [];
      const nativeMs = performance.now() - started;
      const answers = new Map<string, FileMetadata>();
      for (const m of reply) {
        const row = rows.find((r) => r.libraryId === m?.libraryId && r.id === m?.fileId);
        if (row) answers.set(contentKey(row), m);
      }
      listCache.storeMetadata(answers, wanted);
      if (request === this.metaRequest) {
        await this.host.updateComplete;
        emit(this.host, 'list-fetch-perf', { nativeMs, totalMs: performance.now() - started });
      }
    } catch (e) {
      logWarn(`failed to load metadata: ${errorText(e)}`);
      listCache.failMetadata(wanted);
    }
  }
}
