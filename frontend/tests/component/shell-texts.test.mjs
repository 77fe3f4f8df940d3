// How the window words what it counts, in English and in Japanese.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, lastSearchId, startShell, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const statusText = (page) => page.evaluate(() =>
  document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.replace(/\s+/g, ' ').trim());

describe('the status bar', () => {
  const cases = [
    { locale: 'en', one: '3 items 1 selected (Total: 1000 B 0:01)', twoSelected: '2 selected', two: '3 items 2 selected (Total: 2.9 KB 0:03)' },
    { locale: 'ja', one: '3 件 1 件選択 (合計: 1000 B 0:01)', twoSelected: '2 件選択', two: '3 件 2 件選択 (合計: 2.9 KB 0:03)' },
  ];
  for (const c of cases) {
    test(`the selection's total sits in plain brackets (${c.locale})`, async () => {
      const page = await startShell({ layout: { locale: c.locale } });
      await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }),
        [fileRow(1, 'door_a.wav'), fileRow(2, 'door_b.wav'), fileRow(3, 'knock.wav')]);
      const before = await lastSearchId(page);
      await page.locator('app-shell search-bar input').fill('door');
      await page.keyboard.press('Enter');
      await waitSearchDone(page, before);
      await page.evaluate(() => document.querySelector('app-shell').centre.list.selectIndex(0));
      await page.waitForFunction((want) => document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent
        .replace(/\s+/g, ' ').includes(want), c.one, { timeout: WAIT_MS });
      assert.equal(await statusText(page), c.one);
      await page.keyboard.press('Shift+ArrowDown');
      await page.waitForFunction((want) => document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent
        .replace(/\s+/g, ' ').includes(want), c.twoSelected, { timeout: WAIT_MS });
      assert.equal(await statusText(page), c.two);
      assert.deepEqual(page.errors, []);
    });
  }
});
