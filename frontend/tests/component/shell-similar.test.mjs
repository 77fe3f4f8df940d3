// The similar search as the keyboard runs it: Ctrl+R on a row, E in the list
// it makes, and a seed that cannot be searched with.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, lastSearchId, startShell, waitCalls, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const ROWS = [fileRow(1, 'door_a.wav'), fileRow(2, 'door_b.wav'), fileRow(3, 'knock.wav')];
const SIMILAR = [fileRow(7, 'creak_a.wav'), fileRow(8, 'creak_b.wav')];
const FACETS = { libraryMembers: {}, dirMembers: {}, tagMembers: {} };

const shownNames = (page) => page.evaluate(() => document.querySelector('app-shell').rows.map((r) => r.fileName));
const searchBoxValue = (page) => page.evaluate(() => document.querySelector('app-shell').searchBox()?.value ?? null);

// A keyword search for "door" shown, its first row selected in the focused list.
async function doorSearch(page) {
  const before = await lastSearchId(page);
  await page.locator('app-shell search-bar input').fill('door');
  await page.keyboard.press('Enter');
  await waitSearchDone(page, before);
  await page.evaluate(() => {
    const list = document.querySelector('app-shell').centre.list;
    list.focus();
    list.selectIndex(0);
  });
}

// Ctrl+R on the selected row; resolves when the similar search has answered.
async function similarOnSelected(page) {
  const before = await lastSearchId(page);
  await page.keyboard.press('Control+r');
  await waitSearchDone(page, before);
}

describe('saving a similar search as a smart collection', () => {
  test('is refused with a notice, logged as what the user asked for and not as a fault', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await page.evaluate(({ rows, similar, facets }) => {
      const f = window.__fake;
      f.reply('search_files', { files: rows, indexGeneration: 1 });
      f.reply('search_similar', { files: similar, similarScores: [0.9, 0.8], similarFacets: facets, indexGeneration: 1 });
      f.reply('similar_segments_prefetch', null);
      f.reply('log_message', null);
    }, { rows: ROWS, similar: SIMILAR, facets: FACETS });
    await doorSearch(page);
    await similarOnSelected(page);
    await page.evaluate(() => document.querySelector('app-shell').tabContext().saveSmartSearch());
    const toast = page.locator('app-shell ov-toast .toast').filter({ hasText: 'cannot be saved' });
    await toast.waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await toast.evaluate((t) => [t.classList.contains('info'), t.classList.contains('error')]), [true, false], 'an information');
    const logged = (await calls(page, 'log_message')).filter((c) => /cannot be saved/.test(c.message));
    assert.ok(logged.length > 0, 'the refusal is in the log');
    assert.deepEqual(logged.filter((c) => c.level === 'error'), [], 'below ERROR');
    assert.equal(await page.locator('ov-smart-editor-dialog').count(), 0, 'no editor opens');
    await page.close();
  });
});

describe('similar search from the keyboard', () => {
  test('E and Shift+E in the list Ctrl+R made ask for the segments that resemble its seed', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await page.evaluate(({ rows, similar, facets }) => {
      const f = window.__fake;
      f.reply('search_files', { files: rows, indexGeneration: 1 });
      f.reply('search_similar', { files: similar, similarScores: [0.9, 0.8], similarFacets: facets, indexGeneration: 1 });
      f.reply('similar_segments_select', { status: 'ok', segments: [{ startFrame: 0, endFrame: 4800 }, { startFrame: 9600, endFrame: 14400 }] });
      f.reply('similar_segments_prefetch', null);
    }, { rows: ROWS, similar: SIMILAR, facets: FACETS });
    await doorSearch(page);
    await similarOnSelected(page);
    assert.deepEqual(await shownNames(page), ['creak_a.wav', 'creak_b.wav']);
    assert.deepEqual((await calls(page, 'search_similar'))[0].req.seed, { libraryId: 1, fileId: 1 });

    await page.evaluate(() => {
      const list = document.querySelector('app-shell').centre.list;
      list.focus();
      list.selectIndex(1);
    });
    await page.keyboard.press('e');
    await waitCalls(page, 'similar_segments_select', 1);
    await page.keyboard.press('Shift+E');
    const asked = (await calls(page, 'similar_segments_select')).map((c) => c.req);
    for (const req of asked) {
      assert.deepEqual([req.seed.libraryId, req.seed.fileId], [1, 1], 'the Ctrl+R seed');
      assert.deepEqual([req.target.libraryId, req.target.fileId], [1, 8], 'the selected row');
    }
  });

  const notReady = [
    {
      name: 'without the audio model',
      audioModel: false,
      notice: 'Similar search needs the audio model, which is not installed. Put clap/audio_model_quantized.onnx into models/ beside the program or in the data folder (see “Model files” in the README).',
      kind: 'error',
    },
    { name: 'with the model, while the seed is being analysed', audioModel: true, notice: 'Preparing similarity search…', kind: 'info' },
  ];
  for (const c of notReady) {
    test(`a seed without an embedding ${c.name}: the list and the search box stay, and the notice says why`, async () => {
      const page = await startShell({ layout: { locale: 'en' } });
      await page.evaluate(({ rows, audioModel }) => {
        const f = window.__fake;
        f.reply('search_files', { files: rows, indexGeneration: 1 });
        f.fail('search_similar', 'SIMILAR_SEED_NOT_READY');
        f.reply('semantic_model_status', { textModel: false, translator: false, audioModel });
      }, { rows: ROWS, audioModel: c.audioModel });
      await doorSearch(page);
      await similarOnSelected(page);
      await page.locator(`app-shell ov-toast .toast.${c.kind}`, { hasText: c.notice }).waitFor({ timeout: WAIT_MS });
      assert.deepEqual(await shownNames(page), ['door_a.wav', 'door_b.wav', 'knock.wav']);
      assert.equal(await searchBoxValue(page), 'door');
      assert.equal(await page.evaluate(() => document.querySelector('app-shell').search.ranked), null);
      // The native side still holds the keyword search shown (for the command
      // line, and for a page loaded again).
      const reported = (await calls(page, 'report_search_snapshot')).map((a) => (a.json ? JSON.parse(a.json).query : null));
      assert.equal(reported.at(-1), 'door', `reported: ${JSON.stringify(reported)}`);
      assert.deepEqual(page.errors, []);
    });
  }
});
