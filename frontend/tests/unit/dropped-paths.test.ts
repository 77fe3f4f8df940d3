import { describe, expect, test } from 'vitest';
import { lastPathComponent, MAX_CANDIDATES, parseDroppedPaths, takeCandidates } from '../../src/drops/dropped-paths';
import { scratchAddNotices, type ScratchAddReply } from '../../src/drops/scratch-import';

describe('dropped paths', () => {
  test.each([
    ['file URIs, percent-encoded', 'file:///sfx/Door%20Slam.wav\r\nfile:///sfx/%E6%89%89.wav', ['/sfx/Door Slam.wav', '/sfx/扉.wav']],
    ['comments and blank lines skipped', '# copied\n\nfile:///a.wav\n', ['/a.wav']],
    ['localhost is this machine', 'file://localhost/a.wav', ['/a.wav']],
    ['another host is not a local path', 'file://server/share/a.wav', []],
    ['web links and words are not paths', 'https://example.com/a.wav\nhello', []],
    ['plain absolute paths, duplicates once', '/sfx/a.wav\n/sfx/a.wav\n/sfx/b', ['/sfx/a.wav', '/sfx/b']],
    ['a broken escape is dropped, not thrown', 'file:///a%ZZ.wav\nfile:///b.wav', ['/b.wav']],
    ['an encoded NUL never becomes a path', 'file:///a%00b', []],
  ])('%s', (_, text, expected) => {
    expect(parseDroppedPaths(text)).toEqual(expected);
  });

  test('at most the candidate limit is taken, and the cut is said', () => {
    const many = Array.from({ length: 30000 }, (_, i) => `/f/${i}.wav`);
    const taken = takeCandidates(many);
    expect(taken.paths).toHaveLength(MAX_CANDIDATES);
    expect(taken.paths[MAX_CANDIDATES - 1]).toBe(`/f/${MAX_CANDIDATES - 1}.wav`);
    expect(taken.truncated).toBe(true);
    expect(takeCandidates(many.slice(0, MAX_CANDIDATES))).toMatchObject({ truncated: false });
  });

  test.each([['/sfx/Doors/', 'Doors'], ['/sfx/Doors', 'Doors'], ['/', '/']])('the name of %s is %s', (path, name) => {
    expect(lastPathComponent(path)).toBe(name);
  });
});

describe('scratch import notices', () => {
  test.each([
    ['an abort says only that, with the hint of its kind', { aborted: 'disk full', abortedKind: 'io', added: [1, 2], capped: true, failed: 3 }, 'drop', 1],
    ['every other problem gets its own line', { capped: true, skippedInLibrary: 1, failed: 2, failedInUse: 1, rangeFallback: 1 }, 'paste', 5],
    ['command-line imports skip the library and range notices', { skippedInLibrary: 1, rangeFallback: 1 }, 'cli', 0],
    ['a clean import is quiet', { added: [4] }, 'dialog', 0],
  ] as const)('%s', (_, reply, source, count) => {
    const notices = scratchAddNotices(reply as ScratchAddReply, source);
    expect(notices).toHaveLength(count);
    if ('aborted' in reply) expect(notices[0]).toContain('2');
  });

  test('a file the reader refused is named with the reader\'s reason', () => {
    const reply: ScratchAddReply = {
      failed: 2,
      refused: [{ path: '/in/ulaw.wav', reason: '未対応フォーマット: AudioFormat 0x0007 は未対応です' }],
    };
    expect(scratchAddNotices(reply, 'drop')).toEqual(['2 件を追加できませんでした: ulaw.wav (対応していない形式です (AudioFormat 0x0007)), …']);
  });
});
