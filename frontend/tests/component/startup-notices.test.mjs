// Start-up notices in the whole window against the fake back end: a missing
// library folder already shown by the library location check that opens by
// itself raises no toast, other libraries' notices do, notices wait while the
// check decides, and notices raised behind the splash show once it closes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';
import { startShell } from './shell-support.mjs';

const LIBS = [
  { id: 1, name: 'Foley', rootPath: '/old/foley', displayPath: '/old/foley', rootMissing: true },
  { id: 2, name: 'Ambience', rootPath: '/old/amb', displayPath: '/old/amb', rootMissing: true },
];

// The start-up check is still running: its answer comes when the test gives it.
function scriptCheck(f, libs) {
  f.reply('list_libraries', libs).reply('get_portable_info', { isPortable: false }).reply('list_scan_busy_libraries', [])
    .reply('load_library_locations_prefs', null).reply('save_library_locations_prefs', null)
    .reply('verify_library_locations', { verdicts: [], cancelled: false })
    .reply('get_startup_missing_libraries', null).reply('get_startup_watched_libraries', [1, 2]);
}
const setup = new Function('f', `(${scriptCheck.toString()})(f, ${JSON.stringify(LIBS)})`);

const toastTexts = (page) => page.evaluate(() =>
  [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast .text')].map((t) => t.textContent));
const missing = (page, libraryId, libraryName) =>
  page.evaluate((p) => window.__fake.emit('watch-root-missing', { ...p, atStartup: true }), { libraryId, libraryName });
// The check answers: these libraries' folders were found missing at start.
const answer = (page, ids) => page.evaluate((m) => {
  window.__fake.reply('get_startup_missing_libraries', m);
  window.__fake.emit('library-roots-startup-checked', null);
}, ids);

describe('start-up notices', () => {
  test('the dialog opening for a library swallows its start-up notice once; another library is told', async () => {
    const page = await startShell({ setup });
    await waitCalls(page, 'get_startup_missing_libraries');
    await missing(page, 1, 'Foley');
    await missing(page, 2, 'Ambience');
    assert.deepEqual(await toastTexts(page), []);
    await answer(page, [1]);
    await page.locator('library-locations-dialog .dialog').waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell ov-toast .toast.error').waitFor({ timeout: WAIT_MS });
    const texts = await toastTexts(page);
    assert.equal(texts.length, 1);
    assert.match(texts[0], /Ambience/);
    await shot(page, 'startup-notice-with-locations');
    // A later notice for the dialog's library is not swallowed again.
    await missing(page, 1, 'Foley');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot
      .querySelectorAll('.toast.error').length === 2, null, { timeout: WAIT_MS });
    assert.match((await toastTexts(page))[1], /Foley/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('without a dialog the held notice shows once the check has decided', async () => {
    const page = await startShell({ setup });
    await waitCalls(page, 'get_startup_missing_libraries');
    await missing(page, 1, 'Foley');
    assert.deepEqual(await toastTexts(page), []);
    await answer(page, []);
    await page.locator('app-shell ov-toast .toast.error').waitFor({ timeout: WAIT_MS });
    assert.match((await toastTexts(page))[0], /Foley/);
    assert.equal(await page.locator('library-locations-dialog .dialog').count(), 0);
    await page.close();
  });

  // Whether the splash closes or fails to, the window shows the notices it
  // held, in order, and starts the location check.
  for (const closing of ['closes', 'fails to close']) {
    test(`notices raised behind the splash show in order once it ${closing}`, async () => {
      const page = await harnessPage({ width: 1200, height: 800, harness: 'harness' });
      await page.evaluate(`(${scriptCheck.toString()})(window.__fake, [])`);
      await page.evaluate(async (fails) => {
        const f = window.__fake;
        let close;
        window.__closeSplash = () => close();
        f.reply('close_splashscreen', () => new Promise((resolve, reject) => (close = () => (fails ? reject('no splash window') : resolve(null)))));
        const layout = JSON.stringify({ __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], splitOrient: 'none' });
        f.reply('is_startup_index_ready', true).reply('load_layout', layout).reply('get_startup_missing_libraries', []);
        await window.__load('shell');
        document.body.appendChild(document.createElement('app-shell'));
      }, closing !== 'closes');
      await waitCalls(page, 'close_splashscreen');
      await page.evaluate(() => {
        window.__fake.emit('watch-auto-disabled', { libraryName: 'Foley' });
        window.__fake.emit('watch-root-missing', { libraryId: 2, libraryName: 'Ambience', atStartup: false });
        window.__fake.emit('portable-ai-adjusted', { disabled: true, failed: false });
      });
      assert.deepEqual(await toastTexts(page), []);
      assert.deepEqual(await calls(page, 'get_startup_missing_libraries'), []);
      await page.evaluate(() => window.__closeSplash());
      await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot
        .querySelectorAll('.toast.error').length === 3, null, { timeout: WAIT_MS });
      const texts = await toastTexts(page);
      assert.match(texts[0], /Foley/);
      assert.match(texts[1], /Ambience/);
      assert.match(texts[2], /AI 連携をオフにしました/);
      await waitCalls(page, 'get_startup_missing_libraries');
      await page.close();
    });
  }
});

describe('a page the program loaded again after its process died', () => {
  test('says so once, in the window\'s language, and drops the mark from its address', async () => {
    const page = await startShell({
      layout: { locale: 'en' },
      setup: () => window.history.replaceState(null, '', `${window.location.pathname}?recovered=1`),
    });
    await page.locator('app-shell ov-toast .toast.info', { hasText: 'The window stopped drawing and was loaded again.' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.location.search), '');
    assert.equal((await toastTexts(page)).filter((t) => t.startsWith('The window stopped drawing')).length, 1);
    assert.deepEqual(page.errors, []);
  });
});
