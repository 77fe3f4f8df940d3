import { describe, expect, test } from 'vitest';
import { MemoryTrim, type TrimClock } from '../../src/shell/memory-trim';

// A hand-driven clock: `advance` runs every timer that falls due, in order.
function manualClock() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; fn: () => void; every: number | null }>();
  const clock: TrimClock = {
    now: () => now,
    setTimeout: (fn, ms) => (timers.set(next, { at: now + ms, fn, every: null }), next++),
    clearTimeout: (id) => void timers.delete(id),
    setInterval: (fn, ms) => (timers.set(next, { at: now + ms, fn, every: ms }), next++),
    clearInterval: (id) => void timers.delete(id),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [id, t] = due;
      now = t.at;
      if (t.every === null) timers.delete(id);
      else t.at += t.every;
      t.fn();
    }
    now = end;
  };
  return { clock, advance, pending: () => timers.size };
}

function setup() {
  const c = manualClock();
  const sent: Array<[number, boolean]> = [];
  const trim = new MemoryTrim(async (low) => void sent.push([c.clock.now(), low]), c.clock);
  return { ...c, trim, sent };
}

describe('memory-trim pulses', () => {
  test('every minute a low pulse, released 3 s later; nothing left after stop', () => {
    const { trim, advance, sent, pending } = setup();
    trim.start();
    advance(125_000);
    expect(sent).toEqual([[60_000, true], [63_000, false], [120_000, true], [123_000, false]]);
    advance(60_000 - 5_000 + 1_000); // past the next pulse, before its release
    trim.stop();
    advance(10_000);
    expect(sent.at(-1)).toEqual([180_000, true]);
    expect(pending()).toBe(0);
  });

  test('a search after a stale pulse pulses at once; a burst of searches soon after makes one debounced pulse', () => {
    const { trim, advance, sent } = setup();
    advance(20_000);
    trim.searchCompleted();
    expect(sent).toEqual([[20_000, true]]);
    advance(4_000); // the release at 23 s
    trim.searchCompleted(); // 4 s after the pulse: debounced
    advance(1_000);
    trim.searchCompleted(); // restarts the debounce
    advance(2_999);
    expect(sent.filter(([, low]) => low)).toHaveLength(1);
    advance(1);
    expect(sent.slice(2)).toEqual([[28_000, true]]);
  });

  test('a search once the last pulse is stale pulses at once and cancels a waiting debounced one', () => {
    const { trim, advance, sent } = setup();
    trim.searchCompleted(); // at 0 (never pulsed): at once
    advance(9_000);
    trim.searchCompleted(); // 9 s: debounced until 12 s
    advance(2_000);
    trim.searchCompleted(); // 11 s: the pulse is stale, so at once
    advance(10_000);
    expect(sent.filter(([, low]) => low).map(([t]) => t)).toEqual([0, 11_000]);
  });
});
