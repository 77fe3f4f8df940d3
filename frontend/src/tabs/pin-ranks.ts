// What a pin keeps of a ranked search, and the numbers its list shows: a pin
// made from a similar (or described-in-words) search stores the rows in their
// ranked order, so its stored positions are the ranks; a keyword pin has none.
import type { FileRow } from '../bridge/commands';
import { NO_RANKS, storedOrderRanks, type RankNumbers } from '../results/result-list-ranks';

export interface PinSeed {
  libraryId: number;
  fileId: number;
  fileName: string;
}

// A similar (or described-in-words) search shown on the search tab.
export interface RankedSearch {
  // The rows scope and tags let through, in ranked order.
  rows: FileRow[];
  seed: PinSeed | null;
  semanticQuery: string | null;
}

export interface PinSource {
  rows: readonly FileRow[];
  query: string;
  similarSeed: PinSeed | null;
  semanticQuery: string | null;
}

// What a new pin is made of: a ranked result in its ranked order, whatever
// column the list is sorted by, with its seed or words and no query.
export function pinSource(ranked: RankedSearch | null, shownRows: readonly FileRow[], query: string): PinSource {
  if (!ranked) return { rows: shownRows, query: query.trim(), similarSeed: null, semanticQuery: null };
  return { rows: ranked.rows, query: '', similarSeed: ranked.seed ? { ...ranked.seed } : null, semanticQuery: ranked.semanticQuery };
}

export const isRankedPin = (p: { similarSeed: PinSeed | null; semanticQuery: string | null }) => p.similarSeed !== null || !!p.semanticQuery;

// The `#` column of a pin: its stored positions when it is ranked and its rows are loaded.
export const pinRanks = (pin: { similarSeed: PinSeed | null; semanticQuery: string | null } | undefined, storedRows: readonly FileRow[] | undefined): RankNumbers =>
  pin && storedRows && isRankedPin(pin) ? storedOrderRanks(storedRows) : NO_RANKS;
