// The rows of the library location check: each library's root and files, as
// a start-up report or a verification says, merged with what is on screen.

export type LocationState = 'ok' | 'root-missing' | 'files-missing' | 'fixed' | 'unverified';

export interface RootCandidate {
  path: string;
  full: boolean;
  missing: string[];
  nameMatches: boolean;
}

export interface LocationRow {
  id: number;
  name: string;
  root: string;
  missing: string[];
  state: LocationState;
  partialRebind: boolean;
  candidates: RootCandidate[];
}

export interface LibraryRecord {
  id: number;
  name: string;
  rootPath: string;
  displayPath?: string | null;
  rootMissing?: boolean;
}

export interface StartupReport {
  warnings?: Array<{ libraryId: number; missing?: string[] }>;
  failed?: unknown;
}

export interface Verdict {
  libraryId: number;
  state: string;
  missing?: string[];
}

const STATES: readonly LocationState[] = ['ok', 'root-missing', 'files-missing', 'fixed', 'unverified'];
const row = (l: LibraryRecord, state: LocationState, root: string, missing: string[] = []): LocationRow =>
  ({ id: l.id, name: l.name, root, missing, state, partialRebind: false, candidates: [] });

export function rowsFromReport(libs: readonly LibraryRecord[], report: StartupReport | null): LocationRow[] {
  return libs.map((l) => {
    if (!l.rootPath || l.rootMissing) return row(l, 'root-missing', l.rootPath ? l.rootPath : l.displayPath ?? '');
    const warned = report?.warnings?.find((w) => w.libraryId === l.id);
    return warned?.missing?.length ? row(l, 'files-missing', l.rootPath, warned.missing) : row(l, 'ok', l.rootPath);
  });
}

export function rowsFromVerdicts(libs: readonly LibraryRecord[], verdicts: readonly Verdict[]): LocationRow[] {
  return libs.map((l) => {
    const root = l.displayPath ?? l.rootPath;
    const v = verdicts.find((x) => x.libraryId === l.id);
    if (v && (STATES as readonly string[]).includes(v.state)) return row(l, v.state as LocationState, root, v.missing ?? []);
    return row(l, l.rootMissing ? 'root-missing' : 'ok', root);
  });
}

// What a fresh check cannot know: the partial flag, the candidates found for a
// root still missing, and that a problem fixed here stays shown as fixed.
export function mergeRows(fresh: readonly LocationRow[], shown: readonly LocationRow[]): LocationRow[] {
  return fresh.map((r) => {
    const old = shown.find((o) => o.id === r.id);
    if (!old) return r;
    return {
      ...r,
      partialRebind: old.partialRebind,
      candidates: r.state === 'root-missing' ? old.candidates : [],
      state: old.state === 'fixed' && r.state === 'ok' ? 'fixed' : r.state,
    };
  });
}

export interface RebindReply {
  status: string;
  missing?: string[];
}

// The row after a re-point; null when the status is a refusal (said in the footer).
export function rowAfterRebind(r: LocationRow, newRoot: string, reply: RebindReply): LocationRow | null {
  if (reply.status === 'adopted-full') return { ...r, state: 'fixed', root: newRoot, missing: [], partialRebind: false, candidates: [] };
  if (reply.status === 'adopted-partial') return { ...r, state: 'files-missing', root: newRoot, missing: reply.missing ?? [], partialRebind: true, candidates: [] };
  return null;
}

export interface SearchRow {
  libraryId: number;
  candidates?: RootCandidate[];
  rebind?: RebindReply | null;
  error?: string | null;
}

export interface SearchOutcome {
  rows: LocationRow[];
  adopted: number;
  pending: number;
  notFound: number;
  firstError: string | null;
  // The first refused re-point: its status and the folder it named.
  firstRejected: { status: string; path: string } | null;
}

export function applySearch(rows: readonly LocationRow[], answered: readonly SearchRow[], chosen: string): SearchOutcome {
  const out: SearchOutcome = { rows: [...rows], adopted: 0, pending: 0, notFound: 0, firstError: null, firstRejected: null };
  for (const a of answered) {
    const i = out.rows.findIndex((r) => r.id === a.libraryId);
    if (i < 0) continue;
    const r = out.rows[i]!;
    const candidates = a.candidates ?? [];
    if (a.error) {
      out.firstError ??= a.error;
    } else if (a.rebind) {
      const path = candidates[0]?.path ?? chosen;
      const next = rowAfterRebind(r, path, a.rebind);
      if (next) {
        out.rows[i] = next;
        out.adopted++;
      } else {
        out.firstRejected ??= { status: a.rebind.status, path };
      }
    } else if (!candidates.length) {
      out.rows[i] = { ...r, candidates: [] };
      out.notFound++;
    } else {
      out.rows[i] = { ...r, candidates };
      out.pending++;
    }
  }
  return out;
}

export const clampColumn = (w: unknown, fallback: number) =>
  typeof w === 'number' && Number.isFinite(w) ? Math.min(480, Math.max(50, w)) : fallback;
