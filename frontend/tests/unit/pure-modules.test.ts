// Locale choice, row windowing, keyword pool, highlighting and display paths.
import { describe, expect, it } from 'vitest';
import { detectLocale } from '../../src/i18n/detect';
import { clampRowScale, listRowHeight, scrollTopToReveal, treeRowHeight, visibleRowWindow } from '../../src/core/display-scale';
import { addToHistory, addToPool, appendPoolWord, rankPoolWords } from '../../src/search/keyword-pool';
import { highlightPieces, searchTerms } from '../../src/results/highlight';
import { folderOf, setPathDisplayMappings, toDisplayPath } from '../../src/scope/display-path';
import { toHexColor } from '../../src/core/theme';

describe('detectLocale', () => {
  it.each([
    [['zh-TW', 'en'], 'zh-Hant'],
    [['zh-HK'], 'zh-Hant'],
    [['zh-Hant-MO'], 'zh-Hant'],
    [['zh-CN'], 'zh-Hans'],
    [['zh'], 'zh-Hans'],
    [['fr', 'ja'], 'ja'],
    [['EN-gb'], 'en'],
    [['fr', 'de'], 'en'],
    [[], 'en'],
  ])('%j gives %s', (langs, want) => {
    expect(detectLocale(langs)).toBe(want);
  });
});

describe('visibleRowWindow', () => {
  it.each([
    ['empty list', 0, 600, 0, { start: 0, end: 0 }],
    ['top of a long list: viewport plus overscan below', 0, 330, 1000, { start: 0, end: 27 }],
    ['scrolled: overscan on both sides', 3320, 330, 1000, { start: 92, end: 119 }],
    ['near the end: cut at the row count', 33000, 330, 1000, { start: 991, end: 1000 }],
    ['a tiny viewport still draws a row', 0, 0, 10, { start: 0, end: 10 }],
  ])('%s', (_n, top, height, count, want) => {
    expect(visibleRowWindow(top, height, count)).toEqual(want);
  });

  it.each([
    ['top: the viewport and one overscan below', 0, { start: 0, end: 19 }],
    ['scrolled: as a window of fixed size', 3320, { start: 92, end: 119 }],
  ])('without a fixed size, %s', (_n, top, want) => {
    expect(visibleRowWindow(top, 330, 1000, { fixedSize: false })).toEqual(want);
  });

  it('stays the same size however many rows there are', () => {
    const a = visibleRowWindow(50_000, 600, 100_000);
    const b = visibleRowWindow(50_000, 600, 1_000_000);
    expect(a).toEqual(b);
    expect(a.end - a.start).toBeLessThan(60);
  });
});

describe('scrollTopToReveal', () => {
  it.each([
    ['row 0 from further down goes to the top', 0, 100, 300, 0],
    ['a visible row does not scroll', 3, 0, 300, 0],
    ['a row below scrolls it to the bottom edge', 20, 0, 300, 20 + 21 * 33 - 300],
    ['a row above scrolls it to the top', 5, 1000, 300, 165],
  ])('%s', (_n, row, top, height, want) => {
    expect(scrollTopToReveal(row, top, height)).toBe(want);
  });
});

it.each([
  [49, 50, 17, 14],
  [121, 120, 40, 34],
  ['x', 100, 33, 28],
])('row scale %s clamps to %s', (given, scale, list, tree) => {
  expect(clampRowScale(given)).toBe(scale);
  expect(listRowHeight(given)).toBe(list);
  expect(treeRowHeight(given)).toBe(tree);
});

describe('keyword pool', () => {
  it('counts a word once per query, ties newest first', () => {
    const pool = ['door -slam', 'Door slam', 'rain'];
    expect(rankPoolWords(pool)).toEqual([
      { word: 'door', count: 2 },
      { word: 'slam', count: 2 },
      { word: 'rain', count: 1 },
    ]);
  });

  it('drops connectives, quotes and wildcards and folds width', () => {
    expect(rankPoolWords(['"metal" OR ｗｏｏｄ* and'])).toEqual([
      { word: 'metal', count: 1 },
      { word: 'wood', count: 1 },
    ]);
  });

  it('keeps at most 100 queries, newest first, repeats allowed', () => {
    let pool: string[] = [];
    for (let i = 0; i < 105; i++) pool = addToPool(pool, `q${i % 3}`);
    expect(pool).toHaveLength(100);
    expect(pool[0]).toBe('q2');
    expect(addToPool(pool, '   ')).toEqual(pool);
  });

  it('keyword history is distinct, most recent first, at most 20, never "*"', () => {
    let h: string[] = [];
    for (let i = 0; i < 25; i++) h = addToHistory(h, `w${i}`);
    h = addToHistory(h, 'w10');
    h = addToHistory(h, '*');
    expect(h).toHaveLength(20);
    expect(h[0]).toBe('w10');
    expect(h.filter((x) => x === 'w10')).toHaveLength(1);
  });

  it.each([
    ['appends to the live query', 'door', 'slam', false, 'door slam'],
    ['excludes with a minus', 'door', 'slam', true, 'door -slam'],
    ['a star counts as empty', '*', 'rain', false, 'rain'],
    ['a word already there is not added again', 'Door -slam', 'slam', false, null],
  ])('pool word: %s', (_n, live, word, exclude, want) => {
    expect(appendPoolWord(live, word, exclude)).toBe(want);
  });
});

describe('highlighting', () => {
  it('splits a markup title into text pieces without interpreting it', () => {
    const title = '<img src=x onerror=alert(1)>.wav';
    const pieces = highlightPieces(title, searchTerms('onerror'));
    expect(pieces.map((p) => p.text).join('')).toBe(title);
    expect(pieces.filter((p) => p.hit).map((p) => p.text)).toEqual(['onerror']);
  });

  it.each([
    ['case-insensitive, overlapping terms merge', 'DoorDoor', 'door oor', [['DoorDoor', true]]],
    ['excluded words and the wildcard are not marked', 'door slam', '-slam door *', [['door', true], [' slam', false]]],
    ['no terms gives the text as one piece', 'rain', '', [['rain', false]]],
  ])('%s', (_n, text, query, want) => {
    expect(highlightPieces(text, searchTerms(query)).map((p) => [p.text, p.hit])).toEqual(want);
  });
});

describe('display paths', () => {
  it.each([
    ['a file under a mapped root', '/media/usb/SFX/doors/slam.wav', '/Volumes/SFX Drive/doors/slam.wav'],
    ['the root itself', '/media/usb/SFX', '/Volumes/SFX Drive'],
    ['a sibling that only shares the prefix', '/media/usb/SFX2/a.wav', '/media/usb/SFX2/a.wav'],
    // Linux paths are byte-exact: another case is another folder.
    ['another case is not the root', '/media/usb/sfx/a.wav', '/media/usb/sfx/a.wav'],
    ['a back-slash stays a name character', '/media/usb/SFX/a\\b.wav', '/Volumes/SFX Drive/a\\b.wav'],
    ['an unmapped path', '/home/me/x.wav', '/home/me/x.wav'],
  ])('%s', (_n, path, want) => {
    setPathDisplayMappings([
      { rootPath: '/media/usb/SFX/', displayPath: '/Volumes/SFX Drive/' },
      { rootPath: '/same', displayPath: '/same' },
      { rootPath: '/x', displayPath: null },
    ]);
    expect(toDisplayPath(path)).toBe(want);
  });

  it.each([
    ['/sfx/doors/slam.wav', '/sfx/doors'],
    ['/slam.wav', ''],
    ['slam.wav', ''],
  ])('folder of %s', (path, want) => {
    expect(folderOf(path)).toBe(want);
  });
});

it.each([
  ['rgb(18, 18, 20)', '#121214'],
  ['rgba(18,18,20,0.5)', '#121214'],
  ['#abc', '#aabbcc'],
  ['#17181b', '#17181b'],
  ['hsl(0, 0%, 10%)', null],
  ['', null],
])('title-bar colour %s', (value, want) => {
  expect(toHexColor(value)).toBe(want);
});
