// A keyword search in two steps. Sending and reading thousands of rows costs
// far more than finding them, and only the first screenful is seen at once:
// the first request asks for that many rows, which are drawn straight away;
// a second asks for the whole result, which then takes their place. A first
// reply shorter than its limit already is the whole result.
import type { SearchReply } from '../bridge/commands';

// More than the tallest list shows (a 4K screen at the smallest row height).
export const FIRST_PAGE_ROWS = 200;

export interface PagedSearch {
  // Asks the search with a row limit, or with none for the whole result.
  ask(limit: number | null): Promise<SearchReply>;
  // The first rows (and, when they are all, the whole result); resolves once drawn.
  showFirst(reply: SearchReply, whole: boolean): Promise<void>;
  // The whole result after a first page.
  showWhole(reply: SearchReply): void;
  // False once a newer search owns the list: nothing more is asked or shown.
  current(): boolean;
}

// Resolves with the reply shown last, or null when a newer search took over.
export async function runPagedSearch(s: PagedSearch, paged: boolean): Promise<SearchReply | null> {
  const first = await s.ask(paged ? FIRST_PAGE_ROWS : null);
  if (!s.current()) return null;
  const whole = !paged || first.files.length < FIRST_PAGE_ROWS;
  await s.showFirst(first, whole);
  if (whole) return first;
  if (!s.current()) return null;
  const rest = await s.ask(null);
  if (!s.current()) return null;
  s.showWhole(rest);
  return rest;
}
