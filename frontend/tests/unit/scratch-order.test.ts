// Dragging scratch rows: the list names the drop place, the new stored order
// follows from it, and what the list then shows is where the user dropped.
import { describe, expect, it } from 'vitest';
import { reorderedIds } from '../../src/bridge/fake-scratch';
import { reorderBefore } from '../../src/results/row-reorder';
import { orderAfterMove } from '../../src/tabs/scratch-order';

const STORED = [1, 2, 3, 4, 5];

// A drag as the list performs it: rows `moved` dropped at gap `gap` of the
// list shown in `direction`; answers the rows as the list shows them afterwards.
function dragInList(direction: 'asc' | 'desc', moved: number[], gap: number): number[] {
  const shown = direction === 'asc' ? STORED : [...STORED].reverse();
  const before = reorderBefore(shown.map(String), new Set(moved.map(String)), gap, direction);
  const order = orderAfterMove(STORED, moved, before === null ? null : Number(before));
  return direction === 'asc' ? order : [...order].reverse();
}

describe('scratch order after a drag', () => {
  it.each([
    ['ascending: one row up', 'asc', [4], 1, [1, 4, 2, 3, 5]],
    ['ascending: to the end', 'asc', [2], 5, [1, 3, 4, 5, 2]],
    ['ascending: to the top', 'asc', [5], 0, [5, 1, 2, 3, 4]],
    ['ascending: a scattered block lands together in its order', 'asc', [4, 1], 3, [2, 3, 1, 4, 5]],
    ['descending: one row down', 'desc', [5], 2, [4, 5, 3, 2, 1]],
    ['descending: to the bottom', 'desc', [4], 5, [5, 3, 2, 1, 4]],
    ['descending: to the top', 'desc', [1], 0, [1, 5, 4, 3, 2]],
    ['descending: a block', 'desc', [5, 3], 4, [4, 2, 5, 3, 1]],
    ['dropped onto its own place changes nothing', 'asc', [2, 3], 2, [1, 2, 3, 4, 5]],
  ] as const)('%s', (_name, direction, moved, gap, shownAfter) => {
    expect(dragInList(direction, [...moved], gap)).toEqual(shownAfter);
  });

  it('ignores moved ids it does not hold and treats an unknown place as the end', () => {
    expect(orderAfterMove(STORED, [9, 2], 4)).toEqual([1, 3, 2, 4, 5]);
    expect(orderAfterMove(STORED, [2], 9)).toEqual([1, 3, 4, 5, 2]);
    expect(orderAfterMove(STORED, [], null)).toEqual(STORED);
  });
});

describe('the fake scratch store', () => {
  it.each([
    ['the given ids first, then the others as they were', [3, 1], [3, 1, 2, 4, 5]],
    ['unknown and repeated ids are ignored', [7, 2, 2], [2, 1, 3, 4, 5]],
    ['a full order is taken as it is', [5, 4, 3, 2, 1], [5, 4, 3, 2, 1]],
  ] as const)('%s', (_name, wanted, want) => {
    expect(reorderedIds(STORED, [...wanted])).toEqual(want);
  });
});
