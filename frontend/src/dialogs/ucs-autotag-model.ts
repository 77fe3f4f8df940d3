// What the UCS auto-tag dialog decides without a page: the rows' first choice,
// how the footer reads after a run, and the stored column widths.
import type { UcsAutotagResult, UcsAutotagTarget } from '../bridge/settings-commands';

export type RowStatus = { kind: 'idle' } | { kind: 'done'; taggedFiles: number } | { kind: 'error'; message: string };

export interface AutotagRow {
  target: UcsAutotagTarget;
  checked: boolean;
  status: RowStatus;
}

export const COL_MIN = 50;
export const COL_MAX = 480;
export const DEFAULT_WIDTHS = { name: 220, count: 110 };

export const clampColumn = (w: number) => Math.min(COL_MAX, Math.max(COL_MIN, Math.round(w)));

// A library without UCS metadata has nothing to tag, so it starts unchecked.
export function rowsFromTargets(targets: UcsAutotagTarget[]): AutotagRow[] {
  return targets.map((target) => ({ target, checked: target.targetCount > 0, status: { kind: 'idle' } }));
}

export interface RunSummary {
  rows: AutotagRow[];
  tagged: number;
  failed: number;
  succeeded: number;
}

// Marks each library of the reply done or failed and sums what was tagged.
export function applyResults(rows: AutotagRow[], results: UcsAutotagResult[]): RunSummary {
  const byId = new Map(results.map((r) => [r.libraryId, r]));
  let tagged = 0;
  let failed = 0;
  let succeeded = 0;
  const next = rows.map((row) => {
    const r = byId.get(row.target.libraryId);
    if (!r) return row;
    if (r.error) {
      failed++;
      return { ...row, status: { kind: 'error', message: r.error } as RowStatus };
    }
    succeeded++;
    tagged += r.taggedFiles ?? 0;
    return { ...row, status: { kind: 'done', taggedFiles: r.taggedFiles ?? 0 } as RowStatus };
  });
  return { rows: next, tagged, failed, succeeded };
}

// Stored widths: anything missing or out of range falls back or is clamped.
export function widthsFromPrefs(prefs: Record<string, unknown>): { name: number; count: number } {
  const cols = (prefs.cols && typeof prefs.cols === 'object' ? prefs.cols : {}) as Record<string, unknown>;
  const pick = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? clampColumn(v) : d);
  return { name: pick(cols.name, DEFAULT_WIDTHS.name), count: pick(cols.count, DEFAULT_WIDTHS.count) };
}

// Other dialogs keep their own keys in the same document; they must survive.
export function mergeWidths(prefs: Record<string, unknown>, widths: { name: number; count: number }): Record<string, unknown> {
  return { ...prefs, cols: { name: widths.name, count: widths.count } };
}
