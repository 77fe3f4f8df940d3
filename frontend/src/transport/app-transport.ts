// The player panel: the chosen sound's name, format and waveform, play and
// stop, find similar, loop, auto-play, continuous play, speed and volume, a
// zoomable waveform with range selection and a one-line compact form. The play
// position is polled from the engine and predicted between polls, so the
// cursor moves every frame without redrawing the waveform.
import { ToastClearance } from './toast-clearance';
import { LitElement, css, html, nothing } from 'lit';
import { msg, str, updateWhenLocaleChanges } from '@lit/localize';
import { getTransportWaveformRange, startClipDrag, type FileRow } from '../bridge/commands';
import { beginDrag, endDrag, setDragItems } from '../controls/drag-payload';
import { errorText, invoke } from '../bridge/bridge';
import { emit } from '../core/events';
import { formatCount, formatTypeLabel } from '../core/format';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { bindingText, MouseBindings, type Shortcuts } from '../core/shortcuts';
import { drawBands, readBands, viewSpectrum, type Bands, type Spectrum } from './wave-bands';
import {
  frameAt, MAX_BINS, maxZoomFactor, sameViewport, scrollBy, scrollToRange, sliderOfZoom, viewPeaks, zoomAt, zoomFactor, zoomFromSlider,
  zoomReadout, ZOOM_SLIDER_STEPS, clampViewport, type Viewport,
} from './viewport';
import { formatPlayTime, sliderToSpeed, speedToSlider, type EngineBounds, type FrameRange } from './playback-rules';
import { buildClipImage } from './clip-image';
import { icons } from './transport-icons';
import { contentKey, WaveformLoader } from './waveform-loader';
import { PlayPosition } from './play-position';
import './ov-compact-slider';
import './wave-scrollbar';

const SPINNER_DELAY_MS = 150;
const DRAG_THRESHOLD_PX = 3;

type Row = FileRow & { loopStartSample?: number | null; loopEndSample?: number | null };

interface Press {
  x: number;
  anchor: number;
  kind: 'select' | 'move';
  dragging: boolean;
  clipStarted: boolean;
  before: FrameRange | null;
}

// A similar segment to select once its sound is loaded and started.
export interface SegmentSelection {
  libraryId: number;
  fileId: number;
  start: number;
  end: number;
  n: number;
  total: number;
  loadSeq: number;
  // The sound was loaded at this range already: select it, do not play it again.
  alreadyPlaying: boolean;
  onApplied?: () => void;
  onAppliedWhole?: () => void;
  onDropped?: () => void;
}

// A range given on the command line, in seconds (end null: to the end).
export interface RangeSelection {
  libraryId: number;
  fileId: number;
  startS: number;
  endS: number | null;
  loadSeq: number;
}

declare global {
  interface Window {
    __orvaneClipDragPlayback?: (seconds: number, playing: boolean) => void;
    __orvaneClipDragEnd?: () => void;
  }
}

// "WAV / 48,000 Hz / 24 bit / 2 ch"
export function formatLine(r: FileRow): string {
  const parts: string[] = [];
  if (r.formatType) parts.push(formatTypeLabel(r.formatType).toUpperCase());
  if (r.sampleRate) parts.push(`${formatCount(r.sampleRate)} Hz`);
  if (r.bitDepth) parts.push(r.isFloat ? `${r.bitDepth}f` : `${r.bitDepth} bit`);
  else if (r.bitRate) parts.push(`${formatCount(r.bitRate)} kbps`);
  if (r.channels) parts.push(`${r.channels} ch`);
  return parts.join(' / ');
}

export class AppTransport extends LitElement {
  static override properties = {
    item: { attribute: false },
    dawTargetName: { attribute: false },
    playing: { type: Boolean },
    playSeq: { type: Number, attribute: 'play-seq' },
    volumePercent: { type: Number, attribute: 'volume-percent' },
    pitchPercent: { type: Number, attribute: 'pitch-percent' },
    loopOn: { type: Boolean, attribute: 'loop-on' },
    autoPlayOn: { type: Boolean, attribute: 'auto-play-on' },
    continuousOn: { type: Boolean, attribute: 'continuous-on' },
    compact: { type: Boolean, reflect: true },
    totalSec: { type: Number, attribute: 'total-sec' },
    totalFrames: { type: Number, attribute: 'total-frames' },
    preparingGen: { type: Number, attribute: 'preparing-gen' },
    preparingStartSec: { type: Number, attribute: 'preparing-start-sec' },
    enginePlayback: { attribute: false },
    segmentNav: { type: Boolean },
    segmentPosition: { attribute: false },
    loadSeq: { type: Number },
    startedLoadSeq: { type: Number },
    spinner: { state: true },
    segmentHint: { state: true },
    readout: { state: true },
  };
  declare item: Row | null;
  declare dawTargetName: string | null;
  declare playing: boolean;
  declare playSeq: number;
  declare volumePercent: number;
  declare pitchPercent: number;
  declare loopOn: boolean;
  declare autoPlayOn: boolean;
  declare continuousOn: boolean;
  declare compact: boolean;
  declare totalSec: number;
  declare totalFrames: number;
  declare preparingGen: number;
  declare preparingStartSec: number;
  declare enginePlayback: EngineBounds | null;
  declare segmentNav: boolean;
  declare segmentPosition: { n: number; total: number } | null;
  declare loadSeq: number;
  declare startedLoadSeq: number;
  declare spinner: boolean;
  declare segmentHint: 'computing' | null;
  // The slider being dragged and its text ("x 2.5", "80%").
  declare readout: { slider: 'zoom' | 'volume' | 'pitch'; text: string } | null;

  mouseBindings = new MouseBindings();
  shortcuts: Shortcuts | null = null;

  // The zoomed part of the file, in frames (null: the whole file).
  viewport: Viewport | null = null;
  private peaks: Bands | null = null;
  private spectrum: Spectrum | null = null;
  private waves = new WaveformLoader({
    show: (entry) => {
      this.peaks = entry?.peaks ?? null;
      this.spectrum = entry?.spectrum ?? null;
      this.canvasDirty = true;
      this.paint();
      this.requestUpdate();
    },
    setBaseBucket: (frames) => (this.baseBucket = frames),
    refined: () => {
      if (this.viewport) this.requestRange();
    },
  });
  private baseBucket: number | undefined = undefined;
  private fine: { start: number; end: number; peaks: Bands } | null = null;
  private rangeGen = 0;
  private rangeBusy = false;
  private rangeWaiting = false;
  // A null range answer asks, once per file, for the multi-level peaks again.
  private reextracted = false;
  private selection: FrameRange | null = null;
  private press: Press | null = null;
  private lastCommitted = 'null';
  private appliedSegment: { libraryId: number; fileId: number; selection: FrameRange | null; n: number; total: number } | null = null;
  private pendingSegment: SegmentSelection | null = null;
  private pendingRange: RangeSelection | null = null;
  private lengthsStale = true;
  private canvasDirty = true;
  private resizeObserver: ResizeObserver | null = null;
  private resizeTimer = 0;
  private spinnerTimer = 0;

  // Position tracking.
  private position = new PlayPosition({
    state: () => ({
      lengthSec: this.lengthSec, frames: this.frames, speedPercent: this.pitchPercent, bounds: this.enginePlayback,
      preparingGen: this.preparingGen, preparingStartSec: this.preparingStartSec,
    }),
    audible: (generation) => emit(this, 'playback-audible', { generation }),
    ended: () => emit(this, 'playback-ended'),
  });
  private frame = 0;
  private lastTimeText = 0;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    // Toasts stand above the speed, volume and time controls, not over them.
    new ToastClearance(this);
    this.item = null;
    this.dawTargetName = null;
    this.playing = false;
    this.playSeq = 0;
    this.volumePercent = 100;
    this.pitchPercent = 100;
    this.loopOn = false;
    this.autoPlayOn = false;
    this.continuousOn = false;
    this.compact = false;
    this.totalSec = 0;
    this.totalFrames = 0;
    this.preparingGen = 0;
    this.preparingStartSec = 0;
    this.enginePlayback = null;
    this.segmentNav = false;
    this.segmentPosition = null;
    this.loadSeq = 0;
    this.startedLoadSeq = 0;
    this.spinner = false;
    this.segmentHint = null;
    this.readout = null;
  }

  // --- lengths ----------------------------------------------------------------
  private get lengthSec(): number {
    if (!this.lengthsStale && this.totalSec > 0) return this.totalSec;
    return (this.item?.durationMs ?? 0) / 1000;
  }

  private get frames(): number {
    if (!this.lengthsStale && this.totalFrames > 0) return this.totalFrames;
    const rate = this.item?.sampleRate ?? 0;
    return rate > 0 ? Math.round(rate * ((this.item?.durationMs ?? 0) / 1000)) : 0;
  }

  private get waveWidth(): number {
    return this.renderRoot.querySelector<HTMLElement>('.wave-row')?.clientWidth ?? 1;
  }

  // --- public methods -----------------------------------------------------------
  // The selection in frames when it belongs to that sound and the panel is full.
  selectionFor(item: { libraryId: number; id: number } | null | undefined): FrameRange | null {
    if (!item || !this.item || this.compact || item.libraryId !== this.item.libraryId || item.id !== this.item.id) return null;
    return this.selection;
  }

  clearSelection(): void {
    if (!this.selection) return;
    this.selection = null;
    this.paint();
    this.reportSelection();
  }

  // Selects a segment once its sound is loaded and the engine started it.
  requestSegmentSelection(request: SegmentSelection): void {
    this.pendingSegment?.onDropped?.();
    this.pendingSegment = request;
    this.applyPending();
  }

  cancelSegmentSelection(): void {
    this.pendingSegment?.onDropped?.();
    this.pendingSegment = null;
  }

  requestRangeSelection(request: RangeSelection): void {
    this.pendingRange = request;
    this.applyPending();
  }

  showSegmentHint(hint: 'computing' | null, loadSeq: number): void {
    if (hint && loadSeq !== this.loadSeq && loadSeq !== 0) return;
    this.segmentHint = hint;
  }

  // A native drag reports the playback it runs itself.
  setExternalDrive(active: boolean): void {
    if (active) {
      this.position.external = { playing: false };
    } else {
      this.position.external = null;
      this.position.confirm(this.position.seconds());
    }
  }

  setExternalPosition(seconds: number, playing: boolean): void {
    const external = this.position.external;
    if (!external) return;
    external.playing = playing;
    this.position.confirm(seconds);
    if (!this.frame) this.frame = requestAnimationFrame(this.tick);
  }

  // Rows the panel did not start dragging are crossing the window: the
  // waveform neither guides nor selects for that pointer, and the cursor runs on.
  private foreignDrag = false;

  setForeignDrag(active: boolean): void {
    if (active === this.foreignDrag) return;
    this.foreignDrag = active;
    if (!active) return;
    this.press = null;
    this.namePress = null;
    this.renderRoot.querySelector<HTMLElement>('.hover-guide')?.style.setProperty('left', '-10px');
  }

  invalidateColorlessWaveforms(): void {
    this.waves.invalidateColorless(this.item, this.spectrum ? null : this.peaks);
  }

  clearPeaksCache(): void {
    this.waves.clear(this.item);
  }

  // --- seeking and playing ---------------------------------------------------------
  private optimisticSeek(ratio: number): void {
    if (this.lengthSec <= 0) return;
    this.position.confirm(ratio * this.lengthSec, true);
    this.paint();
  }

  private seekClick(ratio: number): void {
    if (!this.item || this.lengthSec <= 0) return;
    const r = Math.min(1, Math.max(0, ratio));
    this.optimisticSeek(r);
    if (!this.compact) this.clearSelection();
    emit(this, 'seek-requested', { ratio: r });
  }

  private onSeekBar(e: MouseEvent): void {
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    this.seekClick((e.clientX - box.left) / box.width);
  }

  private fileLoop(): { start: number; end: number } | null {
    const s = this.item?.loopStartSample;
    const e = this.item?.loopEndSample;
    return s != null && e != null && e > s ? { start: s, end: e } : null;
  }

  // The file's loop cut to a range, or the whole loop without one.
  private loopFor(range: FrameRange | null): { start: number; end: number } | null {
    const loop = this.loopOn ? this.fileLoop() : null;
    if (!loop || !range) return loop;
    const start = Math.max(loop.start, range.start);
    const end = Math.min(loop.end, range.end - 1);
    return end > start ? { start, end } : null;
  }

  private rangePlay(range: FrameRange, segment = false): void {
    if (this.frames > 0) {
      this.optimisticSeek(range.start / this.frames);
      this.enginePlayback = { loop: this.loopFor(range), playEnd: range.end };
    }
    emit(this, 'range-play-requested', { start: range.start, end: range.end, ...(segment ? { segment: true } : {}) });
  }

  private onPlay(): void {
    if (!this.item) return;
    if (!this.compact && this.selection) {
      this.rangePlay(this.selection);
      return;
    }
    this.position.confirm(0);
    emit(this, 'range-playback-cleared');
    emit(this, 'play-requested', { item: this.item });
  }

  // --- waveform wheel, zoom and scrollbar ----------------------------------------
  private onWheel(e: WheelEvent): void {
    if (this.compact || !this.item || !this.peaks || this.frames <= 0) return;
    const gesture = this.mouseBindings.gestureOf(e);
    if (!gesture) return;
    const unit = e.deltaMode === 1 ? 100 / 3 : e.deltaMode === 2 ? 800 : 1;
    const sign = this.mouseBindings.current()[gesture].reversed ? -1 : 1;
    const w = this.waveWidth;
    let next: Viewport | null;
    if (gesture === 'waveZoom') {
      const d = (e.deltaY || e.deltaX) * unit * sign;
      next = zoomAt(this.viewport, this.frames, w, e.offsetX, d, this.baseBucket);
    } else {
      if (!this.viewport) return;
      const d = (Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.shiftKey && !e.deltaY ? e.deltaX : e.deltaY) * unit * sign;
      next = scrollBy(this.viewport, this.frames, w, d, this.baseBucket);
    }
    e.preventDefault();
    this.setViewport(next);
  }

  private setViewport(next: Viewport | null): void {
    if (sameViewport(next, this.viewport)) return;
    this.viewport = next;
    this.canvasDirty = true;
    this.paint();
    this.requestUpdate();
    this.requestRange();
  }

  private zoomCentre(): number {
    if (this.selection) return (this.selection.start + this.selection.end) / 2;
    const p = this.progress();
    if (p >= 0) return p * this.frames;
    const v = this.viewport;
    return v ? v.start + v.span / 2 : this.frames / 2;
  }

  private onZoomSlider(e: CustomEvent<{ value: number }>): void {
    const next = zoomFromSlider(e.detail.value, this.frames, this.waveWidth, this.zoomCentre(), this.baseBucket);
    this.readout = { slider: 'zoom', text: msg(str`x ${zoomReadout(zoomFactor(next, this.frames))}`, { id: 'transport.zoom-readout' }) };
    this.setViewport(next);
  }

  private get zoomEnabled(): boolean {
    return !!this.item && !!this.peaks && this.frames > 0 && !this.compact && maxZoomFactor(this.frames, this.waveWidth, this.baseBucket) > 1;
  }

  private revealRange(range: FrameRange | null): void {
    if (!range || !this.viewport) return;
    const next = scrollToRange(this.viewport, this.frames, range);
    if (next) this.setViewport(clampViewport(next, this.frames, this.waveWidth, this.baseBucket));
  }

  // Finer peaks of the visible part: one request at a time, the newest view
  // asked next; leaving the zoom drops what is pending.
  private requestRange(): void {
    if (!this.viewport || !this.item) {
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
    const item = this.item;
    const gen = ++this.rangeGen;
    const bins = Math.min(MAX_BINS, Math.max(1, Math.round(this.waveWidth)));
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
        this.canvasDirty = true;
        this.paint();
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
  private onNullRange(item: Row): void {
    if (this.reextracted) {
      logWarn(`transport waveform range: no zoom levels for ${item.fileName}; the zoomed view stays coarse`);
      return;
    }
    this.reextracted = true;
    this.waves.reextract(item);
  }

  // --- range selection ------------------------------------------------------------
  private framesAtPointer(clientX: number, clampToView: boolean): number {
    const row = this.renderRoot.querySelector<HTMLElement>('.wave-row');
    if (!row) return 0;
    const box = row.getBoundingClientRect();
    let x = clientX - box.left;
    if (clampToView) x = Math.max(0, Math.min(box.width, x));
    return frameAt(x, box.width, this.frames, this.viewport);
  }

  private onPointerDown(e: PointerEvent): void {
    if (e.button !== 0 || this.foreignDrag || this.compact || !this.item || this.frames <= 0) return;
    const at = this.framesAtPointer(e.clientX, true);
    const sel = this.selection;
    let kind: Press['kind'] = 'select';
    let anchor = at;
    if (e.shiftKey && sel) anchor = Math.abs(at - sel.start) > Math.abs(at - sel.end) ? sel.start : sel.end;
    else if (sel && at >= sel.start && at <= sel.end) kind = 'move';
    this.press = { x: e.clientX, anchor, kind, dragging: false, clipStarted: false, before: sel };
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  }

  private onPointerMove(e: PointerEvent): void {
    const p = this.press;
    if (!p) {
      this.moveHoverGuide(e);
      return;
    }
    if (!p.dragging && Math.abs(e.clientX - p.x) <= DRAG_THRESHOLD_PX) return;
    p.dragging = true;
    if (p.kind === 'move') {
      if (!p.clipStarted) {
        p.clipStarted = true;
        void this.startClipDrag(p);
      }
      return;
    }
    this.lastPointerX = e.clientX;
    this.extendSelection(p);
    if (this.viewport && !this.edgeScroll) this.edgeScroll = requestAnimationFrame(this.scrollAtEdge);
  }

  private extendSelection(p: Press): void {
    const at = this.framesAtPointer(this.lastPointerX, true);
    const [a, b] = at < p.anchor ? [at, p.anchor] : [p.anchor, at];
    this.selection = b - a >= 1 ? { start: a, end: b } : null;
    this.paint();
  }

  // Selecting with the pointer beyond the row scrolls the zoomed view that way.
  private lastPointerX = 0;
  private edgeScroll = 0;
  private scrollAtEdge = () => {
    this.edgeScroll = 0;
    const p = this.press;
    const v = this.viewport;
    const row = this.renderRoot.querySelector<HTMLElement>('.wave-row');
    if (!p?.dragging || p.kind !== 'select' || !v || !row) return;
    const box = row.getBoundingClientRect();
    const over = this.lastPointerX < box.left ? this.lastPointerX - box.left : this.lastPointerX > box.right ? this.lastPointerX - box.right : 0;
    if (over !== 0) {
      const frames = Math.sign(over) * Math.min(Math.abs(over) / box.width, 0.25) * v.span * 0.16;
      this.setViewport(clampViewport({ start: v.start + frames, span: v.span }, this.frames, box.width, this.baseBucket));
      this.extendSelection(p);
    }
    this.edgeScroll = requestAnimationFrame(this.scrollAtEdge);
  };

  private onPointerUp(e: PointerEvent): void {
    const p = this.press;
    this.press = null;
    if (!p) return;
    if (p.dragging) {
      if (p.kind === 'move') return;
      if (!this.selection) this.selection = p.before;
      else this.rangePlay(this.selection);
      this.paint();
      this.reportSelection();
      return;
    }
    const at = this.framesAtPointer(e.clientX, true);
    if (e.shiftKey && this.selection) {
      const s = this.selection;
      this.selection = Math.abs(at - s.start) < Math.abs(at - s.end) ? { start: Math.min(at, s.end - 1), end: s.end } : { start: s.start, end: Math.max(at, s.start + 1) };
      this.rangePlay(this.selection);
      this.paint();
      this.reportSelection();
      return;
    }
    this.seekClick(at / this.frames);
  }

  private cancelSelecting(): void {
    if (this.press?.dragging && this.press.kind === 'select') this.selection = this.press.before;
    this.press = null;
    this.paint();
    this.reportSelection();
  }

  // Escape while selecting gives back the selection there was before, and a
  // clip drag swallows it; neither reaches other key handlers.
  private onKeyWhileSelecting = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !this.press?.dragging) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (this.press.kind === 'select') this.cancelSelecting();
  };

  private onBlur = () => {
    if (this.press?.dragging && this.press.kind === 'select') this.cancelSelecting();
  };

  private setSelection(range: FrameRange | null): void {
    this.selection = range;
    this.paint();
    this.reportSelection();
  }

  // Tells the shell when the settled selection changed.
  private reportSelection(): void {
    if (this.press) return;
    const F = this.frames;
    const s = this.selection;
    const detail = s && this.item && F > 0 ? { libraryId: this.item.libraryId, fileId: this.item.id, start: s.start / F, end: s.end / F } : null;
    const key = JSON.stringify(detail);
    if (key === this.lastCommitted) return;
    this.lastCommitted = key;
    emit(this, 'selection-committed', detail);
    this.requestUpdate();
  }

  private moveHoverGuide(e: PointerEvent): void {
    if (this.foreignDrag) return;
    const guide = this.renderRoot.querySelector<HTMLElement>('.hover-guide');
    const row = this.renderRoot.querySelector<HTMLElement>('.wave-row');
    if (!guide || !row) return;
    guide.style.left = `${e.clientX - row.getBoundingClientRect().left}px`;
  }

  // --- clip drag of the selection ----------------------------------------------------
  private async startClipDrag(p: Press): Promise<void> {
    const item = this.item;
    const sel = this.selection;
    if (!item || !sel || !item.absolutePath) return;
    const row = this.renderRoot.querySelector('.wave-row');
    row?.classList.add('clip-dragging');
    window.__orvaneClipDragPlayback = (seconds, playing) => {
      this.setExternalDrive(true);
      this.setExternalPosition(seconds, playing);
    };
    window.__orvaneClipDragEnd = () => {
      delete window.__orvaneClipDragPlayback;
      delete window.__orvaneClipDragEnd;
      this.setExternalDrive(false);
    };
    let image = null;
    try {
      image = this.peaks ? buildClipImage(this, this.peaks, sel.start / this.frames, sel.end / this.frames) : null;
    } catch (e) {
      logWarn(`clip drag image: ${errorText(e)}`);
    }
    let dragged = false;
    try {
      const reply = await startClipDrag({
        path: item.absolutePath, startFrame: sel.start, endFrame: sel.end, speed: this.pitchPercent / 100, image, dawSend: item.libraryId !== 0,
      });
      dragged = reply?.dragged === true;
      if (reply?.notReady) {
        notify.error(msg('クリップの準備ができる前にドロップされたようです。準備ができてから、もう一度ドラッグしてください。', { id: 'notifications.clip-drag-not-ready' }));
      } else if (reply?.error) {
        notify.error(msg(str`選択範囲をドラッグできませんでした: ${reply.error}`, { id: 'notifications.clip-drag-failed' }));
      } else if (reply?.dawDrop) {
        emit(this, 'daw-drop-send', { items: [{ libraryId: item.libraryId, fileId: item.id }], drop: reply.dawDrop, source: 'transport', selection: { start: sel.start, end: sel.end } });
      }
    } catch (e) {
      const text = errorText(e);
      if (text.includes('UNSUPPORTED_PLATFORM')) logWarn(`clip drag: ${text}`);
      else notify.error(msg(str`選択範囲をドラッグできませんでした: ${text}`, { id: 'notifications.clip-drag-failed' }));
    } finally {
      row?.classList.remove('clip-dragging');
      window.__orvaneClipDragEnd?.();
      if (dragged && this.press === p) this.press = null;
    }
  }

  // --- segments -----------------------------------------------------------------
  // Whether a request for this sound and load can be served now: null to
  // wait, false to drop it.
  private readyFor(r: { libraryId: number; fileId: number; loadSeq: number }, what: string): boolean | null {
    const item = this.item;
    if (r.loadSeq < this.loadSeq || (item && (item.libraryId !== r.libraryId || item.id !== r.fileId) && this.loadSeq >= r.loadSeq)) {
      logWarn(`${what}: dropped, the sound changed`);
      return false;
    }
    if (this.compact) {
      logWarn(`${what}: dropped in the compact form`);
      return false;
    }
    if (!item || this.loadSeq < r.loadSeq || this.startedLoadSeq < r.loadSeq) return null;
    return true;
  }

  private applyPending(): void {
    const seg = this.pendingSegment;
    if (seg) {
      const ready = this.readyFor(seg, 'similar segment');
      if (ready === false) this.cancelSegmentSelection();
      else if (ready) {
        this.pendingSegment = null;
        this.applySegment(seg);
      }
    }
    const range = this.pendingRange;
    if (range) {
      const ready = this.readyFor(range, 'range selection');
      if (ready !== null) this.pendingRange = null;
      if (ready) this.applyRange(range);
    }
  }

  private applySegment(req: SegmentSelection): void {
    const item = this.item!;
    const F = this.frames;
    if (this.lengthsStale || this.totalFrames <= 0 || F <= 0) {
      // The engine gave no frame count: the whole file plays from its start.
      this.appliedSegment = { libraryId: item.libraryId, fileId: item.id, selection: null, n: 1, total: 1 };
      req.onAppliedWhole?.();
      this.optimisticSeek(0);
      emit(this, 'seek-requested', { ratio: 0 });
      return;
    }
    if (req.start < 0 || req.end > F || req.end <= req.start) {
      logWarn(`similar segment ${req.start}-${req.end} lies outside ${item.fileName} (${F} frames)`);
      notify.error(msg(str`「${item.fileName}」で見つかった類似区間がファイルの範囲外だったため、選択できませんでした。ファイルが変更された可能性があります。もう一度お試しください`, { id: 'notifications.similar-segment-out-of-range' }));
      req.onDropped?.();
      return;
    }
    const sel = { start: req.start, end: req.end };
    this.setSelection(sel);
    this.appliedSegment = { libraryId: item.libraryId, fileId: item.id, selection: sel, n: req.n, total: req.total };
    req.onApplied?.();
    this.segmentHint = null;
    this.revealRange(sel);
    if (!req.alreadyPlaying) this.rangePlay(sel, true);
  }

  private applyRange(req: RangeSelection): void {
    const F = this.frames;
    const len = this.lengthSec;
    if (F <= 0 || len <= 0) {
      logWarn('range selection: the length of the sound is not known');
      return;
    }
    const fps = F / len;
    const start = Math.round(req.startS * fps);
    const end = req.endS === null ? F : Math.round(req.endS * fps);
    if (start < 0 || end > F || end <= start) {
      logWarn(`range selection ${req.startS}-${req.endS ?? 'end'} s lies outside the sound`);
      return;
    }
    this.setSelection({ start, end });
    this.revealRange(this.selection);
  }

  private segmentCount(): string {
    const pos = this.segmentPosition;
    const total = pos && pos.total > 0 ? String(pos.total) : '-';
    const a = this.appliedSegment;
    const item = this.item;
    const same = a && item && pos && a.libraryId === item.libraryId && a.fileId === item.id && a.total === pos.total
      && JSON.stringify(a.selection) === JSON.stringify(this.selection);
    return `${same ? String(a.n) : '-'}/${total}`;
  }

  // --- lifecycle ----------------------------------------------------------------
  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-theme-applied', this.onTheme);
    window.addEventListener('keydown', this.onKeyWhileSelecting, true);
    window.addEventListener('blur', this.onBlur);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('ov-theme-applied', this.onTheme);
    window.removeEventListener('keydown', this.onKeyWhileSelecting, true);
    window.removeEventListener('blur', this.onBlur);
    cancelAnimationFrame(this.frame);
    cancelAnimationFrame(this.edgeScroll);
    this.frame = 0;
    this.edgeScroll = 0;
    this.waves.dispose();
    clearTimeout(this.spinnerTimer);
    clearTimeout(this.resizeTimer);
    this.cancelSegmentSelection();
    this.pendingRange = null;
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    const canvas = this.renderRoot.querySelector('canvas');
    if (canvas) canvas.width = canvas.height = 0;
    super.disconnectedCallback();
  }

  private onTheme = () => {
    this.canvasDirty = true;
    this.paint();
  };

  protected override firstUpdated(): void {
    this.observeRow();
  }

  private observeRow(): void {
    this.resizeObserver?.disconnect();
    const row = this.renderRoot.querySelector('.wave-row');
    if (!row) return;
    this.resizeObserver = new ResizeObserver(() => {
      clearTimeout(this.resizeTimer);
      this.resizeTimer = window.setTimeout(() => {
        this.canvasDirty = true;
        if (this.viewport) this.viewport = clampViewport(this.viewport, this.frames, this.waveWidth, this.baseBucket);
        this.paint();
        this.requestUpdate();
      }, 120);
    });
    this.resizeObserver.observe(row);
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('item')) {
      const before = changed.get('item') as Row | null | undefined;
      if (!before || !this.item || contentKey(before) !== contentKey(this.item)) this.lengthsStale = true;
    }
    if (changed.has('totalSec') || changed.has('totalFrames')) this.lengthsStale = false;
    if ((changed.has('startedLoadSeq') || changed.has('loadSeq')) && this.loadSeq > 0 && this.startedLoadSeq >= this.loadSeq) this.lengthsStale = false;
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('compact')) {
      if (!this.compact) this.observeRow();
      else if (changed.get('compact') === false) {
        this.viewport = null;
        this.requestRange();
        if (this.selection) {
          this.setSelection(null);
          emit(this, 'range-playback-cleared');
        }
      }
      this.canvasDirty = true;
    }
    if (changed.has('item')) {
      const before = changed.get('item') as Row | null | undefined;
      if (before !== undefined && (!before || !this.item || before.libraryId !== this.item.libraryId || before.id !== this.item.id)) {
        this.viewport = null;
        this.selection = null;
        this.reextracted = false;
        this.segmentHint = null;
        if (this.appliedSegment && !this.appliedSegment.selection) this.appliedSegment = null;
        this.requestRange();
        this.reportSelection();
      }
      void this.waves.load(this.item);
    }
    if (changed.has('loadSeq') || changed.has('startedLoadSeq') || changed.has('item') || changed.has('totalFrames')) this.applyPending();
    if (changed.has('preparingGen')) this.onPreparing();
    if (changed.has('playSeq') || changed.has('playing')) this.onPlayState(changed.has('playSeq'));
    if (changed.has('loopOn') || changed.has('item')) this.canvasDirty = true;
    this.paint();
    // The time text is written here and by the ticker, never by the template.
    if (changed.has('item') || changed.has('playSeq') || changed.has('playing') || changed.has('compact')) this.writeTime(true);
  }

  private onPreparing(): void {
    clearTimeout(this.spinnerTimer);
    if (this.preparingGen) {
      this.position.confirm(this.preparingStartSec, true);
      this.spinnerTimer = window.setTimeout(() => (this.spinner = true), SPINNER_DELAY_MS);
      if (!this.frame) this.frame = requestAnimationFrame(this.tick);
    } else {
      this.spinner = false;
    }
  }

  private onPlayState(seqChanged: boolean): void {
    if (seqChanged && this.playing) {
      this.position.confirm(this.preparingGen ? this.preparingStartSec : Math.min(this.position.seconds(), this.lengthSec || Infinity), true);
    }
    if (!this.playing && !this.preparingGen) this.position.confirm(0);
    if ((this.playing || this.preparingGen) && !this.frame) this.frame = requestAnimationFrame(this.tick);
  }

  // --- position tracking --------------------------------------------------------------
  private progress(): number {
    const len = this.lengthSec;
    if (len <= 0) return -1;
    const external = this.position.external;
    if (external) return external.playing ? Math.min(1, Math.max(0, this.position.seconds() / len)) : -1;
    if (!this.playing || this.preparingGen) return -1;
    return Math.min(1, Math.max(0, this.position.seconds() / len));
  }

  private tick = () => {
    this.frame = 0;
    if (!this.playing && !this.preparingGen && !this.position.external) {
      this.paint();
      this.writeTime(true);
      return;
    }
    const now = performance.now();
    this.position.maybePoll(now);
    const p = this.progress();
    this.paint(p);
    emit(this, 'transport-position', { progress: p });
    this.writeTime(false);
    this.frame = requestAnimationFrame(this.tick);
  };

  private writeTime(force: boolean): void {
    const now = performance.now();
    if (!force && now - this.lastTimeText < 100) return;
    this.lastTimeText = now;
    const t = this.renderRoot.querySelector('.time-now');
    const running = this.playing || this.preparingGen || this.position.external;
    if (t) t.textContent = formatPlayTime(running ? Math.min(this.position.seconds(), this.lengthSec) : 0);
  }

  // --- painting -------------------------------------------------------------------
  // The canvas is redrawn only when its inputs changed; cursor, selection and
  // seek-bar fill are elements moved every frame.
  private paint(progress = this.progress()): void {
    const F = this.frames;
    const v = this.viewport;
    const toView = (frame: number) => (v ? (frame - v.start) / v.span : F > 0 ? frame / F : 0);
    const canvas = this.renderRoot.querySelector<HTMLCanvasElement>('canvas.wave');
    if (canvas && this.canvasDirty) {
      this.canvasDirty = false;
      this.drawCanvas(canvas, toView);
    }
    const cursor = this.renderRoot.querySelector<HTMLElement>('.cursor');
    const row = this.renderRoot.querySelector<HTMLElement>('.wave-row');
    if (cursor && row) {
      const x = progress >= 0 ? toView(progress * F) : -1;
      const w = row.clientWidth;
      cursor.hidden = !(x >= 0 && x <= 1);
      cursor.style.transform = `translateX(${Math.min(x * w, w - 2)}px)`;
    }
    this.paintSelection(toView);
    const fill = this.renderRoot.querySelector<HTMLElement>('.seek-fill');
    if (fill) fill.style.width = `${Math.max(0, progress) * 100}%`;
  }

  private drawCanvas(canvas: HTMLCanvasElement, toView: (frame: number) => number): void {
    const style = getComputedStyle(this);
    const F = this.frames;
    const v = this.viewport;
    const w = canvas.clientWidth;
    let peaks = this.peaks;
    let spectrum = this.spectrum;
    if (v && peaks && F > 0) {
      const fine = this.fine;
      const useFine = fine && fine.start <= v.start + 0.5 && fine.end >= v.start + v.span - 0.5;
      const src = useFine ? fine.peaks : peaks;
      const srcFrames = useFine ? fine.end - fine.start : F;
      const view = useFine ? { start: v.start - fine.start, span: v.span } : v;
      peaks = { channels: src.channels.map((lane) => viewPeaks(lane, srcFrames, view, w)) };
      const bins = peaks.channels[0]?.min.length ?? 1;
      spectrum = spectrum ? viewSpectrum(spectrum, F, v.start, v.span, bins) : null;
    }
    const loop = this.fileLoop();
    drawBands(canvas, peaks, spectrum, {
      idle: style.getPropertyValue('--wave-idle').trim() || '#5d6066',
      loop: style.getPropertyValue('--wave-loop').trim() || '#ffffff',
    }, loop && F > 0 ? { start: toView(loop.start), end: toView(loop.end) } : null);
  }

  private paintSelection(toView: (frame: number) => number): void {
    const box = this.renderRoot.querySelector<HTMLElement>('.selection');
    const row = this.renderRoot.querySelector<HTMLElement>('.wave-row');
    if (!box || !row) return;
    const s = this.selection;
    const W = row.clientWidth;
    if (!s || this.compact) {
      box.hidden = true;
      return;
    }
    const x0 = toView(s.start) * W;
    const x1 = toView(s.end) * W;
    const left = Math.max(0, x0);
    const right = Math.min(W, x1);
    box.hidden = right <= left;
    box.style.left = `${left}px`;
    box.style.width = `${Math.max(0, right - left)}px`;
    box.classList.toggle('open-start', x0 < 0);
    box.classList.toggle('open-end', x1 > W);
    const rate = this.frames / Math.max(1e-9, this.lengthSec);
    const labels = box.querySelectorAll<HTMLElement>('.label');
    const [a, b, len] = [labels[0], labels[1], labels[2]];
    if (a && b && len) {
      a.textContent = formatPlayTime(s.start / rate);
      b.textContent = formatPlayTime(s.end / rate);
      len.textContent = formatPlayTime((s.end - s.start) / rate);
      len.hidden = right - left < len.offsetWidth + 8;
    }
  }

  // --- rendering ----------------------------------------------------------------------
  private toggle(name: string, on: boolean, glyph: unknown, label: string) {
    return html`<button class="toggle ${name}" aria-pressed=${on} aria-label=${label} title=${label}
      @click=${() => emit(this, `${name}-toggled`, { value: !on })}>${glyph}</button>`;
  }

  private shortcutSuffix(action: string): string {
    const first = this.shortcuts?.bindings(action)[0];
    return first ? ` (${bindingText(first)})` : '';
  }

  private renderName(item: Row | null) {
    return html`<span class="name-block" @pointerdown=${this.onNamePress} @pointermove=${this.onNameMove} @pointerup=${() => (this.namePress = null)}>
      <span class="name" title=${item?.absolutePath ?? ''}>${item ? item.fileName : msg('サウンドが選ばれていません', { id: 'transport.no-selection' })}</span>
      ${item ? html`<span class="meta">${formatLine(item)}</span>` : nothing}
    </span>`;
  }

  // The name dragged out of the window carries the whole file.
  private namePress: { x: number; y: number } | null = null;

  private onNamePress(e: PointerEvent): void {
    if (e.button === 0 && this.item && !this.foreignDrag) this.namePress = { x: e.clientX, y: e.clientY };
  }

  private onNameMove(e: PointerEvent): void {
    const p = this.namePress;
    const item = this.item;
    if (!p || !item || Math.abs(e.clientX - p.x) + Math.abs(e.clientY - p.y) < 5) return;
    this.namePress = null;
    const key = { libraryId: item.libraryId, fileId: item.id };
    const dawSend = item.libraryId !== 0;
    // Dropped back on the window, the sound lands like rows dragged from a list.
    beginDrag('files', this);
    setDragItems([{ ...key, ordinal: item.ordinal ?? 0 }]);
    invoke<{ dawDrop?: unknown } | null>('start_files_drag', { paths: [item.absolutePath], dawSend, dawItems: dawSend ? [key] : [] })
      .then((r) => {
        if (r?.dawDrop) emit(this, 'daw-drop-send', { items: [key], drop: r.dawDrop, source: 'transport' });
      })
      .catch((err) => notify.error(msg(str`ドラッグできませんでした: ${errorText(err)}`, { id: 'result-list.toast.drag-failed' })))
      .finally(() => endDrag('files', this));
  }

  private renderLocate() {
    const label = msg('再生中のファイルをリストで選択', { id: 'transport.locate-playing' });
    return html`<button class="locate" ?disabled=${!this.item} aria-label=${label} title=${label}
      @click=${() => emit(this, 'locate-playing-requested')}>${icons.locate}</button>`;
  }

  private renderSegmentNav() {
    if (!this.segmentNav) return nothing;
    const prev = msg('前の類似区間', { id: 'transport.segment-prev' }) + this.shortcutSuffix('segmentPrev');
    const next = msg('次の類似区間', { id: 'transport.segment-next' }) + this.shortcutSuffix('segmentNext');
    const computing = this.segmentHint === 'computing';
    return html`<span class="segments">
      <span class="seg-icon" title=${msg('類似区間', { id: 'transport.segment-icon' })}>${icons.segments}</span>
      <button class="seg-prev" aria-label=${prev} title=${prev} @click=${() => emit(this, 'segment-step-requested', { dir: -1 })}>${icons.prev}</button>
      <span class="seg-count">${computing
        ? html`<span class="spin small" role="status" aria-label=${msg('計算中…', { id: 'transport.segment-computing' })}></span>`
        : this.segmentCount()}</span>
      <button class="seg-next" aria-label=${next} title=${next} @click=${() => emit(this, 'segment-step-requested', { dir: 1 })}>${icons.next}</button>
    </span>`;
  }

  private renderZoom() {
    const F = this.frames;
    const enabled = this.zoomEnabled;
    const maxF = enabled ? maxZoomFactor(F, this.waveWidth, this.baseBucket) : 1;
    const label = msg('ズーム', { id: 'transport.zoom-slider' });
    return html`<span class="zoom" title=${msg('ダブルクリックでズームをリセット', { id: 'transport.zoom-reset-title' })}>
      <span class="zoom-icon">${icons.zoom}</span>
      <ov-compact-slider class="zoom-slider" min="0" max=${ZOOM_SLIDER_STEPS} .value=${sliderOfZoom(zoomFactor(this.viewport, F), maxF)}
        ?disabled=${!enabled} aria-label=${label} @value-changed=${this.onZoomSlider}
        @slider-commit=${() => (this.readout = null)} @dblclick=${() => { this.readout = null; this.setViewport(null); }}></ov-compact-slider>
      ${this.readout?.slider === 'zoom' ? html`<span class="bubble">${this.readout.text}</span>` : nothing}
    </span>`;
  }

  private renderSliders() {
    const pitchLabel = msg('再生ピッチ', { id: 'transport.pitch-slider' });
    const volumeLabel = msg('音量', { id: 'transport.volume-slider' });
    const pitchText = msg(str`${this.pitchPercent}%`, { id: 'transport.pitch-readout' });
    return html`
      <span class="group speed" title=${this.compact ? pitchText : msg('ダブルクリックで100%に戻す', { id: 'transport.pitch-reset-title' })}>
        <span class="icon ${this.pitchPercent !== 100 ? 'changed' : ''}">${icons.speed}</span>
        <ov-compact-slider class="pitch" .value=${Math.round(speedToSlider(this.pitchPercent))} aria-label=${pitchLabel}
          @value-changed=${(e: CustomEvent<{ value: number }>) => {
            const p = sliderToSpeed(e.detail.value);
            this.readout = { slider: 'pitch', text: msg(str`${p}%`, { id: 'transport.pitch-readout' }) };
            emit(this, 'pitch-changed', { value: p });
          }}
          @slider-commit=${() => (this.readout = null)}
          @dblclick=${() => emit(this, 'pitch-changed', { value: 100 })}></ov-compact-slider>
        ${this.compact ? (this.readout?.slider === 'pitch' ? html`<span class="bubble">${this.readout.text}</span>` : nothing)
          : html`<span class="readout">${pitchText}</span>`}
      </span>
      <span class="group volume">
        <span class="icon">${icons.volume}</span>
        <ov-compact-slider class="volume" .value=${this.volumePercent} aria-label=${volumeLabel}
          @value-changed=${(e: CustomEvent<{ value: number }>) => {
            this.readout = { slider: 'volume', text: msg(str`${e.detail.value}%`, { id: 'transport.volume-readout' }) };
            emit(this, 'volume-changed', { value: e.detail.value });
          }}
          @slider-commit=${() => (this.readout = null)}
          @dblclick=${() => emit(this, 'volume-changed', { value: 100 })}></ov-compact-slider>
        ${this.readout?.slider === 'volume' ? html`<span class="bubble">${this.readout.text}</span>` : nothing}
      </span>`;
  }

  private renderTime() {
    return html`<span class="time"><span class="time-now"></span> / ${formatPlayTime(this.lengthSec)}</span>`;
  }

  private renderSeekBar() {
    const loop = this.fileLoop();
    const F = this.frames;
    return html`<div class="seek" @click=${this.onSeekBar}><span class="seek-fill"></span>
      ${loop && F > 0
        ? html`<span class="loop-mark" style="left:min(${(loop.start / F) * 100}%, calc(100% - 6px))"></span>
            <span class="loop-mark" style="left:${(loop.end / F) * 100}%"></span>`
        : nothing}</div>`;
  }

  private renderControls() {
    const item = this.item;
    const playLabel = msg('再生', { id: 'transport.play-button' });
    const similarLabel = msg('類似サウンドを検索', { id: 'transport.find-similar' });
    const compactLabel = this.compact ? msg('通常表示', { id: 'transport.expand-button' }) : msg('コンパクト表示', { id: 'transport.compact-button' });
    const compactTitle = this.compact ? msg('通常表示に切り替え', { id: 'transport.expand-title' }) : msg('コンパクト表示に切り替え', { id: 'transport.compact-title' });
    return html`<div class="controls">
      <button class="play" ?disabled=${!item} aria-label=${playLabel} title=${playLabel} @click=${this.onPlay}>${this.spinner
        ? html`<span class="spin small"></span>` : icons.play}</button>
      <button class="stop" aria-label=${msg('停止', { id: 'transport.stop-button' })} title=${msg('停止', { id: 'transport.stop-button' })}
        @click=${() => emit(this, 'stop-requested')}>${icons.stop}</button>
      <button class="similar" ?disabled=${!item} aria-label=${similarLabel} title=${similarLabel}
        @click=${() => item && emit(this, 'find-similar-requested', { libraryId: item.libraryId, fileId: item.id, fileName: item.fileName })}>${icons.similar}</button>
      ${this.toggle('loop', this.loopOn, icons.loop, msg('ループ再生', { id: 'transport.loop-toggle' }))}
      ${this.toggle('autoplay', this.autoPlayOn, icons.autoPlay, msg('自動再生', { id: 'transport.autoplay-toggle' }))}
      ${this.toggle('continuous', this.continuousOn, icons.continuous, msg('連続再生', { id: 'transport.continuous-toggle' }))}
      ${this.compact
        ? html`<span class="centre">${this.renderName(item)}${this.renderLocate()}${this.renderTime()}${this.renderSeekBar()}</span>`
        : html`<span class="spacer"></span>`}
      ${this.renderSliders()}
      ${this.compact ? nothing : this.renderTime()}
      <button class="compact-toggle" aria-label=${compactLabel} title=${compactTitle}
        @click=${() => emit(this, 'compact-toggled', { value: !this.compact })}>${this.compact ? icons.expand : icons.compact}</button>
    </div>`;
  }

  override render() {
    if (this.compact) return this.renderControls();
    return html`
      <div class="header">
        ${this.renderName(this.item)}
        ${this.renderLocate()}
        <span class="spacer"></span>
        ${this.renderSegmentNav()}
        ${this.renderZoom()}
      </div>
      <div class="wave-row" @wheel=${this.onWheel} @pointerdown=${this.onPointerDown} @pointermove=${this.onPointerMove}
        @pointerup=${this.onPointerUp} @pointercancel=${() => this.cancelSelecting()}
        @pointerleave=${() => this.renderRoot.querySelector<HTMLElement>('.hover-guide')?.style.setProperty('left', '-10px')}>
        ${this.peaks ? nothing : html`<div class="placeholder"></div>`}
        <canvas class="wave" aria-label=${msg('波形', { id: 'transport.waveform-aria' })}></canvas>
        <div class="selection" hidden><span class="label start"></span><span class="label end"></span><span class="label length"></span></div>
        <div class="hover-guide"></div>
        <div class="cursor" hidden></div>
        ${this.spinner ? html`<div class="preparing"><span class="spin"></span></div>` : nothing}
      </div>
      ${this.viewport ? html`<wave-scrollbar .total=${this.frames} .viewport=${this.viewport}
        @wave-viewport-change=${(e: CustomEvent<Viewport>) => this.setViewport(clampViewport(e.detail, this.frames, this.waveWidth, this.baseBucket))}></wave-scrollbar>` : nothing}
      ${this.renderSeekBar()}
      ${this.renderControls()}
    `;
  }

  static override styles = css`
    :host {
      display: flex; flex-direction: column; gap: 6px; padding: 8px 12px; box-sizing: border-box;
      background: var(--bg-chrome); border-top: 1px solid var(--border); --slider-width: 70px;
    }
    :host([compact]) { padding: 4px 12px; --slider-width: 56px; }
    .header { display: flex; gap: 8px; align-items: center; min-width: 0; }
    .name-block { display: flex; gap: 12px; align-items: baseline; min-width: 0; overflow: hidden; cursor: grab; user-select: none; }
    .name { font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .meta { color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); white-space: nowrap; }
    .wave-row { position: relative; flex: 1; min-height: 60px; background: var(--wave-bg); border-radius: 4px; overflow: hidden; cursor: pointer; }
    .wave-row.clip-dragging { cursor: grabbing; }
    .wave { position: absolute; inset: 0; width: 100%; height: 100%; }
    .placeholder { position: absolute; inset: 8px; background: var(--bg-elevated); border-radius: 3px; opacity: 0.6; }
    .cursor { position: absolute; top: 0; bottom: 0; left: 0; width: 2px; background: var(--wave-cursor); box-shadow: 0 0 2px var(--wave-cursor-shadow); pointer-events: none; }
    .hover-guide { position: absolute; top: 0; bottom: 0; left: -10px; width: 1px; background: var(--wave-hover-guide); pointer-events: none; }
    .selection {
      position: absolute; top: 0; bottom: 0; background: var(--wave-selection-fill); pointer-events: none;
      border-left: 1px solid var(--wave-selection-bar); border-right: 1px solid var(--wave-selection-bar); box-sizing: border-box;
    }
    .selection.open-start { border-left: none; }
    .selection.open-end { border-right: none; }
    .selection[hidden], .cursor[hidden] { display: none; }
    .label {
      position: absolute; font-size: calc(10px * var(--text-scale, 1)); padding: 0 3px; border-radius: 2px; white-space: nowrap;
      background: var(--wave-selection-label-bg); color: var(--wave-selection-label-fg); font-variant-numeric: tabular-nums;
    }
    .label.start { top: 2px; left: 4px; }
    .label.end { bottom: 2px; right: 4px; }
    .label.length { top: 50%; left: 50%; transform: translate(-50%, -50%); background: var(--wave-selection-length-bg); color: var(--wave-selection-length-fg); }
    .label[hidden] { display: none; }
    .preparing { position: absolute; inset: 0; display: grid; place-items: center; pointer-events: none; }
    .spin { width: 18px; height: 18px; border: 2px solid var(--border-strong); border-top-color: var(--accent); border-radius: 50%; animation: spin 0.8s linear infinite; display: inline-block; }
    .spin.small { width: 10px; height: 10px; }
    @keyframes spin { to { transform: rotate(360deg); } }
    .seek { position: relative; height: 4px; background: var(--border); border-radius: 2px; cursor: pointer; flex: none; }
    .seek-fill { display: block; height: 100%; width: 0; background: var(--accent); border-radius: 2px; }
    .loop-mark { position: absolute; top: -2px; width: 2px; height: 8px; background: var(--wave-loop); }
    .controls { display: flex; align-items: center; gap: 6px; font-size: calc(12px * var(--text-scale, 1)); min-width: 0; }
    .centre { flex: 1; display: flex; align-items: center; gap: 8px; min-width: 0; }
    .centre .seek { flex: 1; min-width: 60px; }
    .centre .name-block { flex: 0 1 auto; max-width: 50%; }
    .centre .name { flex: 0 1 auto; min-width: 60px; }
    .centre .meta { flex: 0 100 auto; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
    button {
      display: inline-grid; place-items: center; padding: 0;
      width: 30px; height: 26px; border-radius: 4px; border: 1px solid var(--border); cursor: pointer; flex: none;
      background: var(--btn-bg); color: var(--fg-primary);
    }
    button:disabled { opacity: 0.4; cursor: default; }
    button.play:not(:disabled) { background: var(--accent); color: var(--fg-on-accent); border-color: var(--accent); }
    button.toggle[aria-pressed='true'] { color: var(--toggle-pressed-fg); border-color: var(--accent); background: var(--row-selected-bg); }
    .segments { display: inline-flex; align-items: center; gap: 4px; color: var(--fg-muted); font-variant-numeric: tabular-nums; }
    .segments button { width: 22px; height: 22px; }
    .time { font-variant-numeric: tabular-nums; color: var(--fg-muted); white-space: nowrap; }
    .spacer { flex: 1; }
    .group, .zoom { position: relative; display: inline-flex; align-items: center; gap: 4px; color: var(--fg-muted); }
    .icon, .zoom-icon, .seg-icon { display: inline-flex; }
    .icon.changed { color: var(--accent); }
    .readout { min-width: 36px; font-variant-numeric: tabular-nums; }
    .bubble {
      position: absolute; bottom: calc(100% + 4px); left: 50%; transform: translateX(-50%); padding: 1px 6px; border-radius: 3px;
      background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border); white-space: nowrap; pointer-events: none;
    }
    /* The zoom control sits on the panel's top edge: its readout opens below it, over the waveform. */
    .zoom .bubble { bottom: auto; top: calc(100% + 4px); z-index: 3; }
    wave-scrollbar { flex: none; }
  `;
}

// Frames of [start, end) inside the viewport.
function overlap(start: number, end: number, v: Viewport): number {
  return Math.max(0, Math.min(end, v.start + v.span) - Math.max(start, v.start));
}

customElements.define('app-transport', AppTransport);
