import { describe, expect, it } from 'vitest';
import { HISTORY_LIMIT, NavigationHistory, type SearchSnapshot } from '../../src/search/navigation-history';

const fields = { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true };
const snap = (query: string, extra: Partial<SearchSnapshot> = {}): SearchSnapshot => ({
  query, scopeNodes: [], tags: [], sortKey: 'filename', sortDirection: 'asc', searchFields: fields, similarSeed: null, ...extra,
});

describe('NavigationHistory', () => {
  it('adds one entry for the same search pushed twice; tag order does not matter', () => {
    const h = new NavigationHistory();
    const tags = [{ id: 1, label: 'a', color: null }, { id: 2, label: 'b', color: null }];
    h.push(snap('door', { tags }));
    h.push(snap('door', { tags: [...tags].reverse() }));
    expect(h.menu('back')).toEqual([]);
    h.push(snap('door', { sortDirection: 'desc' }));
    expect(h.menu('back').map((s) => s.sortDirection)).toEqual(['asc']);
  });

  it('drops the entries ahead when a new search follows going back', () => {
    const h = new NavigationHistory();
    ['a', 'b', 'c'].forEach((q) => h.push(snap(q)));
    expect(h.back()?.query).toBe('b');
    expect(h.back()?.query).toBe('a');
    expect(h.back()).toBeNull();
    expect(h.forward()?.query).toBe('b');
    h.push(snap('x'));
    expect(h.canForward).toBe(false);
    expect(h.menu('back').map((s) => s.query)).toEqual(['b', 'a']);
  });

  it('keeps the last 100: the 101st drops the oldest', () => {
    const h = new NavigationHistory();
    for (let i = 0; i <= HISTORY_LIMIT; i++) h.push(snap(`q${i}`));
    const all = h.menu('back');
    expect(all).toHaveLength(HISTORY_LIMIT - 1);
    expect(all.at(-1)?.query).toBe('q1');
  });
});
