// The analysis side of the library lamps: what the "similarity-index-progress"
// records say of each library's analysis (running, waiting, failed files and
// those the missing decoder libraries kept out, missing and stale files).
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { listen } from '../bridge/bridge';

export interface AnalysisProgress {
  libraryId?: number;
  done?: number;
  total?: number;
  active?: boolean;
  pending?: boolean;
  etaSecs?: number | null;
  failed?: number;
  decoderMissing?: number;
  lampOnly?: boolean;
  absent?: number;
  needsRescan?: number;
  countsOnly?: boolean;
}

export interface AnalysisLampState {
  embeddingLibraries: Record<number, { done: number; total: number; pending: number; etaSecs?: number | null }>;
  analysisFailures: Record<number, number>;
  analysisDecoderMissing: Record<number, number>;
  analysisAbsent: Record<number, number>;
  analysisNeedsRescan: Record<number, number>;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

function withEntry<T>(map: Record<number, T>, id: number, value: T | null): Record<number, T> {
  const out = { ...map };
  if (value === null) delete out[id];
  else out[id] = value;
  return out;
}

// The lamp state after one record; library 0 (Scratch) has lamps of its own.
export function applyAnalysisProgress(s: AnalysisLampState, p: AnalysisProgress | null | undefined): AnalysisLampState {
  const id = p?.libraryId;
  if (p == null || typeof id !== 'number' || id <= 0) return s;
  const next: AnalysisLampState = {
    embeddingLibraries: s.embeddingLibraries, analysisFailures: s.analysisFailures, analysisDecoderMissing: s.analysisDecoderMissing,
    analysisAbsent: s.analysisAbsent, analysisNeedsRescan: s.analysisNeedsRescan,
  };
  if (p.absent !== undefined) next.analysisAbsent = withEntry(s.analysisAbsent, id, count(p.absent) || null);
  if (p.needsRescan !== undefined) next.analysisNeedsRescan = withEntry(s.analysisNeedsRescan, id, count(p.needsRescan) || null);
  if (p.countsOnly === true) return next;
  if (p.active === true) {
    const total = count(p.total);
    next.embeddingLibraries = withEntry(s.embeddingLibraries, id,
      { done: count(p.done), total, pending: p.pending === true ? total : 0, etaSecs: p.etaSecs ?? null });
  } else {
    next.embeddingLibraries = withEntry(s.embeddingLibraries, id, null);
  }
  // A waiting lamp says nothing of the last run's failures.
  if (p.pending !== true) {
    next.analysisFailures = withEntry(s.analysisFailures, id, count(p.failed) || null);
    next.analysisDecoderMissing = withEntry(s.analysisDecoderMissing, id, count(p.decoderMissing) || null);
  }
  return next;
}

// Keeps the host's lamp state in step with the records while it is connected.
export class AnalysisLamps implements ReactiveController {
  private unlisten: (() => void) | null = null;

  constructor(private readonly host: ReactiveControllerHost & AnalysisLampState) {
    host.addController(this);
  }

  hostConnected(): void {
    this.unlisten = listen<AnalysisProgress>('similarity-index-progress', (p) => {
      Object.assign(this.host, applyAnalysisProgress(this.host, p));
    });
  }

  hostDisconnected(): void {
    this.unlisten?.();
    this.unlisten = null;
  }
}
