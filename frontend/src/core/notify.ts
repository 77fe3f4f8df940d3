// Notifications: every module raises toasts through `notify` (or one entry of
// the `notifications` catalogue, so one situation always reads the same). Two
// window events carry them to the toast host; a module needs no reference to it.
import { userErrorText } from '../transport/error-kinds';
import { msg, str } from '@lit/localize';
import { logError, logWarn } from './log';
import { noticeInWindow } from './native-texts';

export type NotifyKind = 'info' | 'error';

export interface NotifyAction {
  label: string;
  run: () => void;
}

export interface NotifyDetail {
  kind: NotifyKind;
  message: string;
  action?: NotifyAction;
}

export type ProgressDetail =
  | { op: 'update'; id: number; message: string; ratio: number | null; cancel: NotifyAction | null }
  | { op: 'finish'; id: number; kind: NotifyKind; message: string };

export interface ProgressHandle {
  readonly id: number;
  update(message: string, ratio: number | null, cancel?: NotifyAction | null): void;
  finish(kind: NotifyKind, message: string): void;
  readonly finished: boolean;
}

let nextProgressId = 1;
let adopting: ProgressHandle | null = null;

// Every text a toast shows passes here, so no native wording reaches it raw.
const sendProgress = (detail: ProgressDetail) =>
  window.dispatchEvent(new CustomEvent<ProgressDetail>('ov-notify-progress', { detail: { ...detail, message: noticeInWindow(detail.message) } }));

function raise(kind: NotifyKind, text: string, action?: NotifyAction): void {
  const message = noticeInWindow(text);
  // A plain notice raised inside `into` turns the adopting progress toast into its result.
  if (adopting && !adopting.finished && !action) {
    const h = adopting;
    adopting = null;
    h.finish(kind, message);
    return;
  }
  window.dispatchEvent(new CustomEvent<NotifyDetail>('ov-notify', { detail: { kind, message, action } }));
}

export const notify = {
  error(message: string, action?: NotifyAction): void {
    logError(`[toast-error] ${message}`);
    raise('error', message, action);
  },
  info(message: string): void {
    raise('info', message);
  },
  progress(): ProgressHandle {
    const id = nextProgressId++;
    let finished = false;
    return {
      id,
      get finished() {
        return finished;
      },
      update(message, ratio, cancel = null) {
        if (!finished) sendProgress({ op: 'update', id, message, ratio, cancel });
      },
      finish(kind, message) {
        if (finished) return;
        finished = true;
        sendProgress({ op: 'finish', id, kind, message });
      },
    };
  },
  into<T>(handle: ProgressHandle, work: () => T): T {
    const previous = adopting;
    adopting = handle;
    try {
      return work();
    } finally {
      adopting = previous;
    }
  },
};

const PLAYBACK_DEDUPE_MS = 2000;
let lastPlaybackError: { key: string; at: number } | null = null;

// The catalogue entries this window raises.
export const notifications = {
  libraryReady: (name: string) => notify.info(msg(str`ライブラリ「${name}」を登録しました`, { id: 'notifications.library-ready' })),
  folderInsideLibrary: (path: string) =>
    notify.info(msg(str`「${path}」は既存のライブラリ内のフォルダです`, { id: 'notifications.folder-inside-lib' })),
  folderContainsLibrary: (path: string) =>
    notify.info(msg(str`「${path}」は既存のライブラリを含むフォルダです。先にそのライブラリを削除してください。`, { id: 'notifications.folder-contains-lib' })),
  dropNotAFolder: () =>
    notify.info(msg('フォルダをドロップしてください (ファイルはライブラリにできません)', { id: 'notifications.drop-not-a-folder' })),
  portableOtherStorage: () =>
    notify.info(msg('ポータブル版では、アプリと同じストレージ上のフォルダだけをライブラリとして登録できます', { id: 'notifications.portable-other-storage' })),
  watchAutoDisabled: (name: string) =>
    notify.error(msg(str`ライブラリ「${name}」のリアルタイム更新を停止しました`, { id: 'notifications.watch-auto-disabled' })),
  watchRootMissing: (name: string, check?: () => void) =>
    notify.error(
      msg(str`ライブラリ「${name}」のフォルダが見つかりません - リアルタイム更新を停止しました`, { id: 'notifications.watch-root-missing' }),
      check ? { label: msg('ライブラリの場所を確認...', { id: 'lib-locations.menu' }), run: check } : undefined,
    ),
  watchStartRootMissing: (name: string) =>
    notify.error(msg(str`ライブラリ「${name}」のフォルダが存在しないため、リアルタイム更新を開始できません`, { id: 'notifications.watch-start-root-missing' })),
  portableAiDisabled: () =>
    notify.error(msg('別のコンピューターで起動したため AI 連携をオフにしました - 設定からもう一度オンにできます', { id: 'notifications.portable-ai-disabled' })),
  portableAiDisableFailed: () =>
    notify.error(msg('別のコンピューターで起動しましたが、AI 連携をオフにできませんでした - 設定から手動でオフにしてください', { id: 'notifications.portable-ai-disable-failed' })),
  playbackError(file: string, message: string): void {
    // The same failure repeating (a held key, auto-play) raises one toast.
    const key = `${file}\u0000${message}`;
    const now = Date.now();
    if (lastPlaybackError && lastPlaybackError.key === key && now - lastPlaybackError.at < PLAYBACK_DEDUPE_MS) {
      lastPlaybackError.at = now;
      logWarn(`[toast-dedupe] playback-error suppressed: ${file} (${message})`);
      return;
    }
    lastPlaybackError = { key, at: now };
    const reason = userErrorText(message);
    notify.error(msg(str`「${file}」を再生できませんでした: ${reason}`, { id: 'notifications.playback-error' }));
  },
  // A play that was sounding gave up on its file (deleted or unplugged under
  // it, damaged further on): it stopped partway, it did not fail to start.
  playbackBrokeOff(file: string, message: string): void {
    notify.error(msg(str`「${file}」の再生が途中で止まりました: ${userErrorText(message)}`, { id: 'notifications.playback-broke-off' }));
  },
  // Cut short on disk while it played: it stopped at its new end, not at the sound's.
  playbackEndedEarly: (file: string) =>
    notify.error(msg(str`「${file}」は再生中にファイルが短くなったため、途中で終わりました。ファイルが書き換えられたか、切り詰められた可能性があります`, { id: 'notifications.playback-ended-early' })),
  similarIndexPreparing: () => notify.info(msg('類似検索を準備しています…', { id: 'app-shell.similar.index-preparing' })),
  similarModelMissing: () => notify.error(msg('音声モデルがインストールされていないため、類似検索は使えません。clap/audio_model_quantized.onnx をプログラム横またはデータフォルダ内の models/ に置いてください (README の「Model files」)。', { id: 'app-shell.similar.model-missing' })),
  similarSeedMissing: () => notify.error(msg('元のファイルが見つかりません (削除された可能性があります)。', { id: 'app-shell.similar.seed-missing' })),
  similarSeedNeedsDecoder: () =>
    notify.error(msg('このサウンドは圧縮形式で、デコーダーライブラリ (FFmpeg: libavutil, libavcodec, libavformat) を読み込めないため解析できず、類似検索の元にできません。ファイルの不具合ではありません。ライブラリを入れてから再起動してください。', { id: 'app-shell.similar.seed-needs-decoder' })),
  similarSeedAnalysisFailed: () =>
    notify.error(msg('このサウンドを解析できなかったため、類似検索を実行できません。ファイルが壊れていないか確認してください。', { id: 'app-shell.similar.seed-analysis-failed' })),
  historyTagsGone: (names: string) =>
    notify.error(msg(str`タグ「${names}」は削除されたため、この検索に当たるサウンドはありません。`, { id: 'app-shell.history.tags-gone' })),
  similarSeedUnstored: (words: string) =>
    notify.error(msg(str`このサウンドの解析結果を保存できなかったため、類似検索を実行できません (${words})。データフォルダのディスクがいっぱいです。空きを作ると、解析は自動で保存し直します。`, { id: 'app-shell.similar.seed-unstored' })),
  semanticModelMissing: () =>
    notify.error(msg('意味検索のモデルファイルが見つかりません。アプリを再インストールしてください。', { id: 'app-shell.semantic.model-missing' })),
  searchError: (message: string) => notify.error(msg(str`検索に失敗しました: ${message}`, { id: 'notifications.search-error' })),
  resultSortError: (message: string) => notify.error(msg(str`並べ替えできませんでした: ${message}`, { id: 'notifications.result-sort-error' })),
  libraryRegisterError: (name: string, message: string) =>
    notify.error(msg(str`「${name}」を登録できませんでした: ${message}`, { id: 'notifications.library-register-error' })),
  libraryScanError: (name: string, message: string) =>
    notify.error(msg(str`「${name}」をスキャンできませんでした: ${message}`, { id: 'notifications.library-scan-error' })),
  watchToggleError: (name: string, message: string) =>
    notify.error(msg(str`「${name}」のリアルタイム更新を切り替えられませんでした: ${message}`, { id: 'notifications.watch-toggle-error' })),
  passthroughError: (message: string) => notify.error(message),
};

// Tests forget the repeat guard with it, so that each case is shown afresh.
export function resetNotifyStateForTests(): void {
  lastPlaybackError = null;
  adopting = null;
}
