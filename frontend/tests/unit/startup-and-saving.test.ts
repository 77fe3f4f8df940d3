// The splash hand-over's readiness wait and the one-at-a-time layout saves.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { READY_RETRIES, waitForIndexReady, type ReadyDeps } from '../../src/shell/startup';
import { LayoutSaver } from '../../src/layout/persistence';

function deps(answers: Array<boolean | Error>, event?: { fire?: () => void }): ReadyDeps & { calls: number } {
  const d = {
    calls: 0,
    isReady: async () => {
      const a = answers[Math.min(d.calls++, answers.length - 1)]!;
      if (a instanceof Error) throw a;
      return a;
    },
    onReadyEvent: (cb: () => void) => {
      if (event) event.fire = cb;
      return () => {};
    },
    sleep: async () => {},
    errorText: (e: unknown) => (e as Error).message,
  };
  return d;
}

describe('waitForIndexReady', () => {
  it('is ready at once when the index is', async () => {
    expect(await waitForIndexReady(deps([true]))).toEqual({ ready: true });
  });

  it('retries a failing query and takes a later answer', async () => {
    const d = deps([new Error('busy'), new Error('busy'), true]);
    expect(await waitForIndexReady(d)).toEqual({ ready: true });
    expect(d.calls).toBe(3);
  });

  it('gives up after its retries with the error, never as ready', async () => {
    const d = deps([new Error('not available: is_startup_index_ready')]);
    expect(await waitForIndexReady(d)).toEqual({ ready: false, error: 'not available: is_startup_index_ready' });
    expect(d.calls).toBe(READY_RETRIES + 1);
  });

  it('waits for the ready event when the index is still loading', async () => {
    const event: { fire?: () => void } = {};
    let settled = false;
    // One whole turn of the event loop after the index said "not ready": a
    // wait that did not hold for the event would have settled by then.
    const d = deps([false], event);
    const p = waitForIndexReady(d).then((r) => {
      settled = true;
      return r;
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(d.calls).toBe(1);
    expect(settled).toBe(false);
    event.fire!();
    expect(await p).toEqual({ ready: true });
  });
});

describe('LayoutSaver', () => {
  afterEach(() => vi.useRealTimers());

  it('debounces, writes one at a time and writes a change made during a save afterwards', async () => {
    vi.useFakeTimers();
    let layout: Record<string, unknown> = { leftW: 200 };
    const written: string[] = [];
    let inFlight = 0;
    let maxInFlight = 0;
    let release!: () => void;
    const saver = new LayoutSaver(() => layout, (json) => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      written.push(json);
      return new Promise<void>((r) => (release = () => { inFlight--; r(); }));
    });
    saver.schedule();
    saver.schedule();
    await vi.advanceTimersByTimeAsync(300);
    expect(written).toHaveLength(1);
    layout = { leftW: 300 };
    saver.schedule();
    await vi.advanceTimersByTimeAsync(300);
    expect(written).toHaveLength(1); // the first save is still running
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(written).toHaveLength(2);
    release();
    await saver.flush();
    expect(maxInFlight).toBe(1);
    expect(JSON.parse(written[1]!)).toEqual({ __schema_version: 39, leftW: 300 });
  });

  it('a final flush writes a pending change at once and nothing when clean', async () => {
    const written: string[] = [];
    const saver = new LayoutSaver(() => ({ theme: 'light' }), async (json) => void written.push(json));
    await saver.flush();
    expect(written).toHaveLength(0);
    saver.schedule();
    await saver.flush();
    expect(written).toHaveLength(1);
  });
});
