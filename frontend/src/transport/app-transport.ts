// The player panel: the chosen sound's name, format and waveform, play and
// stop, volume and speed. The play position is polled from the engine and
// predicted between polls, so the cursor moves every frame.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { extractTransportWaveform, getPlaybackState, getTransportWaveformRange, getWaveformPeaks, setAudioSpeed, setAudioVolume, type FileRow } from '../bridge/commands';
import { errorText } from '../bridge/bridge';
import { emit } from '../core/events';
import { formatBitDepth, formatDurationTenths, formatTypeLabel } from '../core/format';
import { logWarn } from '../core/log';
import { drawPeaks, readPeaks, type Peaks } from './waveform';
import { frameAt, MAX_BINS, sameViewport, scrollBy, viewPeaks, zoomAt, type Viewport } from './viewport';
import { MouseBindings } from '../core/shortcuts';

const POLL_MS = 200;
const TRANSPORT_WAVE_WIDTH = 1600;
const POLL_STALE_MS = 1000;
const POLL_WARNINGS_PER_MINUTE = 3;

export class AppTransport extends LitElement {
  static override properties = {
    item: { attribute: false },
    playing: { type: Boolean },
    playSeq: { type: Number },
    volumePercent: { type: Number },
    pitchPercent: { type: Number },
    loopOn: { type: Boolean },
    autoPlayOn: { type: Boolean },
    continuousOn: { type: Boolean },
  };
  declare loopOn: boolean;
  declare autoPlayOn: boolean;
  declare continuousOn: boolean;
  declare item: FileRow | null;
  declare playing: boolean;
  declare playSeq: number;
  declare volumePercent: number;
  declare pitchPercent: number;

  private peaks: Peaks | null = null;
  // The zoomed part of the file and the selected range, in frames.
  private viewport: Viewport | null = null;
  // The zoom limit the program gives, and the finer peaks of a zoomed part it sent.
  private baseBucket: number | undefined = undefined;
  private fine: { start: number; end: number; peaks: Peaks } | null = null;
  private rangeGen = 0;
  private rangeBusy = false;
  private rangeWaiting = false;
  private selection: { start: number; end: number } | null = null;
  private press: { x: number; anchor: number; dragging: boolean; before: { start: number; end: number } | null } | null = null;
  mouseBindings = new MouseBindings();
  private peaksFor = '';
  private confirmedSec = 0;
  private confirmedAt = 0;
  private pollGen = 0;
  private pollInFlightSince = 0;
  private lastPoll = 0;
  private frame = 0;
  private lastTimeText = 0;
  private warnings: number[] = [];

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.item = null;
    this.playing = false;
    this.playSeq = 0;
    this.volumePercent = 100;
    this.pitchPercent = 100;
    this.loopOn = false;
    this.autoPlayOn = false;
    this.continuousOn = false;
  }

  // A click on the seek bar: the whole file, whatever the zoom.
  private onSeek(e: MouseEvent): void {
    if (!this.item || this.lengthSec <= 0) return;
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    this.seekToRatio(Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)));
  }

  private seekToFrame(frame: number): void {
    if (this.frames > 0) this.seekToRatio(frame / this.frames);
  }

  // The engine is asked, and the cursor moves at once; polls that started
  // before it are ignored.
  private seekToRatio(ratio: number): void {
    this.confirmedSec = ratio * this.lengthSec;
    this.confirmedAt = performance.now();
    this.pollGen++;
    this.paint(this.progress());
    emit(this, 'seek-requested', { ratio });
  }

  private get lengthSec(): number {
    return (this.item?.durationMs ?? 0) / 1000;
  }

  private get frames(): number {
    return Math.round((this.item?.sampleRate ?? 0) * this.lengthSec);
  }

  private canvasWidth(): number {
    return this.renderRoot.querySelector('canvas')?.clientWidth ?? 1;
  }

  private onWheel(e: WheelEvent): void {
    if (!this.item || !this.peaks || this.frames <= 0) return;
    const gesture = this.mouseBindings.gestureOf(e);
    if (!gesture) return;
    const unit = e.deltaMode === 1 ? 100 / 3 : e.deltaMode === 2 ? 800 : 1;
    const g = this.mouseBindings.current()[gesture];
    const sign = g.reversed ? -1 : 1;
    const w = this.canvasWidth();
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
    if (sameViewport(next, this.viewport)) return;
    this.viewport = next;
    this.paint(this.progress());
    this.requestRange();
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
    const gen = ++this.rangeGen;
    const bins = Math.min(MAX_BINS, Math.max(1, Math.round(this.canvasWidth())));
    this.rangeBusy = true;
    getTransportWaveformRange(this.item.absolutePath, Math.round(v.start), Math.round(v.start + v.span), bins)
      .then((r) => {
        if (gen !== this.rangeGen || !r) return;
        if (r.baseBucket > 0) this.baseBucket = r.baseBucket;
        const peaks = readPeaks(r);
        if (!peaks || r.endFrame <= r.startFrame) return;
        this.fine = { start: r.startFrame, end: r.endFrame, peaks };
        this.paint(this.progress());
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

  private onPointerDown(e: PointerEvent): void {
    if (e.button !== 0 || !this.item || this.frames <= 0) return;
    const at = frameAt(e.offsetX, this.canvasWidth(), this.frames, this.viewport);
    const sel = this.selection;
    const anchor = e.shiftKey && sel ? (Math.abs(at - sel.start) > Math.abs(at - sel.end) ? sel.start : sel.end) : at;
    this.press = { x: e.clientX, anchor, dragging: false, before: sel };
    (e.currentTarget as Element).setPointerCapture(e.pointerId);
  }

  private onPointerMove(e: PointerEvent): void {
    const p = this.press;
    if (!p) return;
    if (!p.dragging && Math.abs(e.clientX - p.x) <= 3) return;
    p.dragging = true;
    const box = (e.currentTarget as Element).getBoundingClientRect();
    const at = frameAt(Math.max(0, Math.min(box.width, e.clientX - box.left)), box.width, this.frames, this.viewport);
    const [a, b] = at < p.anchor ? [at, p.anchor] : [p.anchor, at];
    this.selection = b - a >= 1 ? { start: a, end: b } : null;
    this.paint(this.progress());
  }

  private onPointerUp(e: PointerEvent): void {
    const p = this.press;
    this.press = null;
    if (!p) return;
    if (p.dragging) {
      if (!this.selection) {
        this.selection = p.before;
        this.paint(this.progress());
        return;
      }
      emit(this, 'range-play-requested', { start: this.selection.start, end: this.selection.end, segment: false });
      return;
    }
    if (e.shiftKey && this.selection) {
      const at = frameAt(e.offsetX, this.canvasWidth(), this.frames, this.viewport);
      const s = this.selection;
      this.selection = Math.abs(at - s.start) < Math.abs(at - s.end) ? { start: Math.min(at, s.end - 1), end: s.end } : { start: s.start, end: Math.max(at, s.start + 1) };
      emit(this, 'range-play-requested', { start: this.selection.start, end: this.selection.end, segment: false });
      this.paint(this.progress());
      return;
    }
    // A plain click seeks and drops the selection.
    this.selection = null;
    emit(this, 'range-playback-cleared');
    this.seekToFrame(frameAt(e.offsetX, this.canvasWidth(), this.frames, this.viewport));
  }

  // Escape while selecting gives back the selection there was before.
  private onKeyWhileSelecting = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !this.press?.dragging) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.selection = this.press.before;
    this.press = null;
    this.paint(this.progress());
  };

  // The selection as the shell plays it, in frames, for the loaded file.
  selectionFor(): { start: number; end: number } | null {
    return this.selection;
  }

  override disconnectedCallback(): void {
    window.removeEventListener('keydown', this.onKeyWhileSelecting, true);
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    window.removeEventListener('ov-theme-applied', this.repaint);
    super.disconnectedCallback();
  }

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-theme-applied', this.repaint);
    window.addEventListener('keydown', this.onKeyWhileSelecting, true);
  }

  private repaint = () => this.paint(this.progress());

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('item') && changed.get('item') !== undefined) {
      this.viewport = null;
      this.selection = null;
      this.requestRange();
    }
    if (changed.has('item')) void this.loadPeaks();
    if (changed.has('playSeq') || changed.has('playing')) {
      // A new play starts from 0 until a poll says otherwise.
      if (changed.has('playSeq')) {
        this.confirmedSec = 0;
        this.confirmedAt = performance.now();
        this.pollGen++;
      }
      if (!this.playing) this.confirmedSec = 0;
      if (this.playing && !this.frame) this.frame = requestAnimationFrame(this.tick);
      this.paint(this.progress());
    }
    // The time text is written here and by the ticker, never by the template
    // (which would not see it change): a new sound or a stop sets it back.
    if (changed.has('item') || changed.has('playSeq') || changed.has('playing')) {
      const t = this.renderRoot.querySelector('.time-now');
      if (t) t.textContent = formatDurationTenths(this.playing ? Math.min(this.positionSec(), this.lengthSec) * 1000 : 0);
    }
  }

  private async loadPeaks(): Promise<void> {
    const item = this.item;
    if (!item) {
      this.peaks = null;
      this.paint(-1);
      return;
    }
    const key = `${item.libraryId}:${item.id}:${item.modifiedAt}:${item.sizeBytes}`;
    if (key === this.peaksFor) return;
    this.peaksFor = key;
    this.peaks = null;
    this.baseBucket = undefined;
    this.paint(-1);
    try {
      const reply = await getWaveformPeaks([{ libraryId: item.libraryId, fileId: item.id }]);
      if (this.peaksFor !== key) return;
      const entries = Array.isArray(reply) ? reply : Object.values(reply ?? {});
      const entry = entries.find((e) => (e as { fileId?: number }).fileId === item.id) ?? entries[0];
      this.peaks = readPeaks((entry as { waveform?: unknown } | undefined)?.waveform ?? null);
      this.paint(this.progress());
    } catch (e) {
      logWarn(`waveform load failed: ${errorText(e)}`);
    }
    // The stored overview (often absent) is replaced by the one the program
    // computes from the file.
    try {
      const extracted = await extractTransportWaveform(item.absolutePath, TRANSPORT_WAVE_WIDTH);
      if (this.peaksFor !== key) return;
      const base = extracted?.zoomBaseBucket;
      this.baseBucket = typeof base === 'number' && base > 0 ? base : undefined;
      const peaks = readPeaks(extracted?.waveform ?? null);
      if (!peaks) return;
      this.peaks = peaks;
      this.paint(this.progress());
    } catch (e) {
      logWarn(`transport waveform failed: ${errorText(e)}`);
    }
  }

  private progress(): number {
    if (!this.playing || this.lengthSec <= 0) return -1;
    return Math.min(1, this.positionSec() / this.lengthSec);
  }

  private positionSec(): number {
    const speed = this.pitchPercent / 100;
    return this.confirmedSec + ((performance.now() - this.confirmedAt) / 1000) * speed;
  }

  private tick = () => {
    this.frame = 0;
    if (!this.playing) {
      this.paint(-1);
      return;
    }
    const now = performance.now();
    const pollStale = this.pollInFlightSince && now - this.pollInFlightSince >= POLL_STALE_MS;
    if (now - this.lastPoll >= POLL_MS && (!this.pollInFlightSince || pollStale)) void this.poll(now);
    const p = this.progress();
    this.paint(p);
    emit(this, 'transport-position', { progress: p });
    if (now - this.lastTimeText >= 100) {
      this.lastTimeText = now;
      const t = this.renderRoot.querySelector('.time-now');
      if (t) t.textContent = formatDurationTenths(Math.min(this.positionSec(), this.lengthSec) * 1000);
    }
    this.frame = requestAnimationFrame(this.tick);
  };

  private async poll(startedAt: number): Promise<void> {
    const gen = this.pollGen;
    this.lastPoll = startedAt;
    this.pollInFlightSince = startedAt;
    try {
      const state = await getPlaybackState();
      // An answer to a poll from before a new play or seek is stale.
      if (gen !== this.pollGen || startedAt < this.confirmedAt - 1) return;
      if (!state.playing) {
        emit(this, 'playback-ended');
        return;
      }
      this.confirmedSec = state.positionSeconds;
      this.confirmedAt = startedAt;
    } catch (e) {
      this.warnOnce(errorText(e));
    } finally {
      if (this.lastPoll === startedAt) this.pollInFlightSince = 0;
    }
  }

  private warnOnce(text: string): void {
    const now = Date.now();
    this.warnings = this.warnings.filter((t) => now - t < 60000);
    if (this.warnings.length >= POLL_WARNINGS_PER_MINUTE) return;
    this.warnings.push(now);
    const last = this.warnings.length === POLL_WARNINGS_PER_MINUTE;
    logWarn(`playback poll failed: ${text}${last ? ' (further failures this minute are not logged)' : ''}`);
  }

  private paint(progress: number): void {
    const canvas = this.renderRoot.querySelector('canvas');
    if (!canvas) return;
    const style = getComputedStyle(this);
    const F = this.frames;
    const v = this.viewport;
    // Everything drawn is mapped into the visible part of the file.
    const toView = (frame: number) => (v ? (frame - v.start) / v.span : F > 0 ? frame / F : 0);
    const fine = this.fine;
    const peaks = v && fine && fine.start <= v.start + 0.5 && fine.end >= v.start + v.span - 0.5
      ? viewPeaks(fine.peaks, fine.end - fine.start, { start: v.start - fine.start, span: v.span }, canvas.clientWidth)
      : v && this.peaks && F > 0 ? viewPeaks(this.peaks, F, v, canvas.clientWidth) : this.peaks;
    const cursor = progress >= 0 ? toView(progress * F) : -1;
    const sel = this.selection ? { start: toView(this.selection.start), end: toView(this.selection.end) } : null;
    drawPeaks(canvas, peaks, cursor, {
      wave: style.getPropertyValue('--wave-color').trim() || '#6b7280',
      played: style.getPropertyValue('--wave-played').trim() || '#4a9eff',
      cursor: style.getPropertyValue('--wave-cursor').trim() || '#ffffff',
      selection: style.getPropertyValue('--wave-selection-fill').trim() || undefined,
      selectionBar: style.getPropertyValue('--wave-selection-bar').trim() || undefined,
    }, sel);
    const fill = this.renderRoot.querySelector<HTMLElement>('.seek-fill');
    if (fill) fill.style.width = `${Math.max(0, progress) * 100}%`;
  }

  private toggle(name: string, on: boolean, glyph: string, label: string) {
    return html`<button class="toggle ${name}" aria-pressed=${on} aria-label=${label} title=${label}
      @click=${() => emit(this, `${name}-toggled`, { value: !on })}>${glyph}</button>`;
  }

  private onVolume(e: Event): void {
    const v = Number((e.target as HTMLInputElement).value);
    emit(this, 'volume-changed', { value: v });
    setAudioVolume(v / 100).catch((err) => logWarn(`volume: ${errorText(err)}`));
  }

  private onSpeed(e: Event): void {
    const v = Number((e.target as HTMLInputElement).value);
    emit(this, 'pitch-changed', { value: v });
    setAudioSpeed(v / 100).catch((err) => logWarn(`speed: ${errorText(err)}`));
  }

  override render() {
    const item = this.item;
    return html`
      <div class="info">
        <span class="name" title=${item?.absolutePath ?? ''}>${item ? item.fileName : msg('サウンドが選ばれていません', { id: 'transport.no-selection' })}</span>
        ${item
          ? html`<span class="meta">${formatTypeLabel(item.formatType)} · ${item.sampleRate ? `${item.sampleRate / 1000} kHz` : ''}
              · ${formatBitDepth(item.bitDepth, item.isFloat)} · ${item.channels ?? ''}ch</span>`
          : nothing}
      </div>
      <canvas class="wave" aria-label=${msg('波形', { id: 'transport.waveform-aria' })}
        @wheel=${this.onWheel} @pointerdown=${this.onPointerDown} @pointermove=${this.onPointerMove} @pointerup=${this.onPointerUp}
        @pointercancel=${() => {
          if (this.press?.dragging) this.selection = this.press.before;
          this.press = null;
          this.paint(this.progress());
        }}></canvas>
      <div class="seek" @click=${this.onSeek}><span class="seek-fill"></span></div>
      <div class="controls">
        <button class="play" ?disabled=${!item} aria-label=${msg('再生', { id: 'transport.play' })}
          title=${msg('再生', { id: 'transport.play' })} @click=${() => emit(this, 'play-requested', { item: this.item })}>▶</button>
        <button class="stop" ?disabled=${!this.playing} aria-label=${msg('停止', { id: 'transport.stop' })}
          title=${msg('停止', { id: 'transport.stop' })} @click=${() => emit(this, 'stop-requested')}>■</button>
        <span class="time"><span class="time-now"></span> / ${formatDurationTenths(item?.durationMs ?? 0)}</span>
        ${this.toggle('loop', this.loopOn, '⟲', msg('ループ再生', { id: 'transport.loop' }))}
        ${this.toggle('autoplay', this.autoPlayOn, 'A', msg('自動再生', { id: 'transport.autoplay' }))}
        ${this.toggle('continuous', this.continuousOn, '⇥', msg('連続再生', { id: 'transport.continuous' }))}
        <span class="spacer"></span>
        <label>${msg('速度', { id: 'transport.speed' })}
          <input type="range" min="25" max="400" step="5" .value=${String(this.pitchPercent)} @change=${this.onSpeed} /></label>
        <label>${msg('音量', { id: 'transport.volume' })}
          <input type="range" min="0" max="100" .value=${String(this.volumePercent)} @change=${this.onVolume} /></label>
      </div>
    `;
  }

  static override styles = css`
    :host {
      display: flex; flex-direction: column; gap: 6px; padding: 8px 12px; box-sizing: border-box;
      background: var(--bg-chrome); border-top: 1px solid var(--border);
      --wave-color: var(--wave-idle); --wave-played: var(--wave-active);
    }
    .info { display: flex; gap: 12px; align-items: baseline; min-width: 0; }
    .name { font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .meta { color: var(--fg-muted); font-size: calc(11px * var(--text-scale, 1)); white-space: nowrap; }
    .wave { flex: 1; min-height: 60px; width: 100%; background: var(--wave-bg); border-radius: 4px; }
    .seek { height: 4px; background: var(--border); border-radius: 2px; overflow: hidden; }
    .seek-fill { display: block; height: 100%; width: 0; background: var(--accent); }
    .controls { display: flex; align-items: center; gap: 8px; font-size: calc(12px * var(--text-scale, 1)); }
    button {
      width: 32px; height: 28px; border-radius: 4px; border: 1px solid var(--border); cursor: pointer;
      background: var(--btn-bg); color: var(--fg-primary);
    }
    button:disabled { opacity: 0.4; cursor: default; }
    button.play:not(:disabled) { background: var(--accent); color: var(--fg-on-accent); border-color: var(--accent); }
    button.toggle[aria-pressed='true'] { color: var(--toggle-pressed-fg); border-color: var(--accent); background: var(--row-selected-bg); }
    .wave, .seek { cursor: pointer; }
    .time { font-variant-numeric: tabular-nums; color: var(--fg-muted); }
    .spacer { flex: 1; }
    label { display: flex; align-items: center; gap: 6px; color: var(--fg-muted); }
    input[type='range'] { width: 100px; accent-color: var(--accent); }
  `;
}
customElements.define('app-transport', AppTransport);
