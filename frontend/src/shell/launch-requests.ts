// Launch requests from the command line, one at a time in arrival order:
// show a file in the library, or find sounds similar to it. A file outside
// every library is copied into Scratch and analysed first; the overlay shows
// the phase and lets the user give up.
import { msg, str } from '@lit/localize';
import { errorText, listen } from '../bridge/bridge';
import { getFileDetail } from '../bridge/file-commands';
import { scratchList, semanticModelStatus } from '../bridge/commands';
import { resolveLibraryFileByIdentity, scratchAdd, scratchAnalysisState } from '../bridge/command-line-commands';
import { logWarn } from '../core/log';
import { notifications, notify } from '../core/notify';
import { scratchAddNotices, type ScratchAddReply } from '../drops/scratch-import';
import type { LaunchRequest } from './cli-bridges';

export type LaunchPhase = 'copying' | 'pending' | 'analyzing' | 'searching' | null;

export interface LaunchHost {
  focusWindow(): void;
  revealInLibrary(libraryId: number, fileId: number): Promise<void>;
  // Selects seconds of the file in the transport when it is the active list's
  // current row, loading it first (without playing) when another sound is loaded.
  selectRange(file: { libraryId: number; fileId: number }, startS: number, endS: number | null): void;
  // True once the search answered.
  findSimilar(seed: { libraryId: number; fileId: number; fileName: string }): Promise<boolean>;
  setLaunchPhase(phase: LaunchPhase): void;
  // Whether library 0 (Scratch) reports analysis progress now.
  scratchAnalysing(): boolean;
}

type Settled = { kind: 'ready'; fileName: string } | { kind: 'gone' | 'failed' | 'cancelled' | 'modelMissing' } | { kind: 'error'; text: string };

const baseName = (path: string) => path.split('/').filter(Boolean).pop() ?? path;
// The files whose analysis needs the decoder library, by the reader's own extensions.
const COMPRESSED = /\.(flac|mp3|aac|m4a|ogg)$/i;

export const launchNotices = {
  notInLibrary: (name: string) => notify.error(msg(str`このファイルはライブラリに登録されていません: ${name}`, { id: 'notifications.cli-file-not-in-library' })),
  rangeFallbackLibrary: () => notify.info(msg('指定された範囲を使えなかったため、ライブラリのファイル全体で類似検索しました', { id: 'notifications.cli-range-fallback-library' })),
  rangeFallback: () => notify.info(msg('指定された範囲を使えなかったため、ファイル全体で類似検索しました', { id: 'notifications.cli-range-fallback' })),
  rangeCapped: () => notify.info(msg('範囲の終わりが指定されていないため、開始位置から 10 分間だけを使って類似検索します', { id: 'notifications.cli-range-capped' })),
  seedGone: () => notify.error(msg('類似検索の元にするサウンドが見つかりませんでした。追加後に削除された可能性があります。', { id: 'notifications.scratch-seed-gone' })),
  seedFailed: () => notify.error(msg('追加したサウンドを解析できなかったため、類似検索を実行できません。ファイルが壊れていないか確認してください。', { id: 'notifications.scratch-seed-analysis-failed' })),
  seedNeedsDecoder: () => notify.error(msg('追加したサウンドは圧縮形式で、デコーダーライブラリ (FFmpeg: libavutil, libavcodec, libavformat) を読み込めないため解析できず、類似検索を実行できません。ファイルの不具合ではありません。ライブラリを入れてから再起動してください。', { id: 'notifications.scratch-seed-needs-decoder' })),
  addError: (reason: string) => notify.error(msg(str`スクラッチに追加できませんでした: ${reason}`, { id: 'notifications.scratch-add-error' })),
  notFound: () => notify.error(msg('コマンドラインで指定されたファイルが見つかりません。パスを確認してください。', { id: 'notifications.scratch-cli-not-found' })),
  notAbsolute: () => notify.error(msg('ファイルは絶対パスで指定してください (相対パスは受け付けません)。', { id: 'notifications.scratch-cli-not-absolute' })),
};

export function onLaunchRejected(p: { reason?: string } | null): void {
  const reason = p?.reason ?? '';
  if (reason === 'not-found') launchNotices.notFound();
  else if (reason === 'not-absolute') launchNotices.notAbsolute();
  else launchNotices.addError(reason);
}

export class LaunchRequests {
  private queue: Promise<void> = Promise.resolve();
  private cancelled = false;
  private abortWait: (() => void) | null = null;

  constructor(private readonly host: LaunchHost) {}

  // Queued behind the requests before it; a failure of one never stops the next.
  handle(request: LaunchRequest): Promise<void> {
    const run = this.queue.then(() => this.run(request)).catch((e) => logWarn(`CLI からのスクラッチ取り込みに失敗: ${errorText(e)}`));
    this.queue = run;
    return run;
  }

  // The overlay's cancel: the request in progress stops waiting.
  cancel(): void {
    this.cancelled = true;
    this.abortWait?.();
  }

  private async run(r: LaunchRequest): Promise<void> {
    this.cancelled = false;
    try {
      await this.steps(r);
    } finally {
      this.host.setLaunchPhase(null);
    }
  }

  private async steps(r: LaunchRequest): Promise<void> {
    if (!(r.action === 'show-in-library' && r.noFocus === true)) this.host.focusWindow();
    let file: { libraryId: number; fileId: number } | null = null;
    try {
      file = await resolveLibraryFileByIdentity(r.path);
    } catch (e) {
      logWarn(`resolve_library_file_by_identity: ${errorText(e)}`);
    }
    if (r.action === 'show-in-library') {
      if (!file) {
        if (r.noFocus === true) logWarn(`CLI: not in a library: ${r.path}`);
        else launchNotices.notInLibrary(baseName(r.path));
        return;
      }
      await this.host.revealInLibrary(file.libraryId, file.fileId);
      if (r.range) this.host.selectRange(file, r.range.startMs / 1000, typeof r.range.endMs === 'number' ? r.range.endMs / 1000 : null);
      return;
    }
    if (file && !r.range) {
      await this.host.findSimilar({ ...file, fileName: await this.fileName(file) });
      return;
    }
    this.host.setLaunchPhase('copying');
    const item = { path: r.path, name: baseName(r.path), sourceApp: 'cli', range: r.range ?? null, promiseIdentity: false, deleteSource: r.deleteSource === true, deleteSourceDir: r.deleteSourceDir === true };
    let reply: ScratchAddReply;
    try {
      reply = (await scratchAdd<ScratchAddReply>([item])) ?? {};
    } catch (e) {
      launchNotices.addError(errorText(e));
      return;
    }
    if (this.cancelled) return;
    // A copy that stopped (a full data folder, for one) says why, as a drop's does.
    if (reply.aborted) {
      for (const text of scratchAddNotices(reply, 'cli')) notify.error(text);
      return;
    }
    if (file && (reply.skippedInLibrary ?? 0) > 0) {
      this.host.setLaunchPhase(null);
      // Said only of a search that ran: one from a sound that could not be analysed has its own notice.
      const ran = await this.host.findSimilar({ ...file, fileName: await this.fileName(file) });
      if (ran && reply.rangeFallback) launchNotices.rangeFallbackLibrary();
      return;
    }
    if (reply.rangeFallback) launchNotices.rangeFallback();
    if (reply.rangeCapped) launchNotices.rangeCapped();
    const seed = [...(reply.added ?? []), ...(reply.updated ?? []), ...(reply.existing ?? [])][0];
    if (seed === undefined) return;
    const settled = await this.waitAnalysed(seed);
    if (settled.kind === 'ready') {
      this.host.setLaunchPhase('searching');
      await this.host.findSimilar({ libraryId: 0, fileId: seed, fileName: settled.fileName });
    } else if (settled.kind === 'gone') launchNotices.seedGone();
    else if (settled.kind === 'failed') {
      if (COMPRESSED.test(r.path) && await this.missing('decoderLibrary')) launchNotices.seedNeedsDecoder();
      else launchNotices.seedFailed();
    }
    else if (settled.kind === 'modelMissing') notifications.similarModelMissing();
    else if (settled.kind === 'error') launchNotices.addError(settled.text);
  }

  // What the installation lacks, as far as it is known: without the audio
  // model a sound waits for its analysis until the model is put in place;
  // without the decoder library a compressed sound's analysis fails through
  // no fault of the file. A status that cannot be read says nothing of either.
  private async missing(what: 'audioModel' | 'decoderLibrary'): Promise<boolean> {
    try {
      return (await semanticModelStatus())?.[what] === false;
    } catch (e) {
      logWarn(`semantic_model_status: ${errorText(e)}`);
      return false;
    }
  }

  private async fileName(file: { libraryId: number; fileId: number }): Promise<string> {
    try {
      const detail = await getFileDetail<{ fileName?: string } | null>(file.libraryId, file.fileId);
      return detail?.fileName ?? '';
    } catch (e) {
      logWarn(`get_file_detail: ${errorText(e)}`);
      return '';
    }
  }

  // Asks again on every change of Scratch until the sound is analysed, gone or
  // failed, or waits for an audio model that is not installed.
  private waitAnalysed(id: number): Promise<Settled> {
    return new Promise<Settled>((resolve) => {
      let done = false;
      let asking = false;
      let again = false;
      const finish = (s: Settled) => {
        if (done) return;
        done = true;
        stop();
        this.abortWait = null;
        resolve(s);
      };
      const ask = async () => {
        if (asking) {
          again = true;
          return;
        }
        asking = true;
        try {
          const state = await scratchAnalysisState(id);
          if (state === 'gone' || state === 'failed') finish({ kind: state });
          else if (state === 'pending' && (await this.missing('audioModel'))) finish({ kind: 'modelMissing' });
          else if (state === 'pending') this.host.setLaunchPhase(this.host.scratchAnalysing() ? 'analyzing' : 'pending');
          else {
            const rows = (await scratchList()) ?? [];
            const row = rows.find((x) => x.id === id);
            finish(row ? { kind: 'ready', fileName: row.fileName } : { kind: 'gone' });
          }
        } catch (e) {
          finish({ kind: 'error', text: errorText(e) });
        }
        asking = false;
        if (again && !done) {
          again = false;
          void ask();
        }
      };
      const stop = listen('scratch-changed', () => void ask());
      this.abortWait = () => finish({ kind: 'cancelled' });
      if (this.cancelled) finish({ kind: 'cancelled' });
      else void ask();
    });
  }
}
