import { describe, expect, test } from 'vitest';
import {
  NO_ANALYSIS, applyPendingAnalysis, applyProgressRecord, withoutScratch,
  type AnalysisProgressRecord, type AnalysisProgressState,
} from '../../src/shell/analysis-progress-model';
import { AnalysisProgress } from '../../src/shell/analysis-progress';
import { lampTooltip } from '../../src/trees/library-row-texts';
import { libraryLamp } from '../../src/trees/library-tree-model';

type Maps = Omit<AnalysisProgressState, 'liveCounts' | 'setBy'>;
const replay = (records: AnalysisProgressRecord[]): Maps => {
  const { liveCounts: _live, setBy: _setBy, ...maps } = records.reduce(applyProgressRecord, NO_ANALYSIS);
  return {
    embedding: withoutScratch(maps.embedding), failures: withoutScratch(maps.failures),
    decoderMissing: withoutScratch(maps.decoderMissing), absent: withoutScratch(maps.absent),
    needsRescan: withoutScratch(maps.needsRescan), unstored: withoutScratch(maps.unstored),
  };
};
const none: Maps = { embedding: {}, failures: {}, decoderMissing: {}, absent: {}, needsRescan: {}, unstored: {} };

describe('the analysis lamps follow the progress records', () => {
  test.each<[string, AnalysisProgressRecord[], Partial<Maps>]>([
    ['a running analysis', [{ libraryId: 3, done: 10, total: 40, active: true, etaSecs: 12, failed: 0 }],
      { embedding: { 3: { done: 10, total: 40, pending: false, etaSecs: 12 } } }],
    ['files waiting', [{ libraryId: 3, total: 7, active: true, pending: true }],
      { embedding: { 3: { done: 0, total: 7, pending: true, etaSecs: null } } }],
    ['a run that ended with failures, some for want of the decoder',
      [{ libraryId: 3, done: 5, total: 40, active: true, failed: 0 }, { libraryId: 3, done: 40, total: 40, active: false, failed: 5, decoderMissing: 4 }],
      { failures: { 3: 5 }, decoderMissing: { 3: 4 } }],
    ['the counts of missing and stale files keep the failures',
      [{ libraryId: 2, active: false, failed: 1 }, { libraryId: 2, absent: 3, needsRescan: 0, countsOnly: true }],
      { failures: { 2: 1 }, absent: { 2: 3 } }],
    ['a clean run clears them', [{ libraryId: 2, active: false, failed: 2, decoderMissing: 2 }, { libraryId: 2, active: false, failed: 0 }], {}],
    ['Scratch is not a library', [{ libraryId: 0, active: false, failed: 4 }], {}],
    ['the end of a run overtaken by its start and its progress',
      [{ libraryId: 3, done: 6, total: 6, active: false, failed: 0, seq: 3 }, { libraryId: 3, total: 6, active: true, seq: 1 },
        { libraryId: 3, done: 3, total: 6, active: true, seq: 2 }], {}],
    ['a lamp made after the end, arriving before it',
      [{ libraryId: 3, failed: 1, lampOnly: true, seq: 4 }, { libraryId: 3, done: 6, total: 6, active: false, failed: 0, seq: 3 }],
      { failures: { 3: 1 } }],
    ['counts made before a run ended, arriving after it',
      [{ libraryId: 3, done: 6, total: 6, active: false, failed: 2, seq: 5 }, { libraryId: 3, absent: 1, needsRescan: 0, countsOnly: true, seq: 4 }],
      { failures: { 3: 2 }, absent: { 3: 1 } }],
    ['a run whose results the data disk would not take, and the full counts after it',
      [{ libraryId: 3, done: 2, total: 2, active: false, failed: 0, unstored: 2, storeError: 'database or disk is full', seq: 5 },
        { libraryId: 3, active: false, failed: 0, absent: 0, seq: 6 }],
      { unstored: { 3: { count: 2, error: 'database or disk is full' } } }],
    ['the next run clears it once it starts',
      [{ libraryId: 3, done: 2, total: 2, active: false, failed: 0, unstored: 2, storeError: 'database or disk is full', seq: 5 },
        { libraryId: 3, total: 2, active: true, pending: true, seq: 6 }, { libraryId: 3, done: 0, total: 2, active: true, seq: 7 }],
      { embedding: { 3: { done: 0, total: 2, pending: false, etaSecs: null } } }],
    ['counts overtaken by newer counts',
      [{ libraryId: 3, absent: 2, needsRescan: 1, countsOnly: true, seq: 5 }, { libraryId: 3, absent: 1, needsRescan: 0, countsOnly: true, seq: 4 }],
      { absent: { 3: 2 }, needsRescan: { 3: 1 } }],
  ])('%s', (_name, records, want) => expect(replay(records)).toEqual({ ...none, ...want }));
});

// At start the page takes the records the program sent before it listened,
// then the catalogue's snapshot of the sounds still without their analysis.
describe('the snapshot at start waits only where no record told of a run', () => {
  const snapshot = [{ libraryId: 2, total: 1, absent: 0, needsRescan: 0 }, { libraryId: 3, total: 4, absent: 1, needsRescan: 0 }];
  test.each<[string, AnalysisProgressRecord[], Partial<Maps>]>([
    ['nothing told yet: both wait', [],
      { embedding: { 2: { done: 0, total: 1, pending: true, etaSecs: null }, 3: { done: 0, total: 4, pending: true, etaSecs: null } }, absent: { 3: 1 } }],
    ['a run that ended on an unreadable file leaves it failed, not waiting',
      [{ libraryId: 2, total: 1, active: true, pending: true, seq: 3 }, { libraryId: 2, done: 1, total: 1, active: false, failed: 1, seq: 5 }],
      { embedding: { 3: { done: 0, total: 4, pending: true, etaSecs: null } }, failures: { 2: 1 }, absent: { 3: 1 } }],
    ['a run under way keeps its own progress',
      [{ libraryId: 3, done: 1, total: 3, active: true, seq: 4 }],
      { embedding: { 2: { done: 0, total: 1, pending: true, etaSecs: null }, 3: { done: 1, total: 3, pending: false, etaSecs: null } }, absent: { 3: 1 } }],
  ])('%s', (_name, records, want) => {
    const { liveCounts: _live, setBy: _setBy, ...maps } = applyPendingAnalysis(records.reduce(applyProgressRecord, NO_ANALYSIS), snapshot);
    expect(maps).toEqual({ ...none, ...want });
  });
});

describe('the failed lamp tells undecodable files from damaged ones', () => {
  const base = { path: '/sfx', rootMissing: false, absent: 0, needsRescan: 0, embedding: { done: 0, total: 0 } };
  test('the decoder line comes only with files it kept out', () => {
    const lamp = libraryLamp({ phase: null, firstRegistration: false, embedding: null, analysisFailures: 5, absent: 0, needsRescan: 0 });
    expect(lamp).toBe('analysis-failed');
    const both = lampTooltip({ ...base, lamp, failures: 5, decoderMissing: 4 }).split('\n');
    expect(both).toHaveLength(2);
    expect(both[1]).toContain('4');
    expect(both[1]).toContain('FFmpeg');
    expect(lampTooltip({ ...base, lamp, failures: 1, decoderMissing: 0 }).split('\n')).toHaveLength(1);
  });
  test('results a full data disk would not take light the lamp and name the disk', () => {
    const lamp = libraryLamp({ phase: null, firstRegistration: false, embedding: null, analysisFailures: 2, absent: 0, needsRescan: 0 });
    expect(lamp).toBe('analysis-failed');
    const lines = lampTooltip({ ...base, lamp, failures: 0, unstored: { count: 2, error: 'database or disk is full' } }).split('\n');
    expect(lines[0]).toBe('/sfx');
    expect(lines[1]).toContain('ディスクがいっぱい');
    expect(lampTooltip({ ...base, lamp, failures: 0, unstored: { count: 1, error: 'disk I/O error' } })).toContain('disk I/O error');
  });
});

// A library removed takes its lamp with it, as the program's records of it
// go: the tree that no longer lists it forgets what was told of it; one only
// outside the active set, or added since the last listing, keeps its own.
describe('a removed library takes its lamp with it', () => {
  test('the lamps of the libraries listed, hidden or new stay; the removed one goes', async () => {
    let send: (r: AnalysisProgressRecord | null) => void = () => {};
    const host = { addController() {}, removeController() {}, requestUpdate() {}, updateComplete: Promise.resolve(true), libraryTree: null };
    const progress = new AnalysisProgress(host as never, {
      listen: <T>(_event: string, cb: (payload: T) => void) => {
        send = cb as never;
        return () => {};
      },
      pendingAnalysis: async () => [], analysisRecords: async () => [], unfinishedScans: async () => [],
    });
    progress.hostConnected();
    await Promise.resolve();
    const failures = () => progress.forLibraryTree(progress.state).failures;
    const listing = (shown: number[], hidden: number[] = []) =>
      progress.librariesListed({ loaded: true, libraries: shown.map((id) => ({ id })), outOfSet: hidden.map((id) => ({ id })) } as never);
    send({ libraryId: 2, active: false, failed: 3, unstored: 1, storeError: 'database or disk is full' });
    send({ libraryId: 3, active: false, failed: 1 });
    listing([2, 3]);
    expect(failures()).toEqual({ 2: 3, 3: 1 });
    listing([3]);
    expect(failures()).toEqual({ 3: 1 });
    expect(progress.forLibraryTree(progress.state).unstored).toEqual({});
    listing([], [3]);
    expect(failures()).toEqual({ 3: 1 });
    send({ libraryId: 5, active: false, failed: 2 });
    listing([], [3]);
    expect(failures()).toEqual({ 3: 1, 5: 2 });
  });
});
