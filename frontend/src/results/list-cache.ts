// What every list of the window shares: waveform peaks and embedded metadata
// by content key (library, file, modification time and size, so a changed
// file is fetched again), the newest 3000 kept, requests batched per list and
// never repeated while in flight.
import type { FileRow } from '../bridge/commands';
import type { Peaks } from '../transport/waveform';

export const CACHE_LIMIT = 3000;

export const contentKey = (r: FileRow) => `${r.libraryId}:${r.id}:${r.modifiedAt}:${r.sizeBytes}`;

export interface FileMetadata {
  libraryId: number;
  fileId: number;
  title: string | null;
  artist: string | null;
  description: string | null;
  genre: string | null;
  ucs: string | null;
  tags: string[];
  tagIds: number[];
}

export const emptyMetadata = (libraryId: number, fileId: number): FileMetadata => ({
  libraryId, fileId, title: null, artist: null, description: null, genre: null, ucs: null, tags: [], tagIds: [],
});

// One kind of fetched value: its answers and the keys being asked for.
export class FetchLane<T> {
  readonly values = new Map<string, T>();
  readonly inFlight = new Set<string>();
  readonly dirty = new Set<string>();
  // Keys whose request failed: not asked again until the rows or the data change.
  readonly failed = new Set<string>();

  wanted(keys: string[]): string[] {
    return keys.filter((k) => !this.inFlight.has(k) && !this.failed.has(k) && (this.dirty.has(k) || !this.values.has(k)));
  }

  begin(keys: string[]): void {
    for (const k of keys) {
      this.inFlight.add(k);
      this.dirty.delete(k);
    }
  }

  settle(answers: Map<string, T>, requested: string[], missing: (key: string) => T): void {
    for (const k of requested) {
      this.inFlight.delete(k);
      this.values.set(k, answers.get(k) ?? missing(k));
    }
  }

  fail(requested: string[]): void {
    for (const k of requested) {
      this.inFlight.delete(k);
      this.failed.add(k);
    }
  }

  clear(): void {
    for (const k of this.inFlight) this.dirty.add(k);
    this.failed.clear();
    this.values.clear();
  }
}

const metadataFor = (key: string) => {
  const [lib, file] = key.split(':');
  return emptyMetadata(Number(lib), Number(file));
};

export class ListCache {
  readonly peaks = new FetchLane<Peaks | null>();
  readonly metadata = new FetchLane<FileMetadata>();
  private order: string[] = [];
  private subscribers = new Set<() => void>();
  version = 0;

  get waveforms(): Map<string, Peaks | null> {
    return this.peaks.values;
  }

  touch(keys: string[]): void {
    const set = new Set(keys);
    this.order = [...this.order.filter((k) => !set.has(k)), ...keys];
  }

  // The keys a list should ask peaks for: not in flight, and dirty or not cached.
  wanted(keys: string[]): string[] {
    return this.peaks.wanted(keys);
  }

  begin(keys: string[]): void {
    this.peaks.begin(keys);
  }

  // A key without an answer is cached as "no waveform".
  store(answers: Map<string, Peaks | null>, requested: string[]): void {
    this.peaks.settle(answers, requested, () => null);
    this.settled(requested);
  }

  fail(requested: string[]): void {
    this.peaks.fail(requested);
    this.notify();
  }

  // A key without an answer is cached as an empty record.
  storeMetadata(answers: Map<string, FileMetadata>, requested: string[]): void {
    this.metadata.settle(answers, requested, metadataFor);
    this.settled(requested);
  }

  failMetadata(requested: string[]): void {
    this.metadata.fail(requested);
    this.notify();
  }

  // New rows: failed keys may be asked once more.
  retryFailed(): void {
    this.peaks.failed.clear();
    this.metadata.failed.clear();
  }

  clear(): void {
    this.peaks.clear();
    this.metadata.clear();
    this.order = [];
    this.notify();
  }

  // Libraries analysed again: their files without a waveform are asked anew.
  // Returns the keys forgotten (or marked to ask again).
  invalidateLibraries(libraryIds: ReadonlySet<number>): string[] {
    const ofLibrary = (k: string) => libraryIds.has(Number(k.slice(0, k.indexOf(':'))));
    const affected: string[] = [];
    for (const [k, v] of this.peaks.values) {
      if (v === null && ofLibrary(k)) {
        this.peaks.values.delete(k);
        affected.push(k);
      }
    }
    for (const k of this.peaks.inFlight) {
      if (ofLibrary(k)) {
        this.peaks.dirty.add(k);
        affected.push(k);
      }
    }
    for (const k of [...this.peaks.failed]) if (ofLibrary(k)) this.peaks.failed.delete(k);
    if (affected.length) this.notify();
    return affected;
  }

  private settled(requested: string[]): void {
    this.touch(requested);
    this.trim();
    this.notify();
  }

  private trim(): void {
    const known = new Set(this.order);
    const missing = new Set<string>();
    for (const m of [this.peaks.values, this.metadata.values]) for (const k of m.keys()) if (!known.has(k)) missing.add(k);
    this.order = [...missing, ...this.order];
    while (this.order.length > CACHE_LIMIT) {
      const k = this.order.shift()!;
      this.peaks.values.delete(k);
      this.metadata.values.delete(k);
    }
  }

  subscribe(cb: () => void): () => void {
    this.subscribers.add(cb);
    return () => this.subscribers.delete(cb);
  }

  private notify(): void {
    this.version++;
    for (const cb of [...this.subscribers]) cb();
  }
}

export const listCache = new ListCache();
