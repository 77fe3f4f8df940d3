// Where the playback is: the position the engine last confirmed, predicted
// forward every frame (through loops and up to the play end), and polled
// from the engine a few times a second. An answer counts only if it is the
// newest poll and began after the last seek or play.
import { getPlaybackState } from '../bridge/commands';
import { errorText } from '../bridge/bridge';
import { logWarn } from '../core/log';
import { predictFrame, type EngineBounds } from './playback-rules';

const POLL_MS = 200;
const POLL_PREPARING_MS = 50;
const POLL_STALE_MS = 1000;
const POLL_WARNINGS_PER_MINUTE = 3;

export interface PlayState {
  lengthSec: number;
  frames: number;
  speedPercent: number;
  bounds: EngineBounds | null;
  // Non-zero while the engine prepares the play of that generation, which starts at `preparingStartSec`.
  preparingGen: number;
  preparingStartSec: number;
}

export interface PositionSource {
  state(): PlayState;
  audible(generation: number): void;
  ended(): void;
}

export class PlayPosition {
  // Set while a native drag plays the sound and reports where it is.
  external: { playing: boolean } | null = null;
  private confirmedSec = 0;
  private confirmedAt = 0;
  private generation = 0;
  private call = 0;
  private inFlightSince = 0;
  private lastPoll = 0;
  private warnings: number[] = [];

  constructor(private src: PositionSource) {}

  // A new known position; `fresh` drops the answers of polls already asked.
  confirm(seconds: number, fresh = false): void {
    this.confirmedSec = seconds;
    this.confirmedAt = performance.now();
    if (fresh) this.generation++;
  }

  seconds(): number {
    const s = this.src.state();
    const elapsed = ((performance.now() - this.confirmedAt) / 1000) * (s.speedPercent / 100);
    const len = s.lengthSec;
    const bounds = s.bounds;
    if (bounds && (bounds.loop || bounds.playEnd !== null) && s.frames > 0 && len > 0) {
      const f = s.frames / len;
      const { frame, wrapped } = predictFrame(this.confirmedSec * f, elapsed * f, bounds);
      if (wrapped) this.confirm(frame / f);
      return Math.min(frame / f, len);
    }
    return len > 0 ? Math.min(this.confirmedSec + elapsed, len) : this.confirmedSec + elapsed;
  }

  // Polls unless a drag drives the position, one call at a time (a call
  // hanging for a second no longer blocks the next).
  maybePoll(now: number): void {
    if (this.external) return;
    const interval = this.src.state().preparingGen ? POLL_PREPARING_MS : POLL_MS;
    const stale = this.inFlightSince && now - this.inFlightSince >= POLL_STALE_MS;
    if (now - this.lastPoll >= interval && (!this.inFlightSince || stale)) void this.poll(now);
  }

  private async poll(startedAt: number): Promise<void> {
    const gen = this.generation;
    const call = ++this.call;
    this.lastPoll = startedAt;
    this.inFlightSince = startedAt;
    try {
      const state = await getPlaybackState();
      if (call !== this.call || gen !== this.generation || startedAt < this.confirmedAt - 1) return;
      const { preparingGen: preparing, preparingStartSec } = this.src.state();
      if (preparing && Number(state.confirmedGeneration ?? 0) < preparing) return;
      if (!state.playing) {
        if (preparing) this.src.audible(preparing);
        this.src.ended();
        return;
      }
      // The prepared sound is audible once the engine has moved past where it starts.
      if (preparing) {
        if (!(state.positionSeconds > preparingStartSec)) return;
        this.src.audible(preparing);
      }
      this.confirmedSec = state.positionSeconds;
      this.confirmedAt = startedAt;
    } catch (e) {
      this.warn(errorText(e));
    } finally {
      if (call === this.call) this.inFlightSince = 0;
    }
  }

  // At most three warnings a minute; the third says the rest are left out.
  private warn(text: string): void {
    const now = Date.now();
    this.warnings = this.warnings.filter((t) => now - t < 60000);
    if (this.warnings.length >= POLL_WARNINGS_PER_MINUTE) return;
    this.warnings.push(now);
    const last = this.warnings.length === POLL_WARNINGS_PER_MINUTE;
    logWarn(`playback poll failed: ${text}${last ? ' (further failures this minute are not logged)' : ''}`);
  }
}
