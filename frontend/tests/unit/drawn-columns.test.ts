import { describe, expect, test } from 'vitest';
import { drawnColumns } from '../../src/results/drawn-columns';

const config = { order: [], visibility: {}, widths: {} };
const keys = (cols: Array<{ key: string }>) => cols.map((c) => c.key);

describe('the columns a result list draws', () => {
  test('a plain list: the data columns only, the name filling the width', () => {
    const cols = drawnColumns({ numberWidth: null, collectionWidth: null, config }, 2000, 1);
    expect(keys(cols)[0]).toBe('filename');
    expect(keys(cols).some((k) => k.startsWith('__'))).toBe(false);
    expect(cols.reduce((w, c) => w + c.drawWidth, 0)).toBe(2000);
  });

  test('an ordered, combined list puts its own columns first, in that order', () => {
    const cols = drawnColumns({ numberWidth: 60, collectionWidth: 150, config }, 2000, 1);
    expect(keys(cols).slice(0, 3)).toEqual(['__number', '__collection', 'filename']);
    expect(cols[0]!.drawWidth).toBe(60);
    expect(cols[1]!.drawWidth).toBe(150);
  });

  test.each([
    ['a width too small is drawn at the least', 5, 40],
    ['a width too large is drawn at the most', 5000, 1000],
  ])('%s', (_name, stored, drawn) => {
    expect(drawnColumns({ numberWidth: stored, collectionWidth: null, config }, 0, 1)[0]!.drawWidth).toBe(drawn);
  });

  test('own columns follow the text size; a width being dragged is drawn as dragged', () => {
    const cols = drawnColumns({ numberWidth: 60, collectionWidth: 100, config }, 0, 1.5, { __collection: 222 });
    expect(cols[0]!.drawWidth).toBe(90);
    expect(cols[1]!.drawWidth).toBe(222);
  });

  // A collection's `#` holds short numbers: in a narrow list it gives up the
  // room beyond its header and its widest number, as the other numbers do,
  // before the waveform goes below its readable width; one that holds more
  // than its number (a similarity score) keeps its width.
  const need = (c: { widest?: (rows: readonly never[]) => string }) => {
    if (!c.widest) return undefined;
    const value = c.widest([]).length * 7 + 18;
    return { whole: Math.max(7 + 18, value), value };
  };
  const widthOf = (cols: Array<{ key: string; drawWidth: number }>, key: string) => cols.find((c) => c.key === key)!.drawWidth;
  // The name at 88 px, the waveform at 120, the numbers at their needs (67,
  // 40, 40, 67, 40) and the `#` at 40: 502 px.
  test.each([
    ['three rows: down to the least any column is drawn', () => '0', 40, 120],
    ['a million rows\' numbers are drawn whole, wider than the width stored', () => '0000000', 67, 93],
    ['a score beside the number: kept', null, 48, 112],
  ])('%s', (_name, widest, number, waveform) => {
    const cols = drawnColumns({ numberWidth: 48, numberWidest: widest, collectionWidth: null, config }, 502, 1, {}, need);
    expect(widthOf(cols, '__number')).toBe(number);
    expect(widthOf(cols, 'waveform')).toBe(waveform);
    expect(widthOf(cols, 'filename')).toBe(88);
  });

  test('hidden columns stay out', () => {
    const cols = drawnColumns({ numberWidth: null, collectionWidth: null, config: { ...config, visibility: { duration: false } } }, 0, 1);
    expect(keys(cols)).not.toContain('duration');
  });
});
