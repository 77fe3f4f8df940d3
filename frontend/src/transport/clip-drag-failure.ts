// Why a selection could not be dragged out, as the user reads it: a missing
// decoder library is said as such (what to install, and that the file is
// fine), never in the loader's own English.
import { msg } from '@lit/localize';
import { errorKindOf } from './error-kinds';

export function clipDragFailureText(error: string): string {
  if (errorKindOf(error) === 'decoderMissing') {
    return msg('圧縮形式 (FLAC / MP3 / AAC / Ogg) の音は、デコーダーライブラリ (FFmpeg: libavutil, libavcodec, libavformat) を読み込めないため切り出せません。ファイルの不具合ではありません。ライブラリを入れてから再起動してください', { id: 'notifications.clip-drag-decoder-missing' });
  }
  return error;
}
