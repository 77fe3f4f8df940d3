// Stepping through the parts of a sound that resemble the seed of a similar
// search: the segments are asked once per seed and sound, then E and Shift+E
// move around them without asking again. Only the newest request counts.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { similarSegmentsPrefetch, similarSegmentsSelect } from '../bridge/playback-commands';
import { logWarn } from '../core/log';
import { notify } from '../core/notify';
import { stepSegmentIndex, type FrameRange } from './playback-rules';

export interface SoundRef {
  libraryId: number;
  fileId: number;
  fileName?: string;
}

interface SelectReply {
  status?: string;
  segments?: Array<{ startFrame: number; endFrame: number }>;
  failure?: { code?: string; subject?: string };
}

// A segment to select on the target; answered with what became of it.
export interface SegmentApply {
  target: SoundRef;
  loadSeq: number;
  segment: FrameRange;
  n: number;
  total: number;
  loadedAtRange: boolean;
}
export type ApplyOutcome = 'selected' | 'whole' | 'dropped';

export interface SegmentHost {
  apply(request: SegmentApply): Promise<ApplyOutcome>;
  hint(hint: 'computing' | null, loadSeq: number): void;
}

// Loads the target at the first segment that arrived; the new load sequence, or null when it did not load.
export type SegmentLoad = (segment: FrameRange) => number | null;

const HINT_DELAY_MS = 150;
const pairKey = (seed: SoundRef, target: SoundRef) => `${seed.libraryId}:${seed.fileId}>${target.libraryId}:${target.fileId}`;

export class SegmentNavigator {
  private cursor: { key: string; segments: FrameRange[]; index: number; seed: SoundRef; target: SoundRef } | null = null;
  private pending: { key: string; token: number; dir: 1 | -1; loadSeq: number; load?: SegmentLoad; seed: SoundRef; target: SoundRef } | null = null;
  private token = 0;
  private armed = false;
  private hintTimer = 0;
  private prefetched = new Set<string>();

  constructor(private host: SegmentHost) {}

  get hasPending(): boolean {
    return this.pending !== null;
  }

  // Segment n of total when the cursor is on this pair and has a position.
  positionFor(seed: SoundRef | null, target: SoundRef | null): { n: number; total: number } | null {
    const c = this.cursor;
    if (!c || !seed || !target || c.key !== pairKey(seed, target) || this.pending) return null;
    return { n: c.index + 1, total: c.segments.length };
  }

  step(dir: 1 | -1, seed: SoundRef, target: SoundRef, loadSeq: number, load?: SegmentLoad): void {
    const key = pairKey(seed, target);
    if (this.pending && this.pending.key === key) {
      Object.assign(this.pending, { dir, loadSeq, load });
      return;
    }
    const c = this.cursor;
    if (c && c.key === key && !load) {
      c.index = stepSegmentIndex(c.index, c.segments.length, dir);
      void this.apply(c.index, loadSeq, false);
      return;
    }
    this.cancel();
    if (!load) this.cursor = null;
    this.armed = true;
    const token = ++this.token;
    this.pending = { key, token, dir, loadSeq, load, seed, target };
    this.hintTimer = window.setTimeout(() => this.host.hint('computing', this.pending?.loadSeq ?? loadSeq), HINT_DELAY_MS);
    similarSegmentsSelect<SelectReply>(ref(seed), ref(target))
      .then((reply) => this.onAnswer(token, reply))
      .catch((e) => {
        if (token !== this.pending?.token) return;
        this.finish();
        logWarn(`similar_segments_select: ${errorText(e)}`);
        notify.error(msg(str`「${target.fileName ?? ''}」の類似区間を探せませんでした: ${errorText(e)}`, { id: 'notifications.similar-segment-error' }));
      });
  }

  private onAnswer(token: number, reply: SelectReply): void {
    const p = this.pending;
    if (!p || token !== p.token) return;
    this.finish();
    if (reply?.status === 'failed') {
      reportFailure(reply.failure ?? {}, p.seed, p.target);
      return;
    }
    const segments = (reply?.segments ?? []).filter((s) => s.endFrame > s.startFrame).map((s) => ({ start: s.startFrame, end: s.endFrame }));
    if (segments.length === 0) {
      const text = msg('計算の結果に区間が含まれていませんでした', { id: 'similar-segments.empty-response' });
      logWarn(`similar segments: ${text}`);
      notify.error(msg(str`「${p.target.fileName ?? ''}」の類似区間を探せませんでした: ${text}`, { id: 'notifications.similar-segment-error' }));
      return;
    }
    const previous = this.cursor;
    const index = p.dir > 0 ? 0 : segments.length - 1;
    this.cursor = { key: p.key, segments, index: -1, seed: p.seed, target: p.target };
    let loadSeq = p.loadSeq;
    let loadedAtRange = false;
    if (p.load) {
      const seq = p.load(segments[index]!);
      if (seq === null) {
        this.cursor = previous;
        return;
      }
      loadSeq = seq;
      loadedAtRange = true;
    }
    void this.apply(index, loadSeq, loadedAtRange);
  }

  private async apply(index: number, loadSeq: number, loadedAtRange: boolean): Promise<void> {
    const c = this.cursor;
    if (!c) return;
    const segment = c.segments[index]!;
    const outcome = await this.host.apply({ target: c.target, loadSeq, segment, n: index + 1, total: c.segments.length, loadedAtRange });
    if (this.cursor !== c) return;
    if (outcome === 'selected') c.index = index;
    else if (outcome === 'whole') Object.assign(c, { segments: [segment], index: 0 });
  }

  private finish(): void {
    clearTimeout(this.hintTimer);
    const seq = this.pending?.loadSeq ?? 0;
    this.pending = null;
    this.host.hint(null, seq);
  }

  // A manual seek, range play or play stops waiting for an answer.
  cancel(): void {
    if (!this.pending) return;
    this.token++;
    this.finish();
  }

  // Forgets the position on the sound (its selection was cleared).
  losePosition(): void {
    if (this.cursor) this.cursor.index = -1;
  }

  // A new search: nothing carries over.
  reset(): void {
    this.cancel();
    this.cursor = null;
    this.prefetched.clear();
  }

  // Asks the program to compute a row's segments ahead, once per seed and row.
  prefetch(seed: SoundRef, target: SoundRef): void {
    const key = pairKey(seed, target);
    if (!this.armed || this.prefetched.has(key)) return;
    this.prefetched.add(key);
    similarSegmentsPrefetch(ref(seed), [ref(target)])
      .catch((e) => logWarn(`similar_segments_prefetch: ${errorText(e)}`));
  }
}

const ref = (s: SoundRef) => ({ libraryId: s.libraryId, fileId: s.fileId });

function reportFailure(failure: { code?: string; subject?: string }, seed: SoundRef, target: SoundRef): void {
  const who = failure.subject === 'seed'
    ? msg(str`元ファイル「${seed.fileName ?? ''}」`, { id: 'notifications.similar-segment-who-seed' })
    : msg(str`「${target.fileName ?? ''}」`, { id: 'notifications.similar-segment-who-file' });
  const scratchSeed = seed.libraryId === 0;
  let text: string | null = null;
  let info = false;
  switch (failure.code) {
    case 'SEED_UNAVAILABLE':
      text = scratchSeed
        ? msg(str`元ファイル「${seed.fileName ?? ''}」が見つからないため、類似区間を探せませんでした。スクラッチから削除された可能性があります`, { id: 'notifications.similar-segment-seed-unavailable-scratch' })
        : msg(str`元ファイル「${seed.fileName ?? ''}」が見つからないため、類似区間を探せませんでした。移動や削除がないか、ライブラリの場所を確認してください`, { id: 'notifications.similar-segment-seed-unavailable' });
      break;
    case 'TARGET_UNAVAILABLE':
      text = msg(str`「${target.fileName ?? ''}」が見つからないため、類似区間を探せませんでした。移動や削除がないか、ライブラリの場所を確認してください`, { id: 'notifications.similar-segment-target-unavailable' });
      break;
    case 'NOT_ANALYZED':
      info = true;
      text = msg(str`${who}の解析が終わっていないため、類似区間を探せません。解析の完了後にもう一度お試しください`, { id: 'notifications.similar-segment-not-analyzed' });
      break;
    case 'DECODE_FAILED':
      text = msg(str`${who}を読み込めなかったため、類似区間を探せませんでした。ファイルが壊れているか、読めない形式の可能性があります`, { id: 'notifications.similar-segment-decode-failed' });
      break;
    case 'INFER_FAILED':
      text = msg(str`${who}の類似区間を計算できませんでした。一時的な問題の可能性があります。もう一度お試しください。繰り返し起きる場合はアプリを再起動してください`, { id: 'notifications.similar-segment-infer-failed' });
      break;
    case 'FILE_CHANGED':
      text = msg(str`計算中に${who}が変更されたため、類似区間を探せませんでした。ファイルの書き込みが終わってからもう一度お試しください`, { id: 'notifications.similar-segment-file-changed' });
      break;
    case 'CANCELLED':
      text = msg(str`${who}の類似区間の計算が中断されました。もう一度お試しください`, { id: 'notifications.similar-segment-cancelled' });
      break;
  }
  logWarn(`similar segments failed: ${failure.code ?? '?'} (${failure.subject ?? '?'})`);
  if (text === null) return;
  if (info) notify.info(text);
  else notify.error(text);
}
