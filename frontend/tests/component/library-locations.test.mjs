// The library location check against the fake back end: rows from the
// verification, repairs by candidate, re-pointing refused while a scan runs,
// a folder search with its summary, and cancelling the first refresh.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const LIBS = [
  { id: 1, name: 'Foley', rootPath: '/sfx/foley', displayPath: '/sfx/foley' },
  { id: 2, name: 'Ambience', rootPath: '/old/amb', displayPath: '/old/amb', rootMissing: true },
  { id: 3, name: 'Weapons', rootPath: '/sfx/weapons', displayPath: '/sfx/weapons' },
  { id: 4, name: 'Vehicles', rootPath: '/old/veh', displayPath: '/old/veh', rootMissing: true },
  { id: 5, name: 'Crowds', rootPath: '/old/crowd', displayPath: '/old/crowd', rootMissing: true },
];
const VERDICTS = [
  { libraryId: 1, state: 'ok', missing: [] },
  { libraryId: 2, state: 'root-missing', missing: [] },
  { libraryId: 3, state: 'files-missing', missing: ['guns/shot1.wav', 'guns/shot2.wav'] },
  { libraryId: 4, state: 'root-missing', missing: [] },
  { libraryId: 5, state: 'root-missing', missing: [] },
];

async function dialogPage(theme = 'dark', setup = () => {}) {
  const page = await harnessPage({ theme, width: 1000, height: 640 });
  await page.evaluate(([libs, verdicts]) => {
    const f = window.__fake;
    f.reply('list_libraries', libs).reply('get_portable_info', { isPortable: false }).reply('list_scan_busy_libraries', [])
      .reply('load_library_locations_prefs', null).reply('save_library_locations_prefs', null)
      .reply('verify_library_locations', { verdicts, cancelled: false });
  }, [LIBS, VERDICTS]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    const { openLibraryLocations } = await import('/src/dialogs/library-locations-dialog.ts');
    window.__changes = [];
    void openLibraryLocations({ changed: () => window.__changes.push(1) });
  });
  await page.locator('library-locations-dialog .tr[data-id="5"]').waitFor({ timeout: WAIT_MS });
  await page.locator('library-locations-dialog .refreshing').waitFor({ state: 'detached', timeout: WAIT_MS });
  return page;
}
const states = (page) => page.evaluate(() => [...document.querySelector('library-locations-dialog').shadowRoot.querySelectorAll('.tr[data-id]')]
  .map((r) => [Number(r.dataset.id), r.dataset.state, r.querySelector('[data-action]')?.dataset.action ?? null]));
const footer = (page) => page.locator('library-locations-dialog .status-area').textContent();

describe('library location check', () => {
  test('rows follow the verification; a missing root has no Match button in the standard edition; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await dialogPage(theme);
      assert.deepEqual(await states(page), [[1, 'ok', null], [2, 'root-missing', null], [3, 'files-missing', 'rescan'], [4, 'root-missing', null], [5, 'root-missing', null]]);
      assert.equal(await page.locator('library-locations-dialog .tr[data-id="3"] .status span').getAttribute('title'), 'guns/shot1.wav\nguns/shot2.wav');
      await shot(page, `library-location-${theme}`);
      await page.close();
    }
  });

  test('a folder search that relinks one, finds candidates for another and nothing for a third says 1 / 1 / 1; a candidate can then be used', async () => {
    const page = await dialogPage('dark', (f) => {
      f.reply('pick_folder', '/new');
      f.reply('search_library_roots', { cancelled: false, incomplete: false, rows: [
        { libraryId: 2, candidates: [{ path: '/new/amb', full: true, missing: [], nameMatches: true }], rebind: { status: 'adopted-full', missing: [] }, error: null },
        { libraryId: 4, candidates: [{ path: '/new/cars', full: false, missing: ['a.wav'], nameMatches: false }], rebind: null, error: null },
        { libraryId: 5, candidates: [], rebind: null, error: null },
      ] });
      f.reply('rebind_library_root', (a) => ({ status: 'adopted-partial', missing: ['a.wav'], path: a.newRoot }));
    });
    await page.locator('library-locations-dialog .search').click();
    await waitCalls(page, 'search_library_roots');
    assert.deepEqual(await calls(page, 'search_library_roots'), [{ parent: '/new', libraryIds: [2, 4, 5] }]);
    await page.locator('library-locations-dialog .info').waitFor({ timeout: WAIT_MS });
    assert.match(await footer(page), /1 \/ .*1 \/ .*1/);
    assert.deepEqual((await states(page)).map((s) => s[1]), ['ok', 'fixed', 'files-missing', 'root-missing', 'root-missing']);
    await page.locator('library-locations-dialog .cand [data-action="pick"]').click();
    await waitCalls(page, 'rebind_library_root');
    assert.deepEqual(await calls(page, 'rebind_library_root'), [{ libraryId: 4, newRoot: '/new/cars' }]);
    await page.locator('library-locations-dialog .tr[data-id="4"][data-state="files-missing"]').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('library-locations-dialog .tr[data-id="4"] .path').textContent(), '/new/cars');
    assert.ok((await page.evaluate(() => window.__changes.length)) >= 2);
    await page.close();
  });

  test('re-pointing while a scan runs is refused in the footer and the scanning set is read again', async () => {
    const page = await dialogPage('dark', (f) => {
      f.reply('pick_folder', '/elsewhere');
      f.reply('rebind_library_root', { status: 'scan-busy', missing: [], path: '' });
    });
    const before = (await calls(page, 'list_scan_busy_libraries')).length;
    await page.locator('library-locations-dialog .tr[data-id="2"] .browse').click();
    await page.locator('library-locations-dialog .error').waitFor({ timeout: WAIT_MS });
    assert.match(await footer(page), /スキャン中/);
    assert.ok((await calls(page, 'list_scan_busy_libraries')).length > before);
    assert.equal((await states(page))[1][1], 'root-missing');
    await page.close();
  });

  test('the title, notes, table and footer text grow with the text scale', async () => {
    const page = await dialogPage('light', () => document.documentElement.style.setProperty('--text-scale', '1.5'));
    const sizes = await page.evaluate(() => {
      const root = document.querySelector('library-locations-dialog').shadowRoot;
      return ['h2', '.guide', '.table', '.status-area'].map((sel) => Math.round(parseFloat(getComputedStyle(root.querySelector(sel)).fontSize)));
    });
    assert.deepEqual(sizes, [22, 18, 18, 18]);
    await page.close();
  });

  test('Escape during the first refresh cancels it and closes the dialog', async () => {
    const page = await harnessPage({ width: 1000, height: 640 });
    await page.evaluate(async (libs) => {
      const f = window.__fake;
      f.reply('list_libraries', libs).reply('get_portable_info', { isPortable: false }).reply('list_scan_busy_libraries', [])
        .reply('load_library_locations_prefs', null).reply('cancel_startup_matching', null)
        .reply('verify_library_locations', () => new Promise(() => {}));
      const { openLibraryLocations } = await import('/src/dialogs/library-locations-dialog.ts');
      void openLibraryLocations({ changed: () => {} });
    }, LIBS);
    await page.locator('library-locations-dialog .refreshing').waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await waitCalls(page, 'cancel_startup_matching');
    await page.locator('library-locations-dialog .dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.close();
  });

  test('the focus stays in the dialog while the refresh locks its buttons, then goes back where it was', async () => {
    const page = await harnessPage({ width: 1000, height: 640 });
    await page.evaluate(async ([libs, verdicts]) => {
      const f = window.__fake;
      f.reply('list_libraries', libs).reply('get_portable_info', { isPortable: false }).reply('list_scan_busy_libraries', [])
        .reply('load_library_locations_prefs', null)
        .reply('verify_library_locations', () => new Promise((r) => (window.__finishVerify = () => r({ verdicts, cancelled: false }))));
      const input = document.createElement('input');
      input.id = 'opener';
      document.body.append(input);
      input.focus();
      const { openLibraryLocations } = await import('/src/dialogs/library-locations-dialog.ts');
      void openLibraryLocations(() => {});
    }, [LIBS, VERDICTS]);
    const focused = () => page.evaluate(() => {
      const host = document.activeElement;
      const inner = host?.shadowRoot?.activeElement;
      return inner ? `${host.localName} ${inner.className}` : (host?.id || host?.localName);
    });
    await page.locator('library-locations-dialog .refreshing').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => document.activeElement?.localName === 'library-locations-dialog', null, { timeout: WAIT_MS });
    assert.equal(await focused(), 'library-locations-dialog dialog wide');
    await page.evaluate(() => window.__finishVerify());
    await page.locator('library-locations-dialog .refreshing').waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.waitForFunction(() => document.activeElement?.shadowRoot?.activeElement?.classList.contains('close-btn'), null, { timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await page.locator('library-locations-dialog .dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await focused(), 'opener');
    await page.close();
  });
});
