// The transport's zoomed view of a file, in frames: the rules that keep it
// valid, wheel zoom around the pointer, wheel scrolling, and the peaks of the
// visible part taken from the whole-file peaks.
import type { Peaks } from './waveform';

export interface Viewport {
  start: number;
  span: number;
}

export const DEFAULT_BASE_BUCKET = 16;
export const MAX_BINS = 4096;
const WHEEL_BASE = 1.3;
const SCROLL_STEP = 0.15;

export const minSpan = (frames: number, widthPx: number, baseBucket = DEFAULT_BASE_BUCKET) =>
  Math.max(1, Math.min(frames, baseBucket * Math.max(1, Math.round(widthPx))));

// A valid viewport for the request, or null when it shows the whole file.
export function clampViewport(v: Viewport, frames: number, widthPx: number, baseBucket?: number): Viewport | null {
  let span = Math.min(frames, Math.max(minSpan(frames, widthPx, baseBucket), v.span));
  let start = Math.max(0, Math.min(v.start, frames - span));
  if (span >= frames - 0.5) return null;
  span = Math.max(1, Math.round(span));
  start = Math.max(0, Math.min(Math.round(start), frames - span));
  return { start, span };
}

export function sameViewport(a: Viewport | null, b: Viewport | null): boolean {
  if (!a || !b) return a === b;
  const tol = Math.min(0.5, 0.001 * a.span);
  return Math.abs(a.start - b.start) <= tol && Math.abs(a.span - b.span) <= tol;
}

// Wheel zoom: the frame under the pointer (at `x` of `widthPx`) stays put; up zooms in.
export function zoomAt(v: Viewport | null, frames: number, widthPx: number, x: number, delta: number, baseBucket?: number): Viewport | null {
  const cur = v ?? { start: 0, span: frames };
  const anchor = cur.start + (x / widthPx) * cur.span;
  const span = cur.span * Math.pow(WHEEL_BASE, delta / 100);
  const start = anchor - ((anchor - cur.start) / cur.span) * span;
  return clampViewport({ start, span }, frames, widthPx, baseBucket);
}

// Wheel scroll, only while zoomed: 15% of the span per 100 units.
export function scrollBy(v: Viewport | null, frames: number, widthPx: number, delta: number, baseBucket?: number): Viewport | null {
  if (!v) return null;
  return clampViewport({ start: v.start + (delta / 100) * v.span * SCROLL_STEP, span: v.span }, frames, widthPx, baseBucket);
}

// The visible part's peaks at one point per bin: each bin takes the extremes
// of the whole-file points it covers.
export function viewPeaks(peaks: Peaks, frames: number, v: Viewport, widthPx: number): Peaks {
  const bins = Math.min(MAX_BINS, Math.max(1, Math.round(widthPx)));
  const n = peaks.min.length;
  const fpp = frames / n;
  const min = new Array<number>(bins);
  const max = new Array<number>(bins);
  for (let i = 0; i < bins; i++) {
    const a = v.start + (i * v.span) / bins;
    const b = v.start + ((i + 1) * v.span) / bins;
    const first = Math.min(n - 1, Math.floor(a / fpp + 1e-6));
    const last = Math.min(n, Math.max(first + 1, Math.ceil(b / fpp - 1e-6)));
    let lo = Infinity;
    let hi = -Infinity;
    for (let p = first; p < last; p++) {
      lo = Math.min(lo, peaks.min[p]!);
      hi = Math.max(hi, peaks.max[p]!);
    }
    min[i] = lo;
    max[i] = hi;
  }
  return { min, max };
}

// The frame under the pointer, clamped into the file (and into the view while dragging).
export function frameAt(x: number, widthPx: number, frames: number, v: Viewport | null): number {
  const start = v?.start ?? 0;
  const span = v?.span ?? frames;
  return Math.max(0, Math.min(frames, Math.round(start + (x / widthPx) * span)));
}

export const ZOOM_SLIDER_STEPS = 1000;

// Zoom as a factor of the whole file: 1 when not zoomed, at most what the minimum span allows.
export const maxZoomFactor = (frames: number, widthPx: number, baseBucket?: number) =>
  Math.max(1, frames / minSpan(frames, widthPx, baseBucket));
export const zoomFactor = (v: Viewport | null, frames: number) => (v ? Math.max(1, frames / v.span) : 1);

// The zoom slider is logarithmic in the factor.
export function sliderOfZoom(factor: number, maxFactor: number): number {
  if (maxFactor <= 1) return 0;
  return Math.round((Math.log(factor) / Math.log(maxFactor)) * ZOOM_SLIDER_STEPS);
}

// A slider position as a viewport around `centre` (a frame).
export function zoomFromSlider(step: number, frames: number, widthPx: number, centre: number, baseBucket?: number): Viewport | null {
  const maxF = maxZoomFactor(frames, widthPx, baseBucket);
  const factor = Math.pow(maxF, Math.min(1, Math.max(0, step / ZOOM_SLIDER_STEPS)));
  const span = frames / factor;
  return clampViewport({ start: centre - span / 2, span }, frames, widthPx, baseBucket);
}

// One decimal below 10, whole numbers from there.
export const zoomReadout = (factor: number) => (factor < 10 ? factor.toFixed(1) : String(Math.round(factor)));

const SCROLL_INSET = 2;
const MIN_THUMB = 20;

// The scrollbar's thumb: its length and offset in pixels for a track of `trackPx`.
export function thumbGeometry(v: Viewport, frames: number, trackPx: number): { length: number; offset: number } {
  const track = Math.max(0, trackPx - 2 * SCROLL_INSET);
  const length = Math.min(track, Math.max(MIN_THUMB, (v.span / frames) * track));
  const free = frames - v.span;
  const offset = SCROLL_INSET + (free > 0 ? (v.start / free) * (track - length) : 0);
  return { length, offset };
}

// The start after dragging the thumb by `dx` pixels from `startAt`.
export function startAfterThumbDrag(startAt: number, dx: number, v: Viewport, frames: number, trackPx: number): number {
  const track = Math.max(0, trackPx - 2 * SCROLL_INSET);
  const { length } = thumbGeometry(v, frames, trackPx);
  const room = track - length;
  const free = frames - v.span;
  if (room <= 0 || free <= 0) return startAt;
  return Math.max(0, Math.min(free, startAt + (dx / room) * free));
}

// Brings a range into the zoomed view: a short one is centred unless it is
// already visible; a long one starts just inside the view.
export function scrollToRange(v: Viewport | null, frames: number, range: { start: number; end: number }): Viewport | null {
  if (!v) return null;
  const len = range.end - range.start;
  let start: number;
  if (len <= v.span) {
    if (range.start >= v.start && range.end <= v.start + v.span) return v;
    start = range.start + len / 2 - v.span / 2;
  } else {
    if (range.start >= v.start && range.start < v.start + v.span) return v;
    start = range.start - 0.05 * v.span;
  }
  return { start: Math.max(0, Math.min(frames - v.span, start)), span: v.span };
}
