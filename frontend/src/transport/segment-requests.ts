// Selections asked for before their sound is ready: a similar segment found
// for a sound still loading, and a range given on the command line. Each waits
// until its sound is loaded and started, and is dropped when another sound
// took its place or the panel is compact. Also what the segment counter shows.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { msg, str } from '@lit/localize';
import type { FileRow } from '../bridge/commands';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import type { FrameRange } from './playback-rules';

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

export interface SegmentHost extends ReactiveControllerHost {
  readonly item: FileRow | null;
  readonly compact: boolean;
  readonly loadSeq: number;
  readonly startedLoadSeq: number;
  readonly frames: number;
  readonly lengthSec: number;
  // Whether the engine has told the frame count of the loaded sound.
  readonly framesConfirmed: boolean;
  readonly selection: FrameRange | null;
  segmentHint: 'computing' | null;
  select(range: FrameRange): void;
  // Plays the whole sound from its start (the engine gave no frame count).
  playWholeFromStart(): void;
  rangePlay(range: FrameRange, segment: boolean): void;
}

interface AppliedSegment {
  libraryId: number;
  fileId: number;
  selection: FrameRange | null;
  n: number;
  total: number;
}

export class SegmentRequests implements ReactiveController {
  private applied: AppliedSegment | null = null;
  private pendingSegment: SegmentSelection | null = null;
  private pendingRange: RangeSelection | null = null;

  constructor(private readonly host: SegmentHost) {
    host.addController(this);
  }

  hostConnected(): void {}

  hostDisconnected(): void {
    this.cancelSegment();
    this.pendingRange = null;
  }

  requestSegment(request: SegmentSelection): void {
    this.pendingSegment?.onDropped?.();
    this.pendingSegment = request;
    this.applyPending();
  }

  cancelSegment(): void {
    this.pendingSegment?.onDropped?.();
    this.pendingSegment = null;
  }

  requestRange(request: RangeSelection): void {
    this.pendingRange = request;
    this.applyPending();
  }

  // Another sound: a whole-file segment no longer counts.
  newSound(): void {
    if (this.applied && !this.applied.selection) this.applied = null;
  }

  // Whether a request for this sound and load can be served now: null to
  // wait, false to drop it. A segment waits for the engine to start the
  // sound; a range waits only for the load, as a sound loaded without playing
  // never starts (its length is then the row's).
  private readyFor(r: { libraryId: number; fileId: number; loadSeq: number }, what: string, waitForStart = true): boolean | null {
    const h = this.host;
    const item = h.item;
    if (r.loadSeq < h.loadSeq || (item && (item.libraryId !== r.libraryId || item.id !== r.fileId) && h.loadSeq >= r.loadSeq)) {
      logWarn(`${what}: dropped, the sound changed`);
      return false;
    }
    if (h.compact) {
      logWarn(`${what}: dropped in the compact form`);
      return false;
    }
    if (!item || h.loadSeq < r.loadSeq || (waitForStart && h.startedLoadSeq < r.loadSeq)) return null;
    return true;
  }

  // Serves what waits once its sound is ready (called whenever the loaded sound or its state changes).
  applyPending(): void {
    const seg = this.pendingSegment;
    if (seg) {
      const ready = this.readyFor(seg, 'similar segment');
      if (ready === false) this.cancelSegment();
      else if (ready) {
        this.pendingSegment = null;
        this.applySegment(seg);
      }
    }
    const range = this.pendingRange;
    if (range) {
      const ready = this.readyFor(range, 'range selection', false);
      if (ready !== null) this.pendingRange = null;
      if (ready) this.applyRange(range);
    }
  }

  private applySegment(req: SegmentSelection): void {
    const h = this.host;
    const item = h.item!;
    const F = h.frames;
    if (!h.framesConfirmed || F <= 0) {
      // The engine gave no frame count: the whole file plays from its start.
      this.applied = { libraryId: item.libraryId, fileId: item.id, selection: null, n: 1, total: 1 };
      req.onAppliedWhole?.();
      h.playWholeFromStart();
      return;
    }
    if (req.start < 0 || req.end > F || req.end <= req.start) {
      logWarn(`similar segment ${req.start}-${req.end} lies outside ${item.fileName} (${F} frames)`);
      notify.error(msg(str`「${item.fileName}」で見つかった類似区間がファイルの範囲外だったため、選択できませんでした。ファイルが変更された可能性があります。もう一度お試しください`, { id: 'notifications.similar-segment-out-of-range' }));
      req.onDropped?.();
      return;
    }
    const sel = { start: req.start, end: req.end };
    h.select(sel);
    this.applied = { libraryId: item.libraryId, fileId: item.id, selection: sel, n: req.n, total: req.total };
    req.onApplied?.();
    h.segmentHint = null;
    if (!req.alreadyPlaying) h.rangePlay(sel, true);
  }

  private applyRange(req: RangeSelection): void {
    const h = this.host;
    const F = h.frames;
    const len = h.lengthSec;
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
    h.select({ start, end });
  }

  // "n/total": n only while the applied segment is this sound's, of the same total and still selected.
  count(position: { n: number; total: number } | null): string {
    const total = position && position.total > 0 ? String(position.total) : '-';
    const a = this.applied;
    const item = this.host.item;
    const same = a && item && position && a.libraryId === item.libraryId && a.fileId === item.id && a.total === position.total
      && JSON.stringify(a.selection) === JSON.stringify(this.host.selection);
    return `${same ? String(a.n) : '-'}/${total}`;
  }
}
