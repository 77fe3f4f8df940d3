import { describe, expect, it } from 'vitest';
import { clampViewport, frameAt, minSpan, scrollBy, viewPeaks, zoomAt } from '../../src/transport/viewport';

const F = 480_000; // ten seconds at 48 kHz
const W = 1000;

describe('viewport rules', () => {
  it.each([
    ['a span near the whole file ends the zoom', { start: 0, span: F - 0.3 }, null],
    ['a span below the minimum grows to it', { start: 100, span: 10 }, { start: 100, span: 16_000 }],
    ['the start is pulled back so the span fits', { start: F - 100, span: 20_000 }, { start: F - 20_000, span: 20_000 }],
    ['a negative start becomes 0', { start: -5, span: 20_000.4 }, { start: 0, span: 20_000 }],
  ])('%s', (_n, v, want) => {
    expect(clampViewport(v, F, W)).toEqual(want);
  });

  it('the minimum span is the base bucket per pixel, never beyond the file', () => {
    expect(minSpan(F, W)).toBe(16_000);
    expect(minSpan(F, W, 4)).toBe(4000);
    expect(minSpan(500, W)).toBe(500);
  });
});

describe('wheel', () => {
  it('zooming in keeps the frame under the pointer in place', () => {
    const v = zoomAt(null, F, W, 250, -100)!;
    const before = 0.25 * F;
    expect(Math.abs(v.start + 0.25 * v.span - before)).toBeLessThanOrEqual(1);
    expect(v.span).toBeLessThan(F);
  });

  it('zooming out of the whole file changes nothing; scrolling needs a zoom', () => {
    expect(zoomAt(null, F, W, 500, 300)).toBeNull();
    expect(scrollBy(null, F, W, 100)).toBeNull();
    expect(scrollBy({ start: 0, span: 100_000 }, F, W, 100)).toEqual({ start: 15_000, span: 100_000 });
  });
});

it('the visible part takes the extremes of the points it covers', () => {
  const peaks = { min: [-0.1, -0.9, -0.2, -0.3], max: [0.1, 0.8, 0.2, 0.5] };
  const got = viewPeaks(peaks, 400, { start: 100, span: 200 }, 2);
  expect(got).toEqual({ min: [-0.9, -0.2], max: [0.8, 0.2] });
});

it('frames under the pointer follow the view and stay inside the file', () => {
  expect(frameAt(500, W, F, null)).toBe(F / 2);
  expect(frameAt(500, W, F, { start: 1000, span: 2000 })).toBe(2000);
  expect(frameAt(2000, W, F, null)).toBe(F);
});
