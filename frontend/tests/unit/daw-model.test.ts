import { describe, expect, test } from 'vitest';
import {
  buildSendRequest, checkedStripKeys, checkNumber, nextDawJobId, normaliseStrip, rangeForSend, STRIP_BOUNDS, STRIP_DEFAULTS,
} from '../../src/dialogs/daw-model';
import { filterDawStatus, isDawError } from '../../src/dialogs/daw-commands';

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

  test('a range applies only to the playing file among the items, in seconds', () => {
    expect(rangeForSend({ startFrame: 48000, endFrame: 96000 }, { libraryId: 1, fileId: 6 }, 48000, items))
      .toEqual({ libraryId: 1, fileId: 6, startS: 1, endS: 2 });
    expect(rangeForSend({ startFrame: 0, endFrame: 10 }, { libraryId: 2, fileId: 6 }, 48000, items)).toBeNull();
    expect(rangeForSend({ startFrame: 10, endFrame: 10 }, { libraryId: 1, fileId: 6 }, 48000, items)).toBeNull();
    expect(rangeForSend({ startFrame: 0, endFrame: 10 }, { libraryId: 1, fileId: 6 }, 0, items)).toBeNull();
    expect(rangeForSend(null, { libraryId: 1, fileId: 6 }, 48000, items)).toBeNull();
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
