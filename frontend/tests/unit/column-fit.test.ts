import { describe, expect, test } from 'vitest';
import { cutToWidth, fitColumnWidths, slicePieces, storedWidth } from '../../src/results/column-fit';
import { highlightPieces } from '../../src/results/highlight';

const cols = [
  { key: '__number', drawWidth: 48 },
  { key: 'filename', drawWidth: 300 },
  { key: 'duration', drawWidth: 72 },
];
// A list as the window shows it by default, with a free-text column.
const full = [
  { key: 'filename', drawWidth: 300 },
  { key: 'duration', drawWidth: 72 },
  { key: 'folder', drawWidth: 200, give: 'cut' as const },
  { key: 'waveform', drawWidth: 216, give: 'shrink' as const },
];

describe('result list column widths', () => {
  test.each([
    ['100 % text in a wide list: the name takes the rest', 1000, 1, {}, [48, 880, 72]],
    ['130 % text grows every column', 1000, 1.3, {}, [62, 390 + 454, 94]],
    ['a little narrower: the name gives way, the times keep the width their text needs', 400, 1, {}, [48, 280, 72]],
    ['narrower: the name stops at four fifths of its width and the list scrolls', 200, 1, {}, [48, 240, 72]],
    ['a column being dragged in a narrow list is drawn as dragged', 350, 1, { duration: 100 }, [48, 240, 100]],
    ['a list not measured yet keeps the stored widths', 0, 1, {}, [48, 300, 72]],
    ['a name being dragged is drawn as dragged', 1000, 1, { filename: 200 }, [48, 200, 72]],
    ['another column being dragged: the name still fills', 1000, 1, { duration: 100 }, [48, 852, 100]],
    ['a broken scale counts as 100 %', 420, Number.NaN, {}, [48, 300, 72]],
    ['the floors follow the text size', 100, 1.3, {}, [62, 312, 94]],
  ])('%s', (_name, available, scale, live, want) => {
    expect(fitColumnWidths(cols, available as number, scale as number, live as Record<string, number>)).toEqual(want);
  });

  test.each([
    ['the waveform gives way first, to a width that still shows its shape', 688, 1, [300, 72, 196, 120]],
    ['then the free text, to four fifths', 652, 1, [300, 72, 160, 120]],
    ['then the name, to four fifths', 600, 1, [248, 72, 160, 120]],
    ['then the free text and the name further, to their floors, while the waveform keeps its shape', 544, 1, [218, 72, 134, 120]],
    ['the name further still where that spares the list its scroll, the waveform keeping its shape', 340, 1, [108, 72, 40, 120]],
    ['then the waveform gives what is still lacking', 316, 1, [88, 72, 40, 116]],
    ['a list that scrolls all the same keeps its names\' take numbers whole, the waveform at its floor', 200, 1, [144, 72, 40, 64]],
    ['at 130 % text the floors grow with it', 690, 1.3, [276, 94, 164, 156]],
    ['at 130 % text, past every floor', 200, 1.3, [187, 94, 52, 83]],
  ])('%s', (_name, available, scale, want) => {
    expect(fitColumnWidths(full, available, scale)).toEqual(want);
  });

  // Numbers beside the name: each needs less than it is given.
  const numbers = [
    { key: 'filename', drawWidth: 300 },
    { key: 'duration', drawWidth: 72, give: 'spare' as const, need: 60 },
    { key: 'channels', drawWidth: 85, give: 'spare' as const, need: 66 },
    { key: 'waveform', drawWidth: 216, give: 'shrink' as const },
  ];
  test.each([
    ['the waveform gives way first', 600, 1, [300, 72, 85, 143]],
    ['then the numbers give up the room their texts do not need, before the name is cut', 546, 1, [300, 60, 66, 120]],
    ['then the name; a number is never cut below its text', 500, 1, [254, 60, 66, 120]],
    ['a number without a measured need keeps its width', 500, 1, [242, 72, 66, 120], { duration: undefined }],
    ['the name is cut before the waveform goes below its readable width', 350, 1, [150, 40, 40, 120], { duration: 10, channels: 10 }],
    ['never below the floor of any column', 200, 1, [144, 40, 40, 64], { duration: 10, channels: 10 }],
  ])('%s', (_name, available, scale, want, needs?: Record<string, number | undefined>) => {
    const columns = numbers.map((c) => (needs && c.key in needs ? { ...c, need: needs[c.key] } : c));
    expect(fitColumnWidths(columns, available, scale)).toEqual(want);
  });

  // A number is never cut: one whose text needs more than the width stored
  // for it (a collection's `#` past 9 rows with its grip, a length written in
  // milliseconds) is drawn at what it needs; the name takes what is left.
  test.each([
    ['in a wide list', 1000, [1000 - 81 - 53 - 216, 81, 53, 216]],
    ['in a narrow one, the waveform giving way first', 600, [250, 81, 53, 216]],
  ])('a number wider than its stored width is drawn whole: %s', (_name, available, want) => {
    const columns = [
      { key: 'filename', drawWidth: 300 },
      { key: 'duration', drawWidth: 72, give: 'spare' as const, need: 81, valueNeed: 81 },
      { key: '__number', drawWidth: 48, give: 'spare' as const, need: 53, valueNeed: 53 },
      { key: 'waveform', drawWidth: 216, give: 'shrink' as const },
    ];
    const widths = fitColumnWidths(columns, available, 1);
    expect(widths.slice(1, 3)).toEqual(want.slice(1, 3));
    expect(widths.reduce((a, b) => a + b, 0)).toBeLessThanOrEqual(Math.max(available, 300 + 81 + 53 + 120));
  });

  // Headers wider than their values (Japanese "チャンネル" over "2") are cut,
  // their whole text in the tooltip, before the name loses a take's number or
  // the waveform its readable width; the values are never cut.
  const headed = [
    { key: 'filename', drawWidth: 300 },
    { key: 'channels', drawWidth: 85, give: 'spare' as const, need: 72, valueNeed: 33 },
    { key: 'sampleRate', drawWidth: 110, give: 'spare' as const, need: 94, valueNeed: 62 },
    { key: 'waveform', drawWidth: 216, give: 'shrink' as const },
  ];
  test.each([
    ['room for the headers: kept whole', 430, [144, 72, 94, 120]],
    ['less: the headers give way toward their values, the name keeps its floor', 380, [144, 47, 69, 120]],
    ['less still: the name gives what spares the scroll, the values stay whole', 330, [108, 40, 62, 120]],
  ])('%s', (_name, available, want) => {
    expect(fitColumnWidths(headed, available, 1)).toEqual(want);
  });

  test('a drawn width is stored at 100 % text', () => {
    expect(storedWidth(130, 1.3)).toBe(100);
    expect(storedWidth(130, 0)).toBe(130);
  });
});

describe('a name cut to its column', () => {
  const measure = (s: string) => s.length * 10;  // 10 px a character, the ellipsis too
  test.each([
    ['fits whole', 'door.wav', 80, null],
    ['its start and its end kept, the end given up to two fifths', 'door_slam_heavy_take.wav', 150, { head: 9, tail: 5 }],
    ['more of the end where that holds the take\'s number whole', 'door_slam_heavy_take_03.wav', 150, { head: 8, tail: 6 }],
    ['in a narrow cell the take\'s number before the start', 'hit_metal_long_name_11.wav', 80, { head: 1, tail: 6 }],
    ['a take\'s number longer than the cell: its end only', 'take_20270103120000.wav', 80, { head: 0, tail: 7 }],
    ['narrow: still both ends', 'door_slam_heavy.wav', 80, { head: 5, tail: 2 }],
    ['nothing fits but the ellipsis', 'door.wav', 10, { head: 0, tail: 0 }],
    ['a surrogate pair is never split at the start', 'ab\u{1F6AA}cdefgh', 60, { head: 2, tail: 2 }],
    ['nor at the end', 'abcdefgh\u{1F6AA}', 50, { head: 4, tail: 0 }],
  ])('%s', (_name, text, width, want) => {
    expect(cutToWidth(text, width, measure)).toEqual(want);
  });

  test('names that differ only at the end stay apart however narrow the cell', () => {
    const names = Array.from({ length: 10 }, (_, i) => `DOORMetl_Slam Heavy_ACME_Session_${String(i).padStart(2, '0')}.wav`);
    for (const width of [80, 100, 160, 240, 320]) {
      const shown = names.map((n) => {
        const cut = cutToWidth(n, width, measure)!;
        return `${n.slice(0, cut.head)}…${n.slice(n.length - cut.tail)}`;
      });
      expect(new Set(shown).size, `${width}: ${shown.join(' ')}`).toBe(names.length);
    }
  });

  test('a hit in the part left out draws no mark; one across a cut is marked up to it', () => {
    const pieces = highlightPieces('door_slam_heavy.wav', ['heavy', 'slam']);
    expect(slicePieces(pieces, 0, 7)).toEqual([{ text: 'door_', hit: false }, { text: 'sl', hit: true }]);
    expect(slicePieces(pieces, 0, 5)).toEqual([{ text: 'door_', hit: false }]);
    expect(slicePieces(pieces, 13, 19)).toEqual([{ text: 'vy', hit: true }, { text: '.wav', hit: false }]);
  });
});

describe('the name fitter', () => {
  test('measures in the given font once per name, width and font', async () => {
    const { NameFitter } = await import('../../src/results/name-fitter');
    const asked: string[] = [];
    const fitter = new NameFitter((font, text) => {
      asked.push(font);
      return text.length * (font.startsWith('20px') ? 20 : 10);
    });
    expect(fitter.cut('door_slam.wav', 80, '10px sans')).toEqual({ head: 4, tail: 2 });
    const measured = asked.length;
    expect(fitter.cut('door_slam.wav', 80, '10px sans')).toEqual({ head: 4, tail: 2 });
    expect(asked.length).toBe(measured);
    expect(fitter.cut('door_slam.wav', 80, '20px sans')).toEqual({ head: 1, tail: 1 });
    expect(fitter.cut('door.wav', 200, '10px sans')).toBeNull();
  });

  test('nothing to measure with: the name is left whole', async () => {
    const { NameFitter } = await import('../../src/results/name-fitter');
    expect(new NameFitter(() => null).cut('door_slam.wav', 10, '10px sans')).toBeNull();
  });
});
