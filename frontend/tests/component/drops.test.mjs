// Outside files reaching the window against the fake back end: a paste of
// more paths than one resolution takes, folders and files dropped together on
// the library tree and on Scratch, and the registration dialog's name rules.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, stopClock, waitCalls, WAIT_MS } from './browser-support.mjs';

const coll = (id, name, extra = {}) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 0, locked: false, ...extra });
const LIBS = [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 10, parentFolderId: null, sortOrder: 0 }];

async function shell(page, { collections = [], setup = () => {} } = {}) {
  await page.evaluate(([cols, libs]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'] }));
    f.reply('get_collection_tree', { folders: [], collections: cols });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    f.reply('collection_list', []).reply('scratch_list', []).reply('scratch_count', 0);
    f.reply('list_libraries', libs).reply('get_organizing_tree', []).reply('get_folder_tree', []).reply('list_library_sets', { sets: [], activeUuid: null });
  }, [collections, LIBS]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell library-tree .row[data-key="lib:1"]').waitFor({ timeout: WAIT_MS });
}

// An outside drop as the webview delivers it: a uri-list at a page point. Answers
// whether the page took it (the webview would otherwise open the file itself).
const dropAt = (page, selector, uris) => page.evaluate(([sel, list]) => {
  const el = eval(sel);
  const r = el.getBoundingClientRect();
  const dt = new DataTransfer();
  dt.setData('text/uri-list', list.join('\r\n'));
  const at = { clientX: r.left + r.width / 2, clientY: r.top + Math.min(r.height / 2, 60), bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
  document.body.dispatchEvent(new DragEvent('dragenter', at));
  document.body.dispatchEvent(new DragEvent('dragover', at));
  return !document.body.dispatchEvent(new DragEvent('drop', at));
}, [selector, uris]);

const SHELL = "document.querySelector('app-shell').shadowRoot";
const LIB_TREE = `${SHELL}.querySelector('library-tree')`;
const SCRATCH_NODE = `${SHELL}.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot.querySelector('[data-key="sys-scratch"]')`;
const toasts = (page) => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => t.textContent));

function registration(f) {
  f.reply('drag_paths_contain_dir', (a) => a.paths.some((p) => !/\.wav$/.test(p)));
  f.reply('check_library_containment', (a) => ({ kind: /\.wav$/.test(a.path) ? 'notdir' : 'ok' }));
  f.reply('load_ucs_autotag_prefs', JSON.stringify({ keep: 1, autotagOnAdd: false })).reply('save_ucs_autotag_prefs', null);
  let registered = null;
  f.reply('register_library', (a) => { registered = { id: 7, name: a.name, rootPath: a.rootPath, fileCount: 0, parentFolderId: null, sortOrder: 1 }; return 7; });
  f.reply('list_libraries', () => [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 10, parentFolderId: null, sortOrder: 0 }, ...(registered ? [registered] : [])]);
  f.reply('set_library_watch', null);
  f.reply('scan_library_async', (a) => { f.progressLater(a.onProgress, [{ libraryId: 7, phase: 'done', processed: 1, total: 1 }]); return null; });
}

describe('drops and pastes', () => {
  test('pasting 30,000 paths into a collection resolves the first 20,000 and says the rest were left out', async () => {
    const page = await harnessPage({ width: 1200, height: 700, clock: true });
    await shell(page, {
      collections: [coll(5, 'Hits')],
      setup: (f) => {
        f.reply('resolve_files_by_paths', (a) => ({ matched: a.paths.map((_, i) => ({ libraryId: 1, fileId: i + 1 })), unmatched: 0, truncated: false, outside: false, cancelled: false }));
        f.reply('add_collection_items', (a) => ({ added: a.keys.length, limitExceeded: false }));
      },
    });
    await page.locator('app-shell collection-tree .scroll .row').filter({ hasText: 'Hits' }).dblclick();
    await waitCalls(page, 'collection_list');
    // The toast lives a few seconds of the page's time: held still, a busy
    // machine cannot let it go before it is read.
    await stopClock(page);
    const taken = await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', Array.from({ length: 30000 }, (_, i) => `file:///sfx/hit%20${i}.wav`).join('\r\n'));
      return !document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true, composed: true }));
    });
    assert.equal(taken, true);
    await waitCalls(page, 'add_collection_items');
    const [resolve] = await calls(page, 'resolve_files_by_paths');
    assert.equal(resolve.paths.length, 20000);
    assert.equal(resolve.maxCandidates, 20000);
    assert.deepEqual([resolve.paths[0], resolve.paths[19999]], ['/sfx/hit 0.wav', '/sfx/hit 19999.wav']);
    const [add] = await calls(page, 'add_collection_items');
    assert.equal(add.listId, 5);
    assert.equal(add.keys.length, 20000);
    // Past the delay before a long add shows its progress, whose toast the
    // result then takes over; far inside the toast's own three seconds.
    await page.clock.runFor(1000);
    await page.locator('app-shell ov-toast .toast >> text=/一部のファイルだけ/').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('while pasted paths are checked for the collection on screen, its status bar shows how far it has got', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, {
      collections: [coll(5, 'Hits')],
      setup: (f) => {
        f.reply('resolve_files_by_paths', (a) => {
          f.progressLater(a.onProgress, [{ done: 0, total: 3 }, { done: 2, total: 3 }]);
          return new Promise((r) => (window.__release = () => r({ matched: [{ libraryId: 1, fileId: 1 }], unmatched: 0 })));
        });
        f.reply('add_collection_items', (a) => ({ added: a.keys.length, limitExceeded: false }));
      },
    });
    await page.locator('app-shell collection-tree .scroll .row').filter({ hasText: 'Hits' }).dblclick();
    await waitCalls(page, 'collection_list');
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', ['a', 'b', 'c'].map((n) => `file:///sfx/${n}.wav`).join('\r\n'));
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true, composed: true }));
    });
    const note = page.locator('app-shell ov-status-bar path-resolution-status');
    await note.filter({ hasText: 'ファイルを確認中… 2 / 3' }).waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => window.__release());
    await waitCalls(page, 'add_collection_items');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('path-resolution-status').shadowRoot.textContent.trim() === '',
      null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a folder and files dropped on the library tree: the folder is registered, the files pass quietly; files alone are refused', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: registration });
    assert.equal(await dropAt(page, LIB_TREE, ['file:///sfx/Doors', 'file:///sfx/a.wav', 'file:///sfx/b.wav']), true);
    await page.locator('add-library-dialog').waitFor({ state: 'attached', timeout: WAIT_MS });
    assert.equal(await page.locator('add-library-dialog input').inputValue(), 'Doors');
    await page.locator('add-library-dialog .primary').click();
    await waitCalls(page, 'scan_library_async');
    assert.deepEqual(await calls(page, 'register_library'), [{ name: 'Doors', rootPath: '/sfx/Doors' }]);
    assert.deepEqual((await calls(page, 'check_library_containment')).map((c) => c.path), ['/sfx/Doors', '/sfx/a.wav', '/sfx/b.wav']);
    const [scan] = await calls(page, 'scan_library_async');
    assert.deepEqual([scan.libraryId, scan.deleteOnCancel], [7, true]);
    assert.deepEqual(JSON.parse((await calls(page, 'save_ucs_autotag_prefs'))[0].payload), { keep: 1, autotagOnAdd: false });
    await page.locator('app-shell ov-toast .toast >> text=/Doors/').waitFor({ timeout: WAIT_MS });
    assert.ok(!(await toasts(page)).some((t) => t.includes('フォルダをドロップ')));

    // A drop behind an open dialog lands nowhere.
    await page.evaluate(async () => {
      const { inputDialog } = await import('/src/dialogs/ov-input-dialog.ts');
      void inputDialog({ title: 'x' });
    });
    await page.locator('ov-input-dialog').waitFor({ state: 'attached', timeout: WAIT_MS });
    assert.equal(await dropAt(page, LIB_TREE, ['file:///sfx/Later']), true);
    await page.keyboard.press('Escape');
    await page.locator('ov-input-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal((await calls(page, 'check_library_containment')).length, 3);

    // Files alone are no library: the tree is no target for them (the page still
    // takes the drop), and the user is told to drop a folder.
    assert.equal(await dropAt(page, LIB_TREE, ['file:///sfx/c.wav', 'file:///sfx/d.wav']), true);
    await waitCalls(page, 'drag_paths_contain_dir', 2);
    await page.locator('app-shell ov-toast .toast >> text=/フォルダをドロップしてください/').waitFor({ timeout: WAIT_MS });
    assert.equal((await calls(page, 'check_library_containment')).length, 3);
    assert.equal((await calls(page, 'register_library')).length, 1);
    await page.close();
  });

  test('a folder dragged in lands on the library tree only once the program said it is one; a drop before the answer waits for it', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    // The program answers the folder question when the test releases it.
    const held = (f) => f.reply('drag_paths_contain_dir', (a) => new Promise((r) => (window.__answer = () => r(a.paths.some((p) => !/\.wav$/.test(p))))));
    await shell(page, { setup: new Function('f', `(${registration})(f); (${held})(f);`) });
    const frame = () => page.evaluate(() => !!document.querySelector('.ov-file-drop-frame'));
    const at = (type) => page.evaluate(([sel, kind]) => {
      const r = eval(sel).getBoundingClientRect();
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'Doors'));
      const ev = { clientX: r.left + 40, clientY: r.top + 40, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
      return !document.body.dispatchEvent(new DragEvent(kind, ev));
    }, [LIB_TREE, type]);
    const hand = (paths) => page.evaluate((p) => window.__fake.emit('orvane://file-drag', { paths: p }), paths);

    await hand(['/sfx/Doors']);
    await at('dragenter');
    await waitCalls(page, 'drag_paths_contain_dir');
    assert.deepEqual(await calls(page, 'drag_paths_contain_dir'), [{ paths: ['/sfx/Doors'] }]);
    assert.equal(await frame(), false, 'no frame while the question is open');
    await page.evaluate(() => window.__answer());
    await page.waitForFunction(() => !!document.querySelector('.ov-file-drop-frame'), null, { timeout: WAIT_MS });
    await at('dragover');
    assert.equal((await calls(page, 'drag_paths_contain_dir')).length, 1, 'asked once per drag');
    assert.equal(await at('drop'), true);
    await page.locator('add-library-dialog').waitFor({ state: 'attached', timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await page.locator('add-library-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });

    // Dropped before the program answered: the drop waits, then registers the folder.
    await hand(['/sfx/Wind']);
    await at('dragenter');
    await waitCalls(page, 'drag_paths_contain_dir', 2);
    assert.equal(await at('drop'), true);
    await settle(page);
    assert.equal((await calls(page, 'check_library_containment')).length, 1);
    await page.evaluate(() => window.__answer());
    await page.locator('add-library-dialog').waitFor({ state: 'attached', timeout: WAIT_MS });
    assert.equal(await page.locator('add-library-dialog input').inputValue(), 'Wind');
    await page.keyboard.press('Escape');

    // Files alone: no frame over the tree, nothing registered.
    await hand(['/sfx/a.wav']);
    await at('dragenter');
    await waitCalls(page, 'drag_paths_contain_dir', 3);
    await page.evaluate(() => window.__answer());
    await settle(page);
    assert.equal(await frame(), false);
    assert.equal(await at('drop'), true);
    await settle(page);
    assert.deepEqual((await calls(page, 'check_library_containment')).map((c) => c.path), ['/sfx/Doors', '/sfx/Wind']);
    await page.close();
  });

  test('a folder and files dropped on Scratch are copied there as one import', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: (f) => f.reply('scratch_add', (a) => ({ added: a.items.map((_, i) => i + 1), updated: [], existing: [], aborted: null, capped: false, skippedInLibrary: 1, failed: 0, failedInUse: 0, rangeFallback: false })) });
    assert.equal(await dropAt(page, SCRATCH_NODE, ['file:///sfx/Doors', 'file:///sfx/a.wav']), true);
    await waitCalls(page, 'scratch_add');
    const [add] = await calls(page, 'scratch_add');
    assert.deepEqual(add.items.map((i) => [i.path, i.name, i.sourceApp]), [['/sfx/Doors', 'Doors', 'drop'], ['/sfx/a.wav', 'a.wav', 'drop']]);
    assert.deepEqual(await calls(page, 'register_library'), []);
    await page.locator('app-shell ov-toast .toast >> text=/ライブラリに登録されていないファイルだけ/').waitFor({ timeout: WAIT_MS });
    await waitCalls(page, 'scratch_list');
    // The tree's "Add files to Scratch..." copies what the picker chose.
    await page.evaluate(() => window.__fake.reply('pick_scratch_files', ['/sfx/c.wav']));
    await page.evaluate((sel) => eval(sel).dispatchEvent(new CustomEvent('scratch-add-requested', { bubbles: true, composed: true })), SCRATCH_NODE);
    await waitCalls(page, 'scratch_add', 2);
    assert.deepEqual((await calls(page, 'scratch_add'))[1].items.map((i) => [i.path, i.sourceApp]), [['/sfx/c.wav', 'dialog']]);
    await page.close();
  });

  test('six WAV files and one without a fmt chunk dropped on Scratch: its row ends idle whatever order the analysis records arrive in', async () => {
    const good = Array.from({ length: 6 }, (_, i) => `file:///sfx/take_${i + 1}.wav`);
    // The program's records of the analysis that follows, numbered as made: its
    // start, its progress, its end, and the lamp of the files it could not read.
    const records = {
      start: { libraryId: 0, done: 0, total: 6, active: true, pending: false, etaSecs: null, failed: 0, lampOnly: false, seq: 11 },
      half: { libraryId: 0, done: 3, total: 6, active: true, pending: false, etaSecs: null, failed: 0, lampOnly: false, seq: 12 },
      end: { libraryId: 0, done: 6, total: 6, active: false, pending: false, etaSecs: null, failed: 0, lampOnly: false, seq: 13 },
      lamp: { libraryId: 0, done: 0, total: 0, active: false, pending: false, etaSecs: null, failed: 0, lampOnly: true, seq: 14 },
    };
    const orders = [
      ['in order', ['start', 'half', 'end', 'lamp']],
      ['the end before the start', ['end', 'lamp', 'start', 'half']],
      ['the end overtaken by the progress', ['start', 'end', 'half', 'lamp']],
      ['the lamp first', ['lamp', 'start', 'end', 'half']],
    ];
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: (f) => {
      f.scratch([]);
      f.reply('scratch_add', (a) => ({ added: a.items.filter((i) => !i.path.endsWith('nofmt.wav')).map((_, i) => i + 1), updated: [], existing: [],
        aborted: null, capped: false, skippedInLibrary: 0, failed: 1, failedInUse: 0, rangeFallback: false,
        refused: [{ path: '/sfx/nofmt.wav', reason: 'WAV に fmt チャンクがありません' }] }));
    } });
    const scratchRow = () => page.evaluate((sel) => { const r = eval(sel); return { analyzing: r.classList.contains('status-analyzing'), tip: r.title }; }, SCRATCH_NODE);
    for (const [what, order] of orders) {
      const adds = (await calls(page, 'scratch_add')).length;
      assert.equal(await dropAt(page, SCRATCH_NODE, [...good, 'file:///sfx/nofmt.wav']), true);
      await waitCalls(page, 'scratch_add', adds + 1);
      const bumped = Object.fromEntries(Object.entries(records).map(([k, r]) => [k, { ...r, seq: r.seq + adds * 10 }]));
      await page.evaluate((rs) => rs.forEach((r) => window.__fake.emit('similarity-index-progress', r)), order.map((k) => bumped[k]));
      await settle(page);
      await page.evaluate(() => document.querySelector('app-shell').updateComplete);
      const row = await scratchRow();
      assert.equal(row.analyzing, false, what);
      assert.doesNotMatch(row.tip, /解析中/, `${what}: back to its idle title`);
    }
    await page.locator('app-shell ov-toast .toast >> text=/nofmt\.wav/').first().waitFor({ timeout: WAIT_MS });
    await page.close();
  });

  test('a library name is trimmed before registering, and a blank or taken name cannot be confirmed', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: registration });
    await dropAt(page, LIB_TREE, ['file:///sfx/Doors']);
    const input = page.locator('add-library-dialog input');
    const add = page.locator('add-library-dialog .primary');
    for (const [text, enabled] of [['   ', false], [' foley ', false], ['  My Doors  ', true]]) {
      await input.fill(text);
      assert.equal(await add.isEnabled(), enabled, JSON.stringify(text));
    }
    await add.click();
    await waitCalls(page, 'register_library');
    assert.deepEqual(await calls(page, 'register_library'), [{ name: 'My Doors', rootPath: '/sfx/Doors' }]);
    await page.close();
  });

  test('a drop whose paths the webview hides takes them from the window, before or after the drop', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: registration });
    // Files only, as the webview shows them: no uri-list to read.
    const hiddenDrop = () => page.evaluate((sel) => {
      const r = eval(sel).getBoundingClientRect();
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'Doors'));
      const at = { clientX: r.left + 40, clientY: r.top + 40, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
      document.body.dispatchEvent(new DragEvent('dragenter', at));
      return !document.body.dispatchEvent(new DragEvent('drop', at));
    }, LIB_TREE);
    const hand = (paths) => page.evaluate((p) => window.__fake.emit('orvane://file-drag', { paths: p }), paths);
    await hand(['/sfx/Doors']);
    assert.equal(await hiddenDrop(), true);
    await page.locator('add-library-dialog').waitFor({ state: 'attached', timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await page.locator('add-library-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await hiddenDrop(), true);
    await hand(['/sfx/Wind']);
    await page.locator('add-library-dialog').waitFor({ state: 'attached', timeout: WAIT_MS });
    assert.equal(await page.locator('add-library-dialog input').inputValue(), 'Wind');
    assert.deepEqual((await calls(page, 'check_library_containment')).map((c) => c.path), ['/sfx/Doors', '/sfx/Wind']);
    await page.close();
  });
});

