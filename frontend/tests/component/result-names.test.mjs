// Names of takes that differ only at their end, in the whole window at
// 1,200 px with the detail panel open: every row's name stays told apart
// from the others at 100 % and at 130 % text, the numbers beside it giving
// up their spare room before the name is cut, and the cut kept in the middle.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, shot, startShell, WAIT_MS } from './shell-support.mjs';

const BASE = 'DOORMetl_Slam Heavy_ACME_Steel Fire Door Slam Heavy Close With Long Tail';
const NAMES = Array.from({ length: 10 }, (_, i) => `${BASE}_${String(i + 1).padStart(2, '0')}.wav`);

const withLibrary = (f) => {
  f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 10, parentFolderId: null, sortOrder: 0 }]);
  f.reply('get_folder_tree', []).reply('get_organizing_tree', []).reply('list_library_sets', { sets: [], activeUuid: null });
};

describe('take names in a narrow list', () => {
  for (const textScale of [100, 130]) {
    test(`at ${textScale} % text with the detail panel open, names differing in their last characters stay apart`, async () => {
      const page = await startShell({ width: 1200, height: 800, layout: { detailOn: true, textScale }, setup: withLibrary });
      await page.evaluate((files) => window.__fake.reply('search_files', { files, indexGeneration: 1 }),
        NAMES.map((n, i) => fileRow(i + 1, n, { channels: 2, bitDepth: 24, sampleRate: 48000 })));
      const input = page.locator('app-shell search-bar input');
      await input.fill('slam');
      await input.press('Enter');
      await page.locator('app-shell result-list .row .name').nth(NAMES.length - 1).waitFor({ timeout: WAIT_MS });
      await page.locator('app-shell detail-panel').waitFor({ timeout: WAIT_MS });
      const shown = await page.locator('app-shell result-list .row .name').allTextContents();
      assert.equal(shown.length, NAMES.length);
      assert.ok(shown.every((t) => t.includes('…')), `the names are cut: ${shown[0]}`);
      assert.equal(new Set(shown).size, NAMES.length, `names read alike:\n${shown.join('\n')}`);
      // Each number column shows its header and values whole.
      const cut = await page.locator('app-shell result-list .header [data-key]').evaluateAll((cells) => cells
        .filter((c) => ['duration', 'channels', 'bitDepth', 'sampleRate'].includes(c.dataset.key))
        .filter((c) => { const t = c.querySelector('.htext'); return t.scrollWidth > c.clientWidth - 16 + 1; })
        .map((c) => c.dataset.key));
      assert.deepEqual(cut, [], 'a number header is cut');
      const values = await page.locator('app-shell result-list .row [data-col]').evaluateAll((cells) => cells
        .filter((c) => ['duration', 'channels', 'bitDepth', 'sampleRate'].includes(c.dataset.col) && c.scrollWidth > c.clientWidth)
        .map((c) => c.dataset.col));
      assert.deepEqual(values, [], 'a number is cut');
      await shot(page, `result-names-${textScale}`);
      await page.close();
    });
  }
});
