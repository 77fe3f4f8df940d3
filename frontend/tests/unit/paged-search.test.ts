import { describe, expect, test } from 'vitest';
import type { SearchReply } from '../../src/bridge/commands';
import { FIRST_PAGE_ROWS, runPagedSearch } from '../../src/search/paged-search';

const reply = (n: number): SearchReply => ({ files: Array.from({ length: n }, (_, i) => ({ id: i + 1 }) as never), indexGeneration: 1 });

// A native side holding `total` hits; `newerAfter` asks makes a newer search take over.
function fake(total: number, newerAfter = Infinity) {
  const log: string[] = [];
  let asks = 0;
  return {
    log,
    search: {
      ask: async (limit: number | null) => {
        asks++;
        log.push(`ask ${limit}`);
        return reply(limit === null ? total : Math.min(limit, total));
      },
      showFirst: async (r: SearchReply, whole: boolean) => void log.push(`first ${r.files.length}${whole ? ' whole' : ''}`),
      showWhole: (r: SearchReply) => void log.push(`whole ${r.files.length}`),
      current: () => asks <= newerAfter,
    },
  };
}

describe('a search asked in two steps', () => {
  test.each([
    ['a short result is whole at once', 12, true, ['ask 200', 'first 12 whole']],
    ['one row short of a page is whole', FIRST_PAGE_ROWS - 1, true, ['ask 200', `first ${FIRST_PAGE_ROWS - 1} whole`]],
    ['a full page asks for the rest', FIRST_PAGE_ROWS, true, ['ask 200', 'first 200', 'ask null', 'whole 200']],
    ['a long result: a screenful, then all', 5000, true, ['ask 200', 'first 200', 'ask null', 'whole 5000']],
    ['unpaged: one request without a limit', 5000, false, ['ask null', 'first 5000 whole']],
  ])('%s', async (_name, total, paged, expected) => {
    const f = fake(total);
    const shown = await runPagedSearch(f.search, paged);
    expect(f.log).toEqual(expected);
    expect(shown?.files.length).toBe(total);
  });

  test('a newer search during the first request: nothing shown', async () => {
    const f = fake(5000, 0);
    expect(await runPagedSearch(f.search, true)).toBeNull();
    expect(f.log).toEqual(['ask 200']);
  });

  test('a newer search during the second request: its rows are dropped', async () => {
    const f = fake(5000, 1);
    expect(await runPagedSearch(f.search, true)).toBeNull();
    expect(f.log).toEqual(['ask 200', 'first 200', 'ask null']);
  });
});
