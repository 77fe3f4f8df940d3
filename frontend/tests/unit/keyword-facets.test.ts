import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FACET_DEBOUNCE_MS, KeywordFacets } from '../../src/search/keyword-facets';

describe('keyword facets', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const setup = (generation = 5) => {
    let changes = 0;
    const facets = new KeywordFacets(() => generation, () => changes++);
    return { facets, changes: () => changes };
  };
  const reply = (hits: number, indexGeneration = 5) => ({ noSelection: false, libraryHits: { 1: hits }, indexGeneration });

  test('conditions changing quickly ask once, for the last of them', async () => {
    const { facets, changes } = setup();
    const fetch = vi.fn(async (hits: number) => reply(hits));
    facets.schedule(() => fetch(1));
    facets.schedule(() => fetch(2));
    await vi.advanceTimersByTimeAsync(FACET_DEBOUNCE_MS);
    expect(fetch.mock.calls).toEqual([[2]]);
    expect(facets.counts?.libraryHits).toEqual({ 1: 2 });
    expect(changes()).toBe(1);
  });

  test.each([
    ['overtaken by a newer request', 5, true],
    ['from an index older than the list', 4, false],
  ])('an answer %s is dropped', async (_, generation, newer) => {
    const { facets } = setup();
    let answer!: (v: ReturnType<typeof reply>) => void;
    facets.schedule(() => new Promise((r) => (answer = r)));
    await vi.advanceTimersByTimeAsync(FACET_DEBOUNCE_MS);
    if (newer) facets.schedule(() => new Promise(() => {}));
    answer(reply(7, generation));
    await vi.advanceTimersByTimeAsync(0);
    expect(facets.counts).toBeNull();
  });

  test('clearing forgets the counts and a request still waiting', async () => {
    const { facets } = setup();
    facets.schedule(async () => reply(3));
    await vi.advanceTimersByTimeAsync(FACET_DEBOUNCE_MS);
    const fetch = vi.fn(async () => reply(9));
    facets.schedule(fetch);
    facets.clear();
    await vi.advanceTimersByTimeAsync(FACET_DEBOUNCE_MS);
    expect(fetch).not.toHaveBeenCalled();
    expect(facets.counts).toBeNull();
  });
});
