import { describe, expect, test } from 'vitest';
import { errorKindOf, userErrorText } from '../../src/transport/error-kinds';
import { clearanceFor } from '../../src/transport/toast-clearance';
import { clipDragFailureText } from '../../src/transport/clip-drag-failure';

describe('playback error kinds', () => {
  test.each([
    ['a deleted file', 'I/Oエラー: No such file or directory', 'missing'],
    ['no permission', 'I/Oエラー: Permission denied', 'denied'],
    ['another read failure', 'I/Oエラー: Input/output error', 'io'],
    ['a broken header', '無効なヘッダー: fmt chunk too short', 'damaged'],
    ['a missing chunk', '必要なチャンクがありません: data', 'damaged'],
    ['an unknown format', '未対応フォーマット: opus', 'unsupported'],
    ['a damaged compressed file', 'デコードエラー: フォーマット検出エラー: Invalid data found', 'damaged'],
    ['no decoder library', 'デコードエラー: デコーダーライブラリを読み込めません: FFmpeg could not be loaded: libavutil.so.57', 'decoderMissing'],
    ['a text the window wrote itself', 'The original file could not be checked', null],
  ])('%s', (_name, text, kind) => {
    expect(errorKindOf(text)).toBe(kind);
  });

  test('the system wording never reaches the user', () => {
    const shown = userErrorText('I/Oエラー: No such file or directory');
    expect(shown).not.toContain('No such file');
    expect(shown).not.toContain('I/O');
    expect(userErrorText('already worded')).toBe('already worded');
  });
});

describe('a selection that cannot be dragged out', () => {
  test('without the decoder libraries it names them and clears the file, not in the loader\'s words', () => {
    const shown = clipDragFailureText('デコーダーライブラリを読み込めません: FFmpeg could not be loaded: libavutil.so.57: file too short');
    expect(shown).toContain('libavutil, libavcodec, libavformat');
    expect(shown).not.toContain('file too short');
    expect(shown).not.toContain('could not be loaded');
  });
  test('other reasons are left as they are', () => {
    expect(clipDragFailureText('選択範囲がファイルの外です')).toBe('選択範囲がファイルの外です');
  });
});

describe('toasts clear of the transport', () => {
  test.each([
    ['transport along the bottom', { top: 600, bottom: 800, height: 200 }, 800, 200],
    ['ending a few px above the bottom', { top: 590, bottom: 790, height: 200 }, 800, 210],
    ['hidden', { top: 0, bottom: 0, height: 0 }, 800, 0],
    ['placed higher up (a split layout)', { top: 100, bottom: 300, height: 200 }, 800, 0],
  ])('%s', (_name, box, win, want) => {
    expect(clearanceFor(box, win)).toBe(want);
  });
});
