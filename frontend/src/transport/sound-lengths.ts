// How long the loaded sound is: the engine's seconds and frame count once it
// has reported them for this sound, else what the row says (its duration and
// rate). A new sound, or the same file changed on disk, makes the engine's
// figures stale until it reports again.
import type { FileRow } from '../bridge/commands';
import { contentKey } from './waveform-loader';

export interface LengthInputs {
  item: FileRow | null;
  totalSec: number;
  totalFrames: number;
  loadSeq: number;
  startedLoadSeq: number;
}

export class SoundLengths {
  private stale = true;

  // Called before each render with what changed (the previous values of the changed inputs).
  update(now: LengthInputs, changed: Map<string, unknown>): void {
    if (changed.has('item')) {
      const before = changed.get('item') as FileRow | null | undefined;
      if (!before || !now.item || contentKey(before) !== contentKey(now.item)) this.stale = true;
    }
    if (changed.has('totalSec') || changed.has('totalFrames')) this.stale = false;
    if ((changed.has('startedLoadSeq') || changed.has('loadSeq')) && now.loadSeq > 0 && now.startedLoadSeq >= now.loadSeq) this.stale = false;
  }

  seconds(now: LengthInputs): number {
    if (!this.stale && now.totalSec > 0) return now.totalSec;
    return (now.item?.durationMs ?? 0) / 1000;
  }

  frames(now: LengthInputs): number {
    if (this.framesConfirmed(now)) return now.totalFrames;
    const rate = now.item?.sampleRate ?? 0;
    return rate > 0 ? Math.round(rate * ((now.item?.durationMs ?? 0) / 1000)) : 0;
  }

  // Whether the engine has told the frame count of the loaded sound.
  framesConfirmed(now: LengthInputs): boolean {
    return !this.stale && now.totalFrames > 0;
  }
}
