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
  it('the first panel stays inside the window', () => {
    expect(placeRoot(950, 700, 200, 150, 1000, 800)).toEqual({ x: 796, y: 646 });
  });

  const panel = (left: number, right: number, top = 90, bottom = 400) => ({ left, right, top, bottom });
  it.each([
    ['no room on the right: left of the parent', [panel(700, 900)], 100, { x: 500, y: 100 }],
    ['past the bottom: moved up', [panel(100, 300, 600, 800)], 760, { x: 300, y: 696 }],
    ['below a level that went left: on leftwards', [panel(700, 900), panel(500, 700)], 100, { x: 300, y: 100 }],
    // Here it used to go right, over the grandparent.
    ['below a level that went left, no room left: pushed back over the parent, below the item', [panel(300, 500), panel(100, 300)], 100, { x: 4, y: 124 }],
    ['right fits but covers the grandparent: left', [panel(500, 700), panel(300, 500)], 100, { x: 100, y: 100 }],
    ['left would cover the grandparent: right, pushed back over the parent, below the item', [panel(400, 600), panel(600, 800)], 100, { x: 796, y: 124 }],
    ['pushed back over the parent with no room below the item: above it', [panel(400, 600, 600, 790), panel(600, 800, 600, 790)], 700, { x: 796, y: 600 }],
    ['the grandparent ends above: left of the parent is free', [panel(400, 600, 0, 90), panel(600, 800)], 100, { x: 400, y: 100 }],
  ])('a 200 × 100 submenu in 1000 × 800: %s', (_name, open, itemTop, want) => {
    expect(placeSubmenu(open, { top: itemTop, bottom: itemTop + 24 }, 200, 100, 1000, 800)).toEqual(want);
  });

  // The row menu's Tag ▸ Doors ▸ Wood as it opens: each level's width and
  // height, and how far below its parent's top the item it opens from lies.
  const LEVELS = [{ w: 260, h: 460, from: 0 }, { w: 180, h: 100, from: 380 }, { w: 180, h: 60, from: 60 }, { w: 225, h: 36, from: 4 }];
  const cascade = (winW: number, rootX: number, depth: number) => {
    const root = placeRoot(rootX, 100, LEVELS[0]!.w, LEVELS[0]!.h, winW, 800);
    const open = [{ left: root.x, right: root.x + LEVELS[0]!.w, top: root.y, bottom: root.y + LEVELS[0]!.h }];
    for (const { w, h, from } of LEVELS.slice(1, depth)) {
      const top = open[open.length - 1]!.top + from;
      const at = placeSubmenu(open, { top, bottom: top + 27 }, w, h, winW, 800);
      open.push({ left: at.x, right: at.x + w, top: at.y, bottom: at.y + h });
    }
    return open;
  };
  const overlap = (a: { left: number; right: number; top: number; bottom: number }, b: typeof a) =>
    a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  it.each([
    ['a wide window: every level on the right', 1600, 300, 4, [[300, 100], [560, 480], [740, 540], [920, 544]]],
    ['at the right edge: every level on the left', 1600, 1500, 4, [[1336, 100], [1156, 480], [976, 540], [751, 544]]],
    // In these three a level used to go left of its parent, over its grandparent.
    ['1000 px at 30 %: the fourth pushed back over its parent, below the item', 1000, 300, 4, [[300, 100], [560, 480], [740, 540], [771, 571]]],
    ['1000 px at 40 %: the third and fourth pushed back over their parents', 1000, 400, 4, [[400, 100], [660, 480], [816, 567], [771, 598]]],
    ['1000 px at 55 %: the third pushed back over its parent', 1000, 550, 3, [[550, 100], [810, 480], [816, 567]]],
    ['1000 px at 10 %: every level on the right', 1000, 100, 4, [[100, 100], [360, 480], [540, 540], [720, 544]]],
    ['1000 px at 75 %: the second goes left, the third on leftwards', 1000, 750, 3, [[736, 100], [556, 480], [376, 540]]],
    ['a 500 px window: the second on the side with more room, over its parent', 500, 150, 2, [[150, 100], [4, 507]]],
  ])('%s', (_name, winW, rootX, depth, places) => {
    const open = cascade(winW, rootX, depth);
    expect(open.map((p) => [p.left, p.top])).toEqual(places);
    open.forEach((p, level) => {
      expect(p.left >= 4 && p.right <= winW - 4, `level ${level} inside`).toBe(true);
      if (level === 0) return;
      const parent = open[level - 1]!;
      expect(p.left <= parent.right && p.right >= parent.left, `level ${level} beside its parent`).toBe(true);
      open.slice(0, level - 1).forEach((outer, o) => expect(overlap(p, outer), `level ${level} over level ${o}`).toBe(false));
    });
  });

  // Tag ▸ Doors ▸ Wood ▸ Creak as the window measured it, the root at 55 % of
  // 1000 px: the fourth level has no free side; pushed back over its parent,
  // it also moves clear of the level above that one (it used to lie 4 px over it).
  it('a level with no free side lies over none of the levels above its parent', () => {
    const open = [panel(550, 788, 31, 468), panel(788, 948, 398, 495), panel(836, 996, 490, 552)];
    const at = placeSubmenu(open, { top: 495, bottom: 520 }, 227, 36, 1000, 700, 4);
    const p = { left: at.x, right: at.x + 227, top: at.y, bottom: at.y + 36 };
    expect(p.left >= 4 && p.right <= 996).toBe(true);
    open.slice(0, 2).forEach((outer, o) => expect(overlap(p, outer), `over level ${o}: ${JSON.stringify(p)}`).toBe(false));
  });
});
