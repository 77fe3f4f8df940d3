// Without the decoder library the transport says once what is missing, in
// the window's language, with the loader's words.
import { expect, test } from 'vitest';
import { gatherEnglishNotices } from './english-notices';

const messages = gatherEnglishNotices();

test('said once a session, naming the libraries and the loader\'s reason', async () => {
  const { decoderMissingNotice, resetDecoderMissingNoticeForTests } = await import('../../src/transport/decoder-missing-notice');
  resetDecoderMissingNoticeForTests();
  decoderMissingNotice('FFmpeg could not be loaded: libavutil.so.59: cannot open shared object file');
  decoderMissingNotice('FFmpeg could not be loaded: libavutil.so.59: cannot open shared object file');
  expect(messages).toEqual([
    'Compressed sounds (FLAC / MP3 / AAC / Ogg) cannot be shown as waveforms or played, because the decoder libraries '
    + '(FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded. The files are fine. Install the libraries and restart: '
    + 'FFmpeg could not be loaded: libavutil.so.59: cannot open shared object file',
  ]);
});
