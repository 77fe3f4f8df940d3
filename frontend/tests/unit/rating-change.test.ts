// A rating notice applied to the rows the window holds.
import { describe, expect, it } from 'vitest';
import type { FileRow } from '../../src/bridge/commands';
import { ratingApplier } from '../../src/detail/rating-change';

const row = (libraryId: number, id: number, rating: number) => ({ libraryId, id, rating, fileName: `${libraryId}-${id}.wav` }) as FileRow;

describe('rating notice', () => {
  const rows = [row(1, 10, 0), row(1, 11, 3), row(2, 10, 0)];

  it.each([
    ['the named sounds only, by library and file', { keys: [{ libraryId: 1, fileId: 10 }], rating: 4 }, [4, 3, 0]],
    ['several at once, cleared', { keys: [{ libraryId: 1, fileId: 11 }, { libraryId: 2, fileId: 10 }], rating: 0 }, [0, 0, 0]],
    ['a sound not listed changes nothing', { keys: [{ libraryId: 3, fileId: 10 }], rating: 5 }, [0, 3, 0]],
  ])('%s', (_, change, want) => {
    expect(ratingApplier(change)(rows).map((r) => r.rating)).toEqual(want);
  });

  it('keeps the list and the untouched rows as they were, so nothing redraws for nothing', () => {
    expect(ratingApplier({ keys: [{ libraryId: 1, fileId: 11 }], rating: 3 })(rows)).toBe(rows);
    const next = ratingApplier({ keys: [{ libraryId: 1, fileId: 10 }], rating: 2 })(rows);
    expect(next).not.toBe(rows);
    expect([next[0] === rows[0], next[1] === rows[1], next[2] === rows[2]]).toEqual([false, true, true]);
    expect(rows[0]!.rating).toBe(0);
  });
});
