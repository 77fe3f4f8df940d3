// A newcomer's first minutes against the fake back end: the empty library
// tree says where a folder goes and offers the button that adds one; the
// first scan of a new library runs as a progress toast in the lower right and
// a line along its row, and ends in its result; once registered, the list
// shows what the highlighted scope holds.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';
import { fileRow, startShell } from './shell-support.mjs';

// A library tree (and the toast host) over the given libraries.
async function treePage({ libs = [], theme = 'dark', width = 320, height = 420 } = {}) {
  const page = await harnessPage({ theme, width, height });
  await page.evaluate(async (list) => {
    window.__fake.reply('list_libraries', list).reply('get_organizing_tree', []).reply('get_folder_tree', []);
    await window.__load('libraries');
    document.body.style.cssText = 'margin:0;height:100vh;display:flex;flex-direction:column;background:var(--bg-pane)';
    const t = document.createElement('library-tree');
    t.style.cssText = 'flex:1;min-height:0';
    window.__events = [];
    for (const name of ['library-add-requested', 'scan-finished']) t.addEventListener(name, (e) => window.__events.push([name, e.detail ?? null]));
    document.body.append(t, document.createElement('ov-toast'));
    await t.refresh();
    await t.updateComplete;
  }, libs);
  return page;
}

const toasts = (page) => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => ({
  kind: t.dataset.kind ?? t.className.replace('toast ', ''), text: t.querySelector('.text').textContent.trim(),
  fill: t.querySelector('.fill')?.style.width ?? null, cancel: t.querySelector('.cancel')?.textContent ?? null,
})));

// A scan the test drives record by record: `window.__send(record)`.
const holdScans = (page) => page.evaluate(() => {
  const f = window.__fake;
  f.reply('scan_library_async', (a) => {
    window.__channel = a.onProgress;
    return null;
  });
  f.reply('cancel_scan', null).reply('delete_library', null);
  window.__send = (payload) => f.emit('orvane://progress', { channel: window.__channel, payload });
});

describe('the empty library tree', () => {
  test('says where a folder goes in a drop area with the button that adds a library; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await treePage({ theme });
      const welcome = page.locator('library-tree .welcome');
      await welcome.waitFor({ timeout: WAIT_MS });
      assert.equal(await welcome.locator('.welcome-text').textContent(), 'フォルダをドラッグ＆ドロップしてください');
      // Readable at a glance: larger than the tree's rows, in the primary text colour.
      const style = await welcome.locator('.welcome-text').evaluate((e) => ({ size: parseFloat(getComputedStyle(e).fontSize), weight: getComputedStyle(e).fontWeight }));
      assert.ok(style.size >= 14, `text size ${style.size}`);
      assert.equal(style.weight, '600');
      // No "all libraries" row over nothing.
      assert.equal(await page.locator('library-tree .row.all').count(), 0);
      await shot(page, `first-start-tree-${theme}`);
      await welcome.locator('.welcome-add').click();
      assert.deepEqual(await page.evaluate(() => window.__events), [['library-add-requested', null]]);
      await page.close();
    }
  });
});

describe('the first scan of a new library', () => {
  test('runs as a progress toast with its counts and a cancel button, and a line along its row; ends as "registered"', async () => {
    const page = await treePage({ libs: [{ id: 5, name: 'Foley', rootPath: '/sfx/foley', fileCount: 0 }] });
    await holdScans(page);
    await page.evaluate(() => void document.querySelector('library-tree').scanInBackground([5]));
    await page.waitForFunction(() => !!window.__channel, null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__send({ libraryId: 5, phase: 'scanning', processed: 0, total: 0 }));
    await page.waitForFunction(() => document.querySelector('ov-toast').shadowRoot.querySelector('.toast.progress .text')?.textContent.includes('スキャン中'), null, { timeout: WAIT_MS });
    // The total is not known yet: the bars sweep.
    assert.equal(await page.locator('library-tree .row[data-key="lib:5"] .scan-bar.sweep').count(), 1);
    await page.evaluate(() => window.__send({ libraryId: 5, phase: 'scanning', processed: 250, total: 1000 }));
    await page.waitForFunction(() => document.querySelector('ov-toast').shadowRoot.querySelector('.toast.progress .text')?.textContent.includes('250 / 1,000'), null, { timeout: WAIT_MS });
    const [running] = await toasts(page);
    assert.deepEqual(running, { kind: 'progress', text: '「Foley」: ファイルをスキャン中... ( 250 / 1,000 )', fill: '25%', cancel: 'スキャンをキャンセル' });
    assert.equal(await page.locator('library-tree .row[data-key="lib:5"] .scan-bar > span').evaluate((e) => e.style.width), '25%');
    // The whole status stays readable on the row; the name gives way first.
    assert.equal(await page.locator('library-tree .row[data-key="lib:5"] .status').getAttribute('title'), 'ファイルをスキャン中... ( 250 / 1,000 )');
    await shot(page, 'first-start-scanning-dark');

    await page.evaluate(() => window.__send({ libraryId: 5, phase: 'done', processed: 1000, total: 1000 }));
    await page.waitForFunction(() => window.__events.some(([n]) => n === 'scan-finished'), null, { timeout: WAIT_MS });
    await page.waitForFunction(() => !document.querySelector('ov-toast').shadowRoot.querySelector('.toast.progress'), null, { timeout: WAIT_MS });
    // One toast: the progress turned into the result.
    assert.deepEqual((await toasts(page)).map((t) => [t.kind, t.text]), [['info', 'ライブラリ「Foley」を登録しました']]);
    assert.deepEqual(await page.evaluate(() => window.__events.find(([n]) => n === 'scan-finished')[1]),
      { libraryId: 5, phase: 'done', firstRegistration: true });
    await page.close();
  });

  test('the toast cancels the scan; a cancelled registration says so; a rescan raises no toast', async () => {
    const page = await treePage({ libs: [{ id: 5, name: 'Foley', rootPath: '/sfx/foley', fileCount: 0 }, { id: 6, name: 'Rain', rootPath: '/sfx/rain', fileCount: 9 }] });
    await holdScans(page);
    await page.evaluate(() => void document.querySelector('library-tree').startScan(6, {}));
    await page.waitForFunction(() => !!window.__channel, null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__send({ libraryId: 6, phase: 'scanning', processed: 1, total: 9 }));
    await page.locator('library-tree .row[data-key="lib:6"] .status').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await toasts(page), []);
    await page.evaluate(() => window.__send({ libraryId: 6, phase: 'done', processed: 9, total: 9 }));
    await page.waitForFunction(() => window.__events.length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__events), [['scan-finished', { libraryId: 6, phase: 'done', firstRegistration: false }]]);

    await page.evaluate(() => {
      window.__channel = null;
      void document.querySelector('library-tree').scanInBackground([5]);
    });
    await page.waitForFunction(() => !!window.__channel, null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__send({ libraryId: 5, phase: 'scanning', processed: 3, total: 10 }));
    const cancel = page.locator('ov-toast .toast.progress .cancel');
    await cancel.waitFor({ timeout: WAIT_MS });
    await cancel.click();
    await waitCalls(page, 'cancel_scan');
    assert.deepEqual(await calls(page, 'cancel_scan'), [{ libraryId: 5 }]);
    await page.evaluate(() => {
      window.__fake.reply('list_libraries', [{ id: 6, name: 'Rain', rootPath: '/sfx/rain', fileCount: 9 }]);
      window.__send({ libraryId: 5, phase: 'cancelled', processed: 0, total: 0 });
    });
    await page.waitForFunction(() => !document.querySelector('ov-toast').shadowRoot.querySelector('.toast.progress'), null, { timeout: WAIT_MS });
    assert.deepEqual((await toasts(page)).map((t) => [t.kind, t.text]), [['info', '「Foley」の登録を取り消しました']]);
    await page.close();
  });
});

describe('after the first registration', () => {
  test('the list shows what the highlighted scope holds; a search already typed is left alone', async () => {
    const page = await startShell({
      setup: (f) => {
        f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 2, parentFolderId: null, sortOrder: 0 }]);
      },
    });
    await page.evaluate((files) => window.__fake.reply('search_files', { files, indexGeneration: 1 }), [fileRow(1, 'a.wav'), fileRow(2, 'b.wav')]);
    const tree = () => document.querySelector('app-shell').shadowRoot.querySelector('library-tree');
    const finish = (detail) => page.evaluate(([d, t]) => eval(t)().dispatchEvent(new CustomEvent('scan-finished', { detail: d, bubbles: true, composed: true })),
      [detail, `(${tree.toString()})`]);
    const box = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').value);
    // A rescan, or a registration that failed, leaves an idle list as it is (the choice is made as the event arrives).
    await finish({ libraryId: 1, phase: 'done', firstRegistration: false });
    await finish({ libraryId: 1, phase: 'error', firstRegistration: true });
    assert.equal(await box(), '');

    await finish({ libraryId: 1, phase: 'done', firstRegistration: true });
    await waitCalls(page, 'search_files');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.length === 2, null, { timeout: WAIT_MS });
    const shown = await page.evaluate((t) => ({
      all: eval(t)().shadowRoot.querySelector('.row.all').classList.contains('selected'),
      box: document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').value,
    }), `(${tree.toString()})`);
    assert.deepEqual(shown, { all: true, box: '' }, 'the box holds only what the user typed');
    assert.deepEqual((await calls(page, 'search_files')).map((c) => c.req.query), ['*']);

    // The user's own search stays: a later registration does not replace it.
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await waitCalls(page, 'search_files', 2);
    await finish({ libraryId: 1, phase: 'done', firstRegistration: true });
    assert.equal(await box(), 'door');
    assert.deepEqual((await calls(page, 'search_files')).map((c) => c.req.query), ['*', 'door']);
    await page.close();
  });
});
