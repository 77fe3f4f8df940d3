// A ranked search (similar, or by description) that the user has already
// replaced: its slower reply, arriving last, must not put its rows under the
// newer search's chip or text.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, lastSearchId, startShell, waitCalls, waitSearchDone } from './shell-support.mjs';

const findSimilar = (page, seed) => page.evaluate((s) => document.querySelector('app-shell')
  .dispatchEvent(new CustomEvent('find-similar-requested', { detail: s })), seed);

const shown = async (page) => ({
  ...(await page.evaluate(() => {
    const shell = document.querySelector('app-shell');
    return { rows: shell.rows.map((r) => r.fileName), seed: shell.search.ranked?.seed?.fileId ?? null };
  })),
  chip: (await page.locator('app-shell .results-bar ov-chip.seed').textContent()).trim(),
});

describe('ranked search replies', () => {
  test('the reply of a seed the user moved away from is dropped when it comes in after the newer one', async () => {
    const page = await startShell({
      setup: (f) => {
        f.reply('search_files', { files: [], indexGeneration: 1 });
        const replyOf = (names) => ({
          files: names.map((name, i) => ({ ...window.__fileRow(i + 1, name) })),
          similarScores: names.map((_, i) => 0.9 - i / 10),
          similarFacets: { libraryMembers: {}, dirMembers: {}, tagMembers: {} },
          indexGeneration: 1,
        });
        f.reply('search_similar', (a) => {
          if (a.req.seed.fileId !== 1) return replyOf(['near_b1.wav', 'near_b2.wav']);
          // Seed A's reply is held until the test lets it go.
          return new Promise((resolve) => { window.__releaseA = () => resolve(replyOf(['near_a1.wav'])); });
        });
      },
    });
    await page.evaluate(`window.__fileRow = ${fileRow.toString()}`);
    await findSimilar(page, { libraryId: 1, fileId: 1, fileName: 'a.wav' });
    await waitCalls(page, 'search_similar', 1);
    const before = await lastSearchId(page);
    await findSimilar(page, { libraryId: 1, fileId: 2, fileName: 'b.wav' });
    await waitSearchDone(page, before);
    const b = { rows: ['near_b1.wav', 'near_b2.wav'], seed: 2, chip: 'b.wav' };
    assert.deepEqual(await shown(page), b);

    await page.evaluate(async () => {
      window.__releaseA();
      // Let the released reply and any redraw it would start run to the end.
      for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
      await document.querySelector('app-shell').updateComplete;
    });
    assert.deepEqual(await shown(page), b, 'rows and chip stay those of seed B');
    assert.equal((await calls(page, 'search_similar')).length, 2);
    assert.deepEqual(page.errors, []);
  });

  test('the reply of a description the user replaced is dropped when it comes in after the newer one', async () => {
    const page = await startShell({
      setup: (f) => {
        f.reply('search_files', { files: [], indexGeneration: 1 });
        const replyOf = (names) => ({
          files: names.map((name, i) => ({ ...window.__fileRow(i + 1, name) })),
          similarScores: names.map((_, i) => 0.9 - i / 10),
          similarFacets: { libraryMembers: {}, dirMembers: {}, tagMembers: {} },
          indexGeneration: 1,
        });
        f.reply('search_semantic', (a) => {
          if (a.req.query !== 'rain') return replyOf(['wind_1.wav']);
          return new Promise((resolve) => { window.__releaseA = () => resolve(replyOf(['rain_1.wav', 'rain_2.wav'])); });
        });
      },
    });
    await page.evaluate(`window.__fileRow = ${fileRow.toString()}`);
    const semantic = (q) => page.evaluate((text) => { document.querySelector('app-shell').search.runSemantic(text); }, q);
    const state = () => page.evaluate(() => {
      const shell = document.querySelector('app-shell');
      return { rows: shell.rows.map((r) => r.fileName), query: shell.search.ranked?.semanticQuery ?? null };
    });
    await semantic('rain');
    await waitCalls(page, 'search_semantic', 1);
    const before = await lastSearchId(page);
    await semantic('wind');
    await waitSearchDone(page, before);
    assert.deepEqual(await state(), { rows: ['wind_1.wav'], query: 'wind' });
    await page.evaluate(async () => {
      window.__releaseA();
      for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
      await document.querySelector('app-shell').updateComplete;
    });
    assert.deepEqual(await state(), { rows: ['wind_1.wav'], query: 'wind' }, 'the rows stay those of the newer description');
    assert.deepEqual(page.errors, []);
  });
});
