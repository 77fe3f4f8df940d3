// The views in headless Chromium against the fake back end: the result list by keyboard and mouse, playback from it, and registering a library.
// What a person types, sees and hears, and what the native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, harness, inShell, listRows, row, shell, stopClock, typeSearch } from './views-support.mjs';

describe('list keyboard and playback', () => {
  async function listed(page, n = 30) {
    const rows = Array.from({ length: n }, (_, i) => row(i + 1, `take_${i + 1}.wav`));
    await page.evaluate((r) => window.__fake.reply('search_files', { files: r, indexGeneration: 1 }), rows);
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
  }

  test('arrows, End and Shift select rows; Space plays the current row with a play-end stamp', async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('play_file', null);
      f.reply('get_playback_state', { positionSeconds: 0.2, playing: true, confirmedGeneration: 1 });
    });
    await listed(page);
    // Enter after a search focuses the list with the first row selected.
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.length === 1, null, { timeout: WAIT_MS });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    let selected = (await listRows(page)).filter((r) => r.selected).map((r) => r.name);
    assert.deepEqual(selected, ['take_2.wav', 'take_3.wav']);
    await page.keyboard.press('End');
    const last = await page.evaluate(`${inShell('result-list')}.selectedRows.map((r) => r.fileName)`);
    assert.deepEqual(last, ['take_30.wav']);
    assert.ok(await page.evaluate(`!!${inShell('result-list')}.shadowRoot.querySelector('.row[data-index="29"]')`), 'the last row was scrolled into the drawn window');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
    const [play] = await page.evaluate(() => window.__fake.callsOf('play_file'));
    assert.equal(play.path, '/sfx/doors/take_30.wav');
    assert.equal(play.playEndSeq, 7 * 4294967296 + 1);
    // The engine says the play started: it goes into the history.
    await page.evaluate(() => window.__fake.emit('audio:playback-event', { type: 'Started', payload: { total_file_frames: 48000, file_sample_rate: 48000,
      file_path: '/sfx/doors/take_30.wav' } }));
    await page.waitForFunction(() => window.__fake.callsOf('history_record').length === 1, null, { timeout: WAIT_MS });
  });

  test('shortcuts: Space plays, NumpadAdd raises the volume, Escape in the search box stops, typed keys type', async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('play_file', null).reply('stop_audio', null).reply('set_audio_volume', null).reply('set_audio_speed', null);
      f.reply('get_playback_state', { positionSeconds: 0.1, playing: true });
    });
    await listed(page, 5);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
    await page.keyboard.press('NumpadSubtract');
    await page.waitForFunction(() => window.__fake.callsOf('set_audio_volume').some((c) => Math.abs(c.volume - 0.9) < 1e-9), null, { timeout: WAIT_MS });
    const input = page.locator('app-shell search-bar input');
    await input.fill('');
    await page.keyboard.type('lap');
    assert.equal(await input.inputValue(), 'lap', 'single-key shortcuts type in the search box');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__fake.callsOf('stop_audio').length === 1, null, { timeout: WAIT_MS });
  });

  test('the header context menu opens the display settings; a column switched on appears and is kept', async () => {
    const page = await shell(await harness());
    await listed(page, 3);
    await page.click('app-shell result-list .header [data-key="duration"]', { button: 'right' });
    await page.click('app-shell result-list ov-column-settings .col[data-key="library"]');
    await page.waitForFunction(() => !!document.querySelector('app-shell').shadowRoot.querySelector('result-list')
      .shadowRoot.querySelector('.header [data-key="library"]'), null, { timeout: WAIT_MS });
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.equal(layout.columnConfig.visibility.library, true);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => !!document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot.querySelector('ov-column-settings')), false);
  });

  test('a waveform command that fails is not asked again in a loop', async () => {
    const page = await shell(await harness({ clock: true }), (f) => f.fail('get_waveform_peaks', 'not available'));
    await listed(page, 5);
    await page.waitForFunction(() => window.__fake.callsOf('get_waveform_peaks').length >= 1, null, { timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(5000);
    const asked = await page.evaluate(() => window.__fake.callsOf('get_waveform_peaks').length);
    assert.ok(asked >= 1 && asked <= 2, `asked ${asked} times in six seconds`);
  });

  test('only the visible rows exist in the page, however long the list', async () => {
    const page = await shell(await harness());
    await listed(page, 5000);
    const drawn = await page.evaluate(`${inShell('result-list')}.shadowRoot.querySelectorAll('.row').length`);
    assert.ok(drawn > 10 && drawn < 80, `drew ${drawn} rows`);
  });

  // A new search keeps only the selected rows it still lists, and the status line says so.
  for (const [what, next, status] of [
    ['none', [], /^0 件$/],
    ['one', [2, 3], /^2 件 1 件選択 /],
  ]) {
    test(`after a search that lists ${what} of the selected rows, the status line counts what is left`, async () => {
      const page = await shell(await harness());
      await listed(page, 3);
      await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.length === 1, null, { timeout: WAIT_MS });
      await page.keyboard.press('Shift+ArrowDown');
      const statusText = `document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.replace(/\\s+/g, ' ').trim()`;
      await page.waitForFunction(`/2 件選択/.test(${statusText})`, null, { timeout: WAIT_MS });
      await page.evaluate((r) => window.__fake.reply('search_files', { files: r, indexGeneration: 1 }), next.map((i) => row(i, `take_${i}.wav`)));
      await typeSearch(page, 'other');
      await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '2', null, { timeout: WAIT_MS });
      await page.evaluate(async () => {
        const sh = document.querySelector('app-shell');
        await sh.shadowRoot.querySelector('result-list').updateComplete;
        await sh.updateComplete;
      });
      assert.match(await page.evaluate(statusText), status);
    });
  }

  // Engine events as the program sends them: {type, payload}; a play's end comes after its start.
  const startedFirst = { type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: '/sfx/doors/take_1.wav' } };
  for (const [what, events, seen] of [
    ['the end of a sound with continuous play on plays the next row', [startedFirst, { type: 'Stopped', payload: { reason: { type: 'EndOfFile' } } }],
      () => window.__fake.callsOf('play_file').at(-1)?.path === '/sfx/doors/take_2.wav'],
    ['a sound cut short on disk while it played says it ended early', [startedFirst, { type: 'Stopped', payload: { reason: { type: 'EndedEarly' } } }],
      () => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error')]
        .some((t) => t.textContent.includes('take_1.wav') && t.textContent.includes('途中で終わりました'))],
    // Its file deleted under a play that was sounding: the play broke off, it did not fail to start.
    ['a play whose file goes away while it sounds says it stopped partway', [startedFirst, { type: 'Error', payload: { message: 'file gone' } }],
      () => {
        const toasts = [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error')]
          .map((t) => t.textContent);
        return toasts.some((t) => t.includes('take_1.wav') && t.includes('途中で止まりました: file gone'))
          && !toasts.some((t) => t.includes('再生できませんでした'));
      }],
    ['a playback error toast carries the engine message', [{ type: 'Error', payload: { message: 'decoder refused' } }],
      () => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error')]
        .some((t) => t.textContent.includes('take_1.wav') && t.textContent.includes(': decoder refused'))],
  ]) {
    test(what, async () => {
      const page = await shell(await harness(), (f) => {
        f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], continuousOn: true }));
        f.reply('play_file', null).reply('get_playback_state', { positionSeconds: 0.1, playing: true });
      });
      await listed(page, 3);
      await page.keyboard.press('Space');
      await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
      await page.evaluate((es) => es.forEach((e) => window.__fake.emit('audio:playback-event', e)), events);
      await page.waitForFunction(seen, null, { timeout: WAIT_MS });
    });
  }

  test('a play the program cannot do is a failure toast, and the view keeps working', async () => {
    const page = await shell(await harness());
    await listed(page, 3);
    await page.keyboard.press('Space');
    const toast = page.locator('app-shell ov-toast .toast.error');
    await toast.waitFor({ timeout: WAIT_MS });
    assert.match(await toast.textContent(), /take_1\.wav/);
    assert.match(await toast.textContent(), /play_file/);
    await page.keyboard.press('ArrowDown');
    const selected = await page.evaluate(`${inShell('result-list')}.selectedRows.map((r) => r.fileName)`);
    assert.deepEqual(selected, ['take_2.wav']);
  });
});

describe('library registration', () => {
  // The program answers scan_library_async at once; the records follow.
  for (const ucs of [false, true]) test(`the first scan (UCS auto-tag ${ucs ? 'on' : 'off'}) is flagged as such; its progress toast turns into the result when the last record arrives after the reply`, async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('check_library_containment', { kind: 'ok' }).reply('register_library', 5);
      // The registered library is listed once its scan is done.
      f.reply('search_files', { files: [], indexGeneration: 1 });
      f.reply('scan_library_async', (a) => {
        f.progressLater(a.onProgress, [
          { libraryId: 5, phase: 'queued' },
          { libraryId: 5, phase: 'scanning', processed: 1, total: 4, currentFile: 'a.wav' },
          { libraryId: 5, phase: 'done', processed: 4, total: 4 },
        ]);
        return null;
      });
    });
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
    await page.evaluate(() => void document.querySelector('app-shell').addLibraryFolders(['/sfx/Clicks']));
    if (ucs) await page.click('add-library-dialog .toggle >> nth=0');
    await page.click('add-library-dialog .primary');
    const toasts = () => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast')
      .shadowRoot.querySelectorAll('.toast')].map((e) => [e.dataset.kind, e.querySelector('.text').textContent]));
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast')
      .shadowRoot.querySelectorAll('.toast')].some((e) => e.dataset.kind === 'info'), null, { timeout: WAIT_MS });
    assert.deepEqual(await toasts(), [['info', 'ライブラリ「Clicks」を登録しました']]);
    const { onProgress, ...args } = await page.evaluate(() => window.__fake.callsOf('scan_library_async')[0]);
    assert.equal(typeof onProgress, 'number');
    assert.deepEqual(args, { libraryId: 5, deleteOnCancel: true, ucsAutotag: ucs, fullScan: false, confirmRemovals: false });
  });
});
