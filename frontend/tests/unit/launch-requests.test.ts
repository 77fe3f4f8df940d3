// Launch requests from the command line on a recording host: one at a time in
// arrival order, a library file shown or searched from at once, a file outside
// every library copied into Scratch and searched from once analysed, and the
// notices of each way that can end.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useTransportForTests } from '../../src/bridge/bridge';
import { FakeBackend } from '../../src/bridge/fake-backend';
import { LaunchRequests, onLaunchRejected, type LaunchHost, type LaunchPhase } from '../../src/shell/launch-requests';
import type { LaunchRequest } from '../../src/shell/cli-bridges';

let fake: FakeBackend;
let toasts: string[];
let messages: string[];
beforeEach(() => {
  fake = new FakeBackend();
  fake.reply('log_message', null);
  useTransportForTests(fake);
  toasts = [];
  messages = [];
  const win = new EventTarget();
  win.addEventListener('ov-notify', (e) => {
    const { kind, message } = (e as CustomEvent<{ kind: string; message: string }>).detail;
    toasts.push(kind);
    messages.push(message);
  });
  vi.stubGlobal('window', win);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// One whole turn: every reply the fake has given and every step waiting on one has run.
const settle = () => new Promise((r) => setTimeout(r, 0));

// `searches`: whether a similar search it is asked for answers.
function recordingHost(analysing = false, searches = true) {
  const asked: unknown[][] = [];
  const phases: LaunchPhase[] = [];
  const host: LaunchHost = {
    focusWindow: () => void asked.push(['focus']),
    revealInLibrary: async (libraryId, fileId) => void asked.push(['reveal', libraryId, fileId]),
    selectRange: (file, startS, endS) => void asked.push(['range', file.libraryId, file.fileId, startS, endS]),
    findSimilar: async (seed) => {
      asked.push(['similar', seed.libraryId, seed.fileId, seed.fileName]);
      return searches;
    },
    setLaunchPhase: (phase) => void phases.push(phase),
    scratchAnalysing: () => analysing,
  };
  return { host, asked, phases };
}

const request = (over: Partial<LaunchRequest>): LaunchRequest => ({ path: '/sfx/foley/door.wav', action: 'find-similar', ...over });

describe('launch requests', () => {
  test('a library file: shown at once, or searched from under its own name; a file in no library is named in a notice', async () => {
    const cases: Array<[string, LaunchRequest, { libraryId: number; fileId: number } | null, unknown[][], number]> = [
      ['show in library', request({ action: 'show-in-library' }), { libraryId: 1, fileId: 10 }, [['focus'], ['reveal', 1, 10]], 0],
      ['show with a range', request({ action: 'show-in-library', range: { startMs: 500, endMs: 1500 } }), { libraryId: 1, fileId: 10 },
        [['focus'], ['reveal', 1, 10], ['range', 1, 10, 0.5, 1.5]], 0],
      ['show with an open-ended range', request({ action: 'show-in-library', range: { startMs: 2000 } }), { libraryId: 1, fileId: 10 },
        [['focus'], ['reveal', 1, 10], ['range', 1, 10, 2, null]], 0],
      ['show without taking the focus', request({ action: 'show-in-library', noFocus: true }), { libraryId: 1, fileId: 10 }, [['reveal', 1, 10]], 0],
      ['show a file in no library', request({ action: 'show-in-library' }), null, [['focus']], 1],
      ['show a file in no library, quietly', request({ action: 'show-in-library', noFocus: true }), null, [], 0],
      ['find similar to a library file', request({}), { libraryId: 1, fileId: 10 }, [['focus'], ['similar', 1, 10, 'door.wav']], 0],
    ];
    for (const [name, r, found, want, notices] of cases) {
      fake.reply('resolve_library_file_by_identity', found).reply('get_file_detail', { fileName: 'door.wav' });
      toasts.length = 0;
      const { host, asked, phases } = recordingHost();
      await new LaunchRequests(host).handle(r);
      expect(asked, name).toEqual(want);
      expect(toasts, name).toHaveLength(notices);
      expect(phases, `${name}: the overlay never shows`).toEqual([null]);
      expect(fake.callsOf('scratch_add'), name).toEqual([]);
    }
  });

  test('a file outside every library is copied into Scratch, waits for its analysis and is searched from', async () => {
    fake.reply('resolve_library_file_by_identity', null).reply('scratch_add', { added: [42] });
    let state = 'pending';
    fake.reply('scratch_analysis_state', () => state).reply('scratch_list', [{ id: 42, fileName: 'take.wav' }])
      .reply('semantic_model_status', { textModel: true, translator: true, audioModel: true });
    const { host, asked, phases } = recordingHost(true);
    const done = new LaunchRequests(host).handle(request({ path: '/tmp/take.wav', range: { startMs: 100, endMs: 900 } }));
    await settle();
    expect(fake.callsOf('scratch_add')).toEqual([{ items: [{ path: '/tmp/take.wav', name: 'take.wav', sourceApp: 'cli', range: { startMs: 100, endMs: 900 },
      promiseIdentity: false, deleteSource: false, deleteSourceDir: false }] }]);
    expect(phases).toEqual(['copying', 'analyzing']);
    expect(asked).toEqual([['focus']]);
    // Scratch changes: asked again, and now it is analysed.
    state = 'ready';
    fake.emit('scratch-changed', null);
    await done;
    expect(asked).toEqual([['focus'], ['similar', 0, 42, 'take.wav']]);
    expect(phases).toEqual(['copying', 'analyzing', 'searching', null]);
    expect(fake.callsOf('scratch_analysis_state')).toEqual([{ id: 42 }, { id: 42 }]);
  });

  test('a rendered take asks Scratch to delete it, and its folder, once copied', async () => {
    fake.reply('resolve_library_file_by_identity', null).reply('scratch_add', { added: [] });
    const { host } = recordingHost();
    await new LaunchRequests(host).handle(request({ path: '/tmp/render/take.wav', deleteSource: true, deleteSourceDir: true }));
    expect(fake.callsOf('scratch_add')).toEqual([{ items: [{ path: '/tmp/render/take.wav', name: 'take.wav', sourceApp: 'cli', range: null,
      promiseIdentity: false, deleteSource: true, deleteSourceDir: true }] }]);
  });

  test('a copy that ends without a seed to search from ends in its notice, and the overlay closes', async () => {
    const cases: Array<[string, () => void, RegExp | null, string?]> = [
      ['analysis failed', () => fake.reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'failed'), /解析できなかった/],
      // A compressed sound on a machine without the decoder library: not the file's fault.
      ['a compressed sound without the decoder library', () => fake.reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'failed')
        .reply('semantic_model_status', { textModel: true, translator: true, audioModel: true, decoderLibrary: false }), /デコーダーライブラリ.*ファイルの不具合ではありません/, '/tmp/take.MP3'],
      ['a compressed sound that fails with the decoder library', () => fake.reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'failed')
        .reply('semantic_model_status', { textModel: true, translator: true, audioModel: true, decoderLibrary: true }), /壊れていないか/, '/tmp/take.flac'],
      ['a WAV that fails without the decoder library', () => fake.reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'failed')
        .reply('semantic_model_status', { textModel: true, translator: true, audioModel: true, decoderLibrary: false }), /壊れていないか/],
      ['removed meanwhile', () => fake.reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'gone'), /見つかりませんでした/],
      ['ready but no longer listed', () => fake.reply('scratch_add', { existing: [42] }).reply('scratch_analysis_state', 'ready').reply('scratch_list', []), /見つかりませんでした/],
      ['the state cannot be read', () => fake.reply('scratch_add', { added: [42] }).fail('scratch_analysis_state', 'database is busy'), /database is busy/],
      // Without the model the sound would wait for an analysis that cannot run.
      ['the audio model is not installed', () => fake.reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'pending')
        .reply('semantic_model_status', { textModel: true, translator: true, audioModel: false }), /音声モデルがインストールされていない/],
      ['the copy fails', () => fake.fail('scratch_add', 'disk full'), /disk full/],
      // Stopped, not failed: the reply says why, as a drop's notice does.
      ['the copy stops on a full data folder', () => fake.reply('scratch_add', { added: [], aborted: 'スクラッチに登録できませんでした: database or disk is full', abortedKind: 'diskFull' }),
        /中止しました.*database or disk is full\nデータフォルダのディスクがいっぱいです/s],
      ['nothing copied', () => fake.reply('scratch_add', { added: [] }), null],
    ];
    for (const [name, setup, notice, path] of cases) {
      fake = new FakeBackend();
      fake.reply('log_message', null).reply('resolve_library_file_by_identity', null);
      useTransportForTests(fake);
      setup();
      toasts.length = 0;
      messages.length = 0;
      const { host, asked, phases } = recordingHost();
      await new LaunchRequests(host).handle(request({ path: path ?? '/tmp/take.wav' }));
      expect(asked, name).toEqual([['focus']]);
      expect(toasts, name).toEqual(notice ? ['error'] : []);
      if (notice) expect(messages[0], name).toMatch(notice);
      expect(phases.at(-1), name).toBe(null);
    }
  });

  test('a library file with a range that Scratch passes over is searched from in its library, with the range notice once it ran', async () => {
    // A search that did not run (its sound could not be analysed) says why itself; the range notice would claim it ran.
    for (const [searches, notices] of [[true, ['info']], [false, []]] as const) {
      fake.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 10 }).reply('get_file_detail', { fileName: 'door.wav' })
        .reply('scratch_add', { skippedInLibrary: 1, rangeFallback: true });
      toasts.length = 0;
      const { host, asked } = recordingHost(false, searches);
      await new LaunchRequests(host).handle(request({ range: { startMs: 5000 } }));
      expect(asked).toEqual([['focus'], ['similar', 1, 10, 'door.wav']]);
      expect(toasts, `the search answered: ${searches}`).toEqual(notices);
      expect(fake.callsOf('scratch_analysis_state')).toEqual([]);
    }
  });

  test('cancel stops the wait for the analysis; the next request runs after it, and one that throws does not stop the next', async () => {
    fake.reply('resolve_library_file_by_identity', (a: Record<string, unknown>) => (a.path === '/sfx/foley/door.wav' ? { libraryId: 1, fileId: 10 } : null))
      .reply('scratch_add', { added: [42] }).reply('scratch_analysis_state', 'pending').reply('get_file_detail', { fileName: 'door.wav' });
    const { host, asked, phases } = recordingHost();
    let throwOnce = true;
    host.revealInLibrary = async (libraryId, fileId) => {
      if (throwOnce) {
        throwOnce = false;
        throw new Error('the tree went away');
      }
      asked.push(['reveal', libraryId, fileId]);
    };
    const launch = new LaunchRequests(host);
    const waiting = launch.handle(request({ path: '/tmp/take.wav' }));
    const failing = launch.handle(request({ action: 'show-in-library' }));
    const next = launch.handle(request({ action: 'show-in-library' }));
    await settle();
    // The first waits for its analysis; those behind it have not started.
    expect(fake.callsOf('resolve_library_file_by_identity')).toHaveLength(1);
    expect(phases).toEqual(['copying', 'pending']);
    launch.cancel();
    await Promise.all([waiting, failing, next]);
    expect(asked).toEqual([['focus'], ['focus'], ['focus'], ['reveal', 1, 10]]);
    expect(toasts).toEqual([]);
    expect(phases).toEqual(['copying', 'pending', null, null, null]);
  });

  test('a rejected launch names why', () => {
    for (const reason of ['not-found', 'not-absolute', 'no space left']) onLaunchRejected({ reason });
    onLaunchRejected(null);
    expect(toasts).toEqual(['error', 'error', 'error', 'error']);
    expect(new Set(messages.slice(0, 3)).size, 'each reason reads differently').toBe(3);
    expect(messages[2]).toContain('no space left');
  });
});
