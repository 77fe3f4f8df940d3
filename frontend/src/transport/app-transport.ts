// The player panel: the chosen sound's name, format and waveform, play and
// stop, find similar, loop, auto-play, continuous play, speed and volume, a
// zoomable waveform with range selection and a one-line compact form. The
// panel lays out and connects; its behaviours are controllers of their own:
// the zoom (wave-zoom), the range selection (wave-selection), the play
// position (playback-tracker), selections asked for before their sound is
// ready (segment-requests), drags out of the window (transport-drags), and
// the drawing (wave-painter).
import { LitElement, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import { MouseBindings, type Shortcuts } from '../core/shortcuts';
import { BindingsWatch } from './bindings-watch';
import { PlaybackTracker } from './playback-tracker';
import { loopWithin, type EngineBounds, type FrameRange } from './playback-rules';
import { SegmentRequests, type RangeSelection, type SegmentSelection } from './segment-requests';
import { ToastClearance } from './toast-clearance';
import { renderControls, renderLocate, renderName, renderSeekBar, renderSegmentNav, renderZoom } from './transport-controls';
import { TransportDrags } from './transport-drags';
import { TransportDawMenu } from './transport-daw-menu';
import '../menus/ov-context-menu';
import type { OvContextMenu } from '../menus/ov-context-menu';
import { transportStyles } from './transport-styles';
import type { Viewport } from './viewport';
import type { Bands, Spectrum } from './wave-bands';
import { fileLoop, WavePainter } from './wave-painter';
import { WaveSelection, type Press } from './wave-selection';
import { WaveZoom } from './wave-zoom';
import { SoundLengths } from './sound-lengths';
import { WaveformLoader } from './waveform-loader';
import { decoderMissingNotice } from './decoder-missing-notice';
import './wave-scrollbar';

export type { RangeSelection, SegmentSelection } from './segment-requests';
export { formatLine } from './transport-controls';

const RESIZE_SETTLE_MS = 120;

type Row = FileRow & { loopStartSample?: number | null; loopEndSample?: number | null };

export class AppTransport extends LitElement {
  static override properties = {
    item: { attribute: false },
    dawTargetName: { attribute: false },
    shortcuts: { attribute: false },
    mouseBindings: { attribute: false },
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
  // The key bindings its tooltips name and the wheel bindings of the waveform.
  declare shortcuts: Shortcuts | null;
  declare mouseBindings: MouseBindings;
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

  peaks: Bands | null = null;
  private spectrum: Spectrum | null = null;
  private readonly lengths = new SoundLengths();
  private resizeObserver: ResizeObserver | null = null;
  private resizeTimer = 0;
  // The waveform row's size as its observer last reported it: painting reads
  // no layout, so a paint in the same frame as other changes forces none.
  private rowSize: { width: number; height: number } | null = null;

  readonly zoom = new WaveZoom(this);
  private readonly sel = new WaveSelection(this);
  private readonly tracker: PlaybackTracker = new PlaybackTracker(this);
  readonly segments = new SegmentRequests(this);
  readonly drags = new TransportDrags(this);
  private readonly dawMenuOpener = new TransportDawMenu(this);
  private readonly painter = new WavePainter();
  private readonly waves = new WaveformLoader({
    show: (entry) => {
      this.peaks = entry?.peaks ?? null;
      this.spectrum = entry?.spectrum ?? null;
      this.viewChanged();
      this.requestUpdate();
    },
    setBaseBucket: (frames) => (this.zoom.baseBucket = frames),
    refined: () => {
      if (this.zoom.viewport) this.zoom.requestRange();
    },
    decoderMissing: (detail) => decoderMissingNotice(detail),
  });

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    // Toasts stand above the speed, volume and time controls, not over them.
    new ToastClearance(this);
    this.item = null;
    this.dawTargetName = null;
    this.shortcuts = null;
    this.mouseBindings = new MouseBindings();
    new BindingsWatch(this);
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

  // --- what the controllers read ---------------------------------------------------
  get lengthSec(): number {
    return this.lengths.seconds(this);
  }

  get frames(): number {
    return this.lengths.frames(this);
  }

  get framesConfirmed(): boolean {
    return this.lengths.framesConfirmed(this);
  }

  get waveWidth(): number {
    return this.rowSize?.width ?? this.waveRow()?.clientWidth ?? 1;
  }

  get hasPeaks(): boolean {
    return !!this.peaks;
  }

  // The zoomed part of the file, in frames (null: the whole file).
  get viewport(): Viewport | null {
    return this.zoom.viewport;
  }

  get selection(): FrameRange | null {
    return this.sel.selection;
  }

  get foreignDrag(): boolean {
    return this.sel.foreignDrag;
  }

  waveRow(): HTMLElement | null {
    return this.renderRoot.querySelector<HTMLElement>('.wave-row');
  }

  dawMenu(): OvContextMenu | null {
    return this.renderRoot.querySelector<OvContextMenu>('ov-context-menu.daw');
  }

  hoverGuide(): HTMLElement | null {
    return this.renderRoot.querySelector<HTMLElement>('.hover-guide');
  }

  timeText(): Element | null {
    return this.renderRoot.querySelector('.time-now');
  }

  viewChanged(): void {
    this.painter.dirty = true;
    this.paint();
  }

  reextract(item: FileRow): void {
    this.waves.reextract(item);
  }

  select(range: FrameRange): void {
    this.sel.set(range);
    this.zoom.reveal(range);
  }

  startClipDrag(p: Press): void {
    void this.drags.dragClip().then((dragged) => {
      if (dragged && this.sel.press === p) this.sel.press = null;
    });
  }

  // The centre the zoom slider zooms around: the selection, else the play position, else the view's.
  zoomCentre(): number {
    if (this.selection) return (this.selection.start + this.selection.end) / 2;
    const p = this.tracker.progress();
    if (p >= 0) return p * this.frames;
    const v = this.zoom.viewport;
    return v ? v.start + v.span / 2 : this.frames / 2;
  }

  // --- public methods -----------------------------------------------------------
  // The selection in frames when it belongs to that sound and the panel is full.
  selectionFor(item: { libraryId: number; id: number } | null | undefined): FrameRange | null {
    if (!item || !this.item || this.compact || item.libraryId !== this.item.libraryId || item.id !== this.item.id) return null;
    return this.selection;
  }

  clearSelection(): void {
    this.sel.clear();
  }

  // Selects a segment once its sound is loaded and the engine started it.
  requestSegmentSelection(request: SegmentSelection): void {
    this.segments.requestSegment(request);
  }

  cancelSegmentSelection(): void {
    this.segments.cancelSegment();
  }

  requestRangeSelection(request: RangeSelection): void {
    this.segments.requestRange(request);
  }

  showSegmentHint(hint: 'computing' | null, loadSeq: number): void {
    if (hint && loadSeq !== this.loadSeq && loadSeq !== 0) return;
    this.segmentHint = hint;
  }

  // A native drag reports the playback it runs itself.
  setExternalDrive(active: boolean): void {
    this.tracker.setExternalDrive(active);
  }

  setExternalPosition(seconds: number, playing: boolean): void {
    this.tracker.setExternalPosition(seconds, playing);
  }

  // Rows the panel did not start dragging are crossing the window: the
  // waveform neither guides nor selects for that pointer, and the cursor runs on.
  setForeignDrag(active: boolean): void {
    this.sel.setForeignDrag(active);
    if (active) this.drags.cancelNamePress();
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
    this.tracker.seekTo(ratio * this.lengthSec);
    this.paint();
  }

  seekClick(ratio: number): void {
    if (!this.item || this.lengthSec <= 0) return;
    const r = Math.min(1, Math.max(0, ratio));
    this.optimisticSeek(r);
    if (!this.compact) this.clearSelection();
    emit(this, 'seek-requested', { ratio: r });
  }

  playWholeFromStart(): void {
    this.optimisticSeek(0);
    emit(this, 'seek-requested', { ratio: 0 });
  }

  rangePlay(range: FrameRange, segment = false): void {
    if (this.frames > 0) {
      this.optimisticSeek(range.start / this.frames);
      this.enginePlayback = { loop: loopWithin(this.loopOn, this.item?.loopStartSample, this.item?.loopEndSample, range), playEnd: range.end };
    }
    emit(this, 'range-play-requested', { start: range.start, end: range.end, ...(segment ? { segment: true } : {}) });
  }

  play(): void {
    if (!this.item) return;
    if (!this.compact && this.selection) {
      this.rangePlay(this.selection);
      return;
    }
    this.tracker.rewind();
    emit(this, 'range-playback-cleared');
    emit(this, 'play-requested', { item: this.item });
  }

  paint(progress: number = this.tracker.progress()): void {
    this.painter.paint({
      host: this, root: this.renderRoot, frames: this.frames, lengthSec: this.lengthSec, compact: this.compact,
      viewport: this.zoom.viewport, fine: this.zoom.fine, peaks: this.peaks, spectrum: this.spectrum, selection: this.selection,
      loop: fileLoop(this.item), size: this.rowSize,
    }, progress);
  }

  // --- lifecycle ----------------------------------------------------------------
  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-theme-applied', this.onTheme);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('ov-theme-applied', this.onTheme);
    this.waves.dispose();
    clearTimeout(this.resizeTimer);
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    const canvas = this.renderRoot.querySelector('canvas');
    if (canvas) canvas.width = canvas.height = 0;
    super.disconnectedCallback();
  }

  private onTheme = () => this.viewChanged();

  protected override firstUpdated(): void {
    this.observeRow();
  }

  // The compact form has no waveform row.
  private forgetRow(): void {
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.rowSize = null;
  }

  private observeRow(): void {
    this.forgetRow();
    const row = this.waveRow();
    if (!row) return;
    this.resizeObserver = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      if (box) this.rowSize = { width: box.width, height: box.height };
      clearTimeout(this.resizeTimer);
      this.resizeTimer = window.setTimeout(() => {
        this.painter.dirty = true;
        this.zoom.fitWidth();
        this.paint();
        this.requestUpdate();
      }, RESIZE_SETTLE_MS);
    });
    this.resizeObserver.observe(row);
  }

  override willUpdate(changed: Map<string, unknown>): void {
    this.lengths.update(this, changed);
  }

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('compact')) {
      if (!this.compact) this.observeRow();
      else this.forgetRow();
      if (this.compact && changed.get('compact') === false) {
        this.zoom.reset();
        if (this.selection) {
          this.sel.set(null);
          emit(this, 'range-playback-cleared');
        }
      }
      this.painter.dirty = true;
    }
    if (changed.has('item')) {
      const before = changed.get('item') as Row | null | undefined;
      if (before !== undefined && (!before || !this.item || before.libraryId !== this.item.libraryId || before.id !== this.item.id)) {
        this.zoom.newSound();
        this.sel.forget();
        this.segmentHint = null;
        this.segments.newSound();
      }
      void this.waves.load(this.item);
    }
    if (changed.has('loadSeq') || changed.has('startedLoadSeq') || changed.has('item') || changed.has('totalFrames')) this.segments.applyPending();
    if (changed.has('preparingGen')) this.tracker.preparingChanged();
    if (changed.has('playSeq') || changed.has('playing')) this.tracker.playStateChanged(changed.has('playSeq'));
    if (changed.has('loopOn') || changed.has('item')) this.painter.dirty = true;
    this.paint();
    if (changed.has('item') || changed.has('playSeq') || changed.has('playing') || changed.has('compact')) this.tracker.writeTime(true);
  }

  // --- layout ----------------------------------------------------------------------
  override render() {
    if (this.compact) return renderControls(this);
    const sel = this.sel;
    return html`
      <div class="header">
        ${renderName(this)}
        ${renderLocate(this)}
        <span class="spacer"></span>
        ${renderSegmentNav(this)}
        ${renderZoom(this)}
      </div>
      <div class="wave-row" @wheel=${(e: WheelEvent) => this.zoom.wheel(e)} @pointerdown=${sel.onPointerDown} @pointermove=${sel.onPointerMove}
        @pointerup=${sel.onPointerUp} @pointercancel=${sel.cancel} @pointerleave=${() => sel.hideHoverGuide()}
        @contextmenu=${this.dawMenuOpener.onContextMenu}>
        ${this.peaks ? nothing : html`<div class="placeholder"></div>`}
        <canvas class="wave" aria-label=${msg('波形', { id: 'transport.waveform-aria' })}></canvas>
        <div class="selection" hidden><span class="label start"></span><span class="label end"></span><span class="label length"></span></div>
        <div class="hover-guide"></div>
        <div class="cursor" hidden></div>
        ${this.spinner ? html`<div class="preparing"><span class="spin"></span></div>` : nothing}
      </div>
      ${this.zoom.viewport ? html`<wave-scrollbar .total=${this.frames} .viewport=${this.zoom.viewport}
        @wave-viewport-change=${(e: CustomEvent<Viewport>) => this.zoom.set(this.zoom.clamp(e.detail))}></wave-scrollbar>` : nothing}
      ${renderSeekBar(this)}
      ${renderControls(this)}
      <ov-context-menu class="daw"></ov-context-menu>
    `;
  }

  static override styles = transportStyles;
}

customElements.define('app-transport', AppTransport);
