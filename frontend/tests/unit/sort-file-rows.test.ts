// The order of lists the window sorts itself.
import { describe, expect, it } from 'vitest';
import type { FileRow } from '../../src/bridge/commands';
import { sortFileRows } from '../../src/results/sort-file-rows';

let nextId = 1;
const row = (fileName: string, extra: Partial<FileRow> = {}): FileRow => ({
  id: nextId++, libraryId: 1, libraryName: 'Lib', relativePath: fileName, fileName, extension: 'wav',
  absolutePath: `/sfx/${fileName}`, sizeBytes: 100, modifiedAt: 0, formatType: 'wav', sampleRate: 48000, bitDepth: 24,
  isFloat: false, channels: 2, bitRate: null, durationMs: 1000, hasLoop: false, rating: 0, ordinal: 0, ...extra,
});
const names = (rows: FileRow[]) => rows.map((r) => r.fileName);

describe('sortFileRows', () => {
  it.each([
    ['names in natural order, case ignored', [row('track 10'), row('Track 2'), row('track 1')], 'filename', 'asc',
      ['track 1', 'Track 2', 'track 10']],
    ['full-width digits by value', [row('take １０'), row('take ２'), row('take 3')], 'filename', 'asc',
      ['take ２', 'take 3', 'take １０']],
    ['descending reverses the value order', [row('a'), row('b'), row('c')], 'filename', 'desc', ['c', 'b', 'a']],
    ['32-bit float after 32-bit integer', [row('f', { bitDepth: 32, isFloat: true }), row('i', { bitDepth: 32 }), row('s', { bitDepth: 16 })],
      'bitDepth', 'asc', ['s', 'i', 'f']],
    ['looped files first ascending', [row('plain'), row('loop', { hasLoop: true })], 'hasLoop', 'asc', ['loop', 'plain']],
    ['folders keep case, digits by value', [row('x', { absolutePath: '/b/2/x' }), row('y', { absolutePath: '/B/10/y' }),
      row('z', { absolutePath: '/b/10/z' })], 'folder', 'asc', ['y', 'x', 'z']],
    ['a missing duration counts as zero', [row('long', { durationMs: 5000 }), row('none', { durationMs: null })], 'duration', 'asc',
      ['none', 'long']],
    ['an unknown key sorts by name', [row('b'), row('a')], 'nonsense', 'asc', ['a', 'b']],
  ] as const)('%s', (_n, rows, key, dir, want) => {
    expect(names(sortFileRows(rows, key, dir))).toEqual(want);
  });

  it('empty values last ascending, first descending; equal values keep name order both ways', () => {
    const rows = [row('c', { rating: 3 }), row('b', { rating: null as unknown as number }), row('a', { rating: 3 }),
      row('d', { rating: 5 })];
    expect(names(sortFileRows(rows, 'rating', 'asc'))).toEqual(['a', 'c', 'd', 'b']);
    expect(names(sortFileRows(rows, 'rating', 'desc'))).toEqual(['b', 'd', 'a', 'c']);
  });

  it('metadata keys read the map; no entry sorts by name, an entry without the field is empty', () => {
    const [a, b, c] = [row('a'), row('b'), row('c')];
    const meta = new Map([[`1:${a.id}`, { title: 'zulu' }], [`1:${b.id}`, { title: null }]]);
    // c has no entry: its name "c" is its title value.
    expect(names(sortFileRows([a, b, c], 'title', 'asc', meta))).toEqual(['c', 'a', 'b']);
    expect(names(sortFileRows([a, b, c], 'title', 'asc'))).toEqual(['a', 'b', 'c']);
  });

  it('ties fall back to library id, then file id, and never reorder the input', () => {
    const rows = [row('same', { libraryId: 2 }), row('same', { libraryId: 1 })];
    const sorted = sortFileRows(rows, 'filename', 'desc');
    expect(sorted.map((r) => r.libraryId)).toEqual([1, 2]);
    expect(rows.map((r) => r.libraryId)).toEqual([2, 1]);
  });

  it('an order sorted again, by any column either way, is the order the list sorted afresh gives', () => {
    // Many ties: repeated names (across libraries), durations and ratings.
    const stems = ['Door 2', 'door 10', 'wind', 'Wind', 'glass ２', ''];
    const rows = Array.from({ length: 60 }, (_, i) => row(stems[(i * 7) % stems.length]!, {
      libraryId: 1 + (i % 3), durationMs: 1000 * (i % 4), rating: i % 5 === 0 ? (null as unknown as number) : i % 3,
      absolutePath: `/sfx/${i % 2 ? 'B' : 'b'}/${i % 5}/x.wav`,
    }));
    const steps = [['duration', 'desc'], ['filename', 'desc'], ['rating', 'asc'], ['folder', 'desc'], ['filename', 'asc'],
      ['sampleRate', 'desc']] as const;
    let shown: FileRow[] = rows;
    for (const [key, dir] of steps) {
      shown = sortFileRows(shown, key, dir);
      const fresh = sortFileRows([...rows].reverse(), key, dir);
      expect(shown.map((r) => r.id), `${key} ${dir}`).toEqual(fresh.map((r) => r.id));
    }
  });
});
