import { describe, expect, it } from 'vitest';
import {
  clampIntoRange, formatPlayLength, formatPlayTime, frameOfRatio, LatestOnly, loopWithin, nextContinuousRow, predictFrame, sliderToSpeed, speedToSlider,
  stepSegmentIndex,
} from '../../src/transport/playback-rules';
import { formatDurationTenths } from '../../src/core/format';
import {
  maxZoomFactor, scrollToRange, sliderOfZoom, startAfterThumbDrag, thumbGeometry, zoomFromSlider, zoomReadout,
} from '../../src/transport/viewport';
import { readBands, readSpectrum, spectrumColorIndex } from '../../src/transport/wave-bands';

describe('the frame of a ratio', () => {
  it.each([
    ['the engine count once the load is confirmed', 0.5, 96_000, false, 1000, 48_000, 48_000],
    ['the row while the engine prepares', 0.5, 96_000, true, 1000, 48_000, 24_000],
    ['the row when the engine has no count', 0.25, 0, false, 2000, 44_100, 22_050],
    ['ratios beyond the ends are clamped', 1.7, 1000, false, null, null, 1000],
    ['no duration or rate gives 0', 0.5, 0, false, null, null, 0],
    ['not a number counts as 0', Number.NaN, 1000, false, null, null, 0],
  ])('%s', (_n, ratio, engine, preparing, ms, rate, want) => {
    expect(frameOfRatio(ratio, engine, preparing, ms, rate)).toBe(want);
  });
});

describe('ranges and loops', () => {
  it('a frame is kept between the range start and the frame before its end', () => {
    expect(clampIntoRange(50, { start: 100, end: 200 })).toBe(100);
    expect(clampIntoRange(500, { start: 100, end: 200 })).toBe(199);
    expect(clampIntoRange(150, { start: 100, end: 200 })).toBe(150);
    expect(clampIntoRange(500, null)).toBe(500);
  });

  it.each([
    ['loop off: none', false, 100, 200, null, null],
    ['a row without loop points plays once', true, null, null, null, null],
    ['an empty loop is none', true, 200, 200, null, null],
    ['without a range, the file loop', true, 100, 200, null, { start: 100, end: 200 }],
    ['with a range, only the overlap loops', true, 100, 200, { start: 150, end: 300 }, { start: 150, end: 200 }],
    ['the range end is exclusive', true, 100, 400, { start: 0, end: 300 }, { start: 100, end: 299 }],
    ['no overlap: none', true, 100, 200, { start: 300, end: 400 }, null],
  ])('%s', (_n, on, s, e, range, want) => {
    expect(loopWithin(on, s, e, range)).toEqual(want);
  });
});

describe('continuous play', () => {
  const rows = ['a', 'b', 'c'];
  const key = (r: string) => r;
  it.each([
    ['the row after the one that ended', 'a', true, 'b'],
    ['the last row ends the chain', 'c', true, null],
    ['a list that is no longer shown ends it', 'a', false, null],
    ['a row no longer in the list ends it', 'x', true, null],
  ])('%s', (_n, ended, alive, want) => {
    expect(nextContinuousRow(rows, ended, key, alive)).toBe(want);
  });
});

describe('predicting the play position', () => {
  const loop = { start: 1000, end: 1999 };
  it.each([
    ['without bounds it runs on', 100, 50, null, 150, false],
    ['it stops one frame before the play end', 100, 5000, { loop: null, playEnd: 3000 }, 2999, false],
    ['inside a loop it wraps to the loop start', 1900, 200, { loop, playEnd: null }, 1100, true],
    ['before the loop it runs into the loop and wraps', 900, 1150, { loop, playEnd: null }, 1050, true],
    ['a play end before the loop end stops it first', 1500, 1000, { loop, playEnd: 1800 }, 1799, false],
    ['a loop ending before the play end keeps looping', 1900, 200, { loop, playEnd: 5000 }, 1100, true],
    ['past the loop it runs on', 2500, 100, { loop, playEnd: null }, 2600, false],
  ])('%s', (_n, c, e, bounds, frame, wrapped) => {
    expect(predictFrame(c, e, bounds)).toEqual({ frame, wrapped });
  });
});

describe('segment cursor', () => {
  it.each([
    ['no position: forward takes the first', -1, 3, 1, 0],
    ['no position: backward takes the last', -1, 3, -1, 2],
    ['forward after the last wraps to the first', 2, 3, 1, 0],
    ['backward before the first wraps to the last', 0, 3, -1, 2],
    ['forward moves on', 0, 3, 1, 1],
    ['no segments: no position', 0, 0, 1, -1],
  ] as const)('%s', (_n, index, count, dir, want) => {
    expect(stepSegmentIndex(index, count, dir)).toBe(want);
  });
});

describe('sliders and texts', () => {
  it('speed 25 % and 400 % sit at the ends of the slider, 100 % in the middle', () => {
    expect(speedToSlider(25)).toBeCloseTo(0);
    expect(speedToSlider(100)).toBeCloseTo(50);
    expect(speedToSlider(400)).toBeCloseTo(100);
    for (const p of [25, 50, 100, 173, 400]) expect(sliderToSpeed(speedToSlider(p))).toBe(p);
  });

  it.each([
    [0, '00:00.0'], [-3, '00:00.0'], [Number.NaN, '00:00.0'], [Number.POSITIVE_INFINITY, '00:00.0'],
    [0.3, '00:00.3'], [61.05, '01:01.0'], [599.99, '09:59.9'], [3600, '60:00.0'],
  ])('%s seconds show as %s', (s, want) => {
    expect(formatPlayTime(s)).toBe(want);
  });

  // A sound shorter than a tenth of a second has a length, not the text of a
  // missing one; the list and the transport show it alike.
  it.each([
    [0.05, '00:00.050'], [0.0004, '00:00.001'], [0.099, '00:00.099'], [0.1, '00:00.1'], [2.5, '00:02.5'], [0, '00:00.0'],
  ])('a length of %s seconds shows as %s', (s, want) => {
    expect(formatPlayLength(s)).toBe(want);
    if (s > 0) expect(formatDurationTenths(s * 1000)).toBe(want);
  });

  it.each([[1, '1.0'], [9.96, '10.0'], [9.94, '9.9'], [12.4, '12'], [250.6, '251']])('zoom %s reads x %s', (f, want) => {
    expect(zoomReadout(f)).toBe(want);
  });
});

describe('zoom slider and scrollbar', () => {
  const F = 480_000;
  const W = 1000;
  it('the slider is logarithmic between the whole file and the deepest zoom', () => {
    const maxF = maxZoomFactor(F, W);
    expect(maxF).toBe(30);
    expect(sliderOfZoom(1, maxF)).toBe(0);
    expect(sliderOfZoom(maxF, maxF)).toBe(1000);
    expect(sliderOfZoom(Math.sqrt(maxF), maxF)).toBe(500);
    expect(sliderOfZoom(5, 1)).toBe(0);
    expect(zoomFromSlider(0, F, W, F / 2)).toBeNull();
    expect(zoomFromSlider(1000, F, W, F / 2)).toEqual({ start: F / 2 - 8000, span: 16_000 });
    // Centred on a point near the end, the view is pulled back into the file.
    expect(zoomFromSlider(1000, F, W, F - 10)).toEqual({ start: F - 16_000, span: 16_000 });
  });

  it('the thumb has a minimum length, sits by the start and moves with the drag', () => {
    expect(thumbGeometry({ start: 0, span: 1000 }, F, 404)).toEqual({ length: 20, offset: 2 });
    expect(thumbGeometry({ start: F - 1000, span: 1000 }, F, 404)).toEqual({ length: 20, offset: 382 });
    expect(thumbGeometry({ start: 0, span: F / 2 }, F, 404)).toEqual({ length: 200, offset: 2 });
    const v = { start: 0, span: F / 2 };
    expect(startAfterThumbDrag(0, 100, v, F, 404)).toBe(F / 4);
    expect(startAfterThumbDrag(0, 1000, v, F, 404)).toBe(F / 2);
    expect(startAfterThumbDrag(0, -50, v, F, 404)).toBe(0);
  });

  it.each([
    ['a short range inside the view stays', { start: 1000, span: 2000 }, { start: 1500, end: 2000 }, { start: 1000, span: 2000 }],
    ['a short range outside is centred', { start: 0, span: 2000 }, { start: 10_000, end: 11_000 }, { start: 9500, span: 2000 }],
    ['a long range starting inside stays', { start: 0, span: 2000 }, { start: 1000, end: 9000 }, { start: 0, span: 2000 }],
    ['a long range starting outside starts just inside', { start: 0, span: 2000 }, { start: 5000, end: 9000 }, { start: 4900, span: 2000 }],
    ['the start stays in the file', { start: 0, span: 2000 }, { start: F - 100, end: F }, { start: F - 2000, span: 2000 }],
    ['without a zoom nothing moves', null, { start: 5000, end: 9000 }, null],
  ])('%s', (_n, v, range, want) => {
    expect(scrollToRange(v, F, range)).toEqual(want);
  });
});

describe('waveform bands and spectrum', () => {
  const peaks = readBands({ channels: [{ min: [-0.5, 0, -0.2], max: [0.5, 0.001, 'x'] }, { min: [-1, -1, -1], max: [1, 1, 1] }] })!;
  it('reads each channel, and non-numbers as 0', () => {
    expect(peaks.channels).toHaveLength(2);
    expect(peaks.channels[0]!.max).toEqual([0.5, 0.001, 0]);
    expect(readBands({ channels: [] })).toBeNull();
    expect(readBands(null)).toBeNull();
  });

  it('a spectrum with a different number of channels than the peaks is ignored', () => {
    expect(readSpectrum({ channels: [{ centroid: [0.1, 0.2, 0.3] }] }, peaks)).toBeNull();
    expect(readSpectrum({ channels: [{ centroid: [0.1] }, { centroid: [1] }] }, peaks)).toEqual([[0.1], [1]]);
  });

  it('colours by centroid, silence and an empty list in the idle colour', () => {
    const lane = peaks.channels[0]!;
    expect(spectrumColorIndex(lane, [0, 0.5, 1], 0)).toBe(0);
    expect(spectrumColorIndex(lane, [0, 0.5, 1], 1)).toBeNull();
    expect(spectrumColorIndex(lane, [], 0)).toBeNull();
    // Fewer centroids than points are stretched; values are clamped.
    expect(spectrumColorIndex(peaks.channels[1]!, [2], 2)).toBe(63);
    expect(spectrumColorIndex(peaks.channels[1]!, [0, 1], 2)).toBe(63);
  });
});

it('only the newest of a series of requests counts', () => {
  const series = new LatestOnly();
  const first = series.begin();
  const second = series.begin();
  expect(first()).toBe(false);
  expect(second()).toBe(true);
});
