// The window's name rule against the spellings the program's own tests use:
// each "same" pair is one name, each "different" pair two, and free names are
// numbered past a taken name in any of its writings.
// @ts-expect-error node's own modules are not among the page's types
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { dedupeName, nameKey } from '../../src/core/names';

const spellings = JSON.parse(readFileSync(new URL('../../../tests/support/include/test_support/name_spellings.json', import.meta.url), 'utf8')) as {
  same: Array<[string, string]>;
  different: Array<[string, string]>;
};

describe('nameKey', () => {
  it.each(spellings.same)('%j and %j are one name', (taken, other) => {
    expect(nameKey(other)).toBe(nameKey(taken));
  });
  it.each(spellings.different)('%j and %j are two names', (taken, other) => {
    expect(nameKey(other)).not.toBe(nameKey(taken));
  });
  it('is its own key, so a set of keys can be asked with a key', () => {
    for (const [taken, other] of [...spellings.same, ...spellings.different]) {
      expect(nameKey(nameKey(taken))).toBe(nameKey(taken));
      expect(nameKey(nameKey(other))).toBe(nameKey(other));
    }
  });
});

describe('free names', () => {
  it('number a name past a taken one written otherwise', () => {
    const taken = new Set(['Straße', 'Straße (1)'].map(nameKey));
    expect(dedupeName('STRASSE', taken)).toBe('STRASSE (2)');
    expect(dedupeName('Strase', taken)).toBe('Strase');
  });
});
