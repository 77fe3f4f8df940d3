import { beforeAll, describe, expect, test, vi } from 'vitest';
import { templates as en } from '../../src/i18n/generated/locales/en';
import { templates as zhHans } from '../../src/i18n/generated/locales/zh-Hans';
import { templates as zhHant } from '../../src/i18n/generated/locales/zh-Hant';
import {
  collectionItemsCount,
  collectionsCount,
  collectionsDeletedLockedMoved,
  foldersCount,
  librariesDeletedBusyMoved,
  librariesDeletedKeptScanning,
  librariesFailedCount,
} from '../../src/i18n/count-phrases';
import { syncHoldReason } from '../../src/trees/library-sync-hold';

beforeAll(async () => {
  vi.stubGlobal('window', new EventTarget());
  vi.stubGlobal('document', { documentElement: { lang: '' } });
  const { switchLocale } = await import('../../src/i18n/localization');
  await switchLocale('en', false);
});

const text = (t: unknown) => JSON.stringify(t);

// Every message whose count can be 1 has a singular form in English; Chinese
// has one form, so both read the same.
const COUNTED = [
  'library-io.export.done',
  'library-io.export.done-partial',
  'library-io.import.done',
  'library-io.import.done-attention',
  'library-io.import.done-held',
  'library-io.import.done-partial',
  'library-io.import.match-done',
  'library-io.import.predict-confirm',
  'library-io.import.predict-warn',
  'library-io.import.row-dropped-title',
  'library-io.import.row-dropped-old-missing-title',
  'library-io.import.row-match-partial-title',
  'library-io.import.row-match-mismatch-title',
  'collection-io.export.note-skipped-items',
  'notifications.scratch-add-failed',
  'notifications.scan-invalid-names',
  'app-shell.scratch.remove-confirm',
  'notifications.scratch-add-failed-in-use',
  'notifications.dropped-paths-unmatched',
  'library-tree.lamp-analysis-failed',
  'library-tree.sync-held-removal',
  'lib-locations.match-progress-searching',
  'lib-locations.search-progress-visited',
  'smart-editor.relative-days-suffix',
  'count.collections',
  'count.folders',
  'count.libraries-deleted',
  'count.libraries-kept-scanning',
  'count.libraries-busy-moved',
  'count.collections-deleted',
  'count.collections-locked-moved',
] as const;

describe('count messages', () => {
  test.each(COUNTED)('%s has a singular and a plural form', (id) => {
    const one = text(en[`${id}-one` as keyof typeof en]);
    const other = text(en[id as keyof typeof en]);
    expect(one).not.toBe('undefined');
    expect(one).not.toBe(other);
    expect(`${one} ${other}`).not.toContain('(s)');
    for (const zh of [zhHans, zhHant]) expect(text(zh[`${id}-one` as keyof typeof zh])).toBe(text(zh[id as keyof typeof zh]));
  });

  // The Japanese bullet "・" and spaces inside brackets are Japanese typography
  // only, but for the import confirmation's two reasons: in English they keep
  // the source's mark, so they stand apart from the per-library rows below them.
  const ENGLISH_MARKED = ['library-io.import.predict-reason-not-found', 'library-io.import.predict-reason-old-missing'];
  test.each([['English', en, ENGLISH_MARKED], ['Simplified Chinese', zhHans, []], ['Traditional Chinese', zhHant, []]] as const)(
    '%s texts use their own punctuation', (_name, catalogue, marked) => {
      const texts = Object.entries(catalogue).map(([id, t]) => [id, text(t)] as const);
      expect(texts.filter(([, t]) => t.includes('・')).map(([id]) => id)).toEqual(marked);
    });

  test.each([
    ['one collection', () => collectionsCount(1), '1 collection'],
    ['grouped collections', () => collectionsCount(3004), '3,004 collections'],
    ['no folders', () => foldersCount(0), '0 folders'],
    ['collection items', () => collectionItemsCount(1), '1 collection item'],
    ['one library failed', () => librariesFailedCount(1), '1 library failed'],
    ['libraries deleted, one kept', () => librariesDeletedKeptScanning(1, 1), 'Deleted 1 library. 1 was not deleted because it is still being processed'],
    ['many deleted, many kept', () => librariesDeletedKeptScanning(1200, 2), 'Deleted 1,200 libraries. 2 were not deleted because they are still being processed'],
    ['a folder deleted, one library busy', () => librariesDeletedBusyMoved(2, 1), 'Deleted 2 libraries. 1 was busy and moved up one level instead of being deleted'],
    ['collections, one locked', () => collectionsDeletedLockedMoved(2, 1), 'Deleted 2 collections. 1 locked one was moved up one level instead of being deleted'],
    ['one of two files not found', () => syncHoldReason({ kind: 'removal', reason: '', missing: 1, rows: 2 }),
      '1 file of the 2 the library holds can no longer be found. Check that its drive is connected. If it was really deleted, rescan the library: its rescan removes it'],
    ['three of twelve files not found', () => syncHoldReason({ kind: 'removal', reason: '', missing: 3, rows: 12 }),
      '3 files of the 12 the library holds can no longer be found. Check that its drive is connected. If they were really deleted, rescan the library: its rescan removes them'],
  ])('%s', (_name, make, want) => {
    expect(make()).toBe(want);
  });
});
