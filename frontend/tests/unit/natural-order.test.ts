import { describe, expect, it } from 'vitest';
import { digitAwareCompare, naturalCompare } from '../../src/core/natural-order';

const sign = (n: number) => Math.sign(n);

describe('naturalCompare', () => {
  it.each([
    ['numbers by value, case ignored', 'Track 2', 'track 10', -1],
    ['shorter run first when only leading zeros differ', 'file1', 'file01', -1],
    ['leading zeros decide only when nothing else differs', 'file01b', 'file1a', 1],
    ['full-width letters and digits equal ASCII', 'ＡＢＣ１', 'abc1', 0],
    ['full-width digits compare by value', 'take ２', 'take 10', -1],
    ['ideographic space folds to a space', 'rain\u3000heavy', 'rain heavy', 0],
    ['a text that runs out first is smaller', 'door', 'door slam', -1],
    ['NFC: composed and decomposed forms are equal', 'caf\u00e9', 'cafe\u0301', 0],
    ['large digit runs beyond number precision', 'x99999999999999999998', 'x99999999999999999999', -1],
  ])('%s', (_name, a, b, want) => {
    expect(sign(naturalCompare(a, b))).toBe(want);
    expect(sign(naturalCompare(b, a))).toBe(-want || 0);
  });

  it('sorts a list the way a person expects', () => {
    const names = ['track 10', 'Track 2', 'track 1', 'Track 01', 'track 9'];
    expect([...names].sort(naturalCompare)).toEqual(['track 1', 'Track 01', 'Track 2', 'track 9', 'track 10']);
  });

  it('keeps case for folder paths', () => {
    expect(sign(digitAwareCompare('B/2', 'a/10'))).toBe(-1);
    expect(sign(digitAwareCompare('a/2', 'a/10'))).toBe(-1);
  });
});
