// The `#` column of lists in an order of their own: similar results numbered
// by rank, ranked pins and collection lists by stored position; each row keeps
// its number whatever column the list is sorted by.
import { describe, expect, test } from 'vitest';
import { useTransportForTests } from '../../src/bridge/bridge';
import type { FileRow, SortSpec } from '../../src/bridge/commands';
import { FakeBackend } from '../../src/bridge/fake-backend';
import { positionRanks, storedOrderRanks } from '../../src/results/result-list-ranks';
import { SortMetadata } from '../../src/results/sort-metadata';
import { rankedView } from '../../src/search/search-model';
import { pinRanks, pinSource } from '../../src/tabs/pin-ranks';

const row = (id: number, fileName: string, extra: Partial<FileRow> = {}): FileRow => ({
  id, libraryId: 1, libraryName: 'L', relativePath: fileName, fileName, extension: 'wav', absolutePath: `/sfx/${fileName}`,
  sizeBytes: 0, modifiedAt: 0, formatType: 'wav', sampleRate: null, bitDepth: null, isFloat: false, channels: null, bitRate: null,
  durationMs: null, hasLoop: false, rating: 0, ordinal: 0, ...extra,
});

// A similar search's reply in rank order, the closest first.
const RANKED = [row(5, 'echo.wav', { durationMs: 900 }), row(3, 'charlie.wav', { durationMs: 100 }), row(9, 'alpha.wav', { durationMs: 500 }),
  row(1, 'delta.wav', { durationMs: 300 }), row(7, 'bravo.wav', { durationMs: 700 })];
const SCORES = [0.99, 0.9, 0.8, 0.7, 0.6];
const sort = (key: string, direction: 'asc' | 'desc' = 'asc'): SortSpec => ({ key, direction });
// Each shown row as "file id#rank@score".
const shown = (v: ReturnType<typeof rankedView>) => v.rows.map((r, i) => `${r.id}#${v.ranks.get(`1:${r.id}`)}@${v.scores?.[i]}`);

describe('ranked results', () => {
  test.each([
    ['ranked order', null, null, sort('__number'), ['5#1@0.99', '3#2@0.9', '9#3@0.8', '1#4@0.7', '7#5@0.6']],
    ['ranked order reversed', null, null, sort('__number', 'desc'), ['7#5@0.6', '1#4@0.7', '9#3@0.8', '3#2@0.9', '5#1@0.99']],
    ['by name, each row keeping its rank and score', null, null, sort('filename'), ['9#3@0.8', '7#5@0.6', '3#2@0.9', '1#4@0.7', '5#1@0.99']],
    ['by length, longest first', null, null, sort('duration', 'desc'), ['5#1@0.99', '7#5@0.6', '9#3@0.8', '1#4@0.7', '3#2@0.9']],
    // Rows 0, 2 and 4 of the reply pass: ranked 1..3 among themselves.
    ['narrowed, ranked among the rows left', new Set([0, 2, 4]), null, sort('__number'), ['5#1@0.99', '9#2@0.8', '7#3@0.6']],
    ['narrowed by both filters, then by name', new Set([0, 1, 2, 4]), new Set([1, 2, 3, 4]), sort('filename'), ['9#2@0.8', '7#3@0.6', '3#1@0.9']],
  ] as const)('%s', (_name, scope, tags, by, want) => {
    expect(shown(rankedView(RANKED, SCORES, scope ? new Set(scope) : null, tags ? new Set(tags) : null, by))).toEqual(want);
  });

  test('the ranked order of the rows left is kept for pinning, whatever the sort', () => {
    const v = rankedView(RANKED, SCORES, new Set([1, 3, 4]), null, sort('filename'));
    expect(v.rows.map((r) => r.id)).toEqual([7, 3, 1]);
    expect(v.ranked.map((r) => r.id)).toEqual([3, 1, 7]);
  });

  test('a reply that does not score every row shows no scores, but still ranks', () => {
    for (const scores of [[], [0.9, 0.8]]) {
      const v = rankedView(RANKED, scores, null, null, sort('filename'));
      expect(v.scores).toBeNull();
      expect(v.ranks.get('1:9')).toBe(3);
    }
  });

  test('a sort by embedded metadata reads the fetched records; rows without a title go last', () => {
    const meta = new Map([['1:5', { title: 'Zulu' }], ['1:3', { title: 'Alpha' }], ['1:9', { title: null }], ['1:1', { title: 'Mike' }], ['1:7', {}]]);
    const v = rankedView(RANKED, SCORES, null, null, sort('title'), meta);
    // Row 7's record has no title either (the native side had none): both last, by name.
    expect(shown(v)).toEqual(['3#2@0.9', '1#4@0.7', '5#1@0.99', '9#3@0.8', '7#5@0.6']);
  });
});

describe('stored positions', () => {
  test('numbers rows from 1 in stored order, the first place of a repeated row counting, the same map for the same rows', () => {
    const rows = [row(4, 'd'), row(2, 'b'), row(4, 'd')];
    const ranks = positionRanks(rows);
    expect([...ranks]).toEqual([['1:4', 1], ['1:2', 2]]);
    expect(positionRanks(rows)).toBe(ranks);
    expect(storedOrderRanks(rows)).toMatchObject({ intrinsicOrder: true, numberRank: ranks, similarScores: null });
  });
});

describe('pins', () => {
  const seed = { libraryId: 1, fileId: 42, fileName: 'door.wav' };
  const sortedByName = [...RANKED].sort((a, b) => a.fileName.localeCompare(b.fileName));

  test('a ranked search is pinned in ranked order with its seed and no query; a keyword search as shown, with its query', () => {
    const ranked = pinSource({ rows: RANKED, seed, semanticQuery: null }, sortedByName, '  door ');
    expect(ranked.rows.map((r) => r.id)).toEqual([5, 3, 9, 1, 7]);
    expect([ranked.query, ranked.similarSeed, ranked.semanticQuery]).toEqual(['', seed, null]);
    const keyword = pinSource(null, sortedByName, '  door ');
    expect(keyword.rows).toBe(sortedByName);
    expect([keyword.query, keyword.similarSeed]).toEqual(['door', null]);
  });

  test.each([
    ['a similar pin', { similarSeed: seed, semanticQuery: null }, RANKED, true],
    ['a pin of words', { similarSeed: null, semanticQuery: 'glass' }, RANKED, true],
    ['a keyword pin', { similarSeed: null, semanticQuery: null }, RANKED, false],
    ['a ranked pin not loaded yet', { similarSeed: seed, semanticQuery: null }, undefined, false],
  ] as const)('%s', (_name, pin, rows, numbered) => {
    const r = pinRanks(pin, rows);
    expect(r.intrinsicOrder).toBe(numbered);
    expect(r.numberRank?.get('1:9') ?? null).toBe(numbered ? 3 : null);
  });
});

describe('metadata for a sort', () => {
  test('fetches only what a metadata sort lacks, in one batch; a failure keeps what arrived and is not retried as success', async () => {
    const fake = new FakeBackend().reply('get_files_metadata_batch', (a: Record<string, unknown>) =>
      (a.keys as Array<{ libraryId: number; fileId: number }>).filter((k) => k.fileId !== 3).map((k) => ({ ...k, title: `t${k.fileId}` })));
    useTransportForTests(fake);
    const meta = new SortMetadata();
    expect(await meta.ensure(RANKED, 'filename')).toBe(false);
    expect(await meta.ensure(RANKED.slice(0, 2), 'title')).toBe(true);
    expect(meta.map.get('1:5')).toMatchObject({ title: 't5' });
    expect(meta.map.get('1:3'), 'a row without a record is not asked again').toEqual({});
    expect(await meta.ensure(RANKED, 'genre')).toBe(true);
    expect(fake.callsOf('get_files_metadata_batch').map((c) => (c.keys as Array<{ fileId: number }>).map((k) => k.fileId))).toEqual([[5, 3], [9, 1, 7]]);
    expect(await meta.ensure(RANKED, 'title')).toBe(false);
    fake.fail('get_files_metadata_batch', 'gone');
    expect(await meta.ensure([row(11, 'x')], 'title')).toBe(false);
    expect(meta.map.has('1:11')).toBe(false);
  });
});
