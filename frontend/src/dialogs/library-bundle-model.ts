// The library bundle dialog's rows as plain data: what a match report means
// for a row, which rows come from the same library, what an import would take
// out of collections, and how a run ends. No DOM, no messages.

export interface BundleManifest {
  displayName: string;
  fileCount: number;
  originalUuid: string | null;
  contentFingerprint: string | null;
  alreadyImportedAs?: string | null;
  // The registered libraries an import of the bundle would replace.
  replacesLibraryIds?: number[];
}

export interface MatchReport {
  matchedRoot: string;
  total: number;
  matched: number;
  missing: number;
  missingExamples: string[];
}

export interface ImportedResult {
  replaced: string | null;
  carriedItems: number;
  droppedItems: number;
  droppedItemsOldMissing: number;
  smartRepointed: number;
  replaceFailed: string[];
  replaceError: string | null;
  replaceCheckFailed: boolean;
  tagsCarried: number;
  ratingsKept: number;
}

export type RowResult =
  | { kind: 'idle' }
  | { kind: 'match'; report: MatchReport }
  | { kind: 'imported'; result: ImportedResult }
  | { kind: 'replaced'; by: string; prior: ImportedResult }
  | { kind: 'held'; names: string[] }
  | { kind: 'error'; phase: 'match' | 'import'; message: string };

export interface ImportBundleRow {
  path: string;
  fileName: string;
  manifest: BundleManifest | null;
  manifestError: string | null;
  checked: boolean;
  name: string;
  searchRoot: string;
  result: RowResult;
}

export const dropsOf = (r: ImportedResult) => r.droppedItems + r.droppedItemsOldMissing;
export const replaceFailedOf = (r: ImportedResult) => r.replaceFailed.length > 0 || !!r.replaceError || r.replaceCheckFailed;
export const needsAttention = (r: ImportedResult) => dropsOf(r) > 0 || replaceFailedOf(r);

export type MatchState =
  | { kind: 'none' }
  | { kind: 'partial'; short: number; excluding: boolean }
  | { kind: 'missing-included'; missing: number }
  | { kind: 'ready' };

// Files not found are still imported (as missing) unless excluded; files found
// with other contents never are.
export function matchState(r: MatchReport, excludeMissing: boolean): MatchState {
  if (r.matched <= 0) return { kind: 'none' };
  const usable = r.matched + (excludeMissing ? 0 : r.missing);
  if (usable < r.total) return { kind: 'partial', short: r.total - usable, excluding: excludeMissing };
  if (!excludeMissing && r.missing > 0) return { kind: 'missing-included', missing: r.missing };
  return { kind: 'ready' };
}

export const isImportTarget = (row: ImportBundleRow) =>
  row.checked && row.result.kind === 'match' && row.result.report.matched > 0;

const sameOrigin = (a: BundleManifest, b: BundleManifest) =>
  (a.contentFingerprint !== null && a.contentFingerprint === b.contentFingerprint)
  || (a.originalUuid !== null && a.originalUuid === b.originalUuid);

// True when importing the checked rows will overwrite something: a library
// imported before, or two bundles of one library.
export function hasDuplicates(rows: readonly ImportBundleRow[]): boolean {
  const pending = rows
    .filter((r) => r.checked && r.manifest && r.result.kind !== 'imported' && r.result.kind !== 'replaced')
    .map((r) => r.manifest!);
  if (pending.some((m) => !!m.alreadyImportedAs)) return true;
  return pending.some((m, i) => pending.slice(i + 1).some((o) => sameOrigin(m, o)));
}

export interface DropPrediction {
  unknown: boolean;
  dropped: number;
  oldMissing: number;
  rows: Array<{ name: string; total: number }>;
}

interface PredictEntry {
  path?: string;
  dropped?: number;
  droppedOldMissing?: number;
  unknown?: boolean;
}

// The reply lists one entry per path (in order, or keyed by path).
export function summarisePrediction(rows: readonly ImportBundleRow[], reply: unknown): DropPrediction {
  const out: DropPrediction = { unknown: false, dropped: 0, oldMissing: 0, rows: [] };
  rows.forEach((row, i) => {
    const entry: PredictEntry | undefined = Array.isArray(reply)
      ? (reply as PredictEntry[]).find((e) => e?.path === row.path) ?? (reply as PredictEntry[])[i]
      : (reply as Record<string, PredictEntry> | null)?.[row.path];
    if (!entry || entry.unknown) {
      out.unknown = true;
      return;
    }
    const dropped = entry.dropped ?? 0;
    const oldMissing = entry.droppedOldMissing ?? 0;
    out.dropped += dropped;
    out.oldMissing += oldMissing;
    if (dropped + oldMissing > 0) out.rows.push({ name: row.name.trim(), total: dropped + oldMissing });
  });
  return out;
}

export const predictionTotal = (p: DropPrediction) => p.dropped + p.oldMissing;

// What decides whether the prediction must be asked again.
export function predictionKey(targets: readonly ImportBundleRow[], excludeMissing: boolean): string {
  return JSON.stringify([excludeMissing, ...targets.map((r) => {
    const rep = r.result.kind === 'match' ? r.result.report : null;
    return [r.path, rep?.matchedRoot ?? '', rep?.matched ?? 0, rep?.missing ?? 0];
  })]);
}

// After row `at` was imported: earlier rows of this run from the same library
// were overwritten by it, unless its replacement of them failed.
export function markReplacedBy(rows: ImportBundleRow[], at: number, importedThisRun: ReadonlySet<number>): ImportBundleRow[] {
  const by = rows[at]!;
  const failed = by.result.kind === 'imported' ? by.result.result.replaceFailed : [];
  return rows.map((r, i) => {
    if (i === at || !importedThisRun.has(i) || r.result.kind !== 'imported' || !r.manifest || !by.manifest) return r;
    if (!sameOrigin(r.manifest, by.manifest) || failed.includes(r.name)) return r;
    return { ...r, result: { kind: 'replaced', by: by.name, prior: r.result.result } };
  });
}

export interface ImportedThisRun {
  manifest: BundleManifest|null;
  libraryId: number;
}

// The libraries the user agreed an import of `row` may replace: those its
// preview named, followed through the replacements made so far in this run,
// and the libraries this run imported from the same library. The program
// refuses an import that would replace anything else.
export function confirmedReplacements(
    row: ImportBundleRow,
    replacements: ReadonlyArray<{oldId: number; newId: number}>,
    importedBefore: readonly ImportedThisRun[],
    ): number[] {
  const out = new Set<number>();
  for (const listed of row.manifest?.replacesLibraryIds ?? []) {
    let id = listed;
    const seen = new Set<number>();
    for (let next = replacements.find((r) => r.oldId === id); next && !seen.has(id);
         next = replacements.find((r) => r.oldId === id)) {
      seen.add(id);
      id = next.newId;
    }
    out.add(id);
  }
  for (const earlier of importedBefore) {
    if (row.manifest && earlier.manifest && sameOrigin(row.manifest, earlier.manifest))
      out.add(earlier.libraryId);
  }
  return [...out].sort((a, b) => a - b);
}

export type ImportEnd =
  | { kind: 'finalize-failed' }
  | { kind: 'cancelled' }
  | { kind: 'partial'; done: number; of: number }
  | { kind: 'held'; count: number }
  | { kind: 'attention'; count: number }
  | { kind: 'done'; count: number };

export function importEnd(o: {
  finalizeFailed: boolean; cancelled: boolean; imported: number; held: number; targets: number; rows: readonly ImportBundleRow[];
}): ImportEnd {
  if (o.finalizeFailed) return { kind: 'finalize-failed' };
  if (o.cancelled) return { kind: 'cancelled' };
  if (o.imported + o.held < o.targets) return { kind: 'partial', done: o.imported, of: o.targets };
  if (o.imported === 0 && o.held > 0) return { kind: 'held', count: o.held };
  const attention = o.rows.some((r) => r.result.kind === 'held'
    || (r.result.kind === 'imported' && needsAttention(r.result.result))
    || (r.result.kind === 'replaced' && needsAttention(r.result.prior)));
  return attention ? { kind: 'attention', count: o.imported } : { kind: 'done', count: o.imported };
}

export function importedResultOf(reply: Record<string, unknown>): ImportedResult {
  const num = (k: string) => (typeof reply[k] === 'number' ? (reply[k] as number) : 0);
  return {
    replaced: typeof reply.replaced === 'string' ? reply.replaced : null,
    carriedItems: num('carriedItems'),
    droppedItems: num('droppedItems'),
    droppedItemsOldMissing: num('droppedItemsOldMissing'),
    smartRepointed: num('smartRepointed'),
    replaceFailed: Array.isArray(reply.replaceFailed) ? (reply.replaceFailed as string[]) : [],
    replaceError: typeof reply.replaceError === 'string' && reply.replaceError ? reply.replaceError : null,
    replaceCheckFailed: reply.replaceCheckFailed === true,
    tagsCarried: num('tagsCarried'),
    ratingsKept: num('ratingsKept'),
  };
}
