import { describe, expect, test, vi } from 'vitest';
import {
  buildSendRequest, checkedStripKeys, checkNumber, nextDawJobId, normaliseStrip, STRIP_BOUNDS, STRIP_DEFAULTS,
} from '../../src/dialogs/daw-model';
import { filterDawStatus, isDawError } from '../../src/dialogs/daw-commands';
import { DawTriggers, type DawSendRequest, type SecondsRange } from '../../src/transport/daw-triggers';

// The send flow's dialogs are elements of the page; only the target's name is read here.
vi.mock('../../src/dialogs/daw-flow', () => ({ dawTarget: () => 'REAPER' }));

describe('split-at-silence number fields', () => {
  test.each([
    ['-10', STRIP_BOUNDS.thresholdDb, { ok: true, value: -10 }],
    ['\u221210', STRIP_BOUNDS.thresholdDb, { ok: true, value: -10 }],
    ['ー２０', STRIP_BOUNDS.thresholdDb, { ok: true, value: -20 }],
    [' 1。5 ', STRIP_BOUNDS.segmentsGapS, { ok: true, value: 1.5 }],
    ['.5', STRIP_BOUNDS.segmentsGapS, { ok: true, value: 0.5 }],
    ['-0', STRIP_BOUNDS.thresholdDb, { ok: true, value: 0 }],
    ['1e3', STRIP_BOUNDS.minSilenceMs, { ok: false, error: 'nan' }],
    ['', STRIP_BOUNDS.minSilenceMs, { ok: false, error: 'nan' }],
    ['0x10', STRIP_BOUNDS.minSilenceMs, { ok: false, error: 'nan' }],
    ['-97', STRIP_BOUNDS.thresholdDb, { ok: false, error: 'range' }],
    ['4001', STRIP_BOUNDS.minSilenceMs, { ok: false, error: 'range' }],
    ['0', STRIP_BOUNDS.segmentsIntervalS, { ok: false, error: 'range-open' }],
    ['3600', STRIP_BOUNDS.segmentsIntervalS, { ok: true, value: 3600 }],
  ])('%j', (text, bounds, expected) => {
    const got = checkNumber(text, bounds);
    expect(got).toMatchObject(expected);
    if (got.ok) expect(Object.is(got.value, -0)).toBe(false);
  });

  test('stored parameters: defaults for junk, clamped numbers, unknown layout, non-positive interval', () => {
    expect(normaliseStrip(null)).toEqual(STRIP_DEFAULTS);
    expect(normaliseStrip({ thresholdDb: -200, minSilenceMs: '300', padPostMs: 99999, layout: 'spread', segmentsIntervalS: 0 }))
      .toEqual({ ...STRIP_DEFAULTS, thresholdDb: -96, padPostMs: 10000 });
    expect(normaliseStrip({ layout: 'interval', segmentsIntervalS: 2.5 })).toMatchObject({ layout: 'interval', segmentsIntervalS: 2.5 });
  });

  test('the spacing field checked follows the layout', () => {
    expect(checkedStripKeys('keep')).not.toContain('segmentsGapS');
    expect(checkedStripKeys('close').at(-1)).toBe('segmentsGapS');
    expect(checkedStripKeys('interval').at(-1)).toBe('segmentsIntervalS');
  });
});

describe('send requests', () => {
  const items = [{ libraryId: 1, fileId: 5 }, { libraryId: 1, fileId: 6 }];

  test.each([
    ['the loaded sound among the items', { libraryId: 1, fileId: 6, startS: 1, endS: 2 },
      [{ libraryId: 1, fileId: 5 }, { libraryId: 1, fileId: 6, startS: 1, endS: 2 }]],
    ['the same file id in another library', { libraryId: 2, fileId: 6, startS: 1, endS: 2 }, items],
    ['no selection', null, items],
  ] as const)('a transport selection goes with the loaded sound only: %s', async (_name, range, want) => {
    const sent: DawSendRequest[] = [];
    const triggers = new DawTriggers({
      transportRange: () => range as SecondsRange | null,
      confirmWholeSend: async () => null,
      send: async (r) => void sent.push(r),
    });
    await triggers.sendRequested(items, false, 'list');
    expect(sent).toEqual([{ items: want, whole: false, source: 'list' }]);
  });

  test('the request carries the range on its item, the rate, and split and transport fields only when asked', () => {
    const range = { libraryId: 1, fileId: 6, startS: 0.5, endS: 1 };
    expect(buildSendRequest(items, 150, { range, source: 'transport' }, 'j1')).toEqual({
      items: [{ libraryId: 1, fileId: 5 }, { libraryId: 1, fileId: 6, startS: 0.5, endS: 1 }], rate: 1.5, source: 'transport', jobId: 'j1',
    });
    expect(buildSendRequest(items, 100, { source: 'list', stripSilence: STRIP_DEFAULTS }, 'j2')).toEqual({ items, rate: 1, jobId: 'j2' });
    expect(buildSendRequest(items, 100, { whole: true }, 'j3')).toEqual({ items, rate: 1, whole: true, jobId: 'j3' });
  });

  test('job ids differ between sends made in the same millisecond', () => {
    const a = nextDawJobId(1000);
    const b = nextDawJobId(1000);
    expect(a).toMatch(/^daw-rs-\d+$/);
    expect(a).not.toBe(b);
  });
});

describe('DAW status and errors', () => {
  const host = (id: string, state: string, bundled = true) => ({ id, name: id.toUpperCase(), state, bundled });

  test('a switched-off host is hidden and never the send target', () => {
    const got = filterDawStatus({ hosts: [host('reaper', 'upToDate'), host('live', 'upToDate')], sendTarget: 'live', bundled: true });
    expect(got.hosts.map((h) => h.id)).toEqual(['reaper']);
    expect(got.sendTarget).toBe('reaper');
    const none = filterDawStatus({ hosts: [host('reaper', 'notInstalled'), host('live', 'upToDate')], sendTarget: 'live', bundled: true });
    expect(none.sendTarget).toBeNull();
  });

  test('only records with a known code and a message text are DAW errors', () => {
    expect(isDawError({ code: 'extTimeout', message: 'x' })).toBe(true);
    expect(isDawError({ code: 'boom', message: 'x' })).toBe(false);
    expect(isDawError({ code: 'io' })).toBe(false);
    expect(isDawError('io')).toBe(false);
  });
});
