// Why some libraries could not be written, as the program sends it: the kind
// and the file another program holds. The window words it in its own language
// (the command line and the assistant word the same kind in English).
import { msg, str } from '@lit/localize';

export interface LibraryFailureCause {
  kind: 'held' | 'diskFull';
  // held: the file of the data folder another program holds ("libs/<uuid>/meta.db").
  file?: string;
}

export function libraryFailureText(cause: LibraryFailureCause): string {
  if (cause.kind === 'diskFull') {
    return msg('データフォルダのディスクがいっぱいのため、何も変更されませんでした。空きを作ってからもう一度お試しください',
      { id: 'library-failure.disk-full' });
  }
  const file = cause.file ?? '';
  return msg(str`ライブラリのデータベース (データフォルダの ${file}) を別のプログラム (バックアップツールや sqlite3 シェルなど) が Orvane の待つ時間 (5 秒) より長く使用しているため、何も変更されませんでした。そのプログラムが手放してからもう一度お試しください`,
    { id: 'library-failure.held' });
}
