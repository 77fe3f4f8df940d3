// The transport's waveform drawing: one band per channel, filled with the
// idle colour or, with a spectrum, in strips coloured by the spectral centroid
// (violet for dull, red for bright), and the file's loop markers on top.

// One channel's extremes, one pair per point.
export interface Lane {
  min: number[];
  max: number[];
}

export interface Bands {
  channels: Lane[];
}

// Spectral centroid per point and channel, 0..1.
export type Spectrum = number[][];

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function readBands(waveform: unknown): Bands | null {
  const w = waveform as { channels?: Array<{ min?: unknown; max?: unknown }> } | null;
  if (!w || !Array.isArray(w.channels) || w.channels.length === 0) return null;
  const channels: Lane[] = [];
  for (const ch of w.channels) {
    if (!Array.isArray(ch?.min) || !Array.isArray(ch?.max)) return null;
    const n = Math.min(ch.min.length, ch.max.length);
    channels.push({ min: ch.min.slice(0, n).map(num), max: ch.max.slice(0, n).map(num) });
  }
  return channels[0]!.min.length > 0 ? { channels } : null;
}

// A spectrum counts only with as many channels as the peaks.
export function readSpectrum(spectrum: unknown, peaks: Bands | null): Spectrum | null {
  const s = spectrum as { channels?: Array<{ centroid?: unknown }> } | null;
  if (!peaks || !s || !Array.isArray(s.channels) || s.channels.length !== peaks.channels.length) return null;
  const out = s.channels.map((c) => (Array.isArray(c?.centroid) ? c.centroid.map(num) : []));
  return out;
}

// The spectrum resampled to `bins` points of a view over [start, start + span) of `frames`.
export function viewSpectrum(spectrum: Spectrum, frames: number, start: number, span: number, bins: number): Spectrum {
  return spectrum.map((c) => {
    const out = new Array<number>(bins);
    for (let i = 0; i < bins; i++) {
      const centre = start + ((i + 0.5) * span) / bins;
      out[i] = c[Math.min(c.length - 1, Math.max(0, Math.floor((centre / frames) * c.length)))] ?? 0;
    }
    return out;
  });
}

export const PALETTE: readonly string[] = Array.from({ length: 64 }, (_, k) => `hsla(${(1 - k / 63) * 270}, 60%, 45%, 1)`);

// The palette entry of point i, or null for the idle colour.
export function spectrumColorIndex(lane: Lane, centroids: number[], i: number): number | null {
  const level = Math.max(Math.abs(lane.max[i] ?? 0), Math.abs(lane.min[i] ?? 0));
  if (level < 0.005 || centroids.length === 0) return null;
  const points = lane.min.length;
  const at = centroids.length === points ? i : Math.min(centroids.length - 1, Math.floor((i * centroids.length) / points));
  const c = Math.min(1, Math.max(0, centroids[at] ?? 0));
  return Math.round(c * 63);
}

export interface WaveColors {
  idle: string;
  loop: string;
}

// Loop markers as ratios of the drawn view; −1 for none.
export interface DrawLoop {
  start: number;
  end: number;
}

const clamp1 = (v: number) => Math.max(-1, Math.min(1, v));

// Draws the peaks into the canvas at its CSS size (and the device's pixel ratio):
// the size given when the caller knows it, else the canvas's own from the layout.
export function drawBands(canvas: HTMLCanvasElement, peaks: Bands | null, spectrum: Spectrum | null, colors: WaveColors,
  loop: DrawLoop | null = null, size: { width: number; height: number } | null = null): void {
  const dpr = window.devicePixelRatio || 1;
  const cssW = size?.width ?? canvas.clientWidth;
  const cssH = size?.height ?? canvas.clientHeight;
  const w = Math.max(1, Math.round(cssW * dpr));
  const h = Math.max(1, Math.round(cssH * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  if (!peaks || cssW <= 0 || cssH <= 0) return;
  ctx.scale(dpr, dpr);
  const bands = peaks.channels.length;
  const bandH = cssH / bands;
  peaks.channels.forEach((lane, ch) => {
    const n = lane.min.length;
    if (n === 0) return;
    const y = bandH * ch + bandH / 2;
    const r = bandH / 2;
    const step = n > 1 ? cssW / (n - 1) : cssW;
    ctx.beginPath();
    ctx.moveTo(0, y - clamp1(lane.max[0]!) * r);
    for (let i = 0; i < n; i++) ctx.lineTo(n > 1 ? i * step : 0, y - clamp1(lane.max[i]!) * r);
    ctx.lineTo(cssW, y - clamp1(lane.max[n - 1]!) * r);
    ctx.lineTo(cssW, y - clamp1(lane.min[n - 1]!) * r);
    for (let i = n - 1; i >= 0; i--) ctx.lineTo(n > 1 ? i * step : 0, y - clamp1(lane.min[i]!) * r);
    ctx.closePath();
    // A flat line still shows as a hairline.
    ctx.lineWidth = 1;
    const centroids = spectrum?.[ch];
    if (!centroids || centroids.length === 0) {
      ctx.fillStyle = colors.idle;
      ctx.strokeStyle = colors.idle;
      ctx.fill();
      ctx.stroke();
      return;
    }
    ctx.save();
    ctx.strokeStyle = colors.idle;
    ctx.stroke();
    ctx.clip();
    let i = 0;
    while (i < n) {
      const k = spectrumColorIndex(lane, centroids, i);
      let j = i + 1;
      while (j < n && spectrumColorIndex(lane, centroids, j) === k) j++;
      const x0 = i * step;
      const x1 = j < n ? j * step : cssW;
      ctx.fillStyle = k === null ? colors.idle : PALETTE[k]!;
      ctx.fillRect(x0, bandH * ch, Math.ceil(x1 - x0) + 1, bandH);
      i = j;
    }
    ctx.restore();
  });
  if (loop && loop.start >= 0 && loop.end > loop.start) drawLoopMarkers(ctx, cssW, cssH, loop, colors.loop);
}

function drawLoopMarkers(ctx: CanvasRenderingContext2D, w: number, h: number, loop: DrawLoop, color: string): void {
  const size = h <= 50 ? 4 : 6;
  ctx.fillStyle = color;
  if (loop.start >= 0 && loop.start <= 1) {
    const x = Math.round(loop.start * w);
    ctx.fillRect(x, size, 1, h - size);
    ctx.fillRect(x, 0, size, size);
  }
  if (loop.end >= 0 && loop.end <= 1) {
    const x = Math.round(loop.end * w) - 1;
    ctx.fillRect(x, size, 1, h - size);
    ctx.fillRect(x - size + 1, 0, size, size);
  }
}
