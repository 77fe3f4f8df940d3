import { describe, expect, test } from 'vitest';
import type { SearchReply } from '../../src/bridge/commands';
import { FIRST_PAGE_ROWS, REST_PAGE_ROWS, firstPageRows, runPagedSearch } from '../../src/search/paged-search';

const rowsOf = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ id: from + i + 1 }) as never);

// A native side holding `total` hits of one search. `newerAfter` calls make a
// newer search take over; `pagingFails` stands for a side that cannot page;
// `swapAt` is the page request at which the index changes (a fresh result of `swapTotal`).
function fake(total: number, { newerAfter = Infinity, pagingFails = false, swapAt = Infinity, swapTotal = 0 } = {}) {
  const log: string[] = [];
  let calls = 0;
  let pages = 0;
  let generation = 1;
  let kept = total;
  return {
    log,
    search: {
      ask: async (limit: number | null): Promise<SearchReply> => {
        calls++;
        log.push(`ask ${limit}`);
        return { files: rowsOf(0, limit === null ? kept : Math.min(limit, kept)), indexGeneration: generation };
      },
      page: async (offset: number, limit: number | null): Promise<SearchReply> => {
        calls++;
        log.push(`page ${offset}+${limit}`);
        if (pagingFails) throw new Error('not available');
        if (++pages === swapAt) {
          generation++;
          kept = swapTotal;
        }
        const n = Math.max(0, Math.min(limit ?? kept, kept - offset));
        return { files: rowsOf(offset, n), indexGeneration: generation };
      },
      showFirst: async (r: SearchReply, whole: boolean) => void log.push(`first ${r.files.length}${whole ? ' whole' : ''}`),
      painted: async () => void log.push('painted'),
      showMore: (_r: SearchReply, rows: unknown[], whole: boolean) => void log.push(`listed ${rows.length}${whole ? ' whole' : ''}`),
      current: () => calls <= newerAfter,
    },
  };
}

describe('a search asked in steps', () => {
  test.each([
    ['a short result is whole at once', 12, true, ['ask 200', 'first 12 whole']],
    ['one row short of a page is whole', FIRST_PAGE_ROWS - 1, true, ['ask 200', `first ${FIRST_PAGE_ROWS - 1} whole`]],
    ['a full page reads on at once, lists after its paint', FIRST_PAGE_ROWS, true, ['ask 200', 'first 200', 'page 200+1000', 'painted', 'listed 200 whole']],
    ['a long result: a screenful, the next page alone, then every page to the kept end side by side', 2500, true, [
      'ask 200', 'first 200', 'page 200+1000', 'painted', 'page 1200+1000', 'page 2200+1000', 'page 3200+1000', 'page 4200+1000',
      'listed 2500 whole']],
    ['past the kept rows: one page at a time to the end', 6500, true, [
      'ask 200', 'first 200', 'page 200+1000', 'painted', 'page 1200+1000', 'page 2200+1000', 'page 3200+1000', 'page 4200+1000',
      'page 5200+1000', 'listed 5200', 'page 6200+1000', 'listed 6200', 'listed 6500 whole']],
    ['unpaged: one request without a limit', 5000, false, ['ask null', 'first 5000 whole']],
  ])('%s', async (_name, total, paged, expected) => {
    const f = fake(total);
    const shown = await runPagedSearch(f.search, paged);
    expect(f.log).toEqual(expected);
    expect(shown?.map((r) => (r as { id: number }).id)).toEqual(rowsOf(0, total).map((r) => (r as { id: number }).id));
  });

  // A list of known height asks only what fills it; the rest reads on from there.
  test.each([
    ['a full first page of 62 reads on from its end', 2000, [
      'ask 62', 'first 62', 'page 62+1000', 'painted', 'page 1062+1000', 'page 2062+1000', 'page 3062+1000', 'page 4062+1000', 'listed 2000 whole']],
    ['fewer hits than fill the list: whole at once', 61, ['ask 62', 'first 61 whole']],
    ['exactly a first page: one empty page ends it', 62, ['ask 62', 'first 62', 'page 62+1000', 'painted', 'listed 62 whole']],
  ])('first page sized to the list: %s', async (_name, total, expected) => {
    const f = fake(total);
    expect((await runPagedSearch(f.search, true, 62))?.length).toBe(total);
    expect(f.log).toEqual(expected);
  });

  test.each([
    ['unknown height', 0, FIRST_PAGE_ROWS],
    ['a list of 700 px', 62, 62],
    ['a fraction rounds up', 40.2, 41],
    ['never more than the default', 5000, FIRST_PAGE_ROWS],
  ])('first page rows: %s', (_name, toFill, rows) => {
    expect(firstPageRows(toFill)).toBe(rows);
  });

  test('a reply longer than its limit is whole', async () => {
    const f = fake(450);
    f.search.ask = async () => ({ files: rowsOf(0, 450), indexGeneration: 1 });
    expect((await runPagedSearch(f.search, true))?.length).toBe(450);
    expect(f.log).toEqual(['first 450 whole']);
  });

  test('pages exactly filling the last one end on an empty page', async () => {
    const f = fake(FIRST_PAGE_ROWS + REST_PAGE_ROWS);
    expect((await runPagedSearch(f.search, true))?.length).toBe(FIRST_PAGE_ROWS + REST_PAGE_ROWS);
    expect(f.log.slice(-5)).toEqual(['page 1200+1000', 'page 2200+1000', 'page 3200+1000', 'page 4200+1000', 'listed 1200 whole']);
  });

  test('an index changed under the pages: the fresh result replaces the rows read', async () => {
    const f = fake(2500, { swapAt: 2, swapTotal: 1800 });
    expect((await runPagedSearch(f.search, true))?.length).toBe(1800);
    expect(f.log.slice(-3)).toEqual(['page 4200+1000', 'page 0+null', 'listed 1800 whole']);
  });

  // Pages asked side by side may be answered in any order; they are listed in
  // theirs, each with those after it that are already in.
  test('pages answered out of order are listed in order', async () => {
    const f = fake(3100);
    const inOrder = f.search.page;
    const listed: number[][] = [];
    // The page asked first answers only once the one asked after it has.
    let secondAnswered!: () => void;
    const second = new Promise<void>((r) => { secondAnswered = r; });
    f.search.page = async (offset, limit) => {
      const reply = await inOrder(offset, limit);
      if (offset === 1200) await second;
      if (offset === 2200) secondAnswered();
      return reply;
    };
    f.search.showMore = (_r, rows) => void listed.push(rows.map((r) => (r as { id: number }).id));
    const shown = await runPagedSearch(f.search, true);
    expect(shown?.map((r) => (r as { id: number }).id)).toEqual(rowsOf(0, 3100).map((r) => (r as { id: number }).id));
    expect(listed.map((ids) => ids.length)).toEqual([1200, 3100]);
    for (const ids of listed) expect(ids).toEqual(ids.map((_, i) => i + 1));
  });

  // The native side reads the later pages while the page paints the first rows;
  // what is in by then is listed at once, what comes later by itself.
  test('the later pages are asked before the first rows are painted', async () => {
    const f = fake(3000);
    const settle = () => new Promise((r) => setTimeout(r, 0));
    let paint!: () => void;
    f.search.painted = async () => new Promise<undefined>((r) => (paint = () => { f.log.push('painted'); r(undefined); }));
    let lastPage!: () => void;
    const held = new Promise<void>((r) => (lastPage = r));
    const inOrder = f.search.page;
    f.search.page = async (offset, limit) => {
      const reply = await inOrder(offset, limit);
      if (offset === 2200) await held;
      return reply;
    };
    const run = runPagedSearch(f.search, true);
    await settle();
    expect(f.log).toEqual(['ask 200', 'first 200', 'page 200+1000', 'page 1200+1000', 'page 2200+1000', 'page 3200+1000', 'page 4200+1000']);
    paint();
    await settle();
    lastPage();
    expect((await run)?.length).toBe(3000);
    expect(f.log.slice(-3)).toEqual(['painted', 'listed 2200', 'listed 3000 whole']);
  });

  test('a side that cannot page is asked the whole search', async () => {
    const f = fake(2500, { pagingFails: true });
    expect((await runPagedSearch(f.search, true))?.length).toBe(2500);
    expect(f.log.slice(-4)).toEqual(['page 200+1000', 'painted', 'ask null', 'listed 2500 whole']);
  });

  test.each([
    ['during the first request: nothing shown', 0, ['ask 200']],
    ['during a page: its rows are dropped and nothing more is asked', 3, [
      'ask 200', 'first 200', 'page 200+1000', 'painted', 'page 1200+1000', 'page 2200+1000']],
  ])('a newer search %s', async (_name, newerAfter, expected) => {
    const f = fake(5000, { newerAfter });
    expect(await runPagedSearch(f.search, true)).toBeNull();
    expect(f.log).toEqual(expected);
  });
});
