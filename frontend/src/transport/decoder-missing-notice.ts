// Said once a session, when the transport finds it cannot decode a sound:
// without the decoder library compressed sounds have no waveform and do not
// play, which is no fault of the files.
import { msg, str } from '@lit/localize';
import { notify } from '../core/notify';

let told = false;

export function decoderMissingNotice(detail: string): void {
  if (told) return;
  told = true;
  notify.info(msg(str`圧縮形式 (FLAC / MP3 / AAC / Ogg) の音は、デコーダーライブラリ (FFmpeg: libavutil, libavcodec, libavformat) を読み込めないため、波形を表示できず再生もできません。ファイルの不具合ではありません。ライブラリを入れてから再起動してください: ${detail}`, { id: 'notifications.decoder-library-missing' }));
}

// Tests only: the next call speaks again.
export function resetDecoderMissingNoticeForTests(): void {
  told = false;
}
