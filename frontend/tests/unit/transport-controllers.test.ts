// The transport's controllers on their own, with plain hosts: selections that
// wait for their sound, the zoom's one-at-a-time requests for finer peaks,
// which lengths of the loaded sound count, and where the play position is.
import { beforeEach, describe, expect, test, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  ranges: [] as Array<{ args: unknown[]; resolve: (v: unknown) => void }>,
}));
const notices = vi.hoisted(() => [] as string[]);

vi.mock('../../src/bridge/commands', () => ({
  logMessage: () => Promise.resolve(),
  getTransportWaveformRange: (...args: unknown[]) => new Promise((resolve) => bridge.ranges.push({ args, resolve })),
}));
vi.mock('../../src/core/notify', () => ({ notify: { error: (m: string) => notices.push(m) } }));

const { SegmentRequests } = await import('../../src/transport/segment-requests');
const { WaveZoom } = await import('../../src/transport/wave-zoom');
const { SoundLengths } = await import('../../src/transport/sound-lengths');
const { PlaybackTracker } = await import('../../src/transport/playback-tracker');

const sound = (id: number) => ({ id, libraryId: 1, fileName: `s${id}.wav`, absolutePath: `/sfx/s${id}.wav` }) as never;

beforeEach(() => {
  bridge.ranges.length = 0;
  notices.length = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('selections that wait for their sound', () => {
  function host(over: Record<string, unknown> = {}) {
    const h = {
      addController: () => {}, requestUpdate: () => {},
      item: sound(7) as unknown, compact: false, loadSeq: 3, startedLoadSeq: 3, frames: 48000, lengthSec: 1, framesConfirmed: true,
      selection: null as { start: number; end: number } | null, segmentHint: 'computing' as 'computing' | null,
      played: [] as string[],
      select(r: { start: number; end: number }) { h.selection = r; h.played.push(`select ${r.start}-${r.end}`); },
      playWholeFromStart() { h.played.push('whole'); },
      rangePlay(r: { start: number; end: number }, segment: boolean) { h.played.push(`play ${r.start}-${r.end}${segment ? ' segment' : ''}`); },
      ...over,
    };
    return h;
  }
  const segment = (over: Record<string, unknown> = {}) => {
    const told: string[] = [];
    return { told, req: { libraryId: 1, fileId: 7, start: 100, end: 900, n: 2, total: 5, loadSeq: 3, alreadyPlaying: false,
      onApplied: () => told.push('applied'), onAppliedWhole: () => told.push('whole'), onDropped: () => told.push('dropped'), ...over } };
  };

  test('waits until its sound is loaded and started, then selects and plays it as a segment; the counter follows the selection', () => {
    const h = host({ startedLoadSeq: 2 });
    const s = new SegmentRequests(h as never);
    const { told, req } = segment();
    s.requestSegment(req);
    expect(h.played).toEqual([]);
    h.startedLoadSeq = 3;
    s.applyPending();
    expect(h.played).toEqual(['select 100-900', 'play 100-900 segment']);
    expect(told).toEqual(['applied']);
    expect(h.segmentHint).toBeNull();
    expect(s.count({ n: 2, total: 5 })).toBe('2/5');
    h.selection = { start: 0, end: 10 };
    expect(s.count({ n: 2, total: 5 })).toBe('-/5');
    expect(s.count(null)).toBe('-/-');
    // Served once: nothing waits any more.
    s.applyPending();
    expect(h.played).toHaveLength(2);
  });

  test.each([
    ['another sound took its place', { item: sound(8), loadSeq: 4 }, { loadSeq: 4 }],
    ['an older load than the one shown', { loadSeq: 5 }, {}],
    ['the panel is compact', { compact: true }, {}],
  ])('is dropped when %s', (_name, over, reqOver) => {
    const h = host(over);
    const s = new SegmentRequests(h as never);
    const { told, req } = segment(reqOver);
    s.requestSegment(req);
    expect(told).toEqual(['dropped']);
    expect(h.played).toEqual([]);
  });

  test('a newer request replaces a waiting one, which is told it was dropped', () => {
    const h = host({ startedLoadSeq: 2 });
    const s = new SegmentRequests(h as never);
    const first = segment();
    const second = segment({ start: 200 });
    s.requestSegment(first.req);
    s.requestSegment(second.req);
    expect(first.told).toEqual(['dropped']);
    h.startedLoadSeq = 3;
    s.applyPending();
    expect(h.played[0]).toBe('select 200-900');
  });

  test('without a frame count from the engine the whole sound plays from its start', () => {
    const h = host({ framesConfirmed: false });
    const s = new SegmentRequests(h as never);
    const { told, req } = segment();
    s.requestSegment(req);
    expect(h.played).toEqual(['whole']);
    expect(told).toEqual(['whole']);
    expect(s.count({ n: 1, total: 1 })).toBe('1/1');
    // Another sound: the whole-file segment no longer counts.
    s.newSound();
    expect(s.count({ n: 1, total: 1 })).toBe('-/1');
  });

  test('a segment outside the sound names the file and selects nothing', () => {
    const h = host();
    const s = new SegmentRequests(h as never);
    const { told, req } = segment({ end: 48001 });
    s.requestSegment(req);
    expect(h.played).toEqual([]);
    expect(told).toEqual(['dropped']);
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain('s7.wav');
  });

  test('a range from the command line waits for its sound\'s load, not for a start: a sound loaded without playing is selected', () => {
    const h = host({ item: sound(8), loadSeq: 2, startedLoadSeq: 1 });
    const s = new SegmentRequests(h as never);
    s.requestRange({ libraryId: 1, fileId: 7, startS: 0.25, endS: 0.5, loadSeq: 3 });
    expect(h.played).toEqual([]);
    Object.assign(h, { item: sound(7), loadSeq: 3 });
    s.applyPending();
    expect(h.played).toEqual(['select 12000-24000']);
  });

  test.each([
    ['seconds become frames', 0.25, 0.5, 'select 12000-24000'],
    ['no end runs to the end of the sound', 0.5, null, 'select 24000-48000'],
    ['a range past the end selects nothing', 0.5, 2, undefined],
  ])('a range from the command line: %s', (_name, startS, endS, want) => {
    const h = host();
    const s = new SegmentRequests(h as never);
    s.requestRange({ libraryId: 1, fileId: 7, startS, endS, loadSeq: 3 });
    expect(h.played[0]).toBe(want);
    // A range is never played by itself.
    expect(h.played.length).toBeLessThanOrEqual(1);
  });
});

describe('the zoom', () => {
  function host() {
    return {
      addController: () => {}, requestUpdate: vi.fn(), item: sound(7) as unknown, compact: false, frames: 480000, waveWidth: 800,
      hasPeaks: true, mouseBindings: {} as never, viewChanged: vi.fn(), reextract: vi.fn(),
    };
  }
  const answer = (start: number, end: number) => ({ startFrame: start, endFrame: end, baseBucket: 16, channels: [{ min: [-1, -0.5], max: [1, 0.5] }] });
  const settle = () => new Promise((r) => setTimeout(r, 0));

  test('asks for one view at a time; views that came meanwhile are skipped for the newest', async () => {
    const h = host();
    const z = new WaveZoom(h as never);
    z.set({ start: 0, span: 48000 });
    z.set({ start: 1000, span: 48000 });
    z.set({ start: 2000, span: 48000 });
    expect(bridge.ranges.map((r) => r.args.slice(1, 3))).toEqual([[0, 48000]]);
    bridge.ranges[0]!.resolve(answer(0, 48000));
    await settle();
    expect(bridge.ranges.map((r) => r.args.slice(1, 3))).toEqual([[0, 48000], [2000, 50000]]);
    // The first answer is drawn until the one for the newest view arrives.
    bridge.ranges[1]!.resolve(answer(2000, 50000));
    await settle();
    expect(z.fine?.start).toBe(2000);
    expect(z.baseBucket).toBe(16);
  });

  test('leaving the zoom drops the finer peaks and an answer still on its way', async () => {
    const h = host();
    const z = new WaveZoom(h as never);
    z.set({ start: 0, span: 48000 });
    z.set(null);
    bridge.ranges[0]!.resolve(answer(0, 48000));
    await settle();
    expect(z.fine).toBeNull();
    expect(z.viewport).toBeNull();
  });

  test('a sound without zoom levels is extracted again once, not at every view', async () => {
    const h = host();
    const z = new WaveZoom(h as never);
    z.set({ start: 0, span: 48000 });
    bridge.ranges[0]!.resolve(null);
    await settle();
    z.set({ start: 1000, span: 48000 });
    bridge.ranges[1]!.resolve(null);
    await settle();
    expect(h.reextract).toHaveBeenCalledTimes(1);
    // Another sound may be asked again.
    z.newSound();
    z.set({ start: 0, span: 48000 });
    bridge.ranges[2]!.resolve(null);
    await settle();
    expect(h.reextract).toHaveBeenCalledTimes(2);
  });
});

describe('the lengths of the loaded sound', () => {
  const row = (id: number, over: Record<string, unknown> = {}) =>
    ({ id, libraryId: 1, durationMs: 1500, sampleRate: 48000, modifiedAt: 1, sizeBytes: 10, ...over }) as never;
  const inputs = (over: Record<string, unknown> = {}) => ({ item: row(1), totalSec: 0, totalFrames: 0, loadSeq: 1, startedLoadSeq: 0, ...over });
  const changes = (entries: Array<[string, unknown]>) => new Map<string, unknown>(entries);

  test('the row tells them until the engine reports its own; a new sound goes back to the row', () => {
    const l = new SoundLengths();
    let now = inputs();
    l.update(now, changes([['item', undefined]]));
    expect([l.seconds(now), l.frames(now), l.framesConfirmed(now)]).toEqual([1.5, 72000, false]);
    now = inputs({ totalSec: 1.49, totalFrames: 71520 });
    l.update(now, changes([['totalSec', 0], ['totalFrames', 0]]));
    expect([l.seconds(now), l.frames(now), l.framesConfirmed(now)]).toEqual([1.49, 71520, true]);
    // The engine's figures of the previous sound do not count for the next one.
    const next = inputs({ item: row(2, { durationMs: 3000 }), totalSec: 1.49, totalFrames: 71520 });
    l.update(next, changes([['item', now.item]]));
    expect([l.seconds(next), l.frames(next), l.framesConfirmed(next)]).toEqual([3, 144000, false]);
  });

  test('the same file changed on disk is stale too; the engine starting the load confirms what it reported', () => {
    const l = new SoundLengths();
    const first = inputs({ totalSec: 2, totalFrames: 96000 });
    l.update(first, changes([['totalSec', 0]]));
    const changed = inputs({ item: row(1, { modifiedAt: 2 }), totalSec: 2, totalFrames: 96000 });
    l.update(changed, changes([['item', first.item]]));
    expect(l.framesConfirmed(changed)).toBe(false);
    const started = { ...changed, loadSeq: 2, startedLoadSeq: 2 };
    l.update(started, changes([['startedLoadSeq', 1]]));
    expect([l.seconds(started), l.framesConfirmed(started)]).toEqual([2, true]);
  });
});

describe('the play position', () => {
  function host(over: Record<string, unknown> = {}) {
    return {
      addController: () => {}, requestUpdate: () => {}, dispatchEvent: vi.fn(() => true),
      playing: false, preparingGen: 0, preparingStartSec: 0, pitchPercent: 100, enginePlayback: null, lengthSec: 10, frames: 480000,
      spinner: false, paint: vi.fn(), timeText: () => null, ...over,
    };
  }
  beforeEach(() => {
    vi.stubGlobal('requestAnimationFrame', vi.fn(() => 1));
    vi.stubGlobal('cancelAnimationFrame', vi.fn());
  });

  test('no cursor while stopped or while a play is prepared; a play shows where it is', () => {
    const h = host();
    const t = new PlaybackTracker(h as never);
    expect(t.progress()).toBe(-1);
    h.preparingGen = 4;
    h.preparingStartSec = 2.5;
    t.preparingChanged();
    expect(t.progress()).toBe(-1);
    h.preparingGen = 0;
    h.playing = true;
    t.preparingChanged();
    t.seekTo(2.5);
    expect(t.progress()).toBeCloseTo(0.25, 2);
    // Stopped: back to the start.
    h.playing = false;
    t.playStateChanged(false);
    expect(t.progress()).toBe(-1);
  });

  test('the spinner shows only when preparing takes a moment, and goes when the play starts', () => {
    vi.useFakeTimers();
    try {
      const h = host({ preparingGen: 1 });
      const t = new PlaybackTracker(h as never);
      t.preparingChanged();
      vi.advanceTimersByTime(149);
      expect(h.spinner).toBe(false);
      vi.advanceTimersByTime(1);
      expect(h.spinner).toBe(true);
      h.preparingGen = 0;
      t.preparingChanged();
      expect(h.spinner).toBe(false);
      // A quick start never shows it.
      h.preparingGen = 2;
      t.preparingChanged();
      h.preparingGen = 0;
      t.preparingChanged();
      vi.advanceTimersByTime(1000);
      expect(h.spinner).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  test('a native drag drives the cursor while it plays the sound itself', () => {
    const h = host();
    const t = new PlaybackTracker(h as never);
    t.setExternalDrive(true);
    expect(t.progress()).toBe(-1);
    t.setExternalPosition(5, true);
    expect(t.progress()).toBeCloseTo(0.5, 2);
    t.setExternalPosition(5, false);
    expect(t.progress()).toBe(-1);
    t.setExternalDrive(false);
    expect(t.progress()).toBe(-1);
  });
});
