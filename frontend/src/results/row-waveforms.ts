// The row waveforms' canvases: each is drawn again only when what it shows
// changed (its peaks, the play position, the chosen range, its colours or
// size), since the list updates far more often than a waveform changes.
import { drawPeaks, type Peaks, type WaveColors } from '../transport/waveform';
import { ObjectIds } from './object-ids';

export interface RowWave {
  peaks: Peaks | null;
  // The play position as a ratio, −1 when the row is not playing.
  progress: number;
  range: { start: number; end: number } | null;
}

type Draw = typeof drawPeaks;

export class RowWaveformPainter {
  private drawn = new WeakMap<HTMLCanvasElement, string>();
  private peakIds = new ObjectIds();

  constructor(private readonly draw: Draw = drawPeaks) {}

  // The canvases' CSS size for each layout of the list (column width, row
  // height, text scale): measured on one canvas, then known for every other,
  // so drawing new rows does not lay the page out before its frame.
  private sizes = new Map<string, { width: number; height: number }>();

  // Draws the canvas unless it already shows exactly this. `layout` names the
  // list's layout the canvas is sized by; without it the canvas is measured.
  paint(canvas: HTMLCanvasElement, wave: RowWave, colors: WaveColors, layout?: string): void {
    const dpr = window.devicePixelRatio || 1;
    let size = layout === undefined ? undefined : this.sizes.get(layout);
    if (!size) {
      size = { width: canvas.clientWidth, height: canvas.clientHeight };
      if (layout !== undefined && size.width > 0 && size.height > 0) {
        if (this.sizes.size >= 16) this.sizes.clear();
        this.sizes.set(layout, size);
      }
    }
    const signature = [
      this.peakIds.of(wave.peaks), wave.progress, wave.range?.start ?? '', wave.range?.end ?? '',
      colors.wave, colors.played, colors.cursor, size.width, size.height, dpr,
    ].join('|');
    if (this.drawn.get(canvas) === signature) return;
    this.drawn.set(canvas, signature);
    this.draw(canvas, wave.peaks, wave.progress, colors, wave.range, size);
  }
}
