// Each library's background analysis as the window keeps it (library 0 is the
// scratch list): the analysis under way or waiting, the files it could not
// read, and the files missing or waiting for a rescan. Live records win over
// the snapshot read at start, which only fills what no record has told yet.
// Records are numbered as the program makes them, on several threads, and may
// arrive out of that order: each part of a library's state follows only
// records newer than the last one that set it.
import type { PendingAnalysis } from '../bridge/library-commands';

export interface EmbeddingProgress {
  done: number;
  total: number;
  // Waiting for its turn: nothing analysed yet.
  pending: boolean;
  etaSecs: number | null;
}

export type CountsById = Readonly<Record<number, number>>;

export interface AnalysisProgressState {
  embedding: Readonly<Record<number, EmbeddingProgress>>;
  failures: CountsById;
  // Of the failures, the compressed files only the missing decoder libraries kept out.
  decoderMissing: CountsById;
  absent: CountsById;
  needsRescan: CountsById;
  // Files read whose results the program could not store (a full data disk),
  // with the database's words; the program tries again by itself.
  unstored: Readonly<Record<number, UnstoredResults>>;
  // Libraries whose absent and rescan counts came from a live record.
  liveCounts: ReadonlySet<number>;
  // Per library, the number of the record that last set each part.
  setBy: Readonly<Record<number, RecordNumbers>>;
}

export interface UnstoredResults {
  count: number;
  error: string;
}

interface RecordNumbers {
  run: number;
  failures: number;
  counts: number;
  unstored: number;
}
const NONE_YET: RecordNumbers = { run: 0, failures: 0, counts: 0, unstored: 0 };

// A `similarity-index-progress` record as the native side sends it.
export interface AnalysisProgressRecord {
  libraryId?: number;
  done?: number;
  total?: number;
  active?: boolean;
  pending?: boolean;
  etaSecs?: number | null;
  failed?: number;
  decoderMissing?: number;
  absent?: number;
  needsRescan?: number;
  unstored?: number;
  storeError?: string;
  lampOnly?: boolean;
  countsOnly?: boolean;
  // When the program made it; a record without one is taken as it comes.
  seq?: number;
}

export const NO_ANALYSIS: AnalysisProgressState = {
  embedding: {}, failures: {}, decoderMissing: {}, absent: {}, needsRescan: {}, unstored: {}, liveCounts: new Set(), setBy: {},
};

function put<T>(map: Readonly<Record<number, T>>, id: number, value: T | null): Readonly<Record<number, T>> {
  if (value === null && !(id in map)) return map;
  const next = { ...map };
  if (value === null) delete next[id];
  else next[id] = value;
  return next;
}

const count = (n: number) => (n > 0 ? n : null);

export function applyProgressRecord(s: AnalysisProgressState, r: AnalysisProgressRecord): AnalysisProgressState {
  const id = Number(r.libraryId);
  if (!Number.isInteger(id) || id < 0) return s;
  const done = Number(r.done ?? 0);
  const total = Number(r.total ?? 0);
  const active = r.active === true;
  const seq = typeof r.seq === 'number' ? r.seq : null;
  const last = s.setBy[id] ?? NONE_YET;
  const newer = (part: keyof RecordNumbers) => seq === null || seq > last[part];
  // Lamp and count records tell nothing of a run; count records nothing of failures.
  const tellsRun = r.lampOnly !== true && r.countsOnly !== true && newer('run');
  const tellsFailures = r.countsOnly !== true && newer('failures');
  const tellsCounts = (typeof r.absent === 'number' || typeof r.needsRescan === 'number') && newer('counts');
  // Said by a run's records that met them; a run's start clears them.
  const runStart = active && r.pending !== true && r.lampOnly !== true && r.countsOnly !== true;
  const tellsUnstored = (Number(r.unstored ?? 0) > 0 || runStart) && newer('unstored');
  if (!tellsRun && !tellsFailures && !tellsCounts && !tellsUnstored) return s;
  let embedding = s.embedding;
  if (tellsRun) {
    embedding = put(embedding, id, active && done < total
      ? { done, total, pending: r.pending === true, etaSecs: typeof r.etaSecs === 'number' ? r.etaSecs : null }
      : null);
  }
  const failures = tellsFailures ? put(s.failures, id, active ? null : count(Number(r.failed ?? 0))) : s.failures;
  const decoderMissing = tellsFailures ? put(s.decoderMissing, id, active ? null : count(Number(r.decoderMissing ?? 0))) : s.decoderMissing;
  let { absent, needsRescan, liveCounts } = s;
  if (tellsCounts) {
    if (typeof r.absent === 'number') absent = put(absent, id, count(r.absent));
    if (typeof r.needsRescan === 'number') needsRescan = put(needsRescan, id, count(r.needsRescan));
    if (!liveCounts.has(id)) liveCounts = new Set([...liveCounts, id]);
  }
  const unstoredCount = Number(r.unstored ?? 0);
  const unstored = tellsUnstored
    ? put(s.unstored, id, unstoredCount > 0 ? { count: unstoredCount, error: String(r.storeError ?? '') } : null)
    : s.unstored;
  let setBy = s.setBy;
  if (seq !== null) {
    setBy = { ...setBy, [id]: { run: tellsRun ? seq : last.run, failures: tellsFailures ? seq : last.failures, counts: tellsCounts ? seq : last.counts,
      unstored: tellsUnstored ? seq : last.unstored } };
  }
  return { embedding, failures, decoderMissing, absent, needsRescan, unstored, liveCounts, setBy };
}

// The analysis an earlier run left waiting: counts where no live record has
// told them, and a waiting analysis where no record has told of a run yet (a
// run that ended, its unreadable files still without their analysis, leaves
// nothing waiting: nothing would end that wait).
export function applyPendingAnalysis(s: AnalysisProgressState, pending: readonly PendingAnalysis[]): AnalysisProgressState {
  let { embedding, absent, needsRescan } = s;
  for (const p of pending) {
    const id = Number(p.libraryId);
    if (!Number.isInteger(id) || id < 0) continue;
    if (!s.liveCounts.has(id)) {
      absent = put(absent, id, count(Number(p.absent ?? 0)));
      needsRescan = put(needsRescan, id, count(Number(p.needsRescan ?? 0)));
    }
    const total = Number(p.total ?? 0);
    const runTold = (s.setBy[id]?.run ?? 0) > 0;
    if (total > 0 && !(id in embedding) && !runTold) embedding = put(embedding, id, { done: 0, total, pending: true, etaSecs: null });
  }
  return { ...s, embedding, absent, needsRescan };
}

// A removed library's lamp goes with it: every part a record told of it is
// forgotten, so nothing of it is drawn again.
export function forgetLibrary(s: AnalysisProgressState, id: number): AnalysisProgressState {
  if (id === 0) return s;
  const told = [s.embedding, s.failures, s.decoderMissing, s.absent, s.needsRescan, s.unstored, s.setBy].some((m) => id in m);
  if (!told && !s.liveCounts.has(id)) return s;
  const liveCounts = new Set(s.liveCounts);
  liveCounts.delete(id);
  return {
    embedding: put(s.embedding, id, null), failures: put(s.failures, id, null), decoderMissing: put(s.decoderMissing, id, null),
    absent: put(s.absent, id, null), needsRescan: put(s.needsRescan, id, null), unstored: put(s.unstored, id, null),
    liveCounts, setBy: put(s.setBy, id, null),
  };
}

// A library of `libraryIds` (null: any library) other than the scratch list
// is still being analysed or waits for it: a ranked result may lack its sounds.
export function librariesPreparing(s: AnalysisProgressState, libraryIds: readonly number[] | null): boolean {
  return Object.keys(s.embedding).map(Number).some((id) => id !== 0 && (libraryIds === null || libraryIds.includes(id)));
}

// The library tree's maps leave the scratch list out.
export function withoutScratch<T>(map: Readonly<Record<number, T>>): Readonly<Record<number, T>> {
  return 0 in map ? put(map, 0, null) : map;
}
