import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { LOCATIONS_HINT_POPUP, POLL_MS, runStartupLocationsCheck, showLocationsHintOnce } from '../../src/dialogs/library-locations-startup';

// Replies in order per command (the last one repeats); an Error is thrown.
function harness(given: Record<string, readonly unknown[]>, modal: Promise<void> = Promise.resolve()) {
  const replies = Object.fromEntries(Object.entries(given).map(([k, v]) => [k, [...v]]));
  const calls: string[] = [];
  const listeners = new Map<string, () => void>();
  const opened: string[] = [];
  const logs: string[] = [];
  const deps = {
    invoke: async <T>(name: string): Promise<T> => {
      calls.push(name);
      const list = replies[name];
      if (!list) throw new Error(`command \`${name}\` is not available`);
      const r = list.length > 1 ? list.shift() : list[0];
      if (r instanceof Error) throw r;
      return r as T;
    },
    listen: (event: string, cb: () => void) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
    whenNoModal: () => modal.then(() => void opened.push('modal-clear')),
    openStartup: async (report: unknown) => void opened.push(`startup:${JSON.stringify(report)}`),
    openFromMenu: async () => void opened.push('menu'),
    log: (t: string) => void logs.push(t),
  };
  return { deps, calls, listeners, opened, logs };
}

describe('library locations at start-up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const warned = { warnings: [{ libraryId: 2, missing: ['a.wav'] }], failed: [] };
  test.each([
    ['portable report with warnings opens in start-up mode', true, { get_startup_roots_report: [warned] }, 'opened-startup', [`modal-clear`, `startup:${JSON.stringify(warned)}`]],
    ['portable report with a failure opens in start-up mode', true, { get_startup_roots_report: [{ warnings: [], failed: [{ libraryId: 1 }] }] }, 'opened-startup', null],
    ['a clean portable report opens nothing', true, { get_startup_roots_report: [{ warnings: [], failed: [] }] }, 'nothing', []],
    ['standard edition with missing libraries opens from the menu entry', false, { get_startup_missing_libraries: [[3, 7]] }, 'opened-menu', ['modal-clear', 'menu']],
    ['standard edition with nothing missing opens nothing', false, { get_startup_missing_libraries: [[]] }, 'nothing', []],
    ['a read error counts as nothing', false, { get_startup_missing_libraries: [new Error('boom')] }, 'nothing', []],
  ] as const)('%s', async (_, portable, replies, outcome, opened) => {
    const h = harness({ list_libraries: [[{}, {}]], get_portable_info: [{ isPortable: portable }], ...replies });
    expect(await runStartupLocationsCheck(h.deps)).toBe(outcome);
    if (opened) expect(h.opened).toEqual(opened);
    expect(h.listeners.size).toBe(0);
  });

  test('a check still running is asked again on each poll and on the checked event', async () => {
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [null, null, [4]] });
    const run = runStartupLocationsCheck(h.deps);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(h.opened).toEqual([]);
    h.listeners.get('library-roots-startup-checked')!();
    expect(await run).toBe('opened-menu');
    expect(h.calls.filter((c) => c === 'get_startup_missing_libraries')).toHaveLength(3);
  });

  test('a portable report that is not there yet waits rather than giving up', async () => {
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: true }], get_startup_roots_report: [null, warned] });
    const run = runStartupLocationsCheck(h.deps);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(await run).toBe('opened-startup');
  });

  test('without an answer it gives up after 3 s per library plus a minute, and logs why', async () => {
    const h = harness({ list_libraries: [new Error('db')], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [null] });
    const run = runStartupLocationsCheck(h.deps);
    // An unknown count is taken as 100 libraries.
    await vi.advanceTimersByTimeAsync(3000 * 100 + 60000 - 1);
    let done = false;
    void run.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await run).toBe('timed-out');
    expect(h.opened).toEqual([]);
    expect(h.logs.at(-1)).toContain('自動で開きません');
  });

  test('the dialog waits for another modal dialog to close', async () => {
    let release!: () => void;
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [[1]] }, new Promise((r) => (release = r)));
    const run = runStartupLocationsCheck(h.deps);
    await vi.advanceTimersByTimeAsync(10);
    expect(h.opened).toEqual([]);
    release();
    expect(await run).toBe('opened-menu');
  });
});

describe('library locations hint', () => {
  test('is shown once and remembered with the other pop-ups', async () => {
    let shown: string[] = ['user-guide-intro'];
    const show = vi.fn(async () => {});
    const deps = { shownPopups: () => shown, markShown: (ids: string[]) => (shown = ids), show };
    expect(await showLocationsHintOnce(deps)).toBe(true);
    expect(await showLocationsHintOnce(deps)).toBe(false);
    expect(show).toHaveBeenCalledTimes(1);
    expect(shown).toEqual(['user-guide-intro', LOCATIONS_HINT_POPUP]);
  });
});
