import { describe, expect, test } from 'vitest';
import { cutPieces, cutToWidth, fitColumnWidths, storedWidth } from '../../src/results/column-fit';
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
    ['the waveform gives way first', 688, 1, [300, 72, 200, 116]],
    ['then the free text, to four fifths', 600, 1, [300, 72, 164, 64]],
    ['then the name, to four fifths', 544, 1, [248, 72, 160, 64]],
    ['then the list scrolls; the length is never cut', 300, 1, [240, 72, 160, 64]],
    ['at 130 % text the floors grow with it', 690, 1.3, [312, 94, 208, 83]],
  ])('%s', (_name, available, scale, want) => {
    expect(fitColumnWidths(full, available, scale)).toEqual(want);
  });

  test('a drawn width is stored at 100 % text', () => {
    expect(storedWidth(130, 1.3)).toBe(100);
    expect(storedWidth(130, 0)).toBe(130);
  });
});

describe('a name cut to its column', () => {
  const measure = (s: string) => s.length * 10;  // 10 px a character
  test.each([
    ['fits whole', 'door.wav', 80, null],
    ['cut with room for the ellipsis', 'door_slam_heavy.wav', 80, 'door_sl'],
    ['nothing fits but the ellipsis', 'door.wav', 10, ''],
    ['a surrogate pair is never split', 'ab\u{1F6AA}cd', 40, 'ab'],
  ])('%s', (_name, text, width, want) => {
    expect(cutToWidth(text, width, measure)).toBe(want);
  });

  test('a hit in the cut part draws no mark; one across the cut is marked up to it', () => {
    const pieces = highlightPieces('door_slam_heavy.wav', ['heavy', 'slam']);
    expect(cutPieces(pieces, 7)).toEqual([{ text: 'door_', hit: false }, { text: 'sl', hit: true }]);
    expect(cutPieces(pieces, 5)).toEqual([{ text: 'door_', hit: false }]);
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
    expect(fitter.cut('door_slam.wav', 80, '10px sans')).toBe('door_s');
    const measured = asked.length;
    expect(fitter.cut('door_slam.wav', 80, '10px sans')).toBe('door_s');
    expect(asked.length).toBe(measured);
    expect(fitter.cut('door_slam.wav', 80, '20px sans')).toBe('do');
    expect(fitter.cut('door.wav', 200, '10px sans')).toBeNull();
  });

  test('nothing to measure with: the name is left whole', async () => {
    const { NameFitter } = await import('../../src/results/name-fitter');
    expect(new NameFitter(() => null).cut('door_slam.wav', 10, '10px sans')).toBeNull();
  });
});
