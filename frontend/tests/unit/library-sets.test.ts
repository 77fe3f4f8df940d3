import { describe, expect, it } from 'vitest';
import { applyInput, firstInvalid, moveDraft, uniqueName, type LibrarySetDraft } from '../../src/dialogs/library-set-model';

const d = (key: string, name: string, uuid: string | null = key): LibrarySetDraft => ({ uuid, key, name, libraryIds: [] });

describe('library set drafts', () => {
  it('new names count up past taken ones, compared without case', () => {
    const drafts = [d('a', 'New Library Set'), d('b', 'new library set (1)')];
    expect(uniqueName('New Library Set', drafts)).toBe('New Library Set (2)');
    expect(uniqueName('Foley', drafts)).toBe('Foley');
  });

  it('the later of two names differing only in case is the one to fix; a blank name too', () => {
    expect(firstInvalid([d('a', 'Drums'), d('b', 'drums ')])?.key).toBe('b');
    expect(firstInvalid([d('a', ' '), d('b', 'x')])?.key).toBe('a');
    expect(firstInvalid([d('a', 'A'), d('b', 'B')])).toBeNull();
  });

  it.each([
    [0, 2, ['b', 'a', 'c']],
    [2, 0, ['c', 'a', 'b']],
    [1, 1, ['a', 'b', 'c']],
    [0, 1, ['a', 'b', 'c']], // onto the lower half of the row just above: no change
  ])('move %i to drop place %i', (from, drop, want) => {
    expect(moveDraft([d('a', 'A'), d('b', 'B'), d('c', 'C')], from, drop).map((x) => x.key)).toEqual(want);
  });

  it('apply sends the deleted stored sets, every draft trimmed, and the known libraries', () => {
    expect(applyInput([d('new:1', ' Pads ', null)], ['u1'], [1, 2])).toEqual({
      deleted: ['u1'],
      sets: [{ uuid: null, name: 'Pads', libraryIds: [] }],
      knownLibraryIds: [1, 2],
    });
  });
});
