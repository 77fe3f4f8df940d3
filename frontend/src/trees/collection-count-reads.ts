// The collection tree's count reads, one at a time: what is asked while a
// read runs is joined into the next read, which starts once this one is put
// in place. Each read so starts after the change that asked for it, and no
// reply read before a change is put over one read after it.
import { errorText } from '../bridge/bridge';
import * as cmd from '../bridge/collection-commands';
import type { CollectionTreeCounts } from '../bridge/collection-commands';
import { joinReads, readsNothing, withCounts, type CountsToRead } from './collection-count-changes';

export interface CountReadsHost {
  // The counts held now; null before the first read.
  held(): CollectionTreeCounts | null;
  // Puts counts in place: read whole, or those of `asked` merged into the held ones (`read` as answered).
  put(counts: CollectionTreeCounts, how: 'whole' | 'nodes', asked: CountsToRead | null, read: CollectionTreeCounts | null): void;
}

// Null asks for every count.
type Ask = CountsToRead | null;

export class CountReads {
  private next: { ask: Ask; done: Array<() => void> } | null = null;
  private running = false;

  constructor(private readonly host: CountReadsHost) {}

  // Resolves once a read that began after this call is in place (or failed).
  ask(what: Ask): Promise<void> {
    return new Promise((done) => {
      this.next = this.next ? { ask: joinReads(this.next.ask, what), done: [...this.next.done, done] } : { ask: what, done: [done] };
      if (!this.running) void this.drain();
    });
  }

  private async drain(): Promise<void> {
    this.running = true;
    try {
      while (this.next) {
        const { ask, done } = this.next;
        this.next = null;
        try {
          await this.read(ask);
        } finally {
          for (const d of done) d();
        }
      }
    } finally {
      this.running = false;
    }
  }

  private async read(ask: Ask): Promise<void> {
    if (ask !== null && readsNothing(ask)) return;
    const held = this.host.held();
    if (ask === null || held === null) return this.readWhole();
    let read: CollectionTreeCounts;
    if (!ask.collections.length && !ask.smart.length && !ask.folders.length) {
      read = { smart: [], folders: [], collections: [], generation: held.generation, epoch: held.epoch };
    } else {
      try {
        read = await cmd.collectionTreeCounts(ask);
      } catch (e) {
        console.warn(`collection_tree_counts of ${ask.collections.length} collections, ${ask.smart.length} smart collections and ${ask.folders.length} folders failed, reading them all: ${errorText(e)}`);
        return this.readWhole();
      }
    }
    const answered = { smart: read?.smart ?? [], folders: read?.folders ?? [], collections: read?.collections ?? [], generation: read?.generation, epoch: read?.epoch };
    this.host.put(withCounts(held, answered, ask), 'nodes', ask, answered);
  }

  private async readWhole(): Promise<void> {
    let counts: CollectionTreeCounts;
    try {
      counts = await cmd.collectionTreeCounts();
    } catch (e) {
      console.warn(`collection_tree_counts failed, retrying: ${errorText(e)}`);
      try {
        counts = await cmd.collectionTreeCounts();
      } catch (e2) {
        console.warn(`collection_tree_counts failed again: ${errorText(e2)}`);
        return;
      }
    }
    this.host.put(counts, 'whole', null, null);
  }
}
