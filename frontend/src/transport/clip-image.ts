// The picture under the pointer while a selected range is dragged out: the
// selection's waveform as 108 bars on the waveform background, as raw RGBA.
import type { ClipDragImage } from '../bridge/commands';
import { logWarn } from '../core/log';
import type { Bands } from './wave-bands';

const WIDTH = 120;
const HEIGHT = 64;
const MARGIN = 6;
const COLUMNS = 108;

// A theme colour as RGBA bytes, or null when the page cannot resolve it.
function rgbaOf(ctx: CanvasRenderingContext2D, color: string): number[] | null {
  if (!color) return null;
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillStyle = '#00000000';
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, 1, 1);
  const d = ctx.getImageData(0, 0, 1, 1).data;
  return d[3] === 0 ? null : [d[0]!, d[1]!, d[2]!, d[3]!];
}

// `from` and `to` are the selection as ratios of the file.
export function buildClipImage(host: Element, peaks: Bands, from: number, to: number): ClipDragImage | null {
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  const style = getComputedStyle(host);
  const css = (name: string) => style.getPropertyValue(name).trim();
  const track = rgbaOf(ctx, css('--clip-gauge-track'));
  const fill = rgbaOf(ctx, css('--clip-gauge-fill'));
  if (!track || !fill) logWarn('clip drag image: the gauge colours could not be resolved; no gauge');
  ctx.clearRect(0, 0, WIDTH, HEIGHT);
  ctx.globalAlpha = 0.85;
  ctx.fillStyle = css('--wave-bg') || '#1c1d20';
  ctx.fillRect(0, 0, WIDTH, HEIGHT);
  ctx.globalAlpha = 1;
  ctx.fillStyle = css('--wave-selection-bar') || '#3b9eff';
  const n = peaks.channels[0]?.min.length ?? 0;
  const mid = HEIGHT / 2;
  const r = (HEIGHT - 2 * MARGIN) / 2;
  for (let c = 0; c < COLUMNS && n > 0; c++) {
    const a = Math.floor((from + ((to - from) * c) / COLUMNS) * n);
    const b = Math.max(a + 1, Math.ceil((from + ((to - from) * (c + 1)) / COLUMNS) * n));
    let lo = 0;
    let hi = 0;
    for (const lane of peaks.channels) {
      for (let i = Math.max(0, a); i < Math.min(n, b); i++) {
        lo = Math.min(lo, lane.min[i]!);
        hi = Math.max(hi, lane.max[i]!);
      }
    }
    lo = Math.max(-1, lo);
    hi = Math.min(1, hi);
    ctx.fillRect(MARGIN + c, mid - hi * r, 1, Math.max(1, (hi - lo) * r));
  }
  const rgba = Array.from(ctx.getImageData(0, 0, WIDTH, HEIGHT).data);
  return { width: WIDTH, height: HEIGHT, rgba, offsetX: -12, offsetY: -16, gauge: track && fill ? { track, fill } : null };
}
