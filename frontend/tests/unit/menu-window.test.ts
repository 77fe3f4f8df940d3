import { describe, expect, test } from 'vitest';
import { panelGeometry, scrollToShowItem, shownItems } from '../../src/controls/menu-window';

// Ten items of 20 px; item 4 has a separator of 9 px above it, so every item
// from 4 on stands 9 px lower than its index says.
const items = Array.from({ length: 10 }, (_, i) => ({ separatorBefore: i === 4 || i === 0 }));
const g = panelGeometry(items, 20, 9);

describe('a long menu panel', () => {
  test('items stand one under the other, a separator adding its height (never above the first)', () => {
    expect([...g.tops]).toEqual([0, 20, 40, 60, 80, 109, 129, 149, 169, 189, 209]);
  });

  test.each([
    // scrollTop, height, overscan -> start, end
    [0, 50, 0, 0, 3],
    [0, 50, 2, 0, 5],
    [81, 40, 0, 4, 6],   // 81 falls on item 4's separator: item 4 is the first shown
    [150, 1000, 0, 7, 10],
    [208, 1, 0, 9, 10],
    [5000, 100, 0, 9, 10], // past the end (a level that shrank): the last item still
  ])('scrolled to %i, %i px tall, overscan %i: items %i to %i', (top, height, over, start, end) => {
    expect(shownItems(g, top, height, over)).toEqual({ start, end });
  });

  test('an empty level shows nothing', () => {
    expect(shownItems(panelGeometry([], 20, 9), 0, 100)).toEqual({ start: 0, end: 0 });
  });

  test.each([
    // index, scrollTop, height -> scrollTop that shows it whole
    [5, 0, 60, 69],     // item 5's row is 109..129: scrolled down so its bottom is the box's
    [4, 0, 60, 49],     // item 4's row (89..109) must show; its separator may stay out
    [1, 100, 60, 20],   // above: scrolled up to its top
    [3, 40, 60, 40],    // already whole in view: unchanged
  ])('item %i from %i in a %i px box: scrolled to %i', (index, top, height, want) => {
    expect(scrollToShowItem(g, index, top, height)).toBe(want);
  });
});
