// The transport's zoom: the part of the file the waveform shows (null: the
// whole file), changed by the wheel, the zoom slider and the scrollbar, and the
// finer peaks of that part asked from the program, one request at a time with
// the newest view asked next.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { getTransportWaveformRange, type FileRow } from '../bridge/commands';
import { errorText } from '../bridge/bridge';
import { logWarn } from '../core/log';
import type { MouseBindings } from '../core/shortcuts';
import type { FrameRange } from './playback-rules';
import { readBands, type Bands } from './wave-bands';
import {
  clampViewport, MAX_BINS, maxZoomFactor, sameViewport, scrollBy, scrollToRange, zoomAt, zoomFromSlider, type Viewport,
} from './viewport';

export interface ZoomHost extends ReactiveControllerHost {
  readonly item: FileRow | null;
  readonly compact: boolean;
  readonly frames: number;
  readonly waveWidth: number;
  readonly hasPeaks: boolean;
  readonly mouseBindings: MouseBindings;
  // The view or its peaks changed: the waveform is drawn again.
  viewChanged(): void;
  // No zoom levels kept for the file: its overview is extracted again.
  reextract(item: FileRow): void;
}

// Finer peaks of [start, end) in frames.
export interface FinePeaks {
  start: number;
  end: number;
  peaks: Bands;
}

// Frames of [start, end) inside the viewport.
export function overlap(start: number, end: number, v: Viewport): number {
  return Math.max(0, Math.min(end, v.start + v.span) - Math.max(start, v.start));
}

export class WaveZoom implements ReactiveController {
  viewport: Viewport | null = null;
  // Frames per point at the deepest level the program keeps, when known.
  baseBucket: number | undefined = undefined;
  fine: FinePeaks | null = null;
  private rangeGen = 0;
  private rangeBusy = false;
  private rangeWaiting = false;
  // A null range answer asks, once per file, for the multi-level peaks again.
  private reextracted = false;

  constructor(private readonly host: ZoomHost) {
    host.addController(this);
  }

  hostConnected(): void {}

  get enabled(): boolean {
    const h = this.host;
    return !!h.item && h.hasPeaks && h.frames > 0 && !h.compact && this.maxFactor() > 1;
  }

  maxFactor(): number {
    return maxZoomFactor(this.host.frames, this.host.waveWidth, this.baseBucket);
  }

  clamp(v: Viewport): Viewport | null {
    return clampViewport(v, this.host.frames, this.host.waveWidth, this.baseBucket);
  }

  set(next: Viewport | null): void {
    if (sameViewport(next, this.viewport)) return;
    this.viewport = next;
    this.host.viewChanged();
    this.host.requestUpdate();
    this.requestRange();
  }

  // The slider's position around a centre frame.
  setFromSlider(value: number, centre: number): Viewport | null {
    const next = zoomFromSlider(value, this.host.frames, this.host.waveWidth, centre, this.baseBucket);
    this.set(next);
    return next;
  }

  // The wheel zooms or scrolls by the user's bindings; false when it does neither.
  wheel(e: WheelEvent): boolean {
    const h = this.host;
    if (h.compact || !h.item || !h.hasPeaks || h.frames <= 0) return false;
    const gesture = h.mouseBindings.gestureOf(e);
    if (!gesture) return false;
    const unit = e.deltaMode === 1 ? 100 / 3 : e.deltaMode === 2 ? 800 : 1;
    const sign = h.mouseBindings.current()[gesture].reversed ? -1 : 1;
    let next: Viewport | null;
    if (gesture === 'waveZoom') {
      const d = (e.deltaY || e.deltaX) * unit * sign;
      next = zoomAt(this.viewport, h.frames, h.waveWidth, e.offsetX, d, this.baseBucket);
    } else {
      if (!this.viewport) return false;
      const d = (Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.shiftKey && !e.deltaY ? e.deltaX : e.deltaY) * unit * sign;
      next = scrollBy(this.viewport, h.frames, h.waveWidth, d, this.baseBucket);
    }
    e.preventDefault();
    this.set(next);
    return true;
  }

  // Scrolls a zoomed view just enough to show the range.
  reveal(range: FrameRange | null): void {
    if (!range || !this.viewport) return;
    const next = scrollToRange(this.viewport, this.host.frames, range);
    if (next) this.set(this.clamp(next));
  }

  // Another sound: the whole file again, and its zoom levels may be asked once more.
  newSound(): void {
    this.viewport = null;
    this.reextracted = false;
    this.requestRange();
  }

  // Leaving the full form drops the zoom.
  reset(): void {
    this.viewport = null;
    this.requestRange();
  }

  // The row's width changed: the view keeps within what the width allows.
  fitWidth(): void {
    if (this.viewport) this.viewport = this.clamp(this.viewport);
  }

  // Finer peaks of the visible part: one request at a time, the newest view
  // asked next; leaving the zoom drops what is pending.
  requestRange(): void {
    const item = this.host.item;
    if (!this.viewport || !item) {
      this.rangeGen++;
      this.rangeWaiting = false;
      this.fine = null;
      return;
    }
    if (this.rangeBusy) {
      this.rangeWaiting = true;
      return;
    }
    const v = this.viewport;
    const gen = ++this.rangeGen;
    const bins = Math.min(MAX_BINS, Math.max(1, Math.round(this.host.waveWidth)));
    this.rangeBusy = true;
    getTransportWaveformRange(item.absolutePath, Math.round(v.start), Math.round(v.start + v.span), bins)
      .then((r) => {
        if (gen !== this.rangeGen) return;
        if (!r) {
          this.onNullRange(item);
          return;
        }
        if (r.baseBucket > 0) this.baseBucket = r.baseBucket;
        const peaks = readBands(r);
        if (!peaks || r.endFrame <= r.startFrame) {
          logWarn('transport waveform range: empty answer');
          return;
        }
        const cur = this.viewport;
        const covers = cur && r.startFrame <= cur.start + 0.5 && r.endFrame >= cur.start + cur.span - 0.5;
        if (this.fine && !covers && cur && overlap(r.startFrame, r.endFrame, cur) <= overlap(this.fine.start, this.fine.end, cur)) return;
        this.fine = { start: r.startFrame, end: r.endFrame, peaks };
        this.host.viewChanged();
      })
      .catch((e) => logWarn(`transport waveform range failed: ${errorText(e)}`))
      .finally(() => {
        this.rangeBusy = false;
        if (this.rangeWaiting) {
          this.rangeWaiting = false;
          this.requestRange();
        }
      });
  }

  // No multi-level peaks kept for the file: extracted again, once.
  private onNullRange(item: FileRow): void {
    if (this.reextracted) {
      logWarn(`transport waveform range: no zoom levels for ${item.fileName}; the zoomed view stays coarse`);
      return;
    }
    this.reextracted = true;
    this.host.reextract(item);
  }
}
