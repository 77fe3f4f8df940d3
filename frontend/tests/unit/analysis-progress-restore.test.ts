import { describe, expect, test } from 'vitest';
import { AnalysisProgress } from '../../src/shell/analysis-progress';
import type { AnalysisProgressRecord } from '../../src/shell/analysis-progress-model';

// A page that starts listening while the analysis still runs: the records
// the program kept and the catalogue's snapshot are asked for, and live
// records may come while each is answered. The test settles each answer.
function harness() {
  let send: (r: AnalysisProgressRecord) => void = () => {};
  let records!: (v: AnalysisProgressRecord[]) => void;
  let pending!: (v: Array<{ libraryId: number; total: number; absent: number; needsRescan: number }>) => void;
  const host = { addController() {}, removeController() {}, requestUpdate() {}, updateComplete: Promise.resolve(true), libraryTree: null };
  const progress = new AnalysisProgress(host, {
    listen: <T>(_event: string, cb: (p: T) => void) => {
      send = cb as (r: AnalysisProgressRecord) => void;
      return () => {};
    },
    analysisRecords: () => new Promise((r) => (records = r)),
    pendingAnalysis: () => new Promise((r) => (pending = r)) as never,
    unfinishedScans: () => Promise.resolve([]),
  });
  progress.hostConnected();
  return { progress, send: (r: AnalysisProgressRecord) => send(r), records: (v: AnalysisProgressRecord[]) => records(v),
    pending: (v: Parameters<typeof pending>[0]) => pending(v) };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

const start: AnalysisProgressRecord = { libraryId: 1, done: 0, total: 3, active: true, failed: 0, seq: 2 };
const end: AnalysisProgressRecord = { libraryId: 1, done: 3, total: 3, active: false, failed: 1, seq: 3 };

describe('the lamps a page learns as it starts listening', () => {
  test.each<[string, (h: ReturnType<typeof harness>) => Promise<void>]>([
    ['the run ends while the kept records are asked for', async (h) => {
      h.send(end);
      h.records([start]);
      await settle();
      h.pending([]);
    }],
    ['the run ends while the catalogue is asked what waits', async (h) => {
      h.records([start]);
      await settle();
      h.send(end);
      h.pending([{ libraryId: 1, total: 1, absent: 0, needsRescan: 0 }]);
    }],
    ['the run ended before, and is kept', async (h) => {
      h.records([start, end]);
      await settle();
      h.pending([{ libraryId: 1, total: 1, absent: 0, needsRescan: 0 }]);
    }],
  ])('%s: the failure, and nothing running or waiting', async (_name, events) => {
    const h = harness();
    await events(h);
    await settle();
    expect(h.progress.state.failures).toEqual({ 1: 1 });
    expect(h.progress.state.embedding).toEqual({});
  });

  test('a run still going when the answers come shows as running', async () => {
    const h = harness();
    h.records([start]);
    await settle();
    h.pending([{ libraryId: 1, total: 3, absent: 0, needsRescan: 0 }]);
    await settle();
    expect(h.progress.state.embedding).toEqual({ 1: { done: 0, total: 3, pending: false, etaSecs: null } });
  });
});
