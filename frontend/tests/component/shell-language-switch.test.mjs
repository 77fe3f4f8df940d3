// What the window shows after the user switches its language, and what it
// remembers at once: a pin's default label reads in the new language (also
// after a restart) while a name given to the pin stays; the first-start
// guide's dismissal is written the moment it closes; the settings button has
// its own accessible name; and the status lines of the bundle and collection
// dialogs are worded again in the language switched to.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, stopClock } from './browser-support.mjs';
import { fileRow, pinShown, searchFor as search, startShell, WAIT_MS } from './shell-support.mjs';

const switchTo = (page, code) => page.evaluate(async (c) => (await window.__load('i18n')).switchLocale(c, false), code);
const tabLabels = (page) => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
  .querySelectorAll('.tab')].map((t) => t.querySelector('.label').textContent));



describe('a pinned tab', () => {
  test('reads its default label in the language of the moment, also after a restart; a name the pin was given stays', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await search(page, 'rain', [fileRow(1, 'rain_a.wav')]);
    await pinShown(page, 41);
    await search(page, 'wind', [fileRow(2, 'wind_a.wav')]);
    await pinShown(page, 42);
    assert.deepEqual(await tabLabels(page), ['Search results (keyword)', 'Search results (keyword): rain', 'Search results (keyword): wind']);
    assert.deepEqual((await calls(page, 'create_pin_with_items')).map((c) => c.name), ['Search results (keyword): rain', 'Search results (keyword): wind']);
    await switchTo(page, 'zh-Hans');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab[data-id="41"] .label').textContent.startsWith('搜索'), null, { timeout: WAIT_MS });
    assert.deepEqual(await tabLabels(page), ['搜索结果（关键词）', '搜索结果（关键词）：rain', '搜索结果（关键词）：wind']);
    const saved = JSON.parse((await calls(page, 'save_layout')).at(-1).payload);
    await page.close();

    // The next start: the pin of "wind" was renamed meanwhile (from the command line).
    const again = await startShell({ layout: { ...saved, locale: 'zh-Hans' }, setup: (f) => f.reply('list_pins', [
      { id: 41, name: 'Search results (keyword): rain' }, { id: 42, name: 'Storms' }]) });
    await again.locator('app-shell result-tab-bar .tab[data-id="42"]').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await tabLabels(again), ['搜索结果（关键词）', '搜索结果（关键词）：rain', 'Storms']);
    await switchTo(again, 'en');
    await again.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab[data-id="41"] .label').textContent.startsWith('Search'), null, { timeout: WAIT_MS });
    assert.deepEqual(await tabLabels(again), ['Search results (keyword)', 'Search results (keyword): rain', 'Storms']);
    assert.deepEqual(again.errors, []);
    await again.close();
  });
});

describe('the first-start guide', () => {
  test('is remembered as shown the moment it is closed, without waiting for the quiet time before a save', async () => {
    const page = await startShell({ layout: { locale: 'en', shownPopups: [] }, clock: true });
    const popup = page.locator('ov-info-popup button');
    await popup.waitFor({ timeout: WAIT_MS });
    // From here no timer runs: only a save made at once is made at all.
    await stopClock(page);
    const before = (await calls(page, 'save_layout')).length;
    await popup.click();
    await page.waitForFunction((n) => window.__fake.callsOf('save_layout').slice(n)
      .some((c) => JSON.parse(c.payload).shownPopups?.includes('user-guide-intro')), before, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the first-start guide is modal', () => {
  test('keys typed while it is open reach neither the search box behind it nor a search', async () => {
    const page = await startShell({ layout: { locale: 'en', shownPopups: [] } });
    const popup = page.locator('ov-info-popup button');
    await popup.waitFor({ timeout: WAIT_MS });
    const box = page.locator('app-shell search-bar input');
    const before = (await calls(page, 'search_files')).length;
    for (const focusBehind of [false, true]) {
      // The search box kept the focus, as a window shown without it leaves it.
      if (focusBehind) await box.evaluate((input) => input.focus());
      await page.keyboard.type('door');
      await page.keyboard.press('Tab');
      assert.equal(await box.inputValue(), '', `focus behind: ${focusBehind}`);
      assert.equal(await page.locator('ov-info-popup').count(), 1);
      assert.equal(await popup.evaluate((b) => b.matches(':focus')), true, 'the focus is on the guide');
    }
    await page.keyboard.press('Enter');
    await page.locator('ov-info-popup').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await box.inputValue(), '');
    assert.equal((await calls(page, 'search_files')).length, before, 'Enter closed the guide and ran nothing');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the top bar', () => {
  test('the settings button has an accessible name of its own, in every language of the page', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    const named = await page.evaluate(async () => {
      const out = {};
      for (const code of ['en', 'zh-Hans', 'zh-Hant']) out[code] = (await import(`/src/i18n/generated/locales/${code}.ts`)).templates['topbar.settings-aria'] ?? null;
      return out;
    });
    assert.deepEqual(named, { en: 'Settings', 'zh-Hans': '设置', 'zh-Hant': '設定' });
    const button = () => page.evaluate(() => {
      const b = document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.settings');
      return [b.getAttribute('aria-label'), b.getAttribute('title')];
    });
    assert.deepEqual(await button(), ['Settings', 'Settings']);
    await switchTo(page, 'zh-Hans');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot
      .querySelector('.tb.settings').getAttribute('aria-label') === '设置', null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('a dialog\'s status line', () => {
  test('of the bundle dialog is worded again in the language switched to', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => {
      f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 2, parentFolderId: null, color: null },
        { id: 2, name: 'Rain', rootPath: '/sfx/rain', fileCount: 1, parentFolderId: null, color: null }]);
      f.reply('get_organizing_tree', []).reply('load_library_io_prefs', JSON.stringify({ lastExportDir: '/exports' })).reply('save_library_io_prefs', null)
        .reply('reset_library_io_cancel', null).reply('get_portable_info', { isPortable: false })
        .reply('resolve_export_dest', (a) => `${a.destDir}/lib-${a.libraryId}.ovlib`)
        .reply('export_library', (a) => (a.libraryId === 2 ? Promise.reject('disk full') : { fileCount: 2, bytes: 1000 }));
    } });
    await page.evaluate(() => document.querySelector('app-shell').libs.menuHost.openTransfer('export', null));
    const dialog = page.locator('app-shell library-io-dialog');
    await dialog.locator('tr[data-library="2"]').waitFor({ timeout: WAIT_MS });
    await dialog.locator('.run').click();
    const status = dialog.locator('footer .status span');
    await status.filter({ hasText: 'Export complete: 1 / 2 libraries (1 failed)' }).waitFor({ timeout: WAIT_MS });
    await switchTo(page, 'zh-Hans');
    await status.filter({ hasText: '导出完成：1 / 2 个资料库（1 个失败）' }).waitFor({ timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('of the collection dialog says "Could not open" in the language switched to', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => {
      f.reply('load_collection_io_prefs', null).reply('save_collection_io_prefs', null).reply('reset_collection_io_cancel', null)
        .reply('pick_ovcol_files', ['/imports/broken.ovcol']).fail('read_ovcol_manifest', 'not a collection file');
    } });
    // As the collection tree's menu asks for it.
    await page.evaluate(() => document.querySelector('app-shell').dispatchEvent(new CustomEvent('collection-import-requested', { bubbles: true, composed: true })));
    const dialog = page.locator('app-shell collection-io-dialog');
    await dialog.locator('.open-file').click();
    await dialog.locator('.status .line1', { hasText: 'Could not open: broken.ovcol' }).waitFor({ timeout: WAIT_MS });
    await switchTo(page, 'zh-Hans');
    await dialog.locator('.status .line1', { hasText: '无法打开：broken.ovcol' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await dialog.locator('.status .line2').textContent(), '文件可能已损坏，或不是收藏集文件');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
