// The rules of playing without the DOM: which frame a ratio is, what loops
// within a range, which row plays next, where the cursor is predicted between
// polls, and how segment stepping moves. The orchestrator and the transport
// both use them; the unit tests check them directly.

import { formatDurationTenths } from '../core/format';

// A range of frames, end exclusive.
export interface FrameRange {
  start: number;
  end: number;
}

// A loop of frames, end inclusive (as the engine takes it).
export interface FrameLoop {
  start: number;
  end: number;
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

// The frame of a ratio of the file: the engine's count once it has confirmed
// the load, else the row's own duration and rate.
export function frameOfRatio(ratio: number, engineFrames: number, preparing: boolean, durationMs: number | null | undefined,
  sampleRate: number | null | undefined): number {
  const r = clamp01(ratio);
  if (engineFrames > 0 && !preparing) return Math.round(r * engineFrames);
  return Math.round(r * ((durationMs ?? 0) / 1000) * (sampleRate ?? 0));
}

// A frame kept inside a range (its start up to the last frame before its end).
export function clampIntoRange(frame: number, range: FrameRange | null): number {
  if (!range) return frame;
  return Math.max(range.start, Math.min(frame, range.end - 1));
}

// The loop that plays: the file's loop points when loop is on, cut to the
// range when there is one; none when they do not overlap.
export function loopWithin(loopOn: boolean, loopStart: number | null | undefined, loopEnd: number | null | undefined,
  range: FrameRange | null): FrameLoop | null {
  if (!loopOn || loopStart == null || loopEnd == null || !(loopEnd > loopStart)) return null;
  if (!range) return { start: loopStart, end: loopEnd };
  const start = Math.max(loopStart, range.start);
  const end = Math.min(loopEnd, range.end - 1);
  return end > start ? { start, end } : null;
}

// Continuous play: the row after the one that ended in the list it started
// from, provided that list is still alive; null at its end.
export function nextContinuousRow<T>(context: readonly T[] | null, ended: T | null, keyOf: (row: T) => string,
  alive: boolean): T | null {
  if (!context || !ended || !alive) return null;
  const key = keyOf(ended);
  const at = context.findIndex((r) => keyOf(r) === key);
  return at >= 0 && at + 1 < context.length ? context[at + 1]! : null;
}

// The engine's bounds of the running playback, in frames.
export interface EngineBounds {
  loop: FrameLoop | null;
  playEnd: number | null;
}

// Where the playback is `elapsed` frames after it was confirmed at frame
// `confirmed`: it stops one frame before a play end, and wraps inside a loop.
// `wrapped` tells the caller to take the result as its new confirmation.
export function predictFrame(confirmed: number, elapsed: number, bounds: EngineBounds | null): { frame: number; wrapped: boolean } {
  const c = confirmed;
  const ahead = c + elapsed;
  const loop = bounds?.loop ?? null;
  const p = bounds?.playEnd ?? null;
  // Playback before the loop runs into it, so it counts as inside.
  const inLoop = loop !== null && c <= loop.end;
  if (p !== null && c < p && !(inLoop && loop.end <= p) && ahead >= p) return { frame: Math.max(c, p - 1), wrapped: false };
  if (inLoop && ahead >= loop.end + 1) {
    return { frame: Math.min(loop.end, loop.start + (ahead - loop.end - 1)), wrapped: true };
  }
  return { frame: ahead, wrapped: false };
}

// Segment stepping: the first or last without a position, else the next one
// around the ring.
export function stepSegmentIndex(index: number, count: number, dir: 1 | -1): number {
  if (count <= 0) return -1;
  if (index < 0 || index >= count) return dir > 0 ? 0 : count - 1;
  return (index + dir + count) % count;
}

// The speed slider is logarithmic: 25 % at the left end, 100 % in the middle, 400 % at the right.
export const speedToSlider = (percent: number) => (Math.log(Math.max(1e-6, percent) / 100) / Math.log(4) + 1) * 50;
export const sliderToSpeed = (position: number) => Math.round(Math.pow(4, (position - 50) / 50) * 100);

// Play time: mm:ss.t from whole tenths; nothing sensible shows zero.
// A sound's length as the transport shows it: as a position, or one under a
// tenth of a second in milliseconds, as the list shows it.
export function formatPlayLength(seconds: number): string {
  return seconds > 0 && seconds < 0.1 ? formatDurationTenths(seconds * 1000) : formatPlayTime(seconds);
}

export function formatPlayTime(seconds: number): string {
  const tenths = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds * 10 + 0.000001) : 0;
  const minutes = Math.floor(tenths / 600);
  const rest = tenths % 600;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(minutes)}:${pad(Math.floor(rest / 10))}.${rest % 10}`;
}

// A series of requests of which only the newest one's answer counts.
export class LatestOnly {
  private seq = 0;
  begin(): () => boolean {
    const mine = ++this.seq;
    return () => mine === this.seq;
  }
}
