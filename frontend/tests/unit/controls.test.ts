// Pure parts of the shared controls: tab drop places, chip tints, drag payloads.
import { describe, expect, it } from 'vitest';
import { insertionIndex, reorderTarget, withinTabs } from '../../src/controls/tab-reorder';
import { beginDrag, dragItems, dragKind, endDrag, setDragItems } from '../../src/controls/drag-payload';
import { chipTint } from '../../src/controls/chip-tint';

const row = (n: number, top = 0) => Array.from({ length: n }, (_, i) => ({ left: i * 100, right: i * 100 + 100, top, bottom: top + 30 }));

describe('tab reordering', () => {
  it.each([
    ['left half of the first tab', 10, 15, 0],
    ['right half of the first tab', 70, 15, 1],
    ['past the last tab', 990, 15, 3],
    ['a row below: the end', 10, 100, 3],
  ])('drop place: %s', (_n, x, y, want) => {
    expect(insertionIndex(row(3), x, y)).toBe(want);
  });

  it('wrapped rows: a pointer above a second-row tab goes before it', () => {
    const tabs = [...row(2), ...row(2, 40)];
    expect(insertionIndex(tabs, 500, 35)).toBe(2);
  });

  it.each([
    [0, 3, 2],
    [2, 0, 0],
    [2, 3, null], // the last tab to the end: unchanged
    [1, 1, null],
    [1, 2, null],
  ])('from %i dropped at %i moves to %s', (from, drop, want) => {
    expect(reorderTarget(from, drop)).toBe(want);
  });

  it('a drop over no tab counts only within the row', () => {
    expect(withinTabs(row(3), 150, 10)).toBe(true);
    expect(withinTabs(row(3), 350, 10)).toBe(false);
    expect(withinTabs(row(3), 150, 50)).toBe(false);
  });
});

describe('drag payload', () => {
  it('ends only the drag it names, and only for its owner', () => {
    const owner = {};
    beginDrag('files', owner);
    setDragItems([{ libraryId: 1, fileId: 2, ordinal: 0 }], 'c1');
    endDrag('collectionTab');
    endDrag('files', {});
    expect(dragKind()).toBe('files');
    expect(dragItems()).toHaveLength(1);
    endDrag('files', owner);
    expect(dragKind()).toBeNull();
    expect(dragItems()).toEqual([]);
  });
});

it.each([
  ['tag', '#e5484d', { bg: 'rgba(229, 72, 77, 0.16)', border: 'rgba(229, 72, 77, 0.55)' }],
  ['collection', '#0091FF', { bg: 'rgba(0, 145, 255, 0.16)', border: 'rgba(0, 145, 255, 0.55)' }],
  ['tag', '#abc', null],
  ['tag', 'e5484d', null],
  ['library', '#e5484d', null],
])('chip tint %s %s', (kind, color, want) => {
  expect(chipTint(kind, color)).toEqual(want);
});

describe('column settings placement', async () => {
  const { popupPlacement } = await import('../../src/results/ov-column-settings');
  it('stays inside a narrow window', () => {
    expect(popupPlacement(990, 10, 1000, 800).left).toBe(1000 - 364 - 8);
    expect(popupPlacement(-50, 900, 1000, 800)).toEqual({ left: 8, top: 800 - 560 - 8 });
  });
});

describe('menu model', async () => {
  const { nextEnabled, placeRoot, placeSubmenu } = await import('../../src/controls/menu-model');
  const items = [{ id: 'a', label: 'A' }, { id: 'b', label: 'B', disabled: true }, { id: 'c', label: 'C' }];
  it.each([
    [-1, 1, 0],
    [-1, -1, 2],
    [0, 1, 2],
    [2, 1, 0],
    [0, -1, 2],
  ])('from %i by %i: %i', (from, dir, want) => {
    expect(nextEnabled(items, from, dir as 1 | -1)).toBe(want);
  });
  it('all disabled: no move', () => {
    expect(nextEnabled([{ id: 'x', label: 'X', disabled: true }], -1, 1)).toBe(-1);
  });
  it('panels stay inside the window', () => {
    expect(placeRoot(950, 700, 200, 150, 1000, 800)).toEqual({ x: 796, y: 646 });
    expect(placeSubmenu({ left: 700, right: 900 }, 100, 200, 100, 1000, 800)).toEqual({ x: 500, y: 100, left: true });
    expect(placeSubmenu({ left: 100, right: 300 }, 760, 200, 100, 1000, 800)).toEqual({ x: 300, y: 696, left: false });
    // A level below one that went left goes on leftwards while there is room, then right.
    expect(placeSubmenu({ left: 500, right: 700 }, 100, 200, 100, 1000, 800, true)).toEqual({ x: 300, y: 100, left: true });
    expect(placeSubmenu({ left: 100, right: 300 }, 100, 200, 100, 1000, 800, true)).toEqual({ x: 300, y: 100, left: false });
  });
});
