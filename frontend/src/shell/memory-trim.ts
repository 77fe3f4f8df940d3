// Memory-trim pulses: the web view is asked to drop what it can spare (low
// true) and to return to normal 3 s later. A pulse runs every minute and after
// each completed search, then at once when the last one is old enough, else
// after a short debounce, so a burst of searches makes one pulse.
import { trimWebviewMemory } from '../bridge/commands';

export const PULSE_EVERY_MS = 60_000;
export const RELEASE_AFTER_MS = 3_000;
export const SEARCH_DEBOUNCE_MS = 3_000;
export const PULSE_STALE_MS = 10_000;

export interface TrimClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number): void;
  setInterval(fn: () => void, ms: number): number;
  clearInterval(id: number): void;
}

const windowClock: TrimClock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (id) => window.clearInterval(id),
};

export class MemoryTrim {
  private lastPulse = Number.NEGATIVE_INFINITY;
  private interval: number | null = null;
  private pending: number | null = null;
  private releases = new Set<number>();

  constructor(
    private readonly send: (low: boolean) => Promise<unknown> = trimWebviewMemory,
    private readonly clock: TrimClock = windowClock,
  ) {}

  start(): void {
    if (this.interval !== null) return;
    this.interval = this.clock.setInterval(() => this.pulse(), PULSE_EVERY_MS);
  }

  stop(): void {
    if (this.interval !== null) this.clock.clearInterval(this.interval);
    this.interval = null;
    this.cancelPending();
    for (const id of this.releases) this.clock.clearTimeout(id);
    this.releases.clear();
  }

  // After a completed search run.
  searchCompleted(): void {
    if (this.clock.now() - this.lastPulse > PULSE_STALE_MS) {
      this.cancelPending();
      this.pulse();
      return;
    }
    this.cancelPending();
    this.pending = this.clock.setTimeout(() => {
      this.pending = null;
      this.pulse();
    }, SEARCH_DEBOUNCE_MS);
  }

  private cancelPending(): void {
    if (this.pending !== null) this.clock.clearTimeout(this.pending);
    this.pending = null;
  }

  private pulse(): void {
    this.lastPulse = this.clock.now();
    this.send(true).catch(() => {});
    const id = this.clock.setTimeout(() => {
      this.releases.delete(id);
      this.send(false).catch(() => {});
    }, RELEASE_AFTER_MS);
    this.releases.add(id);
  }
}

// The pulses while the window is connected; every completed search run (the
// host's data-last-search-id changing) asks for one.
export class MemoryTrimPulses {
  private readonly trim = new MemoryTrim();
  private readonly searchDone = new MutationObserver(() => this.trim.searchCompleted());

  constructor(private readonly host: HTMLElement & { addController(c: { hostConnected(): void; hostDisconnected(): void }): void }) {
    host.addController(this);
  }

  hostConnected(): void {
    this.trim.start();
    this.searchDone.observe(this.host, { attributes: true, attributeFilter: ['data-last-search-id'] });
  }

  hostDisconnected(): void {
    this.trim.stop();
    this.searchDone.disconnect();
  }
}
