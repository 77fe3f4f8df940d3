// A keyword search in steps. Sending and reading thousands of rows costs far
// more than finding them, and only the first screenful is seen at once: the
// first request asks for that many rows, which are drawn straight away. The
// native side keeps the whole result of that one search; the rest is read
// from it in pages, appended to the list once the first rows are painted, so
// no single reply holds the page for long and the query never runs twice.
// A first reply that is not a full page already is the whole result.
// Later pages are read ahead: the first is asked as soon as the first rows
// are in (the native side completes its kept result while the page draws and
// paints them); once it is in, every page up to the kept result's end is asked
// side by side, so the native side reads them at once. Pages that are in when
// the first rows are painted are listed together, in order.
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
// The most rows the native side keeps of one search: the pages after the first
// later one are asked up to here at once. A last page that still comes back
// full asks the next pages the same way.
export const KEPT_ROWS = 5000;

export interface PagedSearch {
  // Asks the search with a row limit, or with none for the whole result.
  ask(limit: number | null): Promise<SearchReply>;
  // Rows of the kept result from `offset`: `limit` of them, or all the rest with null.
  page(offset: number, limit: number | null): Promise<SearchReply>;
  // The first rows (and, when they are all, the whole result); resolves once drawn.
  showFirst(reply: SearchReply, whole: boolean): Promise<void>;
  // Resolves once the first rows have reached the screen.
  painted(): Promise<void>;
  // The rows listed so far after a first page, and whether they are all.
  showMore(reply: SearchReply, rows: FileRow[], whole: boolean): void;
  // False once a newer search owns the list: nothing more is asked or shown.
  current(): boolean;
}

// A page asked: its reply once in, read by the listing without waiting when it already is.
interface AskedPage {
  reply: Promise<SearchReply>;
  // The reply, or its failure, once it is in.
  settled: { reply: SearchReply } | { failed: true } | null;
}

// Resolves with the rows shown last, or null when a newer search took over.
export async function runPagedSearch(s: PagedSearch, paged: boolean, firstRows = FIRST_PAGE_ROWS): Promise<FileRow[] | null> {
  const first = await s.ask(paged ? firstRows : null);
  if (!s.current()) return null;
  // A reply longer than its limit came from a side that ignored it: it is whole too.
  const whole = !paged || first.files.length !== firstRows;
  await s.showFirst(first, whole);
  if (whole) return first.files;
  if (!s.current()) return null;
  // The pages asked, in the order of their offsets; a reply not waited for
  // (past the end, or after a newer search) is let go without a trace.
  const asked: AskedPage[] = [];
  let nextOffset = first.files.length;
  const askNext = () => {
    const page: AskedPage = { reply: s.page(nextOffset, REST_PAGE_ROWS), settled: null };
    page.reply.then((reply) => {
      page.settled = { reply };
      // The last page asked is full: the rows go on past it.
      if (page === asked[asked.length - 1] && reply.files.length === REST_PAGE_ROWS && s.current()) askBatch();
    }, () => (page.settled = { failed: true }));
    asked.push(page);
    nextOffset += REST_PAGE_ROWS;
  };
  // Every page up to the end of the kept result, or the next one past it.
  const askBatch = () => {
    const count = Math.max(1, Math.ceil((KEPT_ROWS - nextOffset) / REST_PAGE_ROWS));
    for (let i = 0; i < count && s.current(); i++) askNext();
  };
  // The first page alone: it completes the native side's kept result, which
  // the pages after it then only read.
  askNext();
  await s.painted();
  let rows = first.files;
  let listed = 0;
  for (;;) {
    if (!s.current()) return null;
    // The next page in order, waited for; then those after it already in.
    try {
      await asked[listed]!.reply;
    } catch {
      // A side that cannot page is asked the whole search again.
      if (!s.current()) return null;
      const all = await s.ask(null);
      if (!s.current()) return null;
      s.showMore(all, all.files, true);
      return all.files;
    }
    if (!s.current()) return null;
    let last: SearchReply | null = null;
    let done = false;
    for (let p = asked[listed]; p?.settled && 'reply' in p.settled && !done; p = asked[listed]) {
      const next = p.settled.reply;
      if (next.indexGeneration !== first.indexGeneration) {
        // The index changed under the pages and the native side searched again:
        // its fresh result replaces the rows read from the old one.
        const fresh = await s.page(0, null);
        if (!s.current()) return null;
        s.showMore(fresh, fresh.files, true);
        return fresh.files;
      }
      rows = rows.concat(next.files);
      listed++;
      last = next;
      done = next.files.length < REST_PAGE_ROWS;
    }
    // A failed page after those listed is met at the top of the next turn.
    if (last) s.showMore(last, rows, done);
    if (done) return rows;
  }
}
