// What plays: the shell hands every play, seek, range and key request here,
// and this module decides the row, position, range, loop and what follows,
// talks to the engine, and keeps the check marks and the play history sets
// the lists draw from. The lists and the transport only ask.
import { msg } from '@lit/localize';
import { errorText, listen } from '../bridge/bridge';
import { getFileDetail } from '../bridge/file-commands';
import { setAudioDevice } from '../bridge/window-commands';
import {
  historyPlayedKeys, historyPlayedKeysSince, historyRecord, playFile,
  playFileFrom, scratchList, seekAudio, setAudioLoop, setAudioSpeed, setAudioVolume, stopAudio, type FileRow, type SoundKey,
} from '../bridge/commands';
import { logWarn } from '../core/log';
import { notifications } from '../core/notify';
import type { Layout } from '../layout/schema';
import { refreshDawTarget, watchDawTarget } from '../dialogs/daw-flow';
import { DawTriggers, type DawSendRequest } from './daw-triggers';
import { followPlaybackGenerations } from './playback-generations';
import { CheckMarks } from './check-marks';
import { SegmentNavigator, type ApplyOutcome, type SoundRef } from './segment-navigator';
import { clampIntoRange, frameOfRatio, LatestOnly, loopWithin, nextContinuousRow, type FrameLoop, type FrameRange } from './playback-rules';

// A row as the engine plays it: loop points come with the catalogue's rows.
export type PlayRow = FileRow & { loopStartSample?: number | null; loopEndSample?: number | null };

export const keyOf = (r: { libraryId: number; id: number }) => `${r.libraryId}:${r.id}`;
const keysOf = (list: SoundKey[] | null | undefined) => new Set((list ?? []).map((k) => `${k.libraryId}:${k.fileId}`));

export interface TransportSelection {
  libraryId: number;
  fileId: number;
  start: number;
  end: number;
}

export interface PlaybackHost {
  getLayout(): Layout;
  updateLayout(patch: Layout): void;
  // Something shown changed (playing state, sets, the loaded row).
  changed(): void;
  // The rows of the list shown now: what a play starts from, and while a
  // list still shows the very rows continuous play walks, it goes on.
  activeRows(): readonly FileRow[];
  // Continuous play moved on: the list shows the row as current.
  showAsCurrent(row: FileRow): void;
  // The progress display of both lists.
  setListProgress(ratio: number): void;
  // The sound the transport shows (chosen in a list while nothing plays).
  shownItem(): PlayRow | null;
  // The transport's selection on the loaded row, in frames, or null.
  transportSelection(row: FileRow): FrameRange | null;
  clearTransportSelection(): void;
  // Similar segments: the seed of the active result tab, whether the result
  // pane is the one in use, its list's current row, and the transport asked
  // to select a segment on the loaded sound.
  activeSeed(): SoundRef | null;
  resultPaneActive(): boolean;
  currentRow(): PlayRow | null;
  selectSegment(request: { libraryId: number; fileId: number; start: number; end: number; n: number; total: number; loadSeq: number;
    alreadyPlaying: boolean }): Promise<ApplyOutcome>;
  segmentHint(hint: 'computing' | null, loadSeq: number): void;
  // The DAW send flow: the send itself and the split-at-silence question.
  dawSend(request: DawSendRequest): Promise<void>;
  confirmWholeSend(count: number, dawName: string | null): Promise<{ stripSilence: boolean } | null>;
  // Sounds were check-marked (the check list may open itself).
  checksAdded?(): void;
  // A system list (check marks, play history) is shown and should be read again.
  systemListTouched?(id: 'sys-check' | 'sys-history'): void;
}

interface EngineEvent {
  type?: string;
  payload?: { reason?: { type?: string }; message?: string; total_file_frames?: number; file_sample_rate?: number; file_path?: string };
}

// What became of a play request: it sounded, or was stopped or replaced
// before it could; or it failed, in the player's own words.
export type PlayFate = { failed: false } | { failed: true; message: string };

interface RequestFate {
  request: number;
  promise: Promise<PlayFate>;
  settle: (fate: PlayFate) => void;
}

type PlayAction = 'play' | 'stop' | 'seekBackward' | 'seekForward' | 'seekToStart' | 'autoPlay' | 'loop' | 'continuous'
  | 'volumeUp' | 'volumeDown' | 'speedUp' | 'speedDown' | 'speedReset' | 'segmentNext' | 'segmentPrev';

export class PlaybackOrchestrator {
  playingItem: PlayRow | null = null;
  isPlaying = false;
  // Raised on every load; the engine's Started for that load marks it started.
  loadSeq = 0;
  startedLoadSeq = 0;
  playbackSeq = 0;
  totalFrames = 0;
  totalSec = 0;
  progress = -1;
  // Non-zero while the engine prepares a play request of that generation.
  preparingGen = 0;
  preparingStartSec = 0;
  range: FrameRange | null = null;
  // What the engine was told: its loop and play end.
  engineLoop: FrameLoop | null = null;
  enginePlayEnd: number | null = null;
  // The transport's selection (ratios of the file), drawn by the lists on that row.
  listSelection: TransportSelection | null = null;
  playedKeys: ReadonlySet<string> = new Set();
  greyKeys: ReadonlySet<string> = new Set();

  // The seed whose similar segments the loaded sound steps through.
  segmentOrigin: SoundRef | null = null;
  readonly segments = new SegmentNavigator({
    apply: (r) => this.host.selectSegment({ libraryId: r.target.libraryId, fileId: r.target.fileId, start: r.segment.start, end: r.segment.end,
      n: r.n, total: r.total, loadSeq: r.loadSeq, alreadyPlaying: r.loadedAtRange }),
    hint: (h, seq) => this.host.segmentHint(h, seq),
  });
  readonly daw = new DawTriggers({
    transportRange: () => this.selectionSeconds(),
    confirmWholeSend: (count, name) => this.host.confirmWholeSend(count, name),
    send: (request) => this.host.dawSend(request),
  });
  // A row about to be loaded at its first similar segment.
  private segmentLoad: { key: string; range: FrameRange | null } | null = null;
  private context: readonly FileRow[] | null = null;
  // Each play request sent to the engine, and what the engine said of the
  // newest: its Started, then its Stopped. Started carries no generation, so
  // it counts for the newest request when it names that request's file; an
  // end heard before that Started belongs to the play the request replaced.
  private request = 0;
  private requestStarted = false;
  private requestEnded = false;
  private loopPending = false;
  private fate: RequestFate | null = null;
  // The row whose play goes into the play history once the engine says it
  // started, which it says only once audio came: a play that never sounded
  // (a damaged file) is no play, and fails instead.
  private unrecorded: PlayRow | null = null;
  private continuousTimer = 0;
  private historyReloads = new LatestOnly();
  private seedPlays = new LatestOnly();
  private unlisten: Array<() => void> = [];

  readonly checks: CheckMarks;

  constructor(private host: PlaybackHost) {
    this.checks = new CheckMarks({ changed: () => this.host.changed(), listTouched: () => this.host.systemListTouched?.('sys-check') });
  }

  get checkedKeys(): ReadonlySet<string> {
    return this.checks.keys;
  }

  connect(): void {
    this.unlisten.push(
      listen<EngineEvent>('audio:playback-event', (e) => this.onEngineEvent(e)),
      followPlaybackGenerations(this, () => this.host.changed()),
      listen<{ domains?: string[] }>('data-changed', (p) => {
        const d = p?.domains ?? [];
        if (d.includes('check')) void this.checks.reload(true);
        if (d.includes('history')) void this.reloadHistory();
      }),
      // The transport's DAW menu follows the target the settings choose.
      watchDawTarget(() => this.host.changed()),
    );
    void this.reloadChecks();
    void this.reloadHistory();
    void refreshDawTarget(true);
  }

  disconnect(): void {
    for (const u of this.unlisten) u();
    this.unlisten = [];
    clearTimeout(this.continuousTimer);
  }

  get preparing(): boolean {
    return this.preparingGen !== 0;
  }

  private get layout(): Layout {
    return this.host.getLayout();
  }

  private get volume(): number {
    return Number(this.layout.volumePercent ?? 100);
  }

  private get pitch(): number {
    return Number(this.layout.pitchPercent ?? 100);
  }

  // --- playing ------------------------------------------------------------------
  // `context` is the list the row was played from (continuous play walks it);
  // a play from the history list itself is not recorded again.
  async play(row: PlayRow | null | undefined, context: readonly FileRow[] | null = this.host.activeRows(), opts: { fromHistory?: boolean } = {}): Promise<void> {
    if (!row) return;
    clearTimeout(this.continuousTimer);
    this.loadSeq++;
    this.context = context;
    const load = this.segmentLoad?.key === keyOf(row) ? this.segmentLoad : null;
    this.segmentLoad = null;
    const range = load ? load.range : this.host.transportSelection(row);
    this.range = range;
    this.playingItem = row;
    this.unrecorded = opts.fromHistory ? null : row;
    this.setProgress(-1);
    this.host.changed();
    const request = this.beginRequest();
    try {
      const gen = range
        ? await playFileFrom(row.absolutePath, range.start, range.end)
        : await playFile(row.absolutePath);
      if (this.playingItem !== row) return;
      this.startedPlaying(gen, range ? range.start : 0, row, request);
      this.sendVolumeAndSpeed();
    } catch (e) {
      this.settleFate({ failed: true, message: errorText(e) }, request);
      if (this.playingItem !== row) return;
      this.isPlaying = false;
      this.preparingGen = 0;
      this.unrecorded = null;
      this.host.changed();
      notifications.playbackError(row.fileName, errorText(e));
    }
  }

  // Loads a row without playing it (start-up requests): nothing runs on.
  load(row: PlayRow): void {
    if (this.isPlaying || this.preparing) void this.stop();
    clearTimeout(this.continuousTimer);
    this.context = null;
    this.loadSeq++;
    this.range = null;
    this.playingItem = row;
    this.unrecorded = null;
    this.setProgress(-1);
    this.host.changed();
  }

  private beginRequest(): number {
    this.requestStarted = false;
    this.requestEnded = false;
    this.settleFate({ failed: false });
    const request = ++this.request;
    let settle: (fate: PlayFate) => void = () => {};
    const promise = new Promise<PlayFate>((resolve) => (settle = resolve));
    this.fate = { request, promise, settle };
    return request;
  }

  // What became of the newest play request, once the engine or the player said.
  requestFate(): Promise<PlayFate> {
    return this.fate?.promise ?? Promise.resolve({ failed: false });
  }

  private settleFate(fate: PlayFate, request = this.request): void {
    if (!this.fate || this.fate.request !== request) return;
    this.fate.settle(fate);
    this.fate = null;
  }

  // The engine accepted a play request. Its Started (and for a short sound
  // even its Stopped) may have come before this answer: then the sound is
  // already audible, or already over, and there is nothing to prepare.
  private startedPlaying(gen: unknown, startFrame: number, row: PlayRow, request: number): void {
    if (request !== this.request) return;
    if (this.requestEnded) return;
    this.isPlaying = true;
    this.playbackSeq++;
    if (typeof gen === 'number' && gen > 0 && !this.requestStarted) {
      this.preparingGen = gen;
      const rate = row.sampleRate ?? 0;
      this.preparingStartSec = rate > 0 ? startFrame / rate : 0;
      this.loopPending = true;
    }
    this.host.changed();
  }

  private sendVolumeAndSpeed(): void {
    setAudioVolume(this.volume / 100).catch((e) => logWarn(`set_audio_volume: ${errorText(e)}`));
    setAudioSpeed(this.pitch / 100).catch((e) => logWarn(`set_audio_speed: ${errorText(e)}`));
  }

  async stop(): Promise<void> {
    clearTimeout(this.continuousTimer);
    this.settleFate({ failed: false });
    this.segments.cancel();
    this.isPlaying = false;
    this.preparingGen = 0;
    this.loopPending = false;
    this.setProgress(-1);
    this.host.changed();
    try {
      await stopAudio();
    } catch (e) {
      logWarn(`stopAudio failed: ${errorText(e)}`);
    }
  }

  // Sounds that no longer exist (removed scratch copies): the loaded one is
  // stopped and let go of; the others leave the list continuous play walks.
  unloadSounds(gone: ReadonlySet<string>): void {
    if (this.playingItem && gone.has(keyOf(this.playingItem))) {
      clearTimeout(this.continuousTimer);
      void this.stop();
      this.loadSeq++;
      this.playingItem = null;
      this.range = null;
      this.context = null;
      this.segmentOrigin = null;
      this.host.changed();
    } else if (this.context) {
      this.context = this.context.filter((r) => !gone.has(keyOf(r)));
    }
  }

  // --- seeking ------------------------------------------------------------------
  frameOf(ratio: number): number {
    const row = this.playingItem;
    return frameOfRatio(ratio, this.totalFrames, this.preparing, row?.durationMs, row?.sampleRate);
  }

  // From the transport the range goes; from a list it stays while the frame is inside it.
  seekRatio(ratio: number, from: 'transport' | 'list'): void {
    clearTimeout(this.continuousTimer);
    this.segments.cancel();
    const frame = this.frameOf(ratio);
    if (from === 'transport') this.setRange(null);
    else this.leaveRangeIfOutside(frame);
    void this.seekOrPlayFrom(frame);
  }

  private leaveRangeIfOutside(frame: number): void {
    const row = this.playingItem;
    const bounds = this.range ?? (row ? this.host.transportSelection(row) : null);
    if (!bounds || (frame >= bounds.start && frame < bounds.end)) return;
    this.setRange(null);
    this.host.clearTransportSelection();
  }

  async playRange(start: number, end: number, segment = false): Promise<void> {
    clearTimeout(this.continuousTimer);
    if (!segment) this.segments.cancel();
    this.setRange({ start, end });
    await this.seekOrPlayFrom(start);
  }

  clearRange(): void {
    this.setRange(null);
  }

  private async seekOrPlayFrom(frame: number): Promise<void> {
    const row = this.isPlaying ? this.playingItem : this.host.shownItem() ?? this.playingItem;
    if (!row) return;
    if (row !== this.playingItem) {
      // Stopped, the transport shows another sound than the last one played: it is loaded now.
      this.loadSeq++;
      this.context = this.host.activeRows();
      this.playingItem = row;
      this.unrecorded = row;
    }
    const at = clampIntoRange(frame, this.range);
    const playEnd = this.range?.end ?? null;
    let request = 0;
    try {
      if (this.isPlaying && !this.preparing) {
        await seekAudio(at, playEnd);
      } else {
            request = this.beginRequest();
        const gen = await playFileFrom(row.absolutePath, at, playEnd);
        if (this.playingItem !== row) return;
        this.startedPlaying(gen, at, row, request);
        this.sendVolumeAndSpeed();
      }
    } catch (e) {
      if (request) this.settleFate({ failed: true, message: errorText(e) }, request);
      if (this.unrecorded === row) this.unrecorded = null;
      notifications.playbackError(row.fileName, errorText(e));
    }
  }

  // --- range and loop -------------------------------------------------------------
  private setRange(range: FrameRange | null): void {
    const same = range === this.range || (range && this.range && range.start === this.range.start && range.end === this.range.end);
    if (same) return;
    this.range = range;
    if (this.preparing) {
      this.loopPending = true;
    } else if (this.isPlaying) {
      if (range) this.applyLoop();
      else this.sendPlayEndOnly();
    }
  }

  private currentLoop(): FrameLoop | null {
    const row = this.playingItem;
    return loopWithin(this.layout.loopOn === true, row?.loopStartSample, row?.loopEndSample, this.range);
  }

  applyLoop(): void {
    const loop = this.currentLoop();
    const playEnd = this.range?.end ?? null;
    this.engineLoop = loop;
    this.enginePlayEnd = playEnd;
    const args = loop ? { start: loop.start, end: loop.end, enabled: true } : { start: 0, end: 0, enabled: false };
    setAudioLoop({ ...args, playEnd }).catch((e) => logWarn(`set_audio_loop: ${errorText(e)}`));
    this.host.changed();
  }

  private sendPlayEndOnly(): void {
    this.enginePlayEnd = null;
    setAudioLoop({ start: 0, end: 0, enabled: false, playEnd: null, keepLoop: true }).catch((e) => logWarn(`set_audio_loop: ${errorText(e)}`));
    this.host.changed();
  }

  // The transport heard the prepared playback start.
  onAudible(generation: number): void {
    if (generation !== this.preparingGen) return;
    this.preparingGen = 0;
    if (this.loopPending && this.isPlaying) {
      this.loopPending = false;
      this.applyLoop();
    }
    this.host.changed();
  }

  // A poll found the engine stopped (its stop notice may not have come).
  onTransportEnded(): void {
    if (this.preparing) return;
    this.isPlaying = false;
    this.host.changed();
  }

  setProgress(ratio: number): void {
    this.progress = ratio;
    this.host.setListProgress(ratio);
  }

  // --- engine events ------------------------------------------------------------
  onEngineEvent(e: EngineEvent): void {
    const p = e?.payload ?? {};
    if (e?.type === 'Started') {
      const frames = Number(p.total_file_frames ?? 0);
      const rate = Number(p.file_sample_rate ?? 0);
      this.totalFrames = frames;
      this.totalSec = rate > 0 ? frames / rate : 0;
      this.isPlaying = true;
      this.playbackSeq++;
      const current = this.playingItem !== null && p.file_path === this.playingItem.absolutePath;
      if (current) {
        this.startedLoadSeq = this.loadSeq;
        this.requestStarted = true;
        this.settleFate({ failed: false });
        if (this.unrecorded === this.playingItem) this.recordPlay(this.playingItem!);
        this.unrecorded = null;
      }
      this.loopPending = false;
      this.applyLoop();
      // The sound is playing: its end, one sound-length later, must not find
      // it still "preparing" however late the position poll runs.
      if (current && this.preparing) this.onAudible(this.preparingGen);
      return;
    }
    if (e?.type === 'Error') {
      // Sounding already (its start was heard): the play broke off partway.
      const broke = this.requestStarted && !this.requestEnded;
      this.settleFate({ failed: true, message: p.message ?? '' });
      if (broke) notifications.playbackBrokeOff(this.playingItem?.fileName ?? '', p.message ?? '');
      else notifications.playbackError(this.playingItem?.fileName ?? '', p.message ?? '');
      this.unrecorded = null;
      this.isPlaying = false;
      this.preparingGen = 0;
      this.setProgress(-1);
      this.host.changed();
      return;
    }
    if (e?.type !== 'Stopped') return;
    if (this.requestStarted) this.requestEnded = true;
    const ended = p.reason?.type === 'EndOfFile' && this.layout.continuousOn === true && this.playingItem !== null
      && this.requestStarted && !this.preparing && this.range === null;
    // The file became shorter while it played: it stopped at its new end,
    // which is not the end of the sound.
    if (p.reason?.type === 'EndedEarly') notifications.playbackEndedEarly(this.playingItem?.fileName ?? '');
    this.isPlaying = false;
    this.setProgress(-1);
    this.host.changed();
    if (ended) this.playNextLater();
  }

  private playNextLater(): void {
    const context = this.context;
    const alive = context !== null && this.host.activeRows() === context;
    const next = nextContinuousRow(context, this.playingItem, keyOf, alive);
    if (!next) return;
    clearTimeout(this.continuousTimer);
    this.continuousTimer = window.setTimeout(() => {
      if (!context || this.host.activeRows() !== context) return;
      this.host.showAsCurrent(next);
      void this.play(next, context);
    }, Number(this.layout.continuousIntervalMs ?? 100));
  }

  // --- keys and switches ----------------------------------------------------------
  // The play key by its mode; `current` is the active list's current row.
  playKey(current: PlayRow | null): void {
    const mode = this.layout.spaceKeyMode ?? 'alwaysPlay';
    const loaded = this.playingItem !== null && current !== null && keyOf(current) === keyOf(this.playingItem);
    if (this.isPlaying && (mode === 'playStop' || (mode === 'smart' && loaded))) void this.stop();
    else void this.play(current ?? this.playingItem);
  }

  // A playback shortcut; false when it was not for us (stop with nothing playing).
  runAction(action: PlayAction, current: PlayRow | null): boolean {
    const step = (key: 'volumePercent' | 'pitchPercent', lo: number, hi: number, by: number) =>
      Math.min(hi, Math.max(lo, Number(this.layout[key] ?? 100) + by));
    switch (action) {
      case 'play':
        this.playKey(current);
        return true;
      case 'stop':
        if (!this.isPlaying && !this.preparing) return false;
        void this.stop();
        return true;
      case 'seekBackward':
      case 'seekForward':
        this.seekStep(action === 'seekForward' ? 0.05 : -0.05);
        return true;
      case 'seekToStart':
        this.seekToStart();
        return true;
      case 'segmentNext':
      case 'segmentPrev':
        this.stepSegments(action === 'segmentNext' ? 1 : -1);
        return true;
      case 'autoPlay':
        this.host.updateLayout({ autoPlayOn: this.layout.autoPlayOn !== true });
        return true;
      case 'continuous':
        this.host.updateLayout({ continuousOn: this.layout.continuousOn !== true });
        return true;
      case 'loop':
        this.setLoop(this.layout.loopOn !== true);
        return true;
      case 'volumeUp':
      case 'volumeDown':
        this.setVolume(step('volumePercent', 0, 100, action === 'volumeUp' ? 10 : -10));
        return true;
      case 'speedUp':
      case 'speedDown':
      case 'speedReset':
        this.setPitch(action === 'speedReset' ? 100 : step('pitchPercent', 25, 400, action === 'speedUp' ? 10 : -10));
        return true;
    }
    return false;
  }

  private seekStep(delta: number): void {
    const row = this.playingItem;
    const sel = row ? this.host.transportSelection(row) : null;
    if (!this.isPlaying && row && sel) {
      const frames = this.frameOf(1);
      const from = Math.max(0, Math.min(frames, sel.start + delta * frames));
      this.setRange(sel);
      void this.seekOrPlayFrom(from);
      return;
    }
    if (this.progress >= 0) this.seekRatio(Math.min(1, Math.max(0, this.progress + delta)), 'list');
  }

  private seekToStart(): void {
    const row = this.playingItem;
    const sel = row ? this.host.transportSelection(row) : null;
    if (!this.isPlaying && row && sel) {
      this.setRange(sel);
      void this.seekOrPlayFrom(0);
      return;
    }
    if (this.isPlaying && this.totalFrames > 0) {
      this.leaveRangeIfOutside(0);
      void this.seekOrPlayFrom(0);
    }
  }

  setLoop(on: boolean): void {
    this.host.updateLayout({ loopOn: on });
    if (this.isPlaying && !this.preparing) this.applyLoop();
    else if (this.preparing) this.loopPending = true;
  }

  setVolume(percent: number): void {
    this.host.updateLayout({ volumePercent: percent });
    setAudioVolume(percent / 100).catch((e) => logWarn(`set_audio_volume: ${errorText(e)}`));
  }

  setPitch(percent: number): void {
    this.host.updateLayout({ pitchPercent: percent });
    setAudioSpeed(percent / 100).catch((e) => logWarn(`set_audio_speed: ${errorText(e)}`));
  }

  setDevice(deviceId: string | null): void {
    this.host.updateLayout({ deviceId });
    setAudioDevice(deviceId).catch((e) => logWarn(`set_audio_device: ${errorText(e)}`));
  }

  // The seed of a similar search (its chip or menu): looked up afresh, since
  // it may have moved or gone; only the newest request plays.
  async playSeed(seed: { libraryId: number; fileId: number; fileName: string }): Promise<void> {
    const latest = this.seedPlays.begin();
    this.context = null;
    try {
      const row = seed.libraryId === 0
        ? ((await scratchList()) as PlayRow[]).find((r) => r.id === seed.fileId) ?? null
        : (await getFileDetail<{ file?: PlayRow | null } | null>(seed.libraryId, seed.fileId))?.file ?? null;
      if (!latest()) return;
      if (!row?.absolutePath) {
        notifications.playbackError(seed.fileName, msg('元のファイルを確認できませんでした。削除または移動された可能性があります', { id: 'similar-seed.play-unresolved' }));
        return;
      }
      this.segments.cancel();
      this.segmentOrigin = null;
      await this.play(row, null);
    } catch (e) {
      if (latest()) notifications.playbackError(seed.fileName, errorText(e));
    }
  }

  // --- similar segments ------------------------------------------------------------
  // A list or the transport asked to play a row.
  requestPlay(row: PlayRow, fromResultPane: boolean, opts: { fromHistory?: boolean } = {}): void {
    this.segmentOrigin = fromResultPane ? this.host.activeSeed() : null;
    this.segments.cancel();
    void this.play(row, this.host.activeRows(), opts);
    if (this.segmentOrigin) this.segments.prefetch(this.segmentOrigin, { libraryId: row.libraryId, fileId: row.id });
  }

  // Whether a segment step can start now: the result pane is the one in use,
  // its tab was found similar to a seed, and there is a row to step in (the
  // given one, else the active list's current row).
  canStepSegments(given?: PlayRow | null): boolean {
    return this.host.resultPaneActive() && this.host.activeSeed() !== null && (given ?? this.host.currentRow()) !== null;
  }

  // E and Shift+E, the transport's buttons and the list's segment play.
  stepSegments(dir: 1 | -1, given?: PlayRow | null): void {
    if (!this.canStepSegments(given)) return;
    const seed = this.host.activeSeed()!;
    const target = (given ?? this.host.currentRow())!;
    if (this.layout.transportCompact === true) this.host.updateLayout({ transportCompact: false });
    const ref = { libraryId: target.libraryId, fileId: target.id, fileName: target.fileName };
    if (this.playingItem && keyOf(this.playingItem) === keyOf(target)) {
      this.segmentOrigin = seed;
      this.segments.step(dir, seed, ref, this.loadSeq);
      return;
    }
    this.segments.step(dir, seed, ref, this.loadSeq, (segment) => {
      const now = given ?? this.host.currentRow();
      if (!now || keyOf(now) !== keyOf(target)) return null;
      this.segmentLoad = { key: keyOf(target), range: this.layout.transportCompact === true ? null : segment };
      this.segmentOrigin = seed;
      this.segments.cancel();
      void this.play(target);
      return this.playingItem && keyOf(this.playingItem) === keyOf(target) ? this.loadSeq : null;
    });
    this.host.changed();
  }

  // Moving through the result list: the row's segments are computed ahead.
  onResultRowSelected(row: PlayRow): void {
    const seed = this.host.activeSeed();
    if (seed) this.segments.prefetch(seed, { libraryId: row.libraryId, fileId: row.id });
  }

  // The step buttons show while there is something to step through.
  get segmentNav(): boolean {
    return (this.segmentOrigin !== null && this.playingItem !== null) || this.segments.hasPending;
  }

  get segmentPosition(): { n: number; total: number } | null {
    const item = this.playingItem;
    return this.segments.positionFor(this.segmentOrigin, item ? { libraryId: item.libraryId, fileId: item.id } : null);
  }

  // The transport's selection was cleared on the loaded sound.
  onSelectionCommitted(detail: TransportSelection | null): void {
    this.listSelection = detail;
    if (detail === null && this.segmentOrigin) this.segments.losePosition();
    this.host.changed();
  }

  // --- DAW ---------------------------------------------------------------------------
  // The transport's selection on the loaded sound in seconds, by the engine's
  // frame rate when known, else the row's sample rate.
  private selectionSeconds(): { libraryId: number; fileId: number; startS: number; endS: number } | null {
    const row = this.playingItem;
    const sel = row ? this.host.transportSelection(row) : null;
    if (!row || !sel) return null;
    const fps = this.totalFrames > 0 && this.totalSec > 0 ? this.totalFrames / this.totalSec : row.sampleRate ?? 0;
    if (!(fps > 0) || sel.end <= sel.start) return null;
    return { libraryId: row.libraryId, fileId: row.id, startS: sel.start / fps, endS: sel.end / fps };
  }

  // The transport's own DAW send: the loaded sound alone.
  sendLoadedToDaw(whole: boolean): void {
    const row = this.playingItem;
    if (row) void this.daw.sendRequested([{ libraryId: row.libraryId, fileId: row.id }], whole, 'transport');
  }

  // --- check marks ----------------------------------------------------------------
  // The set changes at once and the stored marks follow (CheckMarks orders the writes).
  async toggleCheck(items: Array<{ libraryId: number; id: number }>, add: boolean): Promise<void> {
    if (items.length === 0) return;
    const done = this.checks.set(items.map((it) => ({ libraryId: it.libraryId, fileId: it.id })), add);
    if (add) this.host.checksAdded?.();
    await done;
  }

  reloadChecks(): Promise<void> {
    return this.checks.reload();
  }

  // --- play history -------------------------------------------------------------
  // The row is marked played once its record is stored: a record the store
  // refused (a full disk) counts nowhere.
  private recordPlay(row: PlayRow): void {
    if (row.libraryId === 0) return;
    const key = keyOf(row);
    historyRecord(row.libraryId, row.id)
      .then(async (trimmed) => {
        if (trimmed === true) {
          await this.reloadHistory();
        } else if (!this.playedKeys.has(key) || !this.greyKeys.has(key)) {
          this.playedKeys = new Set(this.playedKeys).add(key);
          this.greyKeys = new Set(this.greyKeys).add(key);
          this.host.changed();
        }
        this.host.systemListTouched?.('sys-history');
      })
      .catch((e) => logWarn(`history_record: ${errorText(e)}`));
  }

  async reloadHistory(): Promise<void> {
    const latest = this.historyReloads.begin();
    try {
      const [played, grey] = await Promise.all([historyPlayedKeys(), historyPlayedKeysSince(Number(this.layout.grayResetAt ?? 0))]);
      if (!latest()) return;
      this.playedKeys = keysOf(played);
      this.greyKeys = keysOf(grey);
      this.host.changed();
    } catch (e) {
      logWarn(`history keys: ${errorText(e)}`);
    }
  }
}

