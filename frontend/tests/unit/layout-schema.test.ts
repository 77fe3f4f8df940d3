import { describe, expect, it } from 'vitest';
import { defaultLayout, migrateLayout, normalizeLayoutKey, stampLayout, LAYOUT_KEYS } from '../../src/layout/schema';

const NOW = 1_700_000_000;

describe('migrateLayout', () => {
  it('turns an old document without a version into the current one', () => {
    const got = migrateLayout({ andOr: 'AND', librariesOpen: true }, NOW);
    expect(got.tagMode).toBe('AND');
    expect(got.grayResetAt).toBe(NOW);
    expect(got.locale).toBe('ja');
    expect(Object.keys(got).sort()).toEqual([...LAYOUT_KEYS].sort());
    expect(got).not.toHaveProperty('andOr');
    expect(got).not.toHaveProperty('librariesOpen');
  });

  it('leaves a current document\'s locale and time alone', () => {
    const got = migrateLayout({ __schema_version: 39, grayResetAt: 5, locale: 'zh-Hant' }, NOW);
    expect(got.grayResetAt).toBe(5);
    expect(got.locale).toBe('zh-Hant');
  });

  it.each([
    ['no document', undefined],
    ['a list', [1, 2]],
    ['text', 'broken'],
  ])('gives the defaults for %s', (_n, stored) => {
    expect(migrateLayout(stored, NOW)).toEqual(defaultLayout());
  });
});

describe('normalizeLayoutKey', () => {
  it.each([
    ['number above range is clamped', 'leftW', 1000, 520],
    ['number given as text takes the default', 'leftW', '300', 250],
    ['NaN takes the default', 'textScale', Number.NaN, 100],
    ['boolean of another type takes the default', 'playedDimEnabled', 'yes', true],
    ['unknown enum value takes the default', 'splitOrient', 'diagonal', 'h'],
    ['semantic mode is off while its feature is off', 'searchMode', 'semantic', 'keyword'],
    ['empty string reads as null', 'deviceId', '', null],
    ['unknown locale reads as English', 'locale', 'fr', 'en'],
  ])('%s', (_n, key, stored, want) => {
    expect(normalizeLayoutKey(key, stored)).toEqual(want);
  });

  it('keeps known, distinct columns and clamps widths', () => {
    expect(normalizeLayoutKey('columnConfig', {
      order: ['rating', 'rating', 'nope', 'waveform'],
      visibility: { rating: false, nope: true, size: 'x' },
      widths: { rating: 5, waveform: 5000, folder: Number.POSITIVE_INFINITY },
    })).toEqual({ order: ['rating', 'waveform'], visibility: { rating: false }, widths: { rating: 40, waveform: 1000 } });
  });

  it('keeps the first of two pinned tabs with one id and falls back to the search tab', () => {
    const got = normalizeLayoutKey('pinnedTabs', {
      tabs: [{ id: 'a', query: 'door' }, { id: 'a', query: 'dup' }, { id: '', query: 'x' }],
      activeId: 'gone',
    }) as { tabs: Array<{ id: string; query: string }>; activeId: string };
    expect(got.tabs.map((t) => [t.id, t.query])).toEqual([['a', 'door']]);
    expect(got.activeId).toBe('search');
  });

  it('keeps a pinned tab\'s default-label number only when it is a whole number from 0', () => {
    const got = normalizeLayoutKey('pinnedTabs', {
      tabs: [{ id: 'a', autoLabel: 2 }, { id: 'b', autoLabel: -1 }, { id: 'c', autoLabel: '1' }, { id: 'd' }],
    }) as { tabs: Array<{ id: string; autoLabel?: number }> };
    expect(got.tabs.map((t) => [t.id, t.autoLabel ?? null])).toEqual([['a', 2], ['b', null], ['c', null], ['d', null]]);
  });

  it.each([
    ['a folder without its path is no home', { libraryId: 3, dirId: 7 }, { libraryId: null, dirId: null, path: null, name: null, folderId: null }],
    ['an organising folder wins', { folderId: 2, libraryId: 3 }, { libraryId: null, dirId: null, path: null, name: null, folderId: 2 }],
    ['a library', { libraryId: 4, name: 'Foley' }, { libraryId: 4, dirId: null, path: null, name: 'Foley', folderId: null }],
  ])('home node: %s', (_n, stored, want) => {
    expect(normalizeLayoutKey('homeNode', stored)).toEqual(want);
  });
});

it('writes the schema version first', () => {
  const written = JSON.stringify(stampLayout(defaultLayout()));
  expect(written.startsWith('{"__schema_version":39,')).toBe(true);
});
