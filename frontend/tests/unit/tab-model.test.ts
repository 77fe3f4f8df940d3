// Tab limits and names, closing and cycling, and the collection order fingerprint.
import { describe, expect, it } from 'vitest';
import { fnv1a64Hex, orderFingerprint } from '../../src/tabs/order-fingerprint';
import { randomIndex, shuffled } from '../../src/tabs/shuffle';
import { activeAfterClose, collectionDefaultName, cycleTab, MAX_PINS, moveTab, pinDefaultLabel, pinDefaultName, TAB_LIMIT } from '../../src/tabs/tab-model';

describe('order fingerprint', () => {
  it.each([
    ['', 'cbf29ce484222325'],
    ['a', 'af63dc4c8601ec8c'],
    ['foobar', '85944171f73967e8'],
  ])('FNV-1a 64 of %j is %s', (text, hex) => {
    expect(fnv1a64Hex(text)).toBe(hex);
  });

  it.each([
    [[], 'cbf29ce484222325'],
    [[{ libraryId: 1, fileId: 2 }, { libraryId: 3, fileId: 40 }], 'a881a66eada45601'],
    [[{ libraryId: 4294967295, fileId: 4294967295 }], '5b668eebb856493f'],
    // The vectors the native side tests its own fingerprint with.
    [[{ libraryId: 1, fileId: 10 }, { libraryId: 1, fileId: 11 }], 'e5b3745c6ed10e38'],
    [[{ libraryId: 1, fileId: 11 }, { libraryId: 1, fileId: 10 }], 'dc066030db6c9866'],
  ])('keys %j give %s', (keys, hex) => {
    expect(orderFingerprint(keys)).toBe(hex);
  });
});

describe('tabs', () => {
  it('the search tab counts against the limit', () => {
    expect([TAB_LIMIT, MAX_PINS]).toEqual([20, 19]);
  });

  it.each([
    ['keyword query cut to 15 characters', { query: ' explosion metal large debris ' }, [], 0, '検索結果 (キーワード): explosion metal'],
    ['again: numbered, ignoring case', { query: 'explosion metal large debris' }, ['検索結果 (キーワード): EXPLOSION METAL'], 1, '検索結果 (キーワード): explosion metal (1)'],
    ['a seed wins over the query', { query: 'x', seedFileName: 'door_slam_heavy_01.wav' }, [], 0, '検索結果 (類似): 「door_slam_heavy」'],
    ['nothing typed', { query: '  ' }, [], 0, '検索結果'],
  ])('pin name: %s', (_, d, taken, n, name) => {
    expect(pinDefaultName(d, taken)).toEqual({ n, name });
    expect(pinDefaultLabel(d, n)).toBe(name);
  });

  it('collection names keep the whole text', () => {
    expect(collectionDefaultName({ query: 'explosion metal large debris' }, [])).toBe('検索結果 (キーワード): explosion metal large debris');
  });

  it.each([
    ['the active middle tab: the next one takes its place', ['a', 'b', 'c'], 'b', 'b', 'c'],
    ['the active last tab: the one before', ['a', 'b', 'c'], 'c', 'c', 'b'],
    ['the only tab: the fallback', ['a'], 'a', 'a', 'search'],
    ['an inactive tab: nothing changes', ['a', 'b'], 'a', 'b', 'b'],
  ])('closing %s', (_, ids, closed, active, want) => {
    expect(activeAfterClose(ids, closed, active, 'search')).toBe(want);
  });

  it.each([
    [['s', 'p1', 'p2'], 'p2', 1, 's'],
    [['s', 'p1', 'p2'], 's', -1, 'p2'],
    [['s', 'p1'], 'gone', 1, 's'],
    [['s', 'p1'], 'gone', -1, 'p1'],
    [['s'], 's', 1, null],
  ] as const)('cycling %j from %s by %i gives %s', (order, current, step, want) => {
    expect(cycleTab(order, current, step)).toBe(want);
  });

  it('moving a tab out of range changes nothing', () => {
    expect([moveTab(['a', 'b', 'c'], 0, 2), moveTab(['a', 'b'], 0, 5)]).toEqual([['b', 'c', 'a'], ['a', 'b']]);
  });
});

describe('random order', () => {
  it('draws again above the largest multiple of n, so every index is equally likely', () => {
    // n = 3: 2^32 mod 3 = 1, so 2^32 - 1 is rejected.
    const draws = [2 ** 32 - 1, 7];
    expect(randomIndex(3, () => draws.shift()!)).toBe(1);
  });

  it('a shuffle keeps every item once', () => {
    let seed = 1;
    const next = () => (seed = (seed * 1664525 + 1013904223) >>> 0);
    const out = shuffled([1, 2, 3, 4, 5, 6], next);
    expect([...out].sort()).toEqual([1, 2, 3, 4, 5, 6]);
  });
});
