// The result list's selection model, page moves, column configuration and cache.
import { describe, expect, it } from 'vitest';
import { EMPTY_SELECTION, filterTo, pageTarget, range, selectAll, single, toggle } from '../../src/results/selection';
import { effectiveColumns } from '../../src/results/columns';
import { CACHE_LIMIT, emptyMetadata, ListCache } from '../../src/results/list-cache';
import { searchTerms } from '../../src/results/highlight';

const keys = ['a', 'b', 'c', 'd', 'e'];
const sel = (s: { selected: ReadonlySet<string>; current: string | null; anchor: string | null }) =>
  ({ selected: [...s.selected].sort(), current: s.current, anchor: s.anchor });

describe('selection', () => {
  it.each([
    ['single', () => single('c'), { selected: ['c'], current: 'c', anchor: 'c' }],
    ['toggle adds and moves the anchor', () => toggle(single('a'), 'c'), { selected: ['a', 'c'], current: 'c', anchor: 'c' }],
    ['toggle removes', () => toggle(toggle(single('a'), 'c'), 'a'), { selected: ['c'], current: 'a', anchor: 'a' }],
    ['range keeps the anchor, either direction', () => range(single('d'), keys, 'b'), { selected: ['b', 'c', 'd'], current: 'b', anchor: 'd' }],
    ['range from an unlisted anchor is a single', () => range(single('zz'), keys, 'b'), { selected: ['b'], current: 'b', anchor: 'b' }],
    ['select all keeps a listed current', () => selectAll(single('c'), keys), { selected: keys, current: 'c', anchor: 'c' }],
    ['select all from nothing starts at the first row', () => selectAll(EMPTY_SELECTION, keys), { selected: keys, current: 'a', anchor: 'a' }],
    ['filtering moves a lost current to the first remaining', () => filterTo(range(single('b'), keys, 'd'), ['c', 'd', 'x']),
      { selected: ['c', 'd'], current: 'd', anchor: null }],
    ['filtering a lost current with nothing left', () => filterTo(single('b'), ['x']), { selected: [], current: null, anchor: null }],
  ])('%s', (_n, make, want) => {
    expect(sel(make())).toEqual(want);
  });
});

describe('page moves', () => {
  // 100 rows of 33 px, viewport 350 px (header 20): a page is 10 rows.
  it.each([
    ['down from the top moves to the last visible row first', 0, 1, 0, 9],
    ['down from the last visible row moves a page', 9, 1, 0, 19],
    ['up from a middle row goes to the first visible row', 15, -1, 330, 10],
    ['up from the first visible row moves a page', 10, -1, 330, 0],
    ['no current row, down: from the last visible row a page on', -1, 1, 0, 19],
  ])('%s', (_n, index, dir, top, want) => {
    expect(pageTarget(index, dir as 1 | -1, 100, top, 350, 33)).toBe(want);
  });
});

describe('columns', () => {
  it('shows the default columns in definition order', () => {
    expect(effectiveColumns(undefined).map((c) => c.key)).toEqual(
      ['filename', 'duration', 'channels', 'bitDepth', 'sampleRate', 'hasLoop', 'waveform']);
  });

  it('takes the saved order first, then the rest; the name is always shown; widths clamp', () => {
    const got = effectiveColumns({
      order: ['library', 'duration', 'nope', 'duration'],
      visibility: { library: true, filename: false, waveform: false },
      widths: { library: 9999, duration: 10 },
    });
    expect(got.map((c) => [c.key, c.drawWidth])).toEqual([
      ['library', 1000], ['duration', 40], ['filename', 300], ['channels', 85], ['bitDepth', 85], ['sampleRate', 110], ['hasLoop', 55],
    ]);
  });
});

describe('list cache', () => {
  it('asks only for keys neither cached nor in flight; a failed key waits for new rows or data', () => {
    const c = new ListCache();
    let notified = 0;
    c.subscribe(() => notified++);
    expect(c.wanted(['a', 'b'])).toEqual(['a', 'b']);
    c.begin(['a', 'b']);
    expect(c.wanted(['a', 'b', 'c'])).toEqual(['c']);
    c.store(new Map([['a', { min: [0], max: [1] }]]), ['a']);
    c.fail(['b']);
    expect(notified).toBe(2);
    expect(c.waveforms.get('a')).toEqual({ min: [0], max: [1] });
    expect(c.wanted(['a', 'b'])).toEqual([]);
    c.retryFailed();
    expect(c.wanted(['a', 'b'])).toEqual(['b']);
    c.begin(['b']);
    c.fail(['b']);
    c.clear();
    expect(c.wanted(['a', 'b'])).toEqual(['a', 'b']);
  });

  it('invalidating libraries forgets only their missing waveforms and asks again for those in flight', () => {
    const c = new ListCache();
    let notified = 0;
    c.subscribe(() => notified++);
    c.begin(['1:1:0:0', '1:2:0:0', '2:1:0:0', '12:1:0:0']);
    c.store(new Map([['1:2:0:0', { min: [0], max: [1] }]]), ['1:1:0:0', '1:2:0:0', '2:1:0:0', '12:1:0:0']);
    c.begin(['1:3:0:0']);
    notified = 0;
    expect(c.invalidateLibraries(new Set([1])).sort()).toEqual(['1:1:0:0', '1:3:0:0']);
    expect(notified).toBe(1);
    expect(c.waveforms.has('1:2:0:0')).toBe(true);
    expect(c.waveforms.has('12:1:0:0')).toBe(true);
    expect(c.wanted(['1:1:0:0', '2:1:0:0'])).toEqual(['1:1:0:0']);
    expect(c.invalidateLibraries(new Set([5]))).toEqual([]);
    expect(notified).toBe(1);
  });

  it('metadata has its own answers; a key without one is an empty record', () => {
    const c = new ListCache();
    c.metadata.begin(['1:4:0:0', '1:5:0:0']);
    c.storeMetadata(new Map([['1:4:0:0', { ...emptyMetadata(1, 4), title: 'Door' }]]), ['1:4:0:0', '1:5:0:0']);
    expect(c.metadata.values.get('1:4:0:0')?.title).toBe('Door');
    expect(c.metadata.values.get('1:5:0:0')).toEqual(emptyMetadata(1, 5));
    expect(c.wanted(['1:4:0:0'])).toEqual(['1:4:0:0']);
    c.clear();
    expect(c.metadata.values.size).toBe(0);
  });

  it('a key without an answer is cached as "no waveform", and the newest 3000 stay', () => {
    const c = new ListCache();
    const many = Array.from({ length: CACHE_LIMIT + 10 }, (_, i) => `k${i}`);
    c.begin(many);
    c.store(new Map(), many);
    expect(c.waveforms.size).toBe(CACHE_LIMIT);
    expect(c.waveforms.has('k0')).toBe(false);
    expect(c.waveforms.get(`k${CACHE_LIMIT + 9}`)).toBeNull();
  });
});

it.each([
  ['door slam', ['door', 'slam']],
  ['met*l wood', ['wood', 'met']],
  ['a*b rain', ['rain']],
  ['door -slam OR "wood"', ['door', 'wood']],
])('marked words of %s', (q, want) => {
  expect(searchTerms(q)).toEqual(want);
});

describe('left pane sections', async () => {
  const { dragSplitter, defaultHeights, fitHeights } = await import('../../src/shell/pane-metrics');
  it.each([
    // pane 600 px: filling section above, tags 180, collections 180
    ['up under the filling section grows the next one', 0, -100, [280, 180]],
    ['the filling section keeps at least 60 px', 0, -1000, [350, 180]],
    ['down under the filling section shrinks the next, to 60', 0, 1000, [60, 180]],
    ['between fixed sections height moves from one to the other', 1, 50, [230, 130]],
    ['a fixed section never goes below 60', 1, 500, [300, 60]],
  ])('%s', (_n, above, d, want) => {
    expect(dragSplitter({ paneH: 600, fixed: [180, 180] }, above as number, d as number)).toEqual(want);
  });

  it('shares the room by weight, the first section filling', () => {
    expect(defaultHeights(810, [2, 1, 1])).toEqual([200, 200]);
  });

  it('a shrinking window takes from the collections first, then the tags', () => {
    expect(fitHeights(400, [180, 180])).toEqual([180, 150]);
    expect(fitHeights(250, [180, 180])).toEqual([120, 60]);
  });
});
