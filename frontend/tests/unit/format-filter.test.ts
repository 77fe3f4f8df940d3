// The format filter: request records, stored form and the badge actions.
import { describe, expect, it } from 'vitest';
import {
  formatFilterMatchesNothing, fromStoredFormatFilter, fullFormatFilter, isFormatFilterInactive, itemLabel, soloItem,
  toggleItem, toRequestFormatFilters, toStoredFormatFilter, withItems,
} from '../../src/filters/format-filter';

const NO_RESTRICTION = { formats: [], channels: [], bitDepths: [], sampleRates: [], sampleRateOther: false, hasLoop: null, lengthBuckets: [], ratings: [] };
const RATES = ['8000', '11025', '16000', '22050', '32000', '44100', '48000', '88200', '96000', '176400', '192000'];

describe('request record', () => {
  it.each([
    ['everything enabled', fullFormatFilter(), NO_RESTRICTION],
    ['formats as codes in table order', withItems(fullFormatFilter(), 'format', ['AAC', 'WAV', 'MP3']), { ...NO_RESTRICTION, formats: [0, 2, 4] }],
    ['loop Yes and No', withItems(fullFormatFilter(), 'loop', ['No', 'Yes']), NO_RESTRICTION],
    ['loop No only', withItems(fullFormatFilter(), 'loop', ['No']), { ...NO_RESTRICTION, hasLoop: false }],
    ['all rates but other', withItems(fullFormatFilter(), 'sr', RATES), { ...NO_RESTRICTION, sampleRates: RATES.map(Number) }],
    ['other only', withItems(fullFormatFilter(), 'sr', ['__other__']), { ...NO_RESTRICTION, sampleRateOther: true }],
    ['bit depths as texts', withItems(fullFormatFilter(), 'bits', ['32f', '24']), { ...NO_RESTRICTION, bitDepths: ['24', '32f'] }],
  ])('%s', (_, state, want) => {
    expect(toRequestFormatFilters(state)).toEqual(want);
  });

  it('an emptied category lists nothing like a full one, but matches nothing', () => {
    const empty = withItems(fullFormatFilter(), 'rating', []);
    expect(toRequestFormatFilters(empty)).toEqual(NO_RESTRICTION);
    expect([formatFilterMatchesNothing(empty), formatFilterMatchesNothing(fullFormatFilter())]).toEqual([true, false]);
    expect([isFormatFilterInactive(empty), isFormatFilterInactive(fullFormatFilter())]).toEqual([false, true]);
  });
});

describe('stored form', () => {
  it('round-trips the disabled items', () => {
    const s = withItems(withItems(fullFormatFilter(), 'channels', ['1', '2']), 'length', ['short']);
    const stored = toStoredFormatFilter(s);
    expect(stored.channels).toEqual(['3', '4', '5', '6', '7', '8']);
    expect(fromStoredFormatFilter(stored)).toEqual(s);
  });

  it.each([
    ['an unknown item leaves the category enabled', { format: ['WMA'] }],
    ['garbage is ignored', 'nope'],
    ['a missing category is enabled', {}],
  ])('%s', (_, stored) => {
    expect(fromStoredFormatFilter(stored)).toEqual(fullFormatFilter());
  });
});

describe('badge actions and labels', () => {
  it('toggling keeps table order; ctrl-click solos, and again restores the category', () => {
    const off = toggleItem(fullFormatFilter(), 'rating', '3');
    expect(toggleItem(off, 'rating', '3').rating).toEqual(['0', '1', '2', '3', '4', '5']);
    const solo = soloItem(fullFormatFilter(), 'format', 'FLAC');
    expect(solo.format).toEqual(['FLAC']);
    expect(soloItem(solo, 'format', 'FLAC').format).toHaveLength(7);
  });

  it.each([
    ['sr', '48000', '48k'], ['sr', '44100', '44.1k'], ['sr', '11025', '11.0k'], ['rating', '0', '未評価'], ['rating', '4', '★4'], ['bits', '32f', '32f'],
  ] as const)('%s %s reads %s', (c, item, label) => {
    expect(itemLabel(c, item)).toBe(label);
  });
});
