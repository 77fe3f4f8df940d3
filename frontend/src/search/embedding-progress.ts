// Which libraries are still being analysed for similarity, from the native
// side's progress records: a library is in progress while a run is active
// and short of its total; any other record of it ends that, except the lamp
// and count records, which say nothing about a run.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { listen } from '../bridge/bridge';

export interface SimilarityProgress {
  libraryId?: number;
  active?: boolean;
  done?: number;
  total?: number;
  lampOnly?: boolean;
  countsOnly?: boolean;
}

export const SCRATCH_LIBRARY_ID = 0;

export class EmbeddingProgress implements ReactiveController {
  private readonly running = new Set<number>();
  private unlisten: (() => void) | null = null;

  constructor(private readonly host: ReactiveControllerHost) {
    host.addController(this);
  }

  hostConnected(): void {
    this.unlisten = listen<SimilarityProgress>('similarity-index-progress', (p) => this.note(p ?? {}));
  }

  hostDisconnected(): void {
    this.unlisten?.();
    this.unlisten = null;
  }

  note(p: SimilarityProgress): void {
    const id = Number(p.libraryId);
    if (!Number.isInteger(id)) return;
    const runs = p.active === true && Number(p.done) < Number(p.total);
    if (!runs && (p.lampOnly === true || p.countsOnly === true)) return;
    if (runs === this.running.has(id)) return;
    if (runs) this.running.add(id);
    else this.running.delete(id);
    this.host.requestUpdate();
  }

  // A library of `libraryIds` (null: any library) other than the scratch list is still being analysed.
  preparing(libraryIds: readonly number[] | null): boolean {
    return [...this.running].some((id) => id !== SCRATCH_LIBRARY_ID && (libraryIds === null || libraryIds.includes(id)));
  }
}
