// How many hits of the search shown fall in each library, folder and tag, for
// the counts the trees show beside their totals: a keyword search's from its
// conditions, a ranked search's from the rows it holds. Asked for a moment
// after the conditions settle; an answer that a newer request or a newer index
// has overtaken is dropped, and a failed one leaves the counts as they were.
import { errorText } from '../bridge/bridge';
import type { FacetCountsReply } from '../bridge/commands';
import { logWarn } from '../core/log';

export const FACET_DEBOUNCE_MS = 150;

export class KeywordFacets {
  counts: FacetCountsReply | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private request = 0;

  constructor(private readonly indexGeneration: () => number, private readonly changed: () => void) {}

  // `fetch` is bound to the conditions of the search that asked; `command`
  // names it in the log when it fails.
  schedule(fetch: () => Promise<FacetCountsReply>, command = 'get_facet_counts'): void {
    clearTimeout(this.timer);
    const mine = ++this.request;
    this.timer = setTimeout(() => void this.load(fetch, mine, command), FACET_DEBOUNCE_MS);
  }

  // Counts that came with the search's own reply; any request still waiting is dropped.
  show(counts: FacetCountsReply): void {
    clearTimeout(this.timer);
    this.request++;
    this.counts = counts;
    this.changed();
  }

  clear(): void {
    clearTimeout(this.timer);
    this.request++;
    if (this.counts === null) return;
    this.counts = null;
    this.changed();
  }

  private async load(fetch: () => Promise<FacetCountsReply>, mine: number, command: string): Promise<void> {
    try {
      const reply = await fetch();
      if (mine !== this.request) return;
      if (typeof reply?.indexGeneration === 'number' && reply.indexGeneration < this.indexGeneration()) return;
      this.counts = reply ?? null;
      this.changed();
    } catch (e) {
      if (mine === this.request) logWarn(`${command}: ${errorText(e)}`);
    }
  }
}
