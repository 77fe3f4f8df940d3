// Sending sounds to the DAW: one send at a time, a progress notice when a
// send takes longer than a moment (cancellable while silence is detected),
// and one clear notice for every outcome, including each refusal code.
import { msg, str } from '@lit/localize';
import { errorText } from '../bridge/bridge';
import { logError, logInfo, logWarn } from '../core/log';
import { notify, type ProgressHandle } from '../core/notify';
import { dawSend, dawSendCancel, discardDroppedClip, isDawError, onDawSendProgress, type DawSendReply } from './daw-commands';
import { buildSendRequest, nextDawJobId, type DawSendOptions, type FileKey } from './daw-model';

export type DawSendResult = 'sent' | 'partial' | 'skipped' | 'failed' | 'needsSetup';

export const DAW_PROGRESS_DELAY_MS = 250;

type ProgressRoute = (p: { phase?: string; ratio?: number }) => void;
const routes = new Map<string, ProgressRoute>();
let subscribed = false;
let queue: Promise<unknown> = Promise.resolve();

function subscribeOnce(): void {
  if (subscribed) return;
  subscribed = true;
  try {
    onDawSendProgress((p) => {
      if (p && typeof p.jobId === 'string') routes.get(p.jobId)?.(p);
    });
  } catch (e) {
    logWarn(`DAW 送信の進捗を受け取れません: ${errorText(e)}`);
  }
}

// Each send waits for the previous one; an unexpected failure of one does not
// stop the next.
export function sendToDaw(items: readonly FileKey[], speedPercent: number, options: DawSendOptions = {}): Promise<DawSendResult> {
  if (items.length === 0) return Promise.resolve('skipped');
  const run = queue.then(() => runSend(items, speedPercent, options));
  queue = run.catch((e) => logError(`DAW 送信で予期しないエラー: ${errorText(e)}`));
  return run;
}

async function runSend(items: readonly FileKey[], speedPercent: number, options: DawSendOptions): Promise<DawSendResult> {
  subscribeOnce();
  const jobId = nextDawJobId();
  const placing = () => msg('DAW に配置しています…', { id: 'daw-send.progress.placing-v2' });
  let state: { message: string; ratio: number | null; cancellable: boolean } = { message: placing(), ratio: null, cancellable: false };
  let handle: ProgressHandle | null = null;
  const show = () => {
    handle?.update(state.message, state.ratio, state.cancellable
      ? { label: msg('キャンセル', { id: 'daw-send.progress.cancel' }), run: () => cancelJob(jobId) }
      : null);
  };
  routes.set(jobId, (p) => {
    if (p.phase === 'detect') {
      const r = Math.min(1, Math.max(0, typeof p.ratio === 'number' && Number.isFinite(p.ratio) ? p.ratio : 0));
      const pct = Math.floor(r * 100);
      state = { message: msg(str`無音を検出しています… ${pct}%`, { id: 'daw-send.progress.detecting' }), ratio: r, cancellable: true };
    } else {
      state = { message: placing(), ratio: null, cancellable: false };
    }
    show();
  });
  const timer = window.setTimeout(() => {
    handle = notify.progress();
    show();
  }, DAW_PROGRESS_DELAY_MS);
  let outcome: { reply: DawSendReply } | { error: unknown };
  try {
    outcome = { reply: await dawSend(buildSendRequest(items, speedPercent, options, jobId)) };
  } catch (e) {
    outcome = { error: e };
  } finally {
    clearTimeout(timer);
    routes.delete(jobId);
  }
  const shown = handle as ProgressHandle | null;
  const handleOutcome = () => ('reply' in outcome ? onReply(outcome.reply, options) : onError(outcome.error, items.length));
  const result = shown ? notify.into(shown, handleOutcome) : handleOutcome();
  if (shown && !shown.finished) shown.finish('info', msg('DAW への送信が完了しました', { id: 'daw-send.progress.done-v2' }));
  return result;
}

function cancelJob(jobId: string): void {
  dawSendCancel(jobId).then(
    (cancelled) => {
      if (cancelled !== true) logInfo(`DAW 送信は既に届いていたため取り消せませんでした: ${jobId}`);
    },
    (e) => logWarn(`DAW 送信の取り消しに失敗: ${errorText(e)}`),
  );
}

function onReply(reply: DawSendReply, options: DawSendOptions): DawSendResult {
  for (const w of reply.warnings ?? []) logWarn(`DAW: ${w}`);
  const failed = reply.failed ?? [];
  const placed = reply.placed ?? 0;
  let result: DawSendResult;
  if (options.replaceDrop && reply.replaced !== true) {
    for (const f of failed) logWarn(`DAW 置き換え失敗: ${f.path ?? ''}: ${f.reason ?? ''}`);
    notify.info(msg('ドロップした項目を「送信」と同じ内容に置き換えられなかったため、DAW が取り込んだままにしました。理由はログに記録しました。', { id: 'notifications.daw.drop-kept-as-is' }));
    result = 'skipped';
  } else if (failed.length > 0) {
    for (const f of failed) logWarn(`DAW に配置できませんでした: ${f.path ?? ''}: ${f.reason ?? ''}`);
    const reason = (failed[0]?.reason ?? '').trim() || '-';
    const n = failed.length;
    notify.error(msg(str`${placed} 件を DAW に配置しました。${n} 件は配置できませんでした: ${reason}`, { id: 'notifications.daw.partly-placed-v2' }));
    result = 'partial';
  } else {
    notify.info(msg(str`${placed} 件を DAW に配置しました`, { id: 'notifications.daw.placed-v2' }));
    const warning = (reply.warnings ?? []).find((w) => w.trim() !== '');
    if (warning) notify.info(msg(str`DAW からのお知らせ: ${warning}`, { id: 'notifications.daw.send-warning-v3' }));
    result = 'sent';
  }
  if (options.replaceDrop && reply.replaced === true && options.clipPath) {
    const clip = options.clipPath;
    discardDroppedClip(clip).catch((e) => logWarn(`一時クリップを削除できませんでした (${clip}): ${errorText(e)}`));
  }
  const notices = reply.stripNotices ?? [];
  const silent = notices.filter((s) => s.kind === 'allSilent').map((s) => s.name ?? '');
  if (silent.length > 0) {
    const names = silent.join(', ');
    notify.info(msg(str`しきい値より大きい音がなかったため、分割せずに配置しました: ${names}。しきい値を下げると分割できる場合があります`, { id: 'notifications.daw.strip-all-silent-v3' }));
  }
  const unreadable = notices.filter((s) => s.kind === 'unreadable').map((s) => s.name ?? '');
  if (unreadable.length > 0) {
    const names = unreadable.join(', ');
    logWarn(`無音検出のために読めなかったファイル: ${names}`);
    notify.info(msg(str`無音検出のためにファイルを読めなかったため、分割せずにファイル全体を配置しました: ${names}。ファイルが壊れているか、移動された可能性があります`, { id: 'notifications.daw.strip-unreadable-v2' }));
  }
  return result;
}

function onError(e: unknown, count: number): DawSendResult {
  if (!isDawError(e)) {
    const text = errorText(e);
    logError(`DAW 送信で予期しないエラー: ${text}`);
    notify.error(msg(str`DAW に送信できませんでした: ${text}`, { id: 'notifications.daw.send-failed-v2' }));
    return 'failed';
  }
  const { code, message } = e;
  if (code === 'cancelled') {
    notify.info(msg('DAW への送信をキャンセルしました。何も配置していません', { id: 'notifications.daw.send-cancelled-v2' }));
    return 'skipped';
  }
  logWarn(`DAW 送信に失敗: ${code}: ${message}`);
  switch (code) {
    case 'extNotConnected':
      notify.error(msg('DAW に送信できませんでした。DAW が起動しているか確認してください', { id: 'notifications.daw.ext-not-connected-v4' }));
      return 'needsSetup';
    case 'extOutdated':
      notify.error(msg('DAW 側の Orvane コンポーネントが古いため送信しませんでした。設定の「DAW 連携」タブを開くと新しい版に置き換わります。そのあと DAW を再起動してください', { id: 'notifications.daw.ext-outdated-v3' }));
      return 'needsSetup';
    case 'noSendTarget':
      notify.error(msg('送信先の DAW が設定されていないため送信しませんでした。設定 → DAW 連携で連携する DAW をオンにし、送信設定で送信先の DAW を選んでください', { id: 'notifications.daw.no-send-target' }));
      return 'needsSetup';
    case 'extTimeout':
      notify.error(msg('DAW が時間内に応答しませんでした。DAW でダイアログが開いているか、処理に時間がかかっている可能性があります。音が配置されたか DAW で確認してください', { id: 'notifications.daw.ext-timeout-v2' }));
      return 'failed';
    case 'extFailed':
      notify.error(msg(str`DAW が音を配置できなかったと報告しました: ${message}`, { id: 'notifications.daw.ext-failed-v3' }));
      return 'failed';
    case 'extForbiddenDestination':
      notify.error(msg('コピー先がライブラリのフォルダ内のため送信しませんでした (元のファイルを守るため)。DAW プロジェクトの保存場所を変えるか、設定の「DAW 連携」タブでコピー先フォルダを変更してください。', { id: 'notifications.daw.ext-forbidden-destination-v3' }));
      return 'failed';
    case 'noItems':
      notify.info(msg('送信するファイルがありませんでした。送信する行を選択してください', { id: 'notifications.daw.no-items' }));
      return 'skipped';
    case 'tooLarge':
      notify.error(msg(str`${count} 件は一度に送信できる数を超えているため、何も送信しませんでした。件数を減らして送信してください`, { id: 'notifications.daw.too-large' }));
      return 'failed';
    default:
      notify.error(msg(str`DAW に送信できませんでした: ${message}`, { id: 'notifications.daw.send-failed-v2' }));
      return 'failed';
  }
}

// The drag commands report why the DAW did not take a drop.
export function notifyDawDropRefused(reason: string): void {
  if (reason === 'timeout') {
    notify.error(msg('DAW 用のコピーが時間内に用意できなかったため、ドロップを受け付けませんでした (元のファイルは渡していません)。コピーが終わるまで少し待ってから、もう一度ドロップしてください。', { id: 'notifications.daw.drop-refused-timeout' }));
  } else if (reason === 'copyFailed') {
    notify.error(msg('DAW 用のコピーを用意できなかったため、ドロップを受け付けませんでした (元のファイルは渡していません)。コピー先フォルダの空き容量か書き込み権限が原因の可能性があります。', { id: 'notifications.daw.drop-refused-copy-failed' }));
  } else {
    notify.error(msg('DAW 用のコピーの準備を始められなかったため、ドロップを受け付けませんでした (元のファイルは渡していません)。DAW の連携コンポーネントが古い可能性があります。設定の「DAW 連携」で状態を確認してください。', { id: 'notifications.daw.drop-refused-arm-failed' }));
  }
}
