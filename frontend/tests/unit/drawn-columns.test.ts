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

  test('hidden columns stay out', () => {
    const cols = drawnColumns({ numberWidth: null, collectionWidth: null, config: { ...config, visibility: { duration: false } } }, 0, 1);
    expect(keys(cols)).not.toContain('duration');
  });
});
