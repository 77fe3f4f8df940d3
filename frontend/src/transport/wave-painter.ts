// Drawing the transport's waveform: the canvas only when what it shows
// changed (the sound, its colours, the zoom, the theme, the width); the
// cursor, the selection box with its times and the seek bar's fill are
// elements moved every frame.
import type { FileRow } from '../bridge/commands';
import { formatPlayLength, formatPlayTime, type FrameRange } from './playback-rules';
import { viewPeaks, type Viewport } from './viewport';
import { drawBands, viewSpectrum, type Bands, type Spectrum } from './wave-bands';
import type { FinePeaks } from './wave-zoom';

export interface PaintInput {
  readonly host: HTMLElement;
  readonly root: ParentNode;
  readonly frames: number;
  readonly lengthSec: number;
  readonly compact: boolean;
  readonly viewport: Viewport | null;
  readonly fine: FinePeaks | null;
  readonly peaks: Bands | null;
  readonly spectrum: Spectrum | null;
  readonly selection: FrameRange | null;
  readonly loop: { start: number; end: number } | null;
  // The waveform row's size when known (the canvas fills it); read from the layout otherwise.
  readonly size?: { width: number; height: number } | null;
}

// The loop points a row carries, when they make a loop.
export function fileLoop(item: (FileRow & { loopStartSample?: number | null; loopEndSample?: number | null }) | null): { start: number; end: number } | null {
  const s = item?.loopStartSample;
  const e = item?.loopEndSample;
  return s != null && e != null && e > s ? { start: s, end: e } : null;
}

export class WavePainter {
  // The canvas is drawn again on the next paint.
  dirty = true;

  paint(d: PaintInput, progress: number): void {
    const F = d.frames;
    const v = d.viewport;
    const toView = (frame: number) => (v ? (frame - v.start) / v.span : F > 0 ? frame / F : 0);
    const canvas = d.root.querySelector<HTMLCanvasElement>('canvas.wave');
    if (canvas && this.dirty) {
      this.dirty = false;
      drawCanvas(d, canvas, toView);
    }
    const cursor = d.root.querySelector<HTMLElement>('.cursor');
    const row = d.root.querySelector<HTMLElement>('.wave-row');
    if (cursor && row) {
      const x = progress >= 0 ? toView(progress * F) : -1;
      const w = d.size?.width ?? row.clientWidth;
      cursor.hidden = !(x >= 0 && x <= 1);
      cursor.style.transform = `translateX(${Math.min(x * w, w - 2)}px)`;
    }
    paintSelection(d, toView);
    const fill = d.root.querySelector<HTMLElement>('.seek-fill');
    if (fill) fill.style.width = `${Math.max(0, progress) * 100}%`;
  }
}

function drawCanvas(d: PaintInput, canvas: HTMLCanvasElement, toView: (frame: number) => number): void {
  const style = getComputedStyle(d.host);
  const F = d.frames;
  const v = d.viewport;
  const size = d.size ?? { width: canvas.clientWidth, height: canvas.clientHeight };
  const w = size.width;
  let peaks = d.peaks;
  let spectrum = d.spectrum;
  if (v && peaks && F > 0) {
    // Zoomed: the finer peaks when they cover the view, else the overview cut to it.
    const fine = d.fine;
    const useFine = fine && fine.start <= v.start + 0.5 && fine.end >= v.start + v.span - 0.5;
    const src = useFine ? fine.peaks : peaks;
    const srcFrames = useFine ? fine.end - fine.start : F;
    const view = useFine ? { start: v.start - fine.start, span: v.span } : v;
    peaks = { channels: src.channels.map((lane) => viewPeaks(lane, srcFrames, view, w)) };
    const bins = peaks.channels[0]?.min.length ?? 1;
    spectrum = spectrum ? viewSpectrum(spectrum, F, v.start, v.span, bins) : null;
  }
  const loop = d.loop;
  drawBands(canvas, peaks, spectrum, {
    idle: style.getPropertyValue('--wave-idle').trim() || '#5d6066',
    loop: style.getPropertyValue('--wave-loop').trim() || '#ffffff',
  }, loop && F > 0 ? { start: toView(loop.start), end: toView(loop.end) } : null, size);
}

function paintSelection(d: PaintInput, toView: (frame: number) => number): void {
  const box = d.root.querySelector<HTMLElement>('.selection');
  const row = d.root.querySelector<HTMLElement>('.wave-row');
  if (!box || !row) return;
  const s = d.selection;
  if (!s || d.compact) {
    box.hidden = true;
    return;
  }
  const W = d.size?.width ?? row.clientWidth;
  const x0 = toView(s.start) * W;
  const x1 = toView(s.end) * W;
  const left = Math.max(0, x0);
  const right = Math.min(W, x1);
  box.hidden = right <= left;
  box.style.left = `${left}px`;
  box.style.width = `${Math.max(0, right - left)}px`;
  box.classList.toggle('open-start', x0 < 0);
  box.classList.toggle('open-end', x1 > W);
  const rate = d.frames / Math.max(1e-9, d.lengthSec);
  const labels = box.querySelectorAll<HTMLElement>('.label');
  const [a, b, len] = [labels[0], labels[1], labels[2]];
  if (a && b && len) {
    a.textContent = formatPlayTime(s.start / rate);
    b.textContent = formatPlayTime(s.end / rate);
    len.textContent = formatPlayLength((s.end - s.start) / rate);
    len.hidden = right - left < len.offsetWidth + 8;
  }
}
