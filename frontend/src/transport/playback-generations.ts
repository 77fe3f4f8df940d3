// The program announces each play request it starts preparing
// ("audio:playback-preparing") and each it drops ("audio:playback-cancelled").
// The loaded sound's preparation follows them: an announcement of a request
// older than one already announced or dropped changes nothing, and a dropped
// request is no longer being prepared. A preparation of another file (a
// dialog's audition) is not the loaded sound's.
import { listen } from '../bridge/bridge';

export interface PreparedPlayback {
  preparingGen: number;
  preparingStartSec: number;
  readonly playingItem: { absolutePath: string; sampleRate?: number | null } | null;
}

interface Preparing {
  generation?: unknown;
  path?: unknown;
  startFrame?: unknown;
}

export class PlaybackGenerations {
  private lastPreparing = 0;
  private lastCancelled = 0;

  constructor(private readonly playback: PreparedPlayback, private readonly changed: () => void) {}

  preparing(p: Preparing | null): void {
    const gen = Number(p?.generation);
    if (!(gen > this.lastPreparing && gen > this.lastCancelled)) return;
    this.lastPreparing = gen;
    const row = this.playback.playingItem;
    if (!row || (typeof p?.path === 'string' && p.path !== row.absolutePath)) return;
    const rate = row.sampleRate ?? 0;
    this.playback.preparingGen = gen;
    this.playback.preparingStartSec = rate > 0 ? Number(p?.startFrame ?? 0) / rate : 0;
    this.changed();
  }

  cancelled(p: { generation?: unknown } | null): void {
    const gen = Number(p?.generation);
    if (!(gen > 0)) return;
    this.lastCancelled = Math.max(this.lastCancelled, gen);
    if (gen !== this.playback.preparingGen) return;
    this.playback.preparingGen = 0;
    this.changed();
  }
}

// Subscribes to both events; the function returned unsubscribes.
export function followPlaybackGenerations(playback: PreparedPlayback, changed: () => void): () => void {
  const generations = new PlaybackGenerations(playback, changed);
  const off = [
    listen<Preparing>('audio:playback-preparing', (p) => generations.preparing(p)),
    listen<{ generation?: unknown }>('audio:playback-cancelled', (p) => generations.cancelled(p)),
  ];
  return () => off.forEach((stop) => stop());
}
