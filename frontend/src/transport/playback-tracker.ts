// Where the play position is, frame by frame: polled from the engine and
// predicted between polls, so the cursor moves every frame without redrawing
// the waveform; the time text at most ten times a second; a spinner when a
// play takes a moment to start; and the playback a native drag runs itself.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { emit } from '../core/events';
import { formatPlayTime, type EngineBounds } from './playback-rules';
import { PlayPosition } from './play-position';

const SPINNER_DELAY_MS = 150;
const TIME_TEXT_MS = 100;

export interface TrackerHost extends ReactiveControllerHost, HTMLElement {
  readonly playing: boolean;
  readonly preparingGen: number;
  readonly preparingStartSec: number;
  readonly pitchPercent: number;
  readonly enginePlayback: EngineBounds | null;
  readonly lengthSec: number;
  readonly frames: number;
  spinner: boolean;
  // Moves the cursor (and redraws what changed) for a progress of 0..1, or -1 for none.
  paint(progress: number): void;
  timeText(): Element | null;
}

export class PlaybackTracker implements ReactiveController {
  readonly position: PlayPosition;
  private frame = 0;
  private lastTimeText = 0;
  private spinnerTimer: ReturnType<typeof setTimeout> | undefined = undefined;

  constructor(private readonly host: TrackerHost) {
    host.addController(this);
    this.position = new PlayPosition({
      state: () => ({
        lengthSec: host.lengthSec, frames: host.frames, speedPercent: host.pitchPercent, bounds: host.enginePlayback,
        preparingGen: host.preparingGen, preparingStartSec: host.preparingStartSec,
      }),
      audible: (generation) => emit(host, 'playback-audible', { generation }),
      ended: () => emit(host, 'playback-ended'),
    });
  }

  hostConnected(): void {}

  hostDisconnected(): void {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    clearTimeout(this.spinnerTimer);
  }

  // 0..1 while a sound plays (or a native drag plays it), else -1.
  progress(): number {
    const h = this.host;
    const len = h.lengthSec;
    if (len <= 0) return -1;
    const external = this.position.external;
    if (external) return external.playing ? Math.min(1, Math.max(0, this.position.seconds() / len)) : -1;
    if (!h.playing || h.preparingGen) return -1;
    return Math.min(1, Math.max(0, this.position.seconds() / len));
  }

  // A seek the engine has not confirmed yet shows at once.
  seekTo(seconds: number): void {
    this.position.confirm(seconds, true);
  }

  rewind(): void {
    this.position.confirm(0);
  }

  private run(): void {
    if (!this.frame) this.frame = requestAnimationFrame(this.tick);
  }

  // A play is being prepared: the cursor waits at its start, the spinner after a moment.
  preparingChanged(): void {
    const h = this.host;
    clearTimeout(this.spinnerTimer);
    if (h.preparingGen) {
      this.position.confirm(h.preparingStartSec, true);
      this.spinnerTimer = setTimeout(() => (h.spinner = true), SPINNER_DELAY_MS);
      this.run();
    } else {
      h.spinner = false;
    }
  }

  playStateChanged(seqChanged: boolean): void {
    const h = this.host;
    if (seqChanged && h.playing) {
      this.position.confirm(h.preparingGen ? h.preparingStartSec : Math.min(this.position.seconds(), h.lengthSec || Infinity), true);
    }
    if (!h.playing && !h.preparingGen) this.position.confirm(0);
    if (h.playing || h.preparingGen) this.run();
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
    this.run();
  }

  private tick = () => {
    this.frame = 0;
    const h = this.host;
    if (!h.playing && !h.preparingGen && !this.position.external) {
      h.paint(this.progress());
      this.writeTime(true);
      return;
    }
    this.position.maybePoll(performance.now());
    const p = this.progress();
    h.paint(p);
    emit(h, 'transport-position', { progress: p });
    this.writeTime(false);
    this.frame = requestAnimationFrame(this.tick);
  };

  // The time text is written here, never by the template.
  writeTime(force: boolean): void {
    const now = performance.now();
    if (!force && now - this.lastTimeText < TIME_TEXT_MS) return;
    this.lastTimeText = now;
    const h = this.host;
    const t = h.timeText();
    const running = h.playing || h.preparingGen || this.position.external;
    if (t) t.textContent = formatPlayTime(running ? Math.min(this.position.seconds(), h.lengthSec) : 0);
  }
}
