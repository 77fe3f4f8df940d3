// How the window words what it counts, in English and in Japanese.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, lastSearchId, shot, startShell, waitSearchDone, WAIT_MS } from './shell-support.mjs';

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

describe('the name column in a narrow list', () => {
  for (const [textScale, theme] of [[1, 'dark'], [1.3, 'light']]) {
    test(`with the detail panel open at ${Math.round(textScale * 100)} % text (${theme}) the name keeps its width and the list stays in its pane`, async () => {
      const page = await startShell({
        width: 1200,
        layout: { locale: 'en', detailOn: true, textScale: Math.round(textScale * 100), theme },
      });
      await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }),
        [fileRow(1, 'DOORWood_Knock_Heavy_Interior_Close_01.wav'), fileRow(2, 'DOORWood_Knock_Heavy_Interior_Close_02.wav')]);
      const before = await lastSearchId(page);
      await page.locator('app-shell search-bar input').fill('door');
      await page.keyboard.press('Enter');
      await waitSearchDone(page, before);
      const m = await page.evaluate(() => {
        const sr = document.querySelector('app-shell').shadowRoot;
        const list = sr.querySelector('result-list');
        const scroller = list.shadowRoot.querySelector('.scroller');
        const name = list.shadowRoot.querySelector('.header .cell[data-key="filename"]') ?? [...list.shadowRoot.querySelectorAll('.header .cell')]
          .find((c) => c.textContent.trim().startsWith('Name'));
        const detail = sr.querySelector('detail-panel')?.getBoundingClientRect();
        return { listRight: list.getBoundingClientRect().right, detailLeft: detail?.left ?? null, window: window.innerWidth,
          name: name?.getBoundingClientRect().width ?? 0, cells: [...list.shadowRoot.querySelectorAll('.header .cell')].map((c) => `${c.textContent.trim()}:${Math.round(c.getBoundingClientRect().width)}`),
          scale: getComputedStyle(document.documentElement).getPropertyValue('--text-scale'), scrolls: scroller.scrollWidth > scroller.clientWidth + 1 };
      });
      assert.ok(m.detailLeft !== null, 'the detail panel is open');
      assert.ok(m.listRight <= m.detailLeft + 1, `the list ends at the detail panel: ${JSON.stringify(m)}`);
      assert.ok(m.name >= Math.round(300 * textScale) - 1, `the name column keeps its width: ${JSON.stringify(m)}`);
      await shot(page, `narrow-list-detail-open-${Math.round(textScale * 100)}-${theme}`);
      assert.deepEqual(page.errors, []);
    });
  }
});
