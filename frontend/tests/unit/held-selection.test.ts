import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { SelectionDetail } from '../../src/results/result-list';
import { HeldSelection } from '../../src/shell/held-selection';

// Frames run by hand: `frame()` runs the animation callbacks a frame would.
let frames: Array<() => void> = [];
const frame = () => {
  const due = frames;
  frames = [];
  for (const fn of due) fn();
};

const detail = (id: number) => ({ item: { id }, selectedItems: [{ id }] }) as unknown as SelectionDetail;

function setup() {
  const applied: number[] = [];
  const held = new HeldSelection((d) => applied.push((d.item as { id: number }).id));
  return { held, applied };
}

beforeEach(() => {
  frames = [];
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.stubGlobal('requestAnimationFrame', (fn: () => void) => (frames.push(fn), frames.length));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('a selection held until the rows are painted', () => {
  test('without a hold a selection applies at once', () => {
    const { held, applied } = setup();
    held.offer(detail(1));
    expect(applied).toEqual([1]);
  });

  test('held selections wait for the task after the next frame, the latest winning; later ones apply at once', async () => {
    const { held, applied } = setup();
    let settled = false;
    void held.hold().then(() => (settled = true));
    held.offer(detail(1));
    held.offer(detail(2));
    frame();
    expect(applied, 'the frame itself paints the rows only').toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(applied).toEqual([2]);
    expect(settled).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(applied, 'the fallback timer applies nothing twice').toEqual([2]);
    held.offer(detail(3));
    expect(applied).toEqual([2, 3]);
  });

  test('a second hold during one shares it; a hold with nothing offered applies nothing', async () => {
    const { held, applied } = setup();
    const a = held.hold();
    const b = held.hold();
    expect(a).toBe(b);
    frame();
    await vi.advanceTimersByTimeAsync(0);
    await a;
    expect(applied).toEqual([]);
  });

  test('a window that draws no frames still applies the selection', async () => {
    const { held, applied } = setup();
    void held.hold();
    held.offer(detail(7));
    await vi.advanceTimersByTimeAsync(99);
    expect(applied).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(applied).toEqual([7]);
  });
});
