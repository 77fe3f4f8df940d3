// The notice of a finished scan that left files out because the readers
// refused them (µ-law or ADPCM inside a WAV, a damaged header): how many,
// and which, each with the reader's reason in the window's language.
import { msg, str } from '@lit/localize';
import type { ScanProgress } from '../bridge/commands';
import { formatCount } from '../core/format';
import { nativeTextInWindow } from '../core/native-texts';
import { notify } from '../core/notify';
import { byCount } from '../i18n/plural';
import { errorKindOf } from '../transport/error-kinds';

// What kept a file out of the library: a sound only the missing decoder could
// read is named as unreadable, not as unplayable as a play refusal names it.
function scanReason(reason: string): string {
  if (errorKindOf(reason) === 'decoderMissing') {
    return msg('デコーダーライブラリ (FFmpeg) を読み込めないため、圧縮形式の音は読み取れません。ファイルの不具合ではありません。ライブラリを入れてから再起動してください',
      { id: 'notifications.scan-refused-decoder-missing' });
  }
  return nativeTextInWindow(reason) ?? reason;
}

export function refusedFilesNotice(name: string, p: ScanProgress): void {
  const count = p.refusedCount ?? 0;
  if (p.phase !== 'done' || count <= 0) return;
  const n = formatCount(count);
  const files = p.refused ?? [];
  // The record carries a few of them; the log names the rest.
  const more = count - files.length;
  const m = formatCount(more);
  // Each file with its reason, and the list's separator, in the window's own punctuation.
  const separator = msg(', ', { id: 'notifications.scan-refused-separator' });
  const named = files.map((f) => {
    const path = f.path;
    const reason = scanReason(f.reason);
    return msg(str`${path} (${reason})`, { id: 'notifications.scan-refused-file' });
  });
  if (more > 0) named.push(msg(str`…ほか ${m} 件 (ログにすべて記録しています)`, { id: 'notifications.scan-refused-more' }));
  const shown = named.join(separator);
  notify.info(byCount(count, {
    one: () => msg(str`「${name}」: ${n} 件のファイルは音声として読めないため登録しませんでした: ${shown}`, { id: 'notifications.scan-refused-files-one' }),
    other: () => msg(str`「${name}」: ${n} 件のファイルは音声として読めないため登録しませんでした: ${shown}`, { id: 'notifications.scan-refused-files' }),
  }));
}
