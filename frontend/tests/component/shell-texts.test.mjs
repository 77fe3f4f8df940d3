// How the window words what it counts, in English and in Japanese.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, fromSettings, lastSearchId, shot, startShell, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const statusText = (page) => page.evaluate(() =>
  document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.replace(/\s+/g, ' ').trim());

describe('the status bar', () => {
  const cases = [
    { locale: 'en', one: '3 items 1 selected ( Total: 1000 B 0:01 )', twoSelected: '2 selected', two: '3 items 2 selected ( Total: 2.9 KB 0:03 )' },
    { locale: 'ja', one: '3 件 1 件選択 ( 合計: 1000 B 0:01 )', twoSelected: '2 件選択', two: '3 件 2 件選択 ( 合計: 2.9 KB 0:03 )' },
  ];
  for (const c of cases) {
    test(`the selection's total sits in spaced brackets (${c.locale})`, async () => {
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

// What the top bar's buttons are called and what the tab menu says, in English.
describe('the top bar and the tab menu', () => {
  test('the keyword pool and search settings buttons say what they do; the tab menu shows the key that closes a tab', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    const button = (cls) => page.evaluate((c) => {
      const b = document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector(`.tb.${c}`);
      return { label: b.getAttribute('aria-label'), title: b.getAttribute('title'), popup: b.getAttribute('aria-haspopup') };
    }, cls);
    const cases = [
      ['recent', { label: 'Show frequently used keywords', title: 'Show frequently used keywords', popup: null }],
      ['config', { label: 'Search settings (search targets and match mode)', title: 'Search settings', popup: 'dialog' }],
    ];
    for (const [cls, want] of cases) assert.deepEqual(await button(cls), want, cls);
    await page.locator('app-shell result-tab-bar ov-tab').first().click({ button: 'right' });
    const close = page.locator('app-shell result-tab-bar ov-context-menu .item').first();
    await close.waitFor({ timeout: WAIT_MS });
    assert.equal((await close.textContent()).replace(/\s+/g, ' ').trim(), 'Close Ctrl + W');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// Texts the window words by keys of their own, not by another text's that reads alike.
describe('texts with keys of their own', () => {
  test('the library menu button and the confirmation of clearing all tags', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    const en = await page.evaluate(async () => {
      const { templates } = await import('/src/i18n/generated/locales/en.ts');
      return { menu: templates['app-shell.libraries.menu'] ?? null, clearTags: templates['app-shell.dev.clear-tags-ok'] ?? null };
    });
    assert.deepEqual(en, { menu: 'Library menu', clearTags: 'Clear' });
    const menuButton = page.locator('app-shell library-section-actions .btn.menu');
    assert.equal(await menuButton.getAttribute('aria-label'), en.menu);
    await fromSettings(page, 'clear-all-tags');
    const confirm = page.locator('ov-confirm-dialog .btn.confirm');
    await confirm.waitFor({ timeout: WAIT_MS });
    assert.equal((await confirm.textContent()).trim(), en.clearTags);
    await page.locator('ov-confirm-dialog .btn.cancel').click();
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// A failure whose detail is the desktop's own words (English, whatever the
// window speaks): the reason in the window's language first, those words after.
describe('"Show in File Manager" without a file manager to reach', () => {
  const cases = [
    ['en', "Couldn't show in the file manager: No file manager could be reached to show the file (no session bus; No application is registered as handling this file)"],
    ['zh-Hans', '无法在文件管理器中显示：无法连接到可显示该文件的文件管理器（no session bus; No application is registered as handling this file）'],
  ];
  for (const [locale, want] of cases) {
    test(`says why in the ${locale} window`, async () => {
      const page = await startShell({ layout: { locale }, setup: (f) =>
        f.fail('reveal_in_file_manager', 'ファイルマネージャの起動に失敗: no session bus; No application is registered as handling this file') });
      await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), [fileRow(1, 'door_a.wav')]);
      const before = await lastSearchId(page);
      await page.locator('app-shell search-bar input').fill('door');
      await page.keyboard.press('Enter');
      await waitSearchDone(page, before);
      await page.locator('app-shell result-list .row').first().click({ button: 'right' });
      await page.locator('app-shell result-list ov-context-menu [data-testid="reveal"]').click();
      const toast = page.locator('app-shell ov-toast .toast').filter({ hasText: 'no session bus' });
      await toast.waitFor({ timeout: WAIT_MS });
      assert.equal(await toast.locator('.text').textContent(), want);
      await page.close();
    });
  }
});

// Columns of numbers, times and marks keep the width their text needs while
// the waveform, free text or the name can give way; a row still wider than
// the list scrolls under a scrollbar that is drawn (the window's own would
// show only while scrolling).
describe('the result list at 1,200 px', () => {
  const KEEP = ['duration', 'channels', 'bitDepth', 'sampleRate', 'hasLoop'];
  for (const detailOn of [false, true]) {
    for (const [textScale, theme] of [[1, 'dark'], [1.3, 'light']]) {
      const name = `${detailOn ? 'with' : 'without'} the detail panel at ${Math.round(textScale * 100)} % text`;
      test(`${name}: no value is cut, a header only once the name is at its floor, and a wider row shows its scrollbar`, async () => {
        const page = await startShell({
          width: 1200,
          layout: { locale: 'en', detailOn, textScale: Math.round(textScale * 100), theme },
        });
        await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }),
          [fileRow(1, 'DOORWood_Knock_Heavy_Interior_Close_01.wav', { durationMs: 61500, sampleRate: 192000 }),
            fileRow(2, 'DOORWood_Knock_Heavy_Interior_Close_02.wav', { durationMs: 3599900, sampleRate: 44100 })]);
        const before = await lastSearchId(page);
        await page.locator('app-shell search-bar input').fill('door');
        await page.keyboard.press('Enter');
        await waitSearchDone(page, before);
        await page.locator('app-shell result-list .row').first().waitFor({ timeout: WAIT_MS });
        const m = await page.evaluate((keep) => {
          const sr = document.querySelector('app-shell').shadowRoot;
          const list = sr.querySelector('result-list');
          const root = list.shadowRoot;
          const scroller = root.querySelector('.scroller');
          const header = root.querySelector('.header');
          const cut = [...root.querySelectorAll('.row [data-col]')]
            .filter((c) => keep.includes(c.dataset.col) && c.scrollWidth > c.clientWidth)
            .map((c) => `${c.dataset.col}: ${c.textContent.trim()} (${c.scrollWidth} > ${c.clientWidth})`);
          const headersCut = [...root.querySelectorAll('.header [data-key]')]
            .filter((h) => keep.includes(h.dataset.key) && h.scrollWidth > h.clientWidth)
            .map((h) => `${h.dataset.key}: ${h.title}`);
          const width = (key) => Math.round(root.querySelector(`.header [data-key="${key}"]`)?.getBoundingClientRect().width ?? 0);
          const detail = sr.querySelector('detail-panel')?.getBoundingClientRect();
          return {
            cut, headersCut, wave: width('waveform'), name: width('filename'),
            rowWidth: Math.round(header.scrollWidth), listWidth: scroller.clientWidth,
            // Chromium here hides its own scrollbars; the styled one the window draws is read from its style.
            scrollbar: parseFloat(getComputedStyle(scroller, '::-webkit-scrollbar').height) || 0,
            listRight: list.getBoundingClientRect().right, detailLeft: detail && detail.width > 0 ? detail.left : null,
          };
        }, KEEP);
        const seen = JSON.stringify(m);
        assert.equal(m.detailLeft !== null, detailOn, `the detail panel: ${seen}`);
        if (detailOn) assert.ok(m.listRight <= m.detailLeft + 1, `the list ends at the detail panel: ${seen}`);
        assert.deepEqual(m.cut, [], `no length, channel count, bit depth, rate or loop mark is cut: ${seen}`);
        // A header gives way once the name has given what keeps its take number, and keeps its whole text in its tooltip.
        if (m.headersCut.length) assert.ok(m.name <= Math.round(144 * textScale) + 1, `a header is cut while the name could give way: ${seen}`);
        for (const h of m.headersCut) assert.ok(!h.endsWith(': '), `a cut header without its text in the tooltip: ${seen}`);
        assert.ok(m.name >= Math.round(88 * textScale), `the name keeps the width that shows its take number: ${seen}`);
        assert.ok(m.wave >= Math.round(120 * textScale) || m.name <= Math.round(144 * textScale),
          `the waveform keeps the width that shows its shape until the name has given way: ${seen}`);
        if (m.rowWidth > m.listWidth + 1) {
          assert.ok(m.wave <= Math.round(64 * textScale), `the waveform gave way before the list scrolls: ${seen}`);
          assert.ok(m.scrollbar >= 8, `a row wider than the list shows a scrollbar: ${seen}`);
        }
        await shot(page, `result-list-1200-${detailOn ? 'detail' : 'no-detail'}-${Math.round(textScale * 100)}-${theme}`);
        assert.deepEqual(page.errors, []);
      });
    }
  }
});
