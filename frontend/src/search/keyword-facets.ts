// How many hits of the current keyword search fall in each library, folder and
// tag, for the counts the trees show beside their totals. Asked for a moment
// after the conditions settle; an answer that a newer request or a newer index
// has overtaken is dropped.
import { errorText } from '../bridge/bridge';
import type { FacetCountsReply } from '../bridge/commands';
import { logWarn } from '../core/log';

export const FACET_DEBOUNCE_MS = 150;

export class KeywordFacets {
  counts: FacetCountsReply | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private request = 0;

  constructor(private readonly indexGeneration: () => number, private readonly changed: () => void) {}

  // `fetch` is bound to the conditions of the search that asked.
  schedule(fetch: () => Promise<FacetCountsReply>): void {
    clearTimeout(this.timer);
    const mine = ++this.request;
    this.timer = setTimeout(() => void this.load(fetch, mine), FACET_DEBOUNCE_MS);
  }

  clear(): void {
    clearTimeout(this.timer);
    this.request++;
    if (this.counts === null) return;
    this.counts = null;
    this.changed();
  }

  private async load(fetch: () => Promise<FacetCountsReply>, mine: number): Promise<void> {
    try {
      const reply = await fetch();
      if (mine !== this.request) return;
      if (typeof reply?.indexGeneration === 'number' && reply.indexGeneration < this.indexGeneration()) return;
      this.counts = reply ?? null;
      this.changed();
    } catch (e) {
      if (mine === this.request) logWarn(`get_facet_counts: ${errorText(e)}`);
    }
  }
}
