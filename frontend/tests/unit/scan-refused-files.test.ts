// A finished scan that left files out because the readers refused them says
// how many and which, each with the reader's reason in the window's language.
import { expect, test } from 'vitest';
import { gatherEnglishNotices } from './english-notices';
import type { ScanProgress } from '../../src/bridge/commands';

const messages = gatherEnglishNotices();

const ended = (phase: ScanProgress['phase'], refusedCount?: number, refused?: ScanProgress['refused']): ScanProgress =>
  ({ libraryId: 1, phase, processed: 1999, total: 1999, refusedCount, refused });

test.each([
  ['two refused', ended('done', 2, [
    { path: 'a/adpcm.wav', reason: '未対応フォーマット: AudioFormat 0x0011 は未対応です' },
    { path: 'a/ulaw.wav', reason: '未対応フォーマット: AudioFormat 0x0007 は未対応です' },
  ]), ['"Field": 2 files were not registered because they cannot be read as audio: '
    + 'a/adpcm.wav (This format is not supported (AudioFormat 0x0011)), a/ulaw.wav (This format is not supported (AudioFormat 0x0007))']],
  ['one, a damaged header', ended('done', 1, [{ path: 'x.wav', reason: '無効なヘッダー: RIFFシグネチャがありません' }]),
    ['"Field": 1 file was not registered because it cannot be read as audio: x.wav (The file is damaged or its audio cannot be read)']],
  ['more than the record shows', ended('done', 9, [{ path: 'e.wav', reason: '空のファイルです (0 バイト)' }]),
    ['"Field": 9 files were not registered because they cannot be read as audio: e.wav (The file is empty (0 bytes)), '
      + '… and 8 more (the log lists them all)']],
  ['thirteen, five of them named', ended('done', 13, ['a', 'b', 'c', 'd', 'e'].map((n) => (
    { path: `${n}.wav`, reason: '空のファイルです (0 バイト)' }))),
    ['"Field": 13 files were not registered because they cannot be read as audio: '
      + ['a', 'b', 'c', 'd', 'e'].map((n) => `${n}.wav (The file is empty (0 bytes))`).join(', ')
      + ', … and 8 more (the log lists them all)']],
  ['one only the decoder can measure, on a machine without it', ended('done', 1, [
    { path: 'a/chained.ogg', reason: 'デコーダーライブラリを読み込めません: FFmpeg could not be loaded: libavutil.so.57: cannot open shared object file' },
  ]), ['"Field": 1 file was not registered because it cannot be read as audio: a/chained.ogg '
    + '(Compressed sounds cannot be read because the decoder libraries (FFmpeg) cannot be loaded. The file is fine. '
    + 'Install the libraries and restart)']],
  // Each kind of reader refusal keeps its own reason.
  ['one of each kind', ended('done', 6, [
    { path: 'a.wav', reason: '無効なヘッダー: 未対応のファイルフォーマットです' },
    { path: 'b.wav', reason: '必要なチャンクがありません: fmt ' },
    { path: 'c.aif', reason: '必要なチャンクがありません: COMM' },
    { path: 'd.wav', reason: '必要なチャンクがありません: data' },
    { path: 'e.flac', reason: '途中で切れていて読める音が短すぎる' },
    { path: 'f.wav', reason: 'I/Oエラー: unexpected end of file' },
  ]), ['"Field": 6 files were not registered because they cannot be read as audio: '
    + 'a.wav (This is not an audio file), b.wav (The file has no format chunk (fmt)), c.aif (The file has no format chunk (COMM)), '
    + 'd.wav (The file is damaged or its audio cannot be read), e.flac (cut off: too little sound can be read), '
    + 'f.wav (The file could not be read)']],
  ['none refused', ended('done'), []],
  ['an error', ended('error', 3, []), []],
])('%s', async (_name, record, expected) => {
  const { refusedFilesNotice } = await import('../../src/trees/scan-refusal-notice');
  refusedFilesNotice('Field', record);
  expect(messages).toEqual(expected);
});
