import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { LOCATIONS_HINT_POPUP, POLL_MS, showLocationsHintOnce, StartupLocationsController } from '../../src/dialogs/library-locations-startup';
import type { StartupReport } from '../../src/dialogs/library-locations-model';

// Replies in order per command (the last one repeats); an Error is thrown. The
// dialog reports that it opened unless `silentDialog`; the gate records its calls.
function harness(given: Record<string, readonly unknown[]>, modal: Promise<void> = Promise.resolve(), silentDialog = false) {
  const replies = Object.fromEntries(Object.entries(given).map(([k, v]) => [k, [...v]]));
  const calls: string[] = [];
  const listeners = new Map<string, () => void>();
  const opened: string[] = [];
  const logs: string[] = [];
  const gate: string[] = [];
  const open = (what: string) => {
    opened.push(what);
    if (!silentDialog) controller.dialogOpened();
  };
  const reply = async <T>(name: string): Promise<T> => {
    calls.push(name);
    const list = replies[name];
    if (!list) throw new Error(`command \`${name}\` is not available`);
    const r = list.length > 1 ? list.shift() : list[0];
    if (r instanceof Error) throw r;
    return r as T;
  };
  const deps = {
    startupRootsReport: () => reply<StartupReport | null>('get_startup_roots_report'),
    startupMissingLibraries: () => reply<number[] | null>('get_startup_missing_libraries'),
    startupWatchedLibraries: () => reply<number[]>('get_startup_watched_libraries'),
    libraryCount: async () => (await reply<unknown[] | null>('list_libraries'))?.length ?? 0,
    portableInfo: () => reply<{ isPortable?: boolean } | null>('get_portable_info'),
    listen: (event: string, cb: () => void) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
    whenNoModal: () => modal.then(() => void opened.push('modal-clear')),
    openStartup: async (report: unknown) => open(`startup:${JSON.stringify(report)}`),
    openFromMenu: async () => open('menu'),
    gate: {
      decide: (ids: readonly number[] | null) => void gate.push(`decide:${JSON.stringify(ids)}`),
      opened: () => void gate.push('opened'),
      release: () => void gate.push('release'),
    },
    log: (t: string) => void logs.push(t),
  };
  const controller = new StartupLocationsController(deps);
  return { deps, controller, run: () => controller.run(), calls, listeners, opened, logs, gate };
}

describe('library locations at start-up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const warned = { warnings: [{ libraryId: 2, missing: ['a.wav'] }], failed: [] };
  const watched = { get_startup_watched_libraries: [[1, 2, 7]] };
  test.each([
    ['portable report with warnings opens in start-up mode; no folder is missing, so nothing is held',
      true, { get_startup_roots_report: [warned], ...watched }, 'opened-startup', [`modal-clear`, `startup:${JSON.stringify(warned)}`], ['decide:[]', 'opened']],
    ['portable report with a failure opens in start-up mode and holds the failed watched library',
      true, { get_startup_roots_report: [{ warnings: [], failed: [{ libraryId: 1 }, { libraryId: 5 }] }], ...watched }, 'opened-startup', null, ['decide:[1]', 'opened']],
    ['a clean portable report opens nothing', true, { get_startup_roots_report: [{ warnings: [], failed: [] }] }, 'nothing', [], ['decide:null']],
    ['standard edition with missing libraries opens from the menu entry and holds the watched ones',
      false, { get_startup_missing_libraries: [[3, 7]], ...watched }, 'opened-menu', ['modal-clear', 'menu'], ['decide:[7]', 'opened']],
    ['without the libraries watched at start nothing is held',
      false, { get_startup_missing_libraries: [[3, 7]], get_startup_watched_libraries: [new Error('gone')] }, 'opened-menu', ['modal-clear', 'menu'], ['decide:[]', 'opened']],
    ['standard edition with nothing missing opens nothing', false, { get_startup_missing_libraries: [[]] }, 'nothing', [], ['decide:null']],
    ['a read error counts as nothing', false, { get_startup_missing_libraries: [new Error('boom')] }, 'nothing', [], ['decide:null']],
  ] as const)('%s', async (_, portable, replies, outcome, opened, gate) => {
    const h = harness({ list_libraries: [[{}, {}]], get_portable_info: [{ isPortable: portable }], ...replies });
    expect(await h.run()).toBe(outcome);
    if (opened) expect(h.opened).toEqual(opened);
    expect(h.gate).toEqual(gate);
    expect(h.controller.phase).toBe('done');
    expect(h.listeners.size).toBe(0);
  });

  test('a dialog that never says it opened releases the held notices, and so does one that fails to open', async () => {
    for (const failing of [false, true]) {
      const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [[7]], get_startup_watched_libraries: [[7]] }, undefined, true);
      if (failing) h.deps.openFromMenu = async () => Promise.reject(new Error('no dialog'));
      expect(await h.run()).toBe('opened-menu');
      expect(h.gate).toEqual(['decide:[7]', 'release']);
      expect(h.logs.length).toBe(failing ? 2 : 1);
    }
  });

  test('the user opening the dialog while the check decides ends the check and releases the notices', async () => {
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [null] });
    const run = h.run();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    h.controller.dialogOpened();
    expect(await run).toBe('user-opened');
    expect(h.gate).toEqual(['release']);
    expect(h.listeners.size).toBe(0);
    // No further poll asks again once the check has ended.
    const asked = h.calls.length;
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(h.calls.length).toBe(asked);
    expect(h.opened).toEqual([]);
  });

  test('the user opening the dialog while the check waits for another dialog keeps it from opening again', async () => {
    let release!: () => void;
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [[7]], ...watched },
      new Promise((r) => (release = r)));
    const run = h.run();
    await vi.advanceTimersByTimeAsync(10);
    expect(h.controller.phase).toBe('waiting');
    h.controller.dialogOpened();
    release();
    expect(await run).toBe('user-opened');
    expect(h.opened).toEqual(['modal-clear']);
    expect(h.gate).toEqual(['decide:[7]', 'release']);
  });

  test('a check still running is asked again on each poll and on the checked event', async () => {
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [null, null, [4]] });
    const run = h.run();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(h.opened).toEqual([]);
    h.listeners.get('library-roots-startup-checked')!();
    expect(await run).toBe('opened-menu');
    expect(h.calls.filter((c) => c === 'get_startup_missing_libraries')).toHaveLength(3);
  });

  test('a portable report that is not there yet waits rather than giving up', async () => {
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: true }], get_startup_roots_report: [null, warned] });
    const run = h.run();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(await run).toBe('opened-startup');
  });

  test('without an answer it gives up after 3 s per library plus a minute, and logs why', async () => {
    const h = harness({ list_libraries: [new Error('db')], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [null] });
    const run = h.run();
    // An unknown count is taken as 100 libraries.
    await vi.advanceTimersByTimeAsync(3000 * 100 + 60000 - 1);
    let done = false;
    void run.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await run).toBe('timed-out');
    expect(h.opened).toEqual([]);
    expect(h.gate).toEqual(['decide:null']);
    expect(h.logs.at(-1)).toContain('自動で開きません');
  });

  test('the dialog waits for another modal dialog to close', async () => {
    let release!: () => void;
    const h = harness({ list_libraries: [[]], get_portable_info: [{ isPortable: false }], get_startup_missing_libraries: [[1]] }, new Promise((r) => (release = r)));
    const run = h.run();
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
