// Sorting the lists the front-end holds itself.
import { describe, expect, test } from 'vitest';
import type { FileRow } from '../../src/bridge/commands';
import { SortedRows, sortFileRows } from '../../src/tabs/row-sort';

const row = (id: number, fileName: string, extra: Partial<FileRow> = {}): FileRow => ({
  id, libraryId: 1, libraryName: 'L', relativePath: fileName, fileName, extension: 'wav', absolutePath: `/sfx/${fileName}`,
  sizeBytes: 0, modifiedAt: 0, formatType: 'wav', sampleRate: null, bitDepth: null, isFloat: false, channels: null, bitRate: null,
  durationMs: null, hasLoop: false, rating: 0, ordinal: 0, ...extra,
});

const ROWS = [
  row(1, 'Track 10', { bitDepth: 32, isFloat: true, rating: null as unknown as number, hasLoop: true, absolutePath: '/a/B10/Track 10' }),
  row(2, 'track 2', { bitDepth: 32, rating: 3, absolutePath: '/a/b2/track 2' }),
  row(3, 'Ｔrack 1', { bitDepth: 24, rating: 3, hasLoop: true, absolutePath: '/a/B2/Ｔrack 1' }),
  row(4, 'alpha', { bitDepth: null, rating: 5, absolutePath: 'alpha' }),
];
const names = (rows: FileRow[]) => rows.map((r) => r.id);

describe('sortFileRows', () => {
  test.each([
    ['__number', 'asc', [1, 2, 3, 4]],
    ['__number', 'desc', [4, 3, 2, 1]],
    // Natural order with width folding: alpha, Track 1, track 2, Track 10.
    ['filename', 'asc', [4, 3, 2, 1]],
    ['filename', 'desc', [1, 2, 3, 4]],
    // 32-bit float after 32-bit integer; a missing depth counts as 0.
    ['bitDepth', 'asc', [4, 3, 2, 1]],
    // Unrated last ascending, first descending; equal ratings keep name order both ways.
    ['rating', 'asc', [3, 2, 4, 1]],
    ['rating', 'desc', [1, 4, 3, 2]],
    // Looped first ascending.
    ['hasLoop', 'asc', [3, 1, 4, 2]],
    // Digit-aware without lower-casing: "/a/B2" < "/a/B10" < "/a/b2"; no folder is empty and goes last.
    ['folder', 'asc', [3, 1, 2, 4]],
    ['unknown-key', 'asc', [4, 3, 2, 1]],
  ] as const)('%s %s', (key, dir, want) => {
    expect(names(sortFileRows(ROWS, key, dir))).toEqual(want);
  });

  test('metadata keys read the map, the file name when a row has no entry, and empties go last', () => {
    const meta = new Map([['1:1', { title: 'Zebra' }], ['1:2', { title: null }], ['1:3', { title: 'apple' }]]);
    expect(names(sortFileRows(ROWS, 'title', 'asc', meta))).toEqual([4, 3, 1, 2]);
    expect(names(sortFileRows(ROWS, 'title', 'asc'))).toEqual([4, 3, 2, 1]);
  });
});

describe('SortedRows', () => {
  test('hands out the same array while rows and sort stay, a new one when either changes', () => {
    const view = new SortedRows();
    const byName = { key: 'filename', direction: 'asc' } as const;
    const first = view.of(ROWS, byName);
    expect(view.of(ROWS, { ...byName })).toBe(first);
    expect(view.of(ROWS, { key: 'filename', direction: 'desc' })).not.toBe(first);
    const fewer = ROWS.slice(1);
    expect(names(view.of(fewer, byName))).toEqual([4, 3, 2]);
  });
});
