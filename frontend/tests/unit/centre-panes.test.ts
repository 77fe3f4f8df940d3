import { describe, expect, test } from 'vitest';
import { draggedCenterSplit, shownPaneInNone, splitButtonsHost, splitOrientOf } from '../../src/shell/centre-panes';

describe('centre splitter share', () => {
  test.each([
    // split, delta px, pane size px, expected share
    [0.5, 100, 1000, 0.6],
    [0.5, -100, 1000, 0.4],
    [0.8, 500, 1000, 0.85],
    [0.2, -500, 1000, 0.15],
    [0.5, 100, 0, 0.5], // a pane not laid out keeps its share
    [0.5, Number.NaN, 1000, 0.5],
    [Number.NaN, 0, 1000, 0.5],
  ])('%s moved %s px over %s px gives %s', (split, delta, size, want) => {
    expect(draggedCenterSplit(split, delta, size)).toBeCloseTo(want, 10);
  });
});

describe('split buttons and the shown pane', () => {
  test.each([
    ['none', false, 'unified'],
    ['none', true, 'unified'],
    ['v', true, 'collection'],
    ['v', false, 'result'],
    ['h', true, 'result'],
    ['h', false, 'result'],
  ] as const)('%s with a collection pane %s: buttons in the %s tab bar', (orient, coll, host) => {
    expect(splitButtonsHost(orient, coll)).toBe(host);
  });

  test.each([
    ['collection', true, 'collection'],
    ['collection', false, 'result'],
    ['result', true, 'result'],
  ] as const)('active %s, active collection %s: none shows %s', (active, hasActive, shown) => {
    expect(shownPaneInNone(active, hasActive)).toBe(shown);
  });

  test('an unknown stored orientation reads as the default', () => {
    expect([splitOrientOf('v'), splitOrientOf('none'), splitOrientOf('h'), splitOrientOf('diag'), splitOrientOf(undefined)]).toEqual(['v', 'none', 'h', 'h', 'h']);
  });
});
