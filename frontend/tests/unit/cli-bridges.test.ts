import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';
import { CLI_SCREEN_READY_RETRY_MS, onCliScreenQuery, onScratchCli } from '../../src/shell/cli-bridges';
import { answerScreenQuery, DIALOG_OPEN_ERROR, type ScreenActions, type ScreenView } from '../../src/shell/screen-queries';
import type { FileRow } from '../../src/bridge/commands';

let fake: FakeBackend;
beforeEach(() => {
  fake = new FakeBackend();
  useTransportForTests(fake);
});
afterEach(() => vi.useRealTimers());

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('screen-query bridge', () => {
  test('listens before it says it is ready, and answers values, nothing and failures by number', async () => {
    const order: string[] = [];
    fake.reply('cli_screen_ready', () => order.push(`ready after ${fake.calls.length} calls`)).reply('cli_screen_answer', null);
    const rejected: unknown[] = [];
    onCliScreenQuery((q) => {
      if (q.kind === 'boom') throw new Error('no list');
      if (q.kind === 'later') return Promise.reject(new Error('went away'));
      return q.kind === 'none' ? undefined : { kind: q.kind };
    }, { onRejected: (e) => rejected.push(e) });
    await flush();
    expect(order).toEqual(['ready after 1 calls']);
    for (const [id, kind] of [[1, 'selection'], [2, 'none'], [3, 'boom'], [4, 'later']] as const) fake.emit('cli-screen-query', { id, kind });
    await flush();
    // Answers may complete in any order.
    const answers = fake.callsOf('cli_screen_answer').sort((a, b) => Number(a.id) - Number(b.id));
    expect(answers).toEqual([
      { id: 1, answer: { kind: 'selection' }, error: null },
      { id: 2, answer: null, error: null },
      { id: 3, answer: null, error: 'no list' },
      { id: 4, answer: null, error: 'went away' },
    ]);
    expect(rejected).toHaveLength(2);
  });

  test('a failing ready is tried again after 250, 1000 and 4000 ms, then reported once', async () => {
    fake.fail('cli_screen_ready', 'not yet');
    const waits: number[] = [];
    const failed: unknown[] = [];
    onCliScreenQuery(() => null, { onRejected: () => {}, onReadyFailed: (e) => failed.push(e), sleep: async (ms) => void waits.push(ms) });
    await vi.waitFor(() => expect(failed).toEqual(['not yet']));
    expect(waits).toEqual([...CLI_SCREEN_READY_RETRY_MS]);
    expect(fake.callsOf('cli_screen_ready')).toHaveLength(4);
  });

  test('retries stop once the listener is removed', async () => {
    fake.fail('cli_screen_ready', 'not yet');
    let release!: () => void;
    const failed: unknown[] = [];
    const stop = onCliScreenQuery(() => null, {
      onRejected: () => {}, onReadyFailed: (e) => failed.push(e), sleep: () => new Promise<void>((r) => (release = r)),
    });
    await flush();
    stop();
    release();
    await flush();
    expect(fake.callsOf('cli_screen_ready')).toHaveLength(1);
    expect(failed).toEqual([]);
  });
});

describe('launch-request bridge', () => {
  test('both subscriptions exist before scratch_cli_ready; requests arrive in order, rejections at once', async () => {
    const seen: string[] = [];
    fake.reply('scratch_cli_ready', () => {
      fake.emit('scratch-cli-request', { path: '/a.wav', action: 'find-similar' });
      fake.emit('scratch-cli-rejected', { reason: 'not-found' });
      fake.emit('scratch-cli-request', { path: '/b.wav', action: 'show-in-library' });
      return null;
    });
    const stop = onScratchCli({ request: (r) => void seen.push(r.path), rejected: (p) => void seen.push(p.reason) }, { onRejected: () => {} });
    await flush();
    expect(seen).toEqual(['not-found', '/a.wav', '/b.wav']);
    stop();
    fake.emit('scratch-cli-request', { path: '/c.wav', action: 'find-similar' });
    await flush();
    expect(seen).toHaveLength(3);
  });
});

const row = (libraryId: number, id: number, extra: Partial<FileRow> = {}) =>
  ({ libraryId, id, absolutePath: `/s/${id}.wav`, fileName: `${id}.wav`, sampleRate: 48000, durationMs: 2000, ...extra }) as FileRow;

describe('answers to screen queries', () => {
  const view = (over: Partial<ScreenView> = {}): ScreenView => ({
    modalOpen: false, selectedRows: [row(1, 1), row(1, 2)], cursorRow: row(1, 2), loaded: row(1, 2),
    transportSpan: { start: 48000, end: 96000 }, playingRange: null, engine: null, pitchPercent: 150, loopOn: true, ...over,
  });
  const acts = (): ScreenActions & { log: string[] } => {
    const log: string[] = [];
    return {
      log,
      focusWindow: () => (log.push('focus'), Promise.resolve()),
      playKey: () => (log.push('play'), { action: 'play' }),
      stopIfPlaying: () => (log.push('stop'), true),
      step: (d) => (log.push(`step ${d}`), { moved: true, auditioned: false }),
    };
  };

  test.each([
    ['the span goes with the current row only, in the engine-less rate of the row', 'selection', view(), {
      items: [{ libraryId: 1, fileId: 1, startS: null, endS: null }, { libraryId: 1, fileId: 2, startS: 1, endS: 2 }], rate: 1.5 }],
    ['the engine rate wins for the sound it started', 'selection', view({ engine: { frames: 88200, seconds: 2, sound: { libraryId: 1, id: 2 } } }), {
      items: [{ libraryId: 1, fileId: 1, startS: null, endS: null }, { libraryId: 1, fileId: 2, startS: 48000 / 44100, endS: 96000 / 44100 }], rate: 1.5 }],
    ['no sample rate gives no seconds', 'selection', view({ selectedRows: [row(1, 2, { sampleRate: null })], cursorRow: row(1, 2, { sampleRate: null }) }), {
      items: [{ libraryId: 1, fileId: 2, startS: null, endS: null }], rate: 1.5 }],
    ['playing: nothing loaded', 'playing', view({ loaded: null }), null],
    ['playing: the transport span, else the range played', 'playing', view({ transportSpan: null, playingRange: { start: 0, end: 24000 } }), {
      libraryId: 1, fileId: 2, path: '/s/2.wav', lengthS: 2, startS: 0, endS: 0.5, rate: 1.5, loopPlayback: true }],
    ['playing: a zero length is unknown', 'playing', view({ loaded: row(1, 2, { durationMs: 0 }), transportSpan: null }), {
      libraryId: 1, fileId: 2, path: '/s/2.wav', lengthS: null, startS: null, endS: null, rate: 1.5, loopPlayback: true }],
    ['play_toggle', 'play_toggle', view(), { action: 'play' }],
    ['stop', 'stop', view(), { stopped: true }],
    ['select_previous', 'select_previous', view(), { moved: true, auditioned: false }],
  ])('%s', (_name, kind, v, want) => {
    expect(answerScreenQuery(kind, v, acts())).toEqual(want);
  });

  test('focus answers once the window came forward, also behind a dialog; its failure is the answer', async () => {
    const a = acts();
    await expect(answerScreenQuery('focus', view({ modalOpen: true }), a)).resolves.toEqual({ focused: true });
    expect(a.log).toEqual(['focus']);
    const refused = { ...acts(), focusWindow: () => Promise.reject(new Error('no window main')) };
    await expect(answerScreenQuery('focus', view(), refused)).rejects.toThrow('no window main');
  });

  test('player keys refuse while a dialog is open and change nothing; reading still answers; unknown kinds fail', () => {
    for (const kind of ['play_toggle', 'stop', 'select_next', 'select_previous']) {
      const a = acts();
      expect(() => answerScreenQuery(kind, view({ modalOpen: true }), a)).toThrow(DIALOG_OPEN_ERROR);
      expect(a.log).toEqual([]);
    }
    expect(answerScreenQuery('playing', view({ modalOpen: true }), acts())).not.toBeNull();
    expect(() => answerScreenQuery('volume', view(), acts())).toThrow('unknown query kind: volume');
  });
});
