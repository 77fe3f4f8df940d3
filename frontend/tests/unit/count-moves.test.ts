// What a stored smart rule reads, as the count table sees it: a rule the
// window cannot read in full is counted again on every change.
import { describe, expect, it } from 'vitest';
import { ruleKinds, smartMovedBy } from '../../src/trees/count-moves';

const doc = (d: Record<string, unknown>) => JSON.stringify({ version: 2, query: '*', matchMode: 'all', ...d });

describe('what a smart rule reads', () => {
  it('names the kinds of its parts, and none for what selects nothing', () => {
    const cases: Array<[string, string | null, string[] | null]> = [
      ['every sound', doc({}), []],
      ['a search text', doc({ query: ' door ' }), ['text']],
      ['a loop filter that keeps sounds without loops', doc({ formatFilters: { hasLoop: false } }), ['format']],
      ['filters left empty or off', doc({ formatFilters: { ratings: [], hasLoop: null, sampleRateOther: false } }), []],
      ['tags and a library', doc({ tagIds: [3], libraryId: 2 }), ['library', 'tag']],
      ['folders named by their place', doc({ scopeDirRefs: [{ libraryUuid: 'u', path: 'a' }] }), ['folder']],
      ['a condition of a field it does not know', doc({ conditions: [{ field: 'mood', operator: 'eq', value: { type: 'number', value: 1 } }] }), null],
      ['a filter it does not know', doc({ formatFilters: { moods: [1] } }), null],
      ['a rule it cannot read', '{', null],
      ['no rule', null, null],
    ];
    for (const [what, query, kinds] of cases) {
      const got = ruleKinds(query);
      expect(got && [...got].sort(), what).toEqual(kinds && [...kinds].sort());
    }
  });

  it('counts a rule it cannot read again on a rating and on a tag, and none on check marks', () => {
    const entries = [
      { id: 1, kind: 'smart', query: '{' },
      { id: 2, kind: 'smart', query: doc({ query: 'door' }) },
      { id: 3, kind: 'collection' },
    ];
    expect(smartMovedBy(['ratings'], entries)).toEqual([1]);
    expect(smartMovedBy(['tags'], entries)).toEqual([1]);
    expect(smartMovedBy(['check', 'history'], entries)).toEqual([]);
    expect(smartMovedBy(['tags', 'libraries'], entries)).toBe('every');
  });
});
