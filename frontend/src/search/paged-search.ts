// A keyword search in steps. Sending and reading thousands of rows costs far
// more than finding them, and only the first screenful is seen at once: the
// first request asks for that many rows, which are drawn straight away. The
// native side keeps the whole result of that one search; once the first rows
// are painted the rest is read from it in pages, each appended to the list,
// so no single reply holds the page for long and the query never runs twice.
// A first reply that is not a full page already is the whole result.
// Later pages are read ahead: the first is asked as the frame showing the
// first rows begins (the native side reads it while the page paints), and
// once it is in, the next pages are asked side by side, so the page never
// waits a whole round trip between two of them.
import type { FileRow, SearchReply } from '../bridge/commands';

// The first page while the list's height is unknown: more than the tallest
// list shows (a 4K screen at the smallest row height); a list of known height
// asks only what fills it, so the first reply is small.
export const FIRST_PAGE_ROWS = 200;

// `toFill`: the rows the list needs to be full (0 when it cannot tell).
export function firstPageRows(toFill: number): number {
  return toFill > 0 ? Math.min(FIRST_PAGE_ROWS, Math.ceil(toFill)) : FIRST_PAGE_ROWS;
}
// The rows of each later page: small enough that reading one stays short.
export const REST_PAGE_ROWS = 1000;
// Later pages asked and not yet listed, at most: the first of them alone, since
// it completes the native side's kept result, which the others then only read.
export const PAGES_AHEAD = 2;

export interface PagedSearch {
  // Asks the search with a row limit, or with none for the whole result.
  ask(limit: number | null): Promise<SearchReply>;
  // Rows of the kept result from `offset`: `limit` of them, or all the rest with null.
  page(offset: number, limit: number | null): Promise<SearchReply>;
  // The first rows (and, when they are all, the whole result); resolves once drawn.
  showFirst(reply: SearchReply, whole: boolean): Promise<void>;
  // Resolves as the frame that shows the first rows begins.
  framed(): Promise<void>;
  // Resolves once the first rows have reached the screen.
  painted(): Promise<void>;
  // The rows listed so far after a first page, and whether they are all.
  showMore(reply: SearchReply, rows: FileRow[], whole: boolean): void;
  // False once a newer search owns the list: nothing more is asked or shown.
  current(): boolean;
}

// Resolves with the rows shown last, or null when a newer search took over.
export async function runPagedSearch(s: PagedSearch, paged: boolean, firstRows = FIRST_PAGE_ROWS): Promise<FileRow[] | null> {
  const first = await s.ask(paged ? firstRows : null);
  if (!s.current()) return null;
  // A reply longer than its limit came from a side that ignored it: it is whole too.
  const whole = !paged || first.files.length !== firstRows;
  await s.showFirst(first, whole);
  if (whole) return first.files;
  await s.framed();
  if (!s.current()) return null;
  // The pages asked, in the order of their offsets; a reply not waited for
  // (past the end, or after a newer search) is let go without a trace.
  const ahead: Promise<SearchReply>[] = [];
  let nextOffset = first.files.length;
  const askNext = () => {
    const reply = s.page(nextOffset, REST_PAGE_ROWS);
    reply.catch(() => {});
    ahead.push(reply);
    nextOffset += REST_PAGE_ROWS;
  };
  askNext();
  await s.painted();
  let rows = first.files;
  for (;;) {
    if (!s.current()) return null;
    let next: SearchReply;
    try {
      next = await ahead.shift()!;
    } catch {
      // A side that cannot page is asked the whole search again.
      if (!s.current()) return null;
      const all = await s.ask(null);
      if (!s.current()) return null;
      s.showMore(all, all.files, true);
      return all.files;
    }
    if (!s.current()) return null;
    if (next.indexGeneration !== first.indexGeneration) {
      // The index changed under the pages and the native side searched again:
      // its fresh result replaces the rows read from the old one.
      next = await s.page(0, null);
      if (!s.current()) return null;
      s.showMore(next, next.files, true);
      return next.files;
    }
    rows = rows.concat(next.files);
    const done = next.files.length < REST_PAGE_ROWS;
    if (!done) while (ahead.length < PAGES_AHEAD) askNext();
    s.showMore(next, rows, done);
    if (done) return rows;
  }
}
