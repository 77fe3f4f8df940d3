import { describe, expect, it } from 'vitest';
import { compareNameKeys, digitAwareKey, naturalCompare, naturalKey } from '../../src/core/natural-order';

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

  // Folder paths sort by digit-aware keys that keep case and width.
  it.each([
    ['upper case before lower', 'B/2', 'a/10', -1],
    ['numbers by value', 'a/2', 'a/10', -1],
    ['shorter run first when only leading zeros differ', 'a/1', 'a/01', -1],
    ['full-width letters stay apart from ASCII', '\uff21', 'A', 1],
  ])('digit-aware keys: %s', (_name, a, b, want) => {
    expect(sign(compareNameKeys(digitAwareKey(a), digitAwareKey(b)))).toBe(want);
    expect(sign(compareNameKeys(digitAwareKey(b), digitAwareKey(a)))).toBe(-want || 0);
  });
});

// Sort keys compared as plain strings must order names exactly as the comparisons do.
describe('name keys', () => {
  const pieces = ['a', 'B', 'z', ' ', '_', '-', '/', '.', '0', '00', '1', '01', '2', '9', '10', '007', '12345678901234567890',
    'é', 'e\u0301', 'Ａ', '２', '\u3000', 'ｶ', '\uff61', '\ue000', '😀', '𠀀', '\u00ff', 'ß', '音'];
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const name = () => Array.from({ length: 1 + (next() % 5) }, () => pieces[next() % pieces.length]).join('');
  const pairs = Array.from({ length: 4000 }, () => [name(), name()] as const);
  const extra = [['file1', 'file01'], ['file01b', 'file1a'], ['door', 'door slam'], ['a9', 'a10'], ['a', 'a0'], ['x\ue000', 'x😀']] as const;

  it('natural keys agree with the comparison', () => {
    const wrong = [...pairs, ...extra].filter(([a, b]) => sign(compareNameKeys(naturalKey(a), naturalKey(b))) !== sign(naturalCompare(a, b)));
    expect(wrong.slice(0, 5)).toEqual([]);
  });

  it('digit-aware keys keep every name apart and order each pair one way', () => {
    const wrong = [...pairs, ...extra].filter(([a, b]) => {
      const ab = sign(compareNameKeys(digitAwareKey(a), digitAwareKey(b)));
      return (ab === 0) !== (a === b) || ab !== -sign(compareNameKeys(digitAwareKey(b), digitAwareKey(a)));
    });
    expect(wrong.slice(0, 5)).toEqual([]);
  });
});
