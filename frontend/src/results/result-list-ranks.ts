// The numbers of the list's `#` column. A list in an order of its own (a
// collection's stored order, a similar search's ranking) numbers its rows from
// 1 in that order, and each row keeps its number when the list is sorted by a
// column, so the order it came in stays readable.
import type { FileRow } from '../bridge/commands';

export interface RankNumbers {
  // The `#` column is drawn.
  intrinsicOrder: boolean;
  // Row key ("libraryId:fileId") to its number; null numbers rows by position.
  numberRank: ReadonlyMap<string, number> | null;
  // One similarity score per shown row, in the shown order, or null.
  similarScores: readonly number[] | null;
}

export const NO_RANKS: RankNumbers = { intrinsicOrder: false, numberRank: null, similarScores: null };

const byRows = new WeakMap<readonly FileRow[], ReadonlyMap<string, number>>();

// Each row's position (from 1) in `rows`; the same map while the array is the
// same, so the list is not drawn again for nothing.
export function positionRanks(rows: readonly FileRow[]): ReadonlyMap<string, number> {
  let ranks = byRows.get(rows);
  if (!ranks) {
    const m = new Map<string, number>();
    rows.forEach((r, i) => {
      const key = `${r.libraryId}:${r.id}`;
      if (!m.has(key)) m.set(key, i + 1);
    });
    ranks = m;
    byRows.set(rows, ranks);
  }
  return ranks;
}

// A list numbered by its stored order.
export const storedOrderRanks = (rows: readonly FileRow[]): RankNumbers =>
  ({ intrinsicOrder: true, numberRank: positionRanks(rows), similarScores: null });

const highest = new WeakMap<ReadonlyMap<string, number>, number>();

// The highest number of `ranks` (0 for none), found once per map.
export function highestRank(ranks: ReadonlyMap<string, number>): number {
  let top = highest.get(ranks);
  if (top === undefined) {
    top = 0;
    for (const n of ranks.values()) top = Math.max(top, n);
    highest.set(ranks, top);
  }
  return top;
}
