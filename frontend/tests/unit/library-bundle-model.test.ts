import { describe, expect, test } from 'vitest';
import {confirmedReplacements, hasDuplicates, importEnd, markReplacedBy, matchState, summarisePrediction, type BundleManifest, type ImportBundleRow, type ImportedResult,} from '../../src/dialogs/library-bundle-model';

const manifest = (m: Partial<BundleManifest> = {}): BundleManifest =>
  ({ displayName: 'Lib', fileCount: 10, originalUuid: null, contentFingerprint: null, ...m });
const imported = (r: Partial<ImportedResult> = {}): ImportedResult => ({
  replaced: null, carriedItems: 0, droppedItems: 0, droppedItemsOldMissing: 0, smartRepointed: 0, replaceFailed: [], replaceError: null,
  replaceCheckFailed: false, tagsCarried: 0, ratingsKept: 0, ...r,
});
const row = (path: string, r: Partial<ImportBundleRow> = {}): ImportBundleRow => ({
  path, fileName: path, manifest: manifest(), manifestError: null, checked: true, name: path, searchRoot: '/s', result: { kind: 'idle' }, ...r,
});

describe('match reports', () => {
  test.each([
    [{ total: 100, matched: 0, missing: 100 }, false, { kind: 'none' }],
    [{ total: 100, matched: 90, missing: 6 }, false, { kind: 'partial', short: 4, excluding: false }],
    [{ total: 100, matched: 90, missing: 6 }, true, { kind: 'partial', short: 10, excluding: true }],
    [{ total: 100, matched: 94, missing: 6 }, false, { kind: 'missing-included', missing: 6 }],
    [{ total: 100, matched: 100, missing: 0 }, true, { kind: 'ready' }],
  ])('%j excluding missing %s', (counts, exclude, expected) => {
    expect(matchState({ matchedRoot: '/r', missingExamples: [], ...counts }, exclude)).toEqual(expected);
  });
});

describe('same-library bundles', () => {
  test('duplicates: an earlier import of the library, or two bundles sharing a fingerprint or uuid; null never matches', () => {
    expect(hasDuplicates([row('a', { manifest: manifest({ alreadyImportedAs: 'Old' }) })])).toBe(true);
    expect(hasDuplicates([row('a', { manifest: manifest({ originalUuid: 'u' }) }), row('b', { manifest: manifest({ originalUuid: 'u' }) })])).toBe(true);
    expect(hasDuplicates([row('a', { manifest: manifest({ contentFingerprint: 'f' }) }), row('b', { manifest: manifest({ contentFingerprint: 'f' }), checked: false })])).toBe(false);
    expect(hasDuplicates([row('a'), row('b')])).toBe(false);
  });

  test('an import replaces earlier rows of this run from the same library, except those it failed to replace', () => {
    const rows = [
      row('a', { name: 'A', manifest: manifest({ originalUuid: 'u' }), result: { kind: 'imported', result: imported() } }),
      row('b', { name: 'B', manifest: manifest({ originalUuid: 'u' }), result: { kind: 'imported', result: imported() } }),
      row('c', { name: 'C', manifest: manifest({ originalUuid: 'u' }), result: { kind: 'imported', result: imported({ replaceFailed: ['B'] }) } }),
    ];
    const after = markReplacedBy(rows, 2, new Set([0, 1, 2]));
    expect(after.map((r) => r.result.kind)).toEqual(['replaced', 'imported', 'imported']);
    expect(after[0]!.result).toMatchObject({ by: 'C' });
    expect(markReplacedBy(rows, 2, new Set([2])).map((r) => r.result.kind)).toEqual(['imported', 'imported', 'imported']);
  });

  test('predictions sum both kinds of drops per row; one unknown row makes the whole prediction unknown', () => {
    const rows = [row('a', { name: ' A ' }), row('b', { name: 'B' })];
    expect(summarisePrediction(rows, [{ path: 'b', dropped: 0, droppedOldMissing: 0 }, { path: 'a', dropped: 2, droppedOldMissing: 1 }]))
      .toEqual({ unknown: false, dropped: 2, oldMissing: 1, rows: [{ name: 'A', total: 3 }] });
    expect(summarisePrediction(rows, { a: { dropped: 1 }, b: { unknown: true } }).unknown).toBe(true);
    expect(summarisePrediction(rows, [{ path: 'a', dropped: 1 }]).unknown).toBe(true);
  });
});

describe('confirmed replacements', () => {
  test(
      'the preview\'s libraries, followed through this run\'s replacements, and this run\'s imports of the same library',
      () => {
        const a = row('a', {manifest: manifest({originalUuid: 'u', replacesLibraryIds: [3, 5]})});
        expect(confirmedReplacements(a, [], [])).toEqual([3, 5]);
        // 3 was replaced by 8, then 8 by 9 earlier in this run.
        expect(confirmedReplacements(a, [{oldId: 3, newId: 8}, {oldId: 8, newId: 9}], [])).toEqual([
          5, 9
        ]);
        const earlier = [
          {manifest: manifest({originalUuid: 'u'}), libraryId: 12},
          {manifest: manifest({originalUuid: 'v'}), libraryId: 13}
        ];
        expect(confirmedReplacements(a, [], earlier)).toEqual([3, 5, 12]);
        // A preview without the key, or no manifest at all, confirms nothing of its own.
        expect(confirmedReplacements(row('b'), [], earlier)).toEqual([]);
        expect(confirmedReplacements(row('c', {manifest: null}), [{oldId: 1, newId: 2}], earlier))
            .toEqual([]);
        // A loop in the records ends.
        expect(confirmedReplacements(a, [{oldId: 3, newId: 4}, {oldId: 4, newId: 3}], []))
            .toHaveLength(2);
      });
});

describe('how an import run ends', () => {
  const base = { finalizeFailed: false, cancelled: false, imported: 1, held: 0, targets: 1, rows: [row('a', { result: { kind: 'imported', result: imported() } })] };
  test.each([
    [{ finalizeFailed: true, cancelled: true }, 'finalize-failed'],
    [{ cancelled: true }, 'cancelled'],
    [{ imported: 1, targets: 2 }, 'partial'],
    [{ imported: 0, held: 1, rows: [row('a', { result: { kind: 'held', names: ['X'] } })] }, 'held'],
    [{ rows: [row('a', { result: { kind: 'replaced', by: 'B', prior: imported({ droppedItems: 1 }) } })] }, 'attention'],
    [{ rows: [row('a', { result: { kind: 'imported', result: imported({ replaceCheckFailed: true }) } })] }, 'attention'],
    [{}, 'done'],
  ])('%j', (patch, kind) => {
    expect(importEnd({ ...base, ...patch }).kind).toBe(kind);
  });
});
