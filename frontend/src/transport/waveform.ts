// Reading peak replies into min/max pairs and drawing them. Peak replies come
// as {channels: [{min, max}]}; the drawing merges channels into one lane.
export interface Peaks {
  min: number[];
  max: number[];
}

export function readPeaks(waveform: unknown): Peaks | null {
  const w = waveform as { channels?: Array<{ min?: unknown; max?: unknown }> } | null;
  if (!w || !Array.isArray(w.channels) || w.channels.length === 0) return null;
  const first = w.channels[0]!;
  if (!Array.isArray(first.min) || !Array.isArray(first.max)) return null;
  const n = first.min.length;
  const min = new Array<number>(n).fill(0);
  const max = new Array<number>(n).fill(0);
  for (const ch of w.channels) {
    const lo = ch.min as number[];
    const hi = ch.max as number[];
    for (let i = 0; i < n; i++) {
      min[i] = Math.min(min[i]!, Number(lo[i] ?? 0));
      max[i] = Math.max(max[i]!, Number(hi[i] ?? 0));
    }
  }
  return { min, max };
}

export interface WaveColors {
  wave: string;
  played: string;
  cursor: string;
  selection?: string;
  selectionBar?: string;
}

// `progress` and the selection are ratios of the drawn range (−1 / null: none).
// `size` is the canvas's CSS size when the caller knows it (reading it would lay the page out).
export function drawPeaks(canvas: HTMLCanvasElement, peaks: Peaks | null, progress: number, colors: WaveColors,
  selection: { start: number; end: number } | null = null, size: { width: number; height: number } | null = null): void {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.floor((size?.width ?? canvas.clientWidth) * dpr));
  const h = Math.max(1, Math.floor((size?.height ?? canvas.clientHeight) * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, w, h);
  const mid = h / 2;
  if (peaks && peaks.min.length > 0) {
    const n = peaks.min.length;
    const playedX = progress >= 0 ? progress * w : -1;
    for (let x = 0; x < w; x++) {
      const i = Math.min(n - 1, Math.floor((x / w) * n));
      const top = mid - Math.abs(peaks.max[i]!) * mid;
      const bottom = mid + Math.abs(peaks.min[i]!) * mid;
      ctx.fillStyle = x < playedX ? colors.played : colors.wave;
      ctx.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
  } else {
    ctx.fillStyle = colors.wave;
    ctx.fillRect(0, mid, w, Math.max(1, dpr));
  }
  if (selection && selection.end > selection.start) {
    const x0 = Math.max(0, selection.start * w);
    const x1 = Math.min(w, selection.end * w);
    if (x1 > x0) {
      ctx.fillStyle = colors.selection ?? 'rgba(59, 158, 255, 0.22)';
      ctx.fillRect(x0, 0, x1 - x0, h);
      ctx.fillStyle = colors.selectionBar ?? '#3b9eff';
      if (selection.start >= 0) ctx.fillRect(x0, 0, Math.max(1, dpr), h);
      if (selection.end <= 1) ctx.fillRect(Math.max(x0, x1 - dpr), 0, Math.max(1, dpr), h);
    }
  }
  if (progress >= 0 && progress <= 1) {
    ctx.fillStyle = colors.cursor;
    ctx.fillRect(Math.min(Math.floor(progress * w), w - 2 * dpr), 0, 2 * dpr, h);
  }
}
