// A play the program refuses says, in the window's language, why and what to
// do, never in the reader's own words.
import { expect, test } from 'vitest';
import { gatherEnglishNotices } from './english-notices';

const messages = gatherEnglishNotices();

test.each([
  ['a compressed sound without the decoder libraries',
    'デコードエラー: デコーダーライブラリを読み込めません: FFmpeg could not be loaded: libavutil.so.57: file too short',
    'Failed to play "Rain.ogg": Compressed sounds cannot be played because the decoder libraries (FFmpeg) cannot be loaded. '
    + 'The file is fine. Install the libraries and restart'],
  ['a file that is gone', 'I/Oエラー: No such file or directory',
    'Failed to play "Rain.ogg": File not found (it may have been deleted or moved)'],
])('%s', async (_name, reason, shown) => {
  const { notifications, resetNotifyStateForTests } = await import('../../src/core/notify');
  resetNotifyStateForTests();
  notifications.playbackError('Rain.ogg', reason);
  expect(messages).toEqual([shown]);
});
