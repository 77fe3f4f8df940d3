// Values the detail panel works out from a row.
import { describe, expect, it } from 'vitest';
import { channelsText, folderText, wrapPieces } from '../../src/detail/detail-values';
import { formatEpochMinutes } from '../../src/core/format';

describe('detail values', () => {
  it.each([
    ['/sfx/doors/slam.wav', '/sfx/doors'],
    ['/slam.wav', '/slam.wav'],
    ['slam.wav', 'slam.wav'],
    ['D:\\sfx\\slam.wav', 'D:\\sfx\\slam.wav'],
    ['/sfx/a\\b/slam.wav', '/sfx/a\\b'],
  ])('folder of %s is %s', (path, want) => {
    expect(folderText(path)).toBe(want);
  });

  it.each([
    [1, '1 ch (Mono)'],
    [2, '2 ch (Stereo)'],
    [6, '6 ch'],
    [0, ''],
    [null, ''],
  ])('%s channels read %s', (n, want) => {
    expect(channelsText(n)).toBe(want);
  });

  it('dates to the minute with two-digit fields, none for no date', () => {
    const seconds = new Date(2024, 2, 5, 9, 7, 59).getTime() / 1000;
    expect([formatEpochMinutes(seconds), formatEpochMinutes(null)]).toEqual(['2024/03/05 09:07', '']);
  });
});

describe('wrapping long values', () => {
  it.each([
    ['door_creak_02.wav', ['door_', 'creak_', '02.', 'wav']],
    ['/sfx/Foley/doors', ['/', 'sfx/', 'Foley/', 'doors']],
    ['C:\\sfx\\a-b', ['C:\\', 'sfx\\', 'a-', 'b']],
    ['ends/', ['ends/']],
    ['雨の音', ['雨の音']],
    ['', ['']],
  ])('%s breaks only after separators, keeping every character', (text, pieces) => {
    expect(wrapPieces(text)).toEqual(pieces);
    expect(wrapPieces(text).join('')).toBe(text);
  });
});
