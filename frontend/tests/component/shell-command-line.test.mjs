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

describe('screen queries', () => {
  test('the selection and the playing sound are answered; a player key is refused while a dialog is open', async () => {
    const rows = [fileRow(1, 'a.wav'), fileRow(2, 'b.wav')];
    const page = await startShell({
      setup: new Function('f', `(${commandLine})(f); f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });`),
    });
    const input = page.locator('app-shell search-bar input');
    await input.fill('b');
    await input.press('Enter');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    await page.evaluate(() => {
      const shell = document.querySelector('app-shell');
      const list = shell.shadowRoot.querySelector('result-list');
      list.selectIndex(1);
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
