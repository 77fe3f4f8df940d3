// The notice of a finished scan that left audio files out because their
// names are not UTF-8: the catalogue cannot hold such names, so the user is
// told how many and which to rename.
import { msg, str } from '@lit/localize';
import type { ScanProgress } from '../bridge/commands';
import { formatCount } from '../core/format';
import { notify } from '../core/notify';
import { byCount } from '../i18n/plural';

export function invalidNamesNotice(name: string, p: ScanProgress): void {
  const count = p.invalidNameCount ?? 0;
  if (p.phase !== 'done' || count <= 0) return;
  const n = formatCount(count);
  const names = p.invalidNames ?? [];
  // The record carries a few of them; the log names every one.
  const shown = names.join(', ') + (count > names.length ? ', …' : '');
  notify.info(byCount(count, {
    one: () => msg(str`「${name}」: 名前が UTF-8 でないため ${n} 件のファイルを登録できませんでした。名前を変えて再スキャンしてください: ${shown}`, { id: 'notifications.scan-invalid-names-one' }),
    other: () => msg(str`「${name}」: 名前が UTF-8 でないため ${n} 件のファイルを登録できませんでした。名前を変えて再スキャンしてください: ${shown}`, { id: 'notifications.scan-invalid-names' }),
  }));
}
