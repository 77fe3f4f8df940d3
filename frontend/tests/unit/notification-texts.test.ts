import { beforeAll, describe, expect, test, vi } from 'vitest';
import { templates as en } from '../../src/i18n/generated/locales/en';
import { itemsCount, librariesDeletedBusyMoved, librariesDeletedKeptScanning, librariesFailedCount } from '../../src/i18n/count-phrases';

beforeAll(async () => {
  vi.stubGlobal('window', new EventTarget());
  vi.stubGlobal('document', { documentElement: { lang: '' } });
  const { switchLocale } = await import('../../src/i18n/localization');
  await switchLocale('en', false);
});

type Template = string | { strings: readonly string[]; values: readonly unknown[] };

// A catalogue entry with its placeholders written {0}, {1}, as the texts are given.
function shape(t: Template | undefined): string | undefined {
  if (t === undefined || typeof t === 'string') return t;
  return t.strings.reduce((out, s, i) => out + s + (i < t.values.length ? `{${String(t.values[i])}}` : ''), '');
}

// The English notifications of the library and tag menus and trees, word for word.
const TEXTS: Array<[string, string]> = [
  ['notifications.library-list-error', 'Failed to load the library list: {0}'],
  ['notifications.rename-error', 'Failed to rename "{0}": {1}'],
  ['notifications.tag-create-error', 'Failed to create tag "{0}": {1}'],
  ['notifications.tag-rename-error', 'Failed to rename tag "{0}": {1}'],
  ['notifications.tag-delete-error', 'Failed to delete tag "{0}": {1}'],
  ['notifications.tag-color-error', 'Failed to change the color of tag "{0}": {1}'],
  ['notifications.tag-sort-error', 'Failed to reorder within "{0}": {1}'],
  ['notifications.dropped-paths-unmatched-hint', 'They may not be registered in a library, or may have been moved or deleted after registration'],
  ['notifications.library-register-error', 'Failed to register "{0}": {1}'],
  ['notifications.library-scan-error', 'Failed to scan "{0}": {1}'],
  ['notifications.tags-clear-error', 'Failed to clear tags: {0}'],
];

// Texts with a count, written "file(s)" where one form must serve every count:
// in English each count takes its own form, word for word as below.
const COUNTED_TEXTS: Array<[string, string]> = [
  ['notifications.dropped-paths-unmatched', '{0} files were not found in any library and were not added'],
  ['notifications.dropped-paths-unmatched-one', '{0} file was not found in any library and was not added'],
  ['library-io.import.predict-warn', 'This import will take {0} items out of collections'],
  ['library-io.import.predict-warn-one', 'This import will take {0} item out of collections'],
  ['library-io.import.predict-confirm', 'This import will take {0} items out of collections. Import anyway?'],
  ['library-io.import.predict-confirm-one', 'This import will take {0} item out of collections. Import anyway?'],
  ['smart-editor.relative-days-suffix', 'days ago'],
  ['smart-editor.relative-days-suffix-one', 'day ago'],
  ['ucs-autotag.done-partial', 'Done: tagged {0} ({1})'],
];

describe('notification texts', () => {
  test.each([...TEXTS, ...COUNTED_TEXTS])('%s', (id, want) => {
    expect(shape(en[id as keyof typeof en] as Template | undefined)).toBe(want);
  });

  // The auto-tagging's partial success is made of two counted phrases.
  test.each([
    [3, 2, '3 items', '2 libraries failed'],
    [1, 1, '1 item', '1 library failed'],
  ])('tagged %i, %i failed', (tagged, failed, items, libraries) => {
    expect([itemsCount(tagged), librariesFailedCount(failed)]).toEqual([items, libraries]);
  });

  // Libraries left undeleted: a plain deletion keeps the busy ones, a folder
  // deleted with its libraries moves them up; both with their counts.
  test.each([
    ['libraries deleted', () => librariesDeletedKeptScanning(3, 2), 'Deleted 3 libraries. 2 were not deleted because they are still being processed'],
    ['a folder deleted with its libraries', () => librariesDeletedBusyMoved(3, 2), 'Deleted 3 libraries. 2 were busy and moved up one level instead of being deleted'],
  ])('%s', (_name, make, want) => {
    expect(make()).toBe(want);
  });

  test('the folder deletion has its own entry', () => {
    expect(shape(en['notifications.bulk-delete-preserved' as keyof typeof en] as Template | undefined)).toBe('{0}. {1}');
  });
});
