// The command line's requests as the window carries them out.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';

const commandLine = (f) => {
  f.reply('scratch_cli_ready', null).reply('cli_screen_ready', null).reply('cli_screen_answer', null);
  f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx', color: null }]);
};

// A confirmation open in the window, as any modal dialog.
async function openDialog(page) {
  await page.evaluate(async () => {
    const { confirmDialog } = await window.__load('dialogs');
    void confirmDialog({ title: 'x', message: 'y', confirmText: 'ok', cancelText: 'no' });
  });
  await page.waitForFunction(() => !!document.querySelector('ov-confirm-dialog'), null, { timeout: WAIT_MS });
}

const toastTexts = (page) => page.evaluate(() =>
  [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => t.textContent));

describe('launch requests', () => {
  test('show-in-library selects the file\'s folder, lists it whole with the file and selects its row', async () => {
    const rows = [fileRow(1, 'a.wav'), fileRow(2, 'door.wav'), fileRow(3, 'z.wav')];
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f);
        f.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 2 });
        f.reply('resolve_file_scope', { libraryId: 1, dirId: 7, dirPath: '/sfx/doors' });
        f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });`),
    });
    await waitCalls(page, 'scratch_cli_ready');
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door.wav', action: 'show-in-library' }));
    await waitCalls(page, 'search_files');
    const { req, ensureIncluded } = (await calls(page, 'search_files'))[0];
    assert.deepEqual([req.query, req.scopeDirIds, req.libraryIds], ['*', [7], null]);
    assert.deepEqual(ensureIncluded, { libraryId: 1, fileId: 2, populationEmpty: false });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id === 2, null, { timeout: WAIT_MS });
    const tree = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').selection);
    assert.deepEqual(tree, [{ kind: 'dir', id: 7, libraryId: 1 }]);
    assert.deepEqual(page.errors, []);
  });

  // Chips: Impact (5) with Metal (6) under it, Wood (9), UCS (12).
  test('show-in-library drops the tag chips that leave the sound out, and keeps those it passes', async () => {
    const rows = [fileRow(1, 'a.wav'), fileRow(2, 'door.wav')];
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f);
        f.reply('get_tag_tree', [{ id: 5, name: 'Impact', color: null, children: [{ id: 6, name: 'Metal', color: null, children: [] }] },
          { id: 9, name: 'Wood', color: null, children: [] }, { id: 12, name: 'UCS', color: null, children: [] }]);
        f.reply('get_facet_counts', { libraryHits: {}, dirHits: {}, tagHits: {}, indexGeneration: 1 });
        f.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 2 });
        f.reply('resolve_file_scope', { libraryId: 1, dirId: 7, dirPath: '/sfx/doors' });
        f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });`),
    });
    await waitCalls(page, 'scratch_cli_ready');
    await page.waitForFunction(() => document.querySelector('app-shell').tagSection?.tree?.loaded === true, null, { timeout: WAIT_MS });
    const tag = (id, label) => ({ id, label, color: null });
    const cases = [
      { what: 'an untagged sound under the UCS chip', mode: 'OR', chips: [tag(12, 'UCS')], carries: [], kept: [] },
      { what: 'a sound tagged below the chip\'s tag', mode: 'OR', chips: [tag(5, 'Impact')], carries: [6], kept: ['Impact'] },
      { what: 'every chip required, the sound carrying one', mode: 'AND', chips: [tag(5, 'Impact'), tag(9, 'Wood')], carries: [6], kept: ['Impact'] },
      { what: 'any chip enough, the sound carrying one', mode: 'OR', chips: [tag(5, 'Impact'), tag(9, 'Wood')], carries: [9], kept: ['Impact', 'Wood'] },
    ];
    for (const c of cases) {
      await page.evaluate(({ mode, chips, carries }) => {
        const shell = document.querySelector('app-shell');
        shell.setLayout({ tagMode: mode });
        window.__fake.reply('get_files_metadata_batch', [{ libraryId: 1, fileId: 2, tags: [], tagIds: carries }]);
        shell.tagSection.dispatchEvent(new CustomEvent('tag-selection-changed', { detail: { tags: chips, cause: 'select' }, bubbles: true, composed: true }));
      }, c);
      await page.waitForFunction((n) => document.querySelector('app-shell').search.tags.length === n, c.chips.length, { timeout: WAIT_MS });
      const searches = (await calls(page, 'search_files')).length;
      await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door.wav', action: 'show-in-library' }));
      await page.waitForFunction((n) => window.__fake.callsOf('search_files').some((call, i) => i >= n && call.ensureIncluded?.fileId === 2), searches, { timeout: WAIT_MS });
      await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id === 2, null, { timeout: WAIT_MS });
      const shown = (await calls(page, 'search_files')).at(-1);
      const chips = await page.evaluate(() => [...(document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot
        .querySelector('tag-chips')?.shadowRoot.querySelectorAll('ov-chip') ?? [])].map((x) => x.textContent.trim()));
      assert.deepEqual(chips, c.kept, `${c.what}: the chips left`);
      assert.deepEqual(shown.req.tagIds ?? [], c.chips.filter((t) => c.kept.includes(t.label)).map((t) => t.id), `${c.what}: the search shown`);
    }
    assert.deepEqual(page.errors, []);
  });

  // The sound is a mono FLAC: the program names the parts of the format
  // filter that leave it out (formats, channels), and the window lets those
  // through again, as it drops chips, and lists the folder under the rest.
  test('show-in-library lets through the parts of the format filter that leave the sound out, and keeps the others', async () => {
    const rows = [fileRow(1, 'a.wav'), fileRow(2, 'door.flac', { formatType: 'flac', extension: 'flac', channels: 1 })];
    const page = await startShell({
      layout: { formatOn: true },
      setup: new Function('f', `(${commandLine})(f);
        f.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 2 });
        f.reply('resolve_file_scope', { libraryId: 1, dirId: 7, dirPath: '/sfx/doors' });
        const rows = ${JSON.stringify(rows)};
        f.reply('search_files', (a) => {
          const ff = a.req.formatFilters;
          const out = [];
          if (ff?.formats?.length && !ff.formats.includes(3)) out.push('formats');
          if (ff?.channels?.length && !ff.channels.includes(1)) out.push('channels');
          if (!a.ensureIncluded || !out.length) return { files: rows, indexGeneration: 1 };
          return { files: [rows[1]], indexGeneration: 1, ensuredExcludedBy: out };
        });`),
    });
    await waitCalls(page, 'scratch_cli_ready');
    const ALL_BUT = (...kept) => ['WAV', 'AIFF', 'FLAC', 'OGG', 'MP3', 'M4A', 'AAC'].filter((f) => !kept.includes(f));
    const cases = [
      { what: 'WAV only, stereo only, no 44.1 kHz', bar: true, off: { format: ALL_BUT('WAV'), channels: ['1', '3', '4', '5', '6', '7', '8'], sr: ['44100'] },
        searches: 2, left: { sr: ['44100'] } },
      { what: 'a category that lets nothing through', bar: true, off: { loop: ['Yes', 'No'], sr: ['44100'] }, searches: 1, left: { sr: ['44100'] } },
      { what: 'FLAC among the formats let through', bar: true, off: { format: ['WAV'] }, searches: 1, left: { format: ['WAV'] } },
      { what: 'the bar turned off', bar: false, off: { format: ALL_BUT('WAV') }, searches: 1, left: { format: ALL_BUT('WAV') } },
    ];
    const seen = [];
    for (const c of cases) {
      await page.evaluate(({ bar, off }) => document.querySelector('app-shell').setLayout({ formatOn: bar, formatFilterDisabled: off }), c);
      const before = (await calls(page, 'search_files')).length;
      await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectIndex(0));
      await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door.flac', action: 'show-in-library' }));
      await page.waitForFunction((n) => window.__fake.callsOf('search_files').length >= n + 1, before, { timeout: WAIT_MS });
      await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id === 2
        && !document.querySelector('app-shell').searching, null, { timeout: WAIT_MS });
      const searches = (await calls(page, 'search_files')).slice(before);
      const shown = await page.evaluate(() => {
        const shell = document.querySelector('app-shell');
        const stored = shell.layout.formatFilterDisabled ?? {};
        return { rows: shell.rows.map((r) => r.fileName), off: Object.fromEntries(Object.entries(stored).filter(([, v]) => v.length)) };
      });
      seen.push({ what: c.what, searches: searches.length, ensured: searches.every((x) => x.ensureIncluded?.fileId === 2 && x.ensureIncluded.populationEmpty === false),
        off: shown.off, rows: shown.rows });
    }
    assert.deepEqual(seen, cases.map((c) => ({ what: c.what, searches: c.searches, ensured: true, off: c.left, rows: ['a.wav', 'door.flac'] })));
    assert.deepEqual(page.errors, []);
  });

  test('show-in-library opens the library tree down to the file\'s folder and selects it there, searching once', async () => {
    const rows = [fileRow(1, 'a.wav'), fileRow(2, 'door.wav')];
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f);
        f.reply('get_folder_tree', [{ name: 'sfx', path: 'sfx', dirId: 6, deepFileCount: 2, children: [
          { name: 'doors', path: 'sfx/doors', dirId: 7, deepFileCount: 2, children: [] }] }]);
        f.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 2 });
        f.reply('resolve_file_scope', { libraryId: 1, dirId: 7, dirPath: 'sfx/doors' });
        f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });`),
    });
    const treeRow = (key) => page.locator(`app-shell library-tree .row[data-key="${key}"]`);
    await treeRow('lib:1').waitFor({ timeout: WAIT_MS });
    assert.equal(await treeRow('dir:1:sfx/doors').count(), 0, 'the library starts closed');
    await waitCalls(page, 'scratch_cli_ready');
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/sfx/doors/door.wav', action: 'show-in-library' }));
    await page.locator('app-shell library-tree .row.selected[data-key="dir:1:sfx/doors"]').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id === 2, null, { timeout: WAIT_MS });
    const searches = await calls(page, 'search_files');
    assert.equal(searches.length, 1, 'the tree\'s selection starts no search of its own');
    assert.deepEqual([searches[0].req.query, searches[0].req.scopeDirIds], ['*', [7]]);
    assert.deepEqual(await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').selection),
      [{ kind: 'dir', id: 7, libraryId: 1 }]);
    assert.deepEqual(page.errors, []);
  });

  test('show-in-library with a range loads the file without playing it and selects the range; an open end runs to the end', async () => {
    const rows = [fileRow(1, 'a.wav'), fileRow(2, 'door.wav', { durationMs: 3000 })];
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f);
        f.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 2 });
        f.reply('resolve_file_scope', { libraryId: 1, dirId: 7, dirPath: '/sfx/doors' });
        f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });`),
    });
    await waitCalls(page, 'scratch_cli_ready');
    const cases = [
      { range: { startMs: 500, endMs: 1500 }, want: { items: [{ libraryId: 1, fileId: 2, startS: 0.5, endS: 1.5 }], rate: 1 } },
      // The file is the loaded sound already: it is not loaded again.
      { range: { startMs: 2000 }, want: { items: [{ libraryId: 1, fileId: 2, startS: 2, endS: 3 }], rate: 1 } },
    ];
    for (const [i, c] of cases.entries()) {
      await page.evaluate((range) => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door.wav', action: 'show-in-library', range }), c.range);
      await page.waitForFunction(() => {
        const shell = document.querySelector('app-shell');
        return shell.playback.playingItem?.id === 2 && !!shell.shadowRoot.querySelector('app-transport').selectionFor(shell.playback.playingItem);
      }, null, { timeout: WAIT_MS });
      await page.evaluate((id) => window.__fake.emit('cli-screen-query', { id, kind: 'selection' }), i + 1);
      await waitCalls(page, 'cli_screen_answer', i + 1);
      const answer = (await calls(page, 'cli_screen_answer')).find((a) => a.id === i + 1);
      assert.deepEqual(answer.answer, c.want, JSON.stringify(c.range));
      // The next request is seen by the selection it makes.
      await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').clearSelection());
    }
    assert.equal((await calls(page, 'play_file')).length + (await calls(page, 'play_file_from')).length, 0, 'nothing plays');
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').playing), false);
    assert.deepEqual(page.errors, []);
  });

  test('a file in no library is reported by name; rejected paths are explained', async () => {
    const page = await startShell({ setup: new Function('f', `(${commandLine})(f); f.reply('resolve_library_file_by_identity', null);`) });
    await waitCalls(page, 'scratch_cli_ready');
    await page.evaluate(() => {
      window.__fake.emit('scratch-cli-request', { path: '/elsewhere/bell.wav', action: 'show-in-library' });
      window.__fake.emit('scratch-cli-rejected', { reason: 'not-absolute' });
    });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length >= 2, null, { timeout: WAIT_MS });
    const texts = (await toastTexts(page)).join('\n');
    assert.match(texts, /ライブラリに登録されていません: bell\.wav/);
    assert.match(texts, /絶対パス/);
    assert.equal((await calls(page, 'search_files')).length, 0);
  });

  test('an open-ended range cut at ten minutes is said out loud; the add sends the flags the program reads', async () => {
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f);
        f.reply('resolve_library_file_by_identity', null);
        f.reply('scratch_add', { added: [5], updated: [], existing: [], skippedInLibrary: 0, failed: 0, failedInUse: 0, rangeFallback: 0, capped: false, aborted: null, abortedKind: null, sourceDeleted: 0, rangeCapped: 1 });
        f.reply('scratch_analysis_state', 'gone');`),
    });
    await waitCalls(page, 'scratch_cli_ready');
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/elsewhere/rain.wav', action: 'find-similar', range: { startMs: 5000 } }));
    await waitCalls(page, 'scratch_add');
    const [{ items }] = await calls(page, 'scratch_add');
    assert.deepEqual(items, [{ path: '/elsewhere/rain.wav', name: 'rain.wav', sourceApp: 'cli', range: { startMs: 5000 }, promiseIdentity: false, deleteSource: false, deleteSourceDir: false }]);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length >= 2, null, { timeout: WAIT_MS });
    const texts = (await toastTexts(page)).join('\n');
    assert.match(texts, /開始位置から 10 分間だけ/);
    assert.doesNotMatch(texts, /ファイル全体で類似検索/);
  });

  test('while Scratch is analysed, the failure lamp of a scratch change leaves the phase at analysing', async () => {
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f);
        f.reply('resolve_library_file_by_identity', null);
        f.reply('scratch_add', { added: [5], updated: [], existing: [], skippedInLibrary: 0, failed: 0, failedInUse: 0, rangeFallback: 0, capped: false, aborted: null, abortedKind: null, sourceDeleted: 0, rangeCapped: 0 });
        f.reply('scratch_analysis_state', 'pending');`),
    });
    await waitCalls(page, 'scratch_cli_ready');
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/elsewhere/rain.wav', action: 'find-similar' }));
    await waitCalls(page, 'scratch_analysis_state');
    await page.evaluate(() => {
      const f = window.__fake;
      f.emit('similarity-index-progress', { libraryId: 0, done: 0, total: 1, active: true, pending: false, etaSecs: null, failed: 0, lampOnly: false });
      // What every scratch change sends besides its count.
      f.emit('similarity-index-progress', { libraryId: 0, done: 0, total: 0, active: false, pending: false, etaSecs: null, failed: 0, lampOnly: true });
      f.emit('scratch-changed', { count: 1 });
    });
    await page.waitForFunction(() => document.querySelector('app-shell').launchPhase === 'analyzing', null, { timeout: WAIT_MS });
  });
});

// The shell listing a.wav and b.wav, b.wav the list's current row.
async function shellWithCurrentRow() {
  const rows = [fileRow(1, 'a.wav'), fileRow(2, 'b.wav')];
  const page = await startShell({
    setup: new Function('f', `(${commandLine})(f); f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });`),
  });
  const input = page.locator('app-shell search-bar input');
  await input.fill('b');
  await input.press('Enter');
  await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
  await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectIndex(1));
  return page;
}

describe('screen queries', () => {
  test('the selection and the playing sound are answered; a player key is refused while a dialog is open', async () => {
    const page = await shellWithCurrentRow();
    await page.evaluate(() => {
      const shell = document.querySelector('app-shell');
      const list = shell.shadowRoot.querySelector('result-list');
      // b.wav is the loaded sound, as after playing it.
      shell.playback.playingItem = list.rows[1];
    });
    await waitCalls(page, 'cli_screen_ready');
    await page.evaluate(() => {
      window.__fake.emit('cli-screen-query', { id: 1, kind: 'selection' });
      window.__fake.emit('cli-screen-query', { id: 2, kind: 'playing' });
      window.__fake.emit('cli-screen-query', { id: 3, kind: 'zoom' });
    });
    await waitCalls(page, 'cli_screen_answer', 3);
    const answers = Object.fromEntries((await calls(page, 'cli_screen_answer')).map((a) => [a.id, a]));
    assert.deepEqual(answers[1].answer, { items: [{ libraryId: 1, fileId: 2, startS: null, endS: null }], rate: 1 });
    assert.equal(answers[2].answer.path, '/sfx/doors/b.wav');
    assert.deepEqual([answers[3].answer, answers[3].error], [null, 'unknown query kind: zoom']);

    await openDialog(page);
    await page.evaluate(() => window.__fake.emit('cli-screen-query', { id: 4, kind: 'play_toggle' }));
    await waitCalls(page, 'cli_screen_answer', 4);
    const refused = (await calls(page, 'cli_screen_answer')).find((a) => a.id === 4);
    assert.equal(refused.error, 'a dialog is open in Orvane; close it and try again');
    assert.equal((await calls(page, 'play_file')).length, 0);
  });

  test('play toggle answers once the play sounds or fails, with the failure\'s file and kind; one still preparing is a play', async () => {
    const page = await shellWithCurrentRow();
    await waitCalls(page, 'cli_screen_ready');
    const damaged = 'デコードエラー: FLAC: no audio frame could be decoded';
    const noDecoder = 'デコードエラー: デコーダーライブラリを読み込めません: libavcodec.so.59: file too short';
    const noOutput = 'ストリーム作成に失敗: no output device';
    const cases = [
      { name: 'the player refuses the file', play: 'refuse', message: damaged,
        want: { action: 'play', failed: { path: '/sfx/doors/b.wav', kind: 'damaged', message: damaged } } },
      { name: 'the player refuses it for want of the decoder', play: 'refuse', message: noDecoder,
        want: { action: 'play', failed: { path: '/sfx/doors/b.wav', kind: 'decoderMissing', message: noDecoder } } },
      { name: 'the engine takes it, then says why it cannot start', play: 'error', message: noOutput,
        want: { action: 'play', failed: { path: '/sfx/doors/b.wav', kind: '', message: noOutput } } },
      // It sounded before it failed: a play, answered as soon as it started.
      { name: 'the engine starts it, then fails 300 ms later', play: 'start-then-fail', message: damaged,
        want: { action: 'play' }, recorded: 1 },
      { name: 'the engine starts it', play: 'start', want: { action: 'play' }, recorded: 1 },
      { name: 'still being prepared when half the wait is gone', play: 'prepare', want: { action: 'play' } },
    ];
    for (const [i, c] of cases.entries()) {
      const id = 10 + i;
      await page.evaluate(({ play, message }) => {
        const f = window.__fake;
        const engine = (e) => setTimeout(() => f.emit('audio:playback-event', e), 0);
        const started = { type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: '/sfx/doors/b.wav' } };
        if (play === 'refuse') f.fail('play_file', message);
        else if (play === 'prepare') f.reply('play_file', () => new Promise(() => {}));
        else if (play === 'start-then-fail') {
          window.__lateErrorSent = false;
          f.reply('play_file', () => {
            engine(started);
            setTimeout(() => {
              f.emit('audio:playback-event', { type: 'Error', payload: { message } });
              window.__lateErrorSent = true;
            }, 300);
            return 1;
          });
        } else f.reply('play_file', () => (engine(play === 'error' ? { type: 'Error', payload: { message } } : started), 1));
      }, c);
      const recordsBefore = (await calls(page, 'history_record')).length;
      // Only the play still being prepared is to outlast half the wait; the
      // others are answered on the engine's word, however late a busy page hears it.
      const answerWithinMs = c.play === 'prepare' ? 400 : 60000;
      await page.evaluate((q) => window.__fake.emit('cli-screen-query', q), { id, kind: 'play_toggle', answerWithinMs });
      await waitCalls(page, 'cli_screen_answer', i + 1);
      const answer = (await calls(page, 'cli_screen_answer')).find((a) => a.id === id);
      assert.deepEqual([answer.answer, answer.error], [c.want, null], c.name);
      // Only a play that sounded goes into the play history.
      assert.equal((await calls(page, 'history_record')).length - recordsBefore, c.recorded ?? 0, c.name);
      // Its late failure belongs to it: the next case starts once it is heard.
      if (c.play === 'start-then-fail') await page.waitForFunction(() => window.__lateErrorSent === true, null, { timeout: WAIT_MS });
    }
    // The window said it too, at once: the damaged file and the missing decoder.
    const texts = (await toastTexts(page)).join('\n');
    assert.match(texts, /b\.wav」を再生できませんでした: ファイルが壊れているか/);
    assert.match(texts, /b\.wav」を再生できませんでした: デコーダーライブラリ \(FFmpeg\) を読み込めないため/);
    await page.close();
  });

  test('show app restores and focuses the main window through the program, behind a dialog too; its refusal is the answer', async () => {
    const page = await startShell({ setup: (f) => {
      f.reply('scratch_cli_ready', null).reply('cli_screen_ready', null).reply('cli_screen_answer', null).reply('focus_main_window', null);
    } });
    await waitCalls(page, 'cli_screen_ready');
    await openDialog(page);
    await page.evaluate(() => window.__fake.emit('cli-screen-query', { id: 1, kind: 'focus' }));
    await waitCalls(page, 'cli_screen_answer', 1);
    assert.equal((await calls(page, 'focus_main_window')).length, 1);
    const [shown] = await calls(page, 'cli_screen_answer');
    assert.deepEqual([shown.answer, shown.error], [{ focused: true }, null]);

    await page.evaluate(() => window.__fake.fail('focus_main_window', 'no window main'));
    await page.evaluate(() => window.__fake.emit('cli-screen-query', { id: 2, kind: 'focus' }));
    await waitCalls(page, 'cli_screen_answer', 2);
    const refused = (await calls(page, 'cli_screen_answer')).find((a) => a.id === 2);
    assert.deepEqual([refused.answer, refused.error], [null, 'no window main']);
    await page.close();
  });
});
