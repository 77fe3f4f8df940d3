// Holding a drag over a collection tab: which movements keep, restart or cancel the wait.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DWELL_MS, TabDwell } from '../../src/tabs/tab-dwell';

const tab = (id: string) => ({ id, rect: { left: 100, top: 0, right: 200, bottom: 30 } });

describe('TabDwell', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each step: the tab under the pointer (or none), the point, then the time that passes.
  const cases: Array<{ name: string; steps: Array<[string | null, number, number, number]>; opened: string[] }> = [
    { name: 'opens the tab held long enough, once', steps: [['a', 150, 10, DWELL_MS], ['a', 160, 10, DWELL_MS]], opened: ['a'] },
    { name: 'not before the time is up', steps: [['a', 150, 10, DWELL_MS - 1]], opened: [] },
    { name: 'another tab restarts the wait', steps: [['a', 150, 10, DWELL_MS - 100], ['b', 150, 10, DWELL_MS - 1]], opened: [] },
    { name: 'straying 8 px off the tab keeps it', steps: [['a', 150, 10, 200], [null, 208, 38, DWELL_MS - 200]], opened: ['a'] },
    { name: 'leaving further cancels it', steps: [['a', 150, 10, 200], [null, 150, 39, DWELL_MS]], opened: [] },
  ];
  it.each(cases)('$name', ({ steps, opened }) => {
    const got: string[] = [];
    const dwell = new TabDwell((id) => got.push(id));
    for (const [id, x, y, wait] of steps) {
      dwell.over(id ? tab(id) : null, x, y);
      vi.advanceTimersByTime(wait);
    }
    expect(got).toEqual(opened);
  });

  it('a drop or the end of the drag cancels the wait', () => {
    const got: string[] = [];
    const dwell = new TabDwell((id) => got.push(id));
    dwell.over(tab('a'), 150, 10);
    dwell.cancel();
    vi.advanceTimersByTime(DWELL_MS * 2);
    expect(got).toEqual([]);
  });
});
