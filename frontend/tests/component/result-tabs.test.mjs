// Result tabs in the window against the fake back end: pinning results,
// showing and closing pins, the tab limit, saving results as a collection or
// the search as a smart collection, and finding the playing sound.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, stopClock, WAIT_MS, waitCalls } from './browser-support.mjs';

const row = (id, fileName) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav', absolutePath: `/sfx/doors/${fileName}`,
  sizeBytes: 1000, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
  durationMs: 1500, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0,
});
const RESULTS = [row(1, 'door_a.wav'), row(2, 'door_b.wav'), row(3, 'door_c.wav')];

async function shell(page, { pins = [], setup = () => {} } = {}) {
  await page.evaluate(async ([results, tabs]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], pinnedTabs: { tabs, activeId: 'search' } }));
    f.reply('search_files', { files: results, indexGeneration: 1 });
    f.reply('list_pins', tabs.map((t) => ({ id: Number(t.id), name: t.label })));
  }, [RESULTS, pins]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell result-tab-bar .tab').first().waitFor({ timeout: WAIT_MS });
}

async function search(page, text) {
  const input = page.locator('app-shell search-bar input');
  await input.fill(text);
  await input.press('Enter');
  await page.locator('app-shell .results-bar .hits >> text=ヒット: 3').waitFor({ timeout: WAIT_MS });
}

const tabLabels = (page) => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
  .querySelectorAll('.tab')].map((t) => t.querySelector('.label').textContent));
const pinTab = (i) => ({ id: String(100 + i), label: `Pin ${i}`, query: 'x', scope: [], tags: [], similarSeed: null, semanticQuery: null });

describe('result tabs', () => {
  test('a tab reserves the width of its own label in bold, not of its icon: the spinner of a running search leaves the label as it was', async () => {
    const page = await harnessPage();
    await shell(page);
    const label = () => page.evaluate(() => {
      const tab = document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab[data-id="search"]');
      const l = tab.shadowRoot.querySelector('.label');
      return { reserved: l.getAttribute('data-label'), width: l.getBoundingClientRect().width, text: tab.querySelector('.label').textContent };
    });
    const idle = await label();
    assert.equal(idle.reserved, idle.text);
    await page.evaluate(async () => {
      const bar = document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar');
      bar.tabs = bar.tabs.map((t) => (t.id === 'search' ? { ...t, busy: true } : t));
      await bar.updateComplete;
    });
    // The tab copies its label when its children change, a turn after the bar drew.
    await settle(page);
    assert.ok(await page.evaluate(() => !!document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.glyph.busy:not(.off)')));
    assert.deepEqual(await label(), idle);
    await page.close();
  });

  test('pinning keeps the results in a tab of their own, shown from the native pin and closed through it', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: (f) => {
      f.reply('create_pin_with_items', 41).reply('close_pin', null);
    } });
    await search(page, 'explosion metal large debris');
    await page.locator('app-shell .rb.pin').click();
    await waitCalls(page, 'create_pin_with_items');
    assert.deepEqual(await calls(page, 'create_pin_with_items'), [{ name: '検索結果 (キーワード): explosion metal',
      keys: [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 2 }, { libraryId: 1, fileId: 3 }] }]);
    assert.deepEqual(await tabLabels(page), ['検索結果 (キーワード)', '検索結果 (キーワード): explosion metal']);
    // The pin does not take over; shown, it holds the pinned rows.
    await page.locator('app-shell result-tab-bar .tab[data-id="41"]').click();
    await page.locator('app-shell .results-bar .hits >> text=ヒット: 3').waitFor({ timeout: WAIT_MS });
    assert.equal((await calls(page, 'collection_list')).length, 0);
    assert.equal(await page.locator('app-shell .rb.pin').isDisabled(), true);
    // The pin's bar names the conditions it was found with.
    assert.deepEqual(await page.locator('app-shell .pin-conditions ov-chip').allTextContents(), ['explosion metal large debris']);
    await shot(page, 'result-tabs-pinned-dark');
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => JSON.parse(c.payload).pinnedTabs?.activeId === '41'), null, { timeout: WAIT_MS });
    await page.locator('app-shell result-tab-bar .tab[data-id="41"] .close').click();
    await waitCalls(page, 'close_pin');
    assert.deepEqual(await calls(page, 'close_pin'), [{ listId: 41 }]);
    assert.deepEqual(await tabLabels(page), ['検索結果 (キーワード)']);
    assert.equal(await page.locator('app-shell result-tab-bar .tab.active').getAttribute('data-id'), 'search');
    await page.close();
  });

  test('a new pin is written to the layout at once, not after the quiet time of other changes', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: (f) => f.reply('create_pin_with_items', 41).reply('save_layout', null) });
    await search(page, 'door');
    await stopClock(page);
    await page.locator('app-shell .rb.pin').click();
    await page.locator('app-shell result-tab-bar .tab[data-id="41"]').waitFor({ timeout: WAIT_MS });
    await settle(page);
    const saved = (await calls(page, 'save_layout')).map((c) => JSON.parse(c.payload).pinnedTabs?.tabs?.map((t) => t.id) ?? []);
    assert.deepEqual(saved.at(-1), ['41'], 'written with the clock stopped');
    await page.close();
  });

  test('with 19 pins open a new pin is refused; a pin the native side lost is dropped at start', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    const pins = Array.from({ length: 20 }, (_, i) => pinTab(i));
    await shell(page, { pins, setup: (f) => f.reply('list_pins', Array.from({ length: 19 }, (_, i) => ({ id: 100 + i, name: `Pin ${i}` }))).reply('create_pin_with_items', 1) });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelectorAll('result-tab-bar').length === 1 &&
      document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 20, null, { timeout: WAIT_MS });
    await search(page, 'door');
    await page.locator('app-shell .rb.pin').click();
    await page.locator('app-shell ov-toast .toast.error >> text=/20 個まで/').waitFor({ timeout: WAIT_MS });
    assert.equal((await calls(page, 'create_pin_with_items')).length, 0);
    // A restored pin reads its rows from the native side when shown.
    await page.evaluate((r) => window.__fake.reply('collection_list', [r]), RESULTS[1]);
    await page.locator('app-shell result-tab-bar .tab[data-id="105"]').click();
    await page.locator('app-shell .results-bar .hits >> text=ヒット: 1').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await calls(page, 'collection_list'), [{ listId: 105 }]);
    await page.close();
  });

  test('pins come back at start under their names now: a tab whose pin changed id by its label, a pin without a tab bare', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    const saved = [{ ...pinTab(1), id: '11', label: 'Doors' }, { ...pinTab(2), id: '12', label: 'Rain', query: 'rain' }];
    await shell(page, { pins: saved, setup: (f) => f.reply('list_pins', [{ id: 11, name: 'Doors (wood)' }, { id: 31, name: 'Rain' }, { id: 40, name: 'Cars' }]) });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 4,
      null, { timeout: WAIT_MS });
    assert.deepEqual((await tabLabels(page)).slice(1), ['Doors (wood)', 'Rain', 'Cars']);
    await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).pinnedTabs.tabs.length === 3, null, { timeout: WAIT_MS });
    const stored = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout)).pinnedTabs.tabs;
    assert.deepEqual(stored.map((t) => [t.id, t.query]), [['11', 'x'], ['31', 'rain'], ['40', '']], 'the renumbered pin keeps its conditions');
    await page.close();
  });

  test('saving results as a collection: a free default name, duplicates refused, failures toasted', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { setup: (f) => f.reply('get_collection_tree', { folders: [], collections: [{ id: 1, name: '検索結果 (キーワード): door', kind: 'collection', parentFolderId: null, color: null, locked: false }] }) });
    await search(page, 'door');
    await page.locator('app-shell .rb.collectionize').click();
    const input = page.locator('ov-input-dialog input');
    assert.equal(await input.inputValue(), '検索結果 (キーワード): door (1)');
    await input.fill('検索結果 (キーワード): DOOR');
    assert.equal(await page.locator('ov-input-dialog .error').textContent(), '同じ名前のコレクションがすでにあります');
    await input.fill(' Doors ');
    await input.press('Enter');
    await page.locator('app-shell ov-toast .toast.error >> text=/create_collection_with_items/').waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await calls(page, 'create_collection_with_items'))[0].name, 'Doors');
    await page.close();
  });
});

describe('row menu', () => {
  test('copying files puts the real paths on the clipboard; showing many files opens the file manager a bounded number of times', async () => {
    const page = await harnessPage({ width: 1200, height: 900 });
    const many = Array.from({ length: 24 }, (_, i) => ({ ...row(i + 1, `s${i}.wav`), absolutePath: `/sfx/folder${i % 15}/s${i}.wav` }));
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), many);
    await shell(page, { setup: (f) => f.reply('copy_files_to_clipboard', null).reply('reveal_in_file_manager', null) });
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), many);
    const input = page.locator('app-shell search-bar input');
    await input.fill('s');
    await input.press('Enter');
    await page.locator('app-shell result-list .row').first().waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell result-list .row').first().click();
    await page.keyboard.press('Control+KeyA');
    await page.locator('app-shell result-list .row').nth(1).click({ button: 'right' });
    await page.locator('app-shell ov-context-menu.row-menu [data-testid="copy-files"]').click();
    await waitCalls(page, 'copy_files_to_clipboard');
    const [copied] = await calls(page, 'copy_files_to_clipboard');
    assert.ok(copied.paths.length > 1);
    assert.ok(copied.paths.every((p) => p.startsWith('/sfx/folder')), 'absolute paths, never display forms');
    await page.locator('app-shell result-list .row').nth(1).click({ button: 'right' });
    await page.locator('app-shell ov-context-menu.row-menu [data-testid="reveal"]').click();
    await waitCalls(page, 'reveal_in_file_manager');
    await settle(page);
    const shown = await calls(page, 'reveal_in_file_manager');
    assert.ok(shown.length <= 10 && shown.length >= 1, `bounded: ${shown.length}`);
    assert.equal(new Set(shown.map((c) => c.path.replace(/\/[^/]*$/, ''))).size, shown.length, 'one file per folder');
    await page.close();
  });
});

describe('saving and locating', () => {
  test('the search saved as a smart collection opens the editor with its rules under a free name; the saved one is revealed', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, { setup: (f) => {
      f.reply('get_collection_tree', { folders: [], collections: [{ id: 3, uuid: 'u3', kind: 'smart', name: 'スマート: door', parentFolderId: null, color: null,
        sortOrder: 0, itemCount: 0, locked: false, query: null }] });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      f.reply('load_smart_templates', null).reply('smart_query_preview', { count: 3, broken: false }).reply('create_smart_collection', 9);
    } });
    await search(page, ' door');
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list')
      .dispatchEvent(new CustomEvent('save-search-requested', { bubbles: true, composed: true })));
    await page.locator('ov-smart-editor-dialog .dialog').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('ov-smart-editor-dialog input.name').inputValue(), 'スマート: door (1)');
    assert.equal(await page.locator('ov-smart-editor-dialog .keyword').inputValue(), 'door');
    await page.locator('ov-smart-editor-dialog .save').click();
    await waitCalls(page, 'create_smart_collection');
    const [created] = await calls(page, 'create_smart_collection');
    assert.equal(created.name, 'スマート: door (1)');
    assert.equal(JSON.parse(created.queryJson).query, 'door');
    // The tree is read again to show the new collection.
    await page.waitForFunction(() => window.__fake.callsOf('get_collection_tree').length >= 3, null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('locating the playing sound shows the tab that holds it and selects the row; found nowhere says so', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    const far = row(9, 'far.wav');
    await shell(page, { setup: `(f) => {
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], collectionTabs: { openIds: ['7', '8'], activeId: '8' } }));
      f.reply('get_collection_tree', { folders: [], collections: [7, 8].map((id) => ({ id, uuid: 'u' + id, kind: 'collection', name: 'C' + id, parentFolderId: null,
        color: null, sortOrder: id, itemCount: 2, locked: false })) });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      f.reply('collection_list', (a) => ({ files: a.listId === 7 ? ${JSON.stringify([row(8, 'near.wav'), far])} : [], orderHash: 'x' }));
      f.reply('collection_contains_file', (a) => a.list.kind === 'list' && a.list.id === 7 && a.fileId === 9);
    }` });
    await search(page, 'door');
    const locate = (r) => page.evaluate((r) => {
      const shell = document.querySelector('app-shell');
      shell.playback.playingItem = r;
      shell.shadowRoot.querySelector('app-transport').dispatchEvent(new CustomEvent('locate-playing-requested', { bubbles: true, composed: true }));
    }, r);
    await locate(far);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.map((r) => r.fileName).join() === 'far.wav',
      null, { timeout: WAIT_MS });
    const active = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab.active').dataset.id);
    assert.equal(active, 'coll@7');
    assert.deepEqual((await calls(page, 'collection_contains_file'))[0], { list: { kind: 'list', id: 7 }, libraryId: 1, fileId: 9 });
    await locate(row(10, 'none.wav'));
    await page.locator('app-shell ov-toast .toast.error >> text=再生中のファイルは開いているリストに見つかりませんでした').waitFor({ timeout: WAIT_MS });
    await page.close();
  });
});

describe('tab shortcuts', () => {
  test('Ctrl+Tab cycles the search tab, the pins and the collection tabs, wrapping; Ctrl+W closes the shown tab', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { pins: [pinTab(1), pinTab(2)], setup: `(f) => {
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
        pinnedTabs: { tabs: ${JSON.stringify([pinTab(1), pinTab(2)])}, activeId: 'search' }, collectionTabs: { openIds: ['7'], activeId: null } }));
      f.reply('get_collection_tree', { folders: [], collections: [{ id: 7, uuid: 'u7', kind: 'collection', name: 'Hits', parentFolderId: null,
        color: null, sortOrder: 0, itemCount: 0, locked: false }] });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      f.reply('collection_list', { files: [], orderHash: 'x' }).reply('close_pin', null);
    }` });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 4,
      null, { timeout: WAIT_MS });
    const active = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab.active')?.dataset.id);
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Control+Tab');
      seen.push(await active());
    }
    assert.deepEqual(seen, ['101', '102', 'coll@7', 'search']);
    await page.keyboard.press('Control+Shift+Tab');
    assert.equal(await active(), 'coll@7');
    await page.keyboard.press('Control+w');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 3,
      null, { timeout: WAIT_MS });
    await page.keyboard.press('Control+Shift+Tab');
    assert.equal(await active(), '102');
    await page.keyboard.press('Control+w');
    await waitCalls(page, 'close_pin');
    assert.deepEqual(await calls(page, 'close_pin'), [{ listId: 102 }]);
    await page.close();
  });
});
