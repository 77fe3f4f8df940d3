// The window's view of the background analysis, and the pipeline an earlier
// run left unfinished: once the progress records are heard, the records sent
// before and the analysis still waiting show at once, and the scans a quit or a crash cut off are started
// again by the library tree, one after another, as they were asked for.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { errorText, listen } from '../bridge/bridge';
import { listAnalysisRecords, listPendingAnalysis, listUnfinishedScans, type PendingAnalysis, type UnfinishedScan } from '../bridge/library-commands';
import { lastMade } from '../core/memo';
import { logWarn } from '../core/log';
import type { LibraryTree } from '../trees/library-tree';
import {
  NO_ANALYSIS, applyPendingAnalysis, applyProgressRecord, forgetLibrary, withoutScratch,
  type AnalysisProgressRecord, type AnalysisProgressState,
} from './analysis-progress-model';

export interface AnalysisProgressHost extends ReactiveControllerHost {
  readonly libraryTree: LibraryTree | null;
}

export interface AnalysisProgressDeps {
  listen: <T>(event: string, cb: (payload: T) => void) => () => void;
  pendingAnalysis: () => Promise<PendingAnalysis[] | null>;
  // The records sent before the page listened (a restart's first cycle).
  analysisRecords: () => Promise<AnalysisProgressRecord[] | null>;
  unfinishedScans: () => Promise<UnfinishedScan[] | null>;
}

const bridgeDeps: AnalysisProgressDeps = {
  listen: (event, cb) => listen(event, cb),
  pendingAnalysis: listPendingAnalysis,
  analysisRecords: () => listAnalysisRecords() as Promise<AnalysisProgressRecord[] | null>,
  unfinishedScans: listUnfinishedScans,
};

export class AnalysisProgress implements ReactiveController {
  state: AnalysisProgressState = NO_ANALYSIS;
  private stop: (() => void) | null = null;
  private restored = false;

  constructor(private readonly host: AnalysisProgressHost, private readonly deps: AnalysisProgressDeps = bridgeDeps) {
    host.addController(this);
  }

  hostConnected(): void {
    try {
      this.stop = this.deps.listen<AnalysisProgressRecord | null>('similarity-index-progress', (r) => this.set(applyProgressRecord(this.state, r ?? {})));
    } catch (e) {
      logWarn(`similarity-index-progress を購読できませんでした: ${errorText(e)}`);
    }
    // Once per page: a shell moved in the document resumes nothing twice.
    if (!this.restored) {
      this.restored = true;
      void this.restoreInterrupted();
    }
  }

  hostDisconnected(): void {
    this.stop?.();
    this.stop = null;
  }

  // The libraries the tree listed last: one it no longer lists was removed,
  // and its lamp goes with it (one not listed yet, just added, keeps its own).
  private listed: ReadonlySet<number> | null = null;

  // The library tree listed its libraries anew.
  librariesListed(tree: Pick<LibraryTree, 'loaded' | 'libraries' | 'outOfSet'>): void {
    if (!tree.loaded) return;
    // Those shown and those outside the active set alike.
    const now = new Set([...tree.libraries, ...(tree.outOfSet ?? [])].map((l) => Number(l.id)));
    let next = this.state;
    for (const id of this.listed ?? []) if (!now.has(id)) next = forgetLibrary(next, id);
    this.listed = now;
    if (next !== this.state) {
      this.state = next;
      this.host.requestUpdate();
    }
  }

  // What the library tree draws: every library but the scratch list.
  readonly forLibraryTree = lastMade((s: AnalysisProgressState) => ({
    embedding: withoutScratch(s.embedding),
    failures: withoutScratch(s.failures),
    decoderMissing: withoutScratch(s.decoderMissing),
    absent: withoutScratch(s.absent),
    needsRescan: withoutScratch(s.needsRescan),
    unstored: withoutScratch(s.unstored),
  }));

  // What the result lists wait on: every library being analysed, Scratch
  // included; a new map at every record, so the rows look for new waveforms.
  readonly forResultList = lastMade((embedding: AnalysisProgressState['embedding']): ReadonlyMap<number, unknown> =>
    new Map(Object.entries(embedding).map(([id, p]) => [Number(id), p])));

  // What the collection tree's Scratch row draws: the scratch list's analysis, its failures and what could not be stored.
  readonly forScratch = lastMade((s: AnalysisProgressState) => {
    const e = s.embedding[0];
    return { progress: e ? { pending: e.pending, done: e.done, total: e.total } : null, failures: s.failures[0] ?? 0, unstored: s.unstored[0] ?? null };
  });

  private set(next: AnalysisProgressState): void {
    if (next === this.state) return;
    this.state = next;
    this.host.requestUpdate();
  }

  private async restoreInterrupted(): Promise<void> {
    // What was told before the page listened comes first: the catalogue's
    // snapshot only fills in what no record has told. Each answer goes onto
    // the state as it is once the answer is in, since live records may have
    // come while it was asked for (older records than those change nothing).
    try {
      const records = (await this.deps.analysisRecords()) ?? [];
      let next = this.state;
      for (const r of records) next = applyProgressRecord(next, r ?? {});
      this.set(next);
    } catch (e) {
      logWarn(`起動前の解析記録の読込に失敗: ${errorText(e)}`);
    }
    try {
      const pending = (await this.deps.pendingAnalysis()) ?? [];
      this.set(applyPendingAnalysis(this.state, pending));
    } catch (e) {
      logWarn(`起動時の解析待ちの読込に失敗: ${errorText(e)}`);
    }
    let scans: UnfinishedScan[];
    try {
      scans = (await this.deps.unfinishedScans()) ?? [];
    } catch (e) {
      logWarn(`起動時の中断されたスキャンの読込に失敗: ${errorText(e)}`);
      return;
    }
    if (scans.length === 0) return;
    await this.host.updateComplete;
    const tree = this.host.libraryTree;
    if (!tree) {
      logWarn(`中断されたスキャンを再開できません (ライブラリツリーがありません): ${scans.map((s) => s.libraryId).join(', ')}`);
      return;
    }
    await tree.resumeScans(scans);
  }
}
