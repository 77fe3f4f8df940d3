// The waveform cache every list shares: peaks by content key (library, file,
// modification time and size, so a changed file is fetched again), the newest
// 3000 kept, requests batched per list and never repeated while in flight.
import type { FileRow } from '../bridge/commands';
import type { Peaks } from '../transport/waveform';

export const CACHE_LIMIT = 3000;

export const contentKey = (r: FileRow) => `${r.libraryId}:${r.id}:${r.modifiedAt}:${r.sizeBytes}`;

export class ListCache {
  readonly waveforms = new Map<string, Peaks | null>();
  private order: string[] = [];
  private inFlight = new Set<string>();
  private dirty = new Set<string>();
  // Keys whose request failed: not asked again until the rows or the data change.
  private failed = new Set<string>();
  private subscribers = new Set<() => void>();
  version = 0;

  touch(keys: string[]): void {
    const set = new Set(keys);
    this.order = [...this.order.filter((k) => !set.has(k)), ...keys];
  }

  // The keys a list should ask for: not in flight, and dirty or not cached.
  wanted(keys: string[]): string[] {
    return keys.filter((k) => !this.inFlight.has(k) && !this.failed.has(k) && (this.dirty.has(k) || !this.waveforms.has(k)));
  }

  begin(keys: string[]): void {
    for (const k of keys) {
      this.inFlight.add(k);
      this.dirty.delete(k);
    }
  }

  store(answers: Map<string, Peaks | null>, requested: string[]): void {
    for (const k of requested) {
      this.inFlight.delete(k);
      this.waveforms.set(k, answers.get(k) ?? null);
    }
    this.touch(requested);
    this.trim();
    this.notify();
  }

  fail(requested: string[]): void {
    for (const k of requested) {
      this.inFlight.delete(k);
      this.failed.add(k);
    }
    this.notify();
  }

  // New rows: failed keys may be asked once more.
  retryFailed(): void {
    this.failed.clear();
  }

  clear(): void {
    for (const k of this.inFlight) this.dirty.add(k);
    this.failed.clear();
    this.waveforms.clear();
    this.order = [];
    this.notify();
  }

  private trim(): void {
    const known = new Set(this.order);
    const missing = [...this.waveforms.keys()].filter((k) => !known.has(k));
    this.order = [...missing, ...this.order];
    while (this.order.length > CACHE_LIMIT) this.waveforms.delete(this.order.shift()!);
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
