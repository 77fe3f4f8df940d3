// Collection tabs in the window against the fake back end: previews and open
// tabs from the tree, the tab limit, rewriting a collection's order with the
// fingerprint of the order it was read in, and locking.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, stopClock, waitCalls, WAIT_MS } from './browser-support.mjs';

const row = (id, fileName) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: fileName, fileName, extension: 'wav', absolutePath: `/sfx/${fileName}`,
  sizeBytes: 1000, modifiedAt: 1700000000 + id, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
  durationMs: 1000 * id, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: id,
});
const coll = (id, name, extra = {}) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 3, locked: false, ...extra });

async function shell(page, { collections, folders = [], openIds = [], activeId = null, uuids, orient = 'none', setup = () => {}, locale = 'ja' }) {
  await page.evaluate(([cols, ids, active, split, lang, dirs, kept]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: lang, splitOrient: split, theme: document.documentElement.dataset.theme, shownPopups: ['user-guide-intro'],
      collectionTabs: { openIds: ids, activeId: active, ...(kept ? { uuids: kept } : {}) } }));
    f.reply('get_collection_tree', { folders: dirs, collections: cols });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
  }, [collections, openIds, activeId, orient, locale, folders, uuids]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell collection-tree .scroll .row').first().waitFor({ timeout: WAIT_MS });
}

const treeRow = (page, name) => page.locator('app-shell collection-tree .scroll .row').filter({ hasText: name });
const tabs = (page) => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab')]
  .map((t) => `${t.querySelector('.label').textContent}${t.classList.contains('preview') ? '*' : ''}${t.classList.contains('active') ? '!' : ''}`));

describe('collection tabs', () => {
  // Two clicks on one row count as a double click within 400 ms of the page's
  // time: the tests move that time past it between clicks meant as single ones.
  const DOUBLE_CLICK_MS = 400;

  test('single clicks keep one preview, a double click opens a tab; the list is read from the collection', async () => {
    const page = await harnessPage({ width: 1200, height: 700, clock: true });
    await shell(page, { collections: [coll(1, 'Doors'), coll(2, 'Cars'), coll(3, 'Rain')],
      setup: (f) => f.reply('collection_list', (a) => [{ id: a.listId, libraryId: 1, fileName: `from_${a.listId}.wav`, relativePath: `from_${a.listId}.wav`,
        absolutePath: '', libraryName: 'L', extension: 'wav', sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false,
        channels: 2, bitRate: null, durationMs: 10, hasLoop: false, rating: 0, ordinal: 1 }]) });
    for (const n of ['Doors', 'Cars', 'Rain']) {
      await treeRow(page, n).click();
      await page.clock.fastForward(DOUBLE_CLICK_MS + 50);
    }
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)', 'Rain*!']);
    await page.locator('app-shell result-list .row .name >> text=from_3.wav').waitFor({ timeout: WAIT_MS });
    await treeRow(page, 'Rain').dblclick();
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)', 'Rain!']);
    await treeRow(page, 'Cars').click();
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)', 'Rain', 'Cars*!']);
    await page.locator('app-shell result-list .row .name >> text=from_2.wav').waitFor({ timeout: WAIT_MS });
    await shot(page, 'collection-tabs-dark');
    // The bar's display settings button opens the list's column settings.
    await page.locator('app-shell .coll-bar .rb.display-settings').click();
    await page.locator('app-shell result-list ov-column-settings').waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    // Back to the search tab, then closing the open collection.
    await page.locator('app-shell result-tab-bar .tab[data-id="search"]').click();
    // The close button shows on the tab under the pointer.
    await page.locator('app-shell result-tab-bar .tab[data-id="coll@3"]').hover();
    await page.locator('app-shell result-tab-bar .tab[data-id="coll@3"] .close').click();
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)!', 'Cars*']);
    await page.close();
  });

  test('a collection tab restored from the last session lists its rows without being clicked', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    // Side by side, the collection pane shows its restored tab from the start.
    await shell(page, { collections: [coll(4, 'Doors'), coll(5, 'Cars')], openIds: ['4', '5'], activeId: '4', orient: 'h',
      setup: (f) => f.reply('collection_list', (a) => ({ orderHash: 'h', files: [1, 2, 3, 4].map((n) => ({
        id: a.listId * 10 + n, libraryId: 1, libraryName: 'Foley', relativePath: `kept_${a.listId}_${n}.wav`, fileName: `kept_${a.listId}_${n}.wav`,
        extension: 'wav', absolutePath: `/sfx/kept_${n}.wav`, sizeBytes: 1000, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24,
        isFloat: false, channels: 2, bitRate: null, durationMs: 1000, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null,
        rating: 0, ordinal: n })) })) });
    await page.locator('app-shell result-list .row .name >> text=kept_4_4.wav').waitFor({ timeout: WAIT_MS });
    const counts = await page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelectorAll('result-list')].map((l) => l.rows.length));
    assert.ok(counts.includes(4), counts.join());
    assert.deepEqual((await calls(page, 'collection_list')).map((c) => c.listId), [4], 'only the shown tab is read');
    await page.close();
  });

  test('a full pane refuses a new tab but a preview can still be replaced', async () => {
    // Tall enough for the tree to draw all 22 collections.
    const page = await harnessPage({ width: 1200, height: 1600, clock: true });
    const cols = Array.from({ length: 22 }, (_, i) => coll(i + 1, `C${i + 1}`));
    await shell(page, { collections: cols, openIds: cols.slice(0, 19).map((c) => String(c.id)), setup: (f) => f.reply('collection_list', []) });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 20, null, { timeout: WAIT_MS });
    await treeRow(page, 'C20').click();
    await page.clock.fastForward(DOUBLE_CLICK_MS + 50);
    await treeRow(page, 'C21').click();
    assert.equal((await tabs(page)).at(-1), 'C21*!');
    await page.clock.fastForward(DOUBLE_CLICK_MS + 50);
    await treeRow(page, 'C21').dblclick();
    await page.clock.fastForward(DOUBLE_CLICK_MS + 50);
    await settle(page);
    assert.equal((await tabs(page)).length, 21, 'the preview became a tab of its own: 20 in the pane');
    await treeRow(page, 'C22').click();
    await page.locator('app-shell ov-toast .toast.error >> text=/20 個まで/').waitFor({ timeout: WAIT_MS });
    assert.equal((await tabs(page)).length, 21);
    await page.close();
  });

  test('a new order is sent with the fingerprint the list was read with; locking goes to the native side', async () => {
    // The native reply names the fingerprint of the whole stored order (a member
    // whose file is gone included); an older reply without one is fingerprinted here.
    const cases = [
      { name: 'native fingerprint', reply: (rows) => ({ files: rows, orderHash: '0123456789abcdef' }), want: () => '0123456789abcdef' },
      { name: 'rows only', reply: (rows) => rows,
        // FNV-1a 64 of "2:3,2:1,2:2", the order as read.
        want: (page) => page.evaluate(async () => (await import('/src/tabs/order-fingerprint.ts')).fnv1a64Hex('2:3,2:1,2:2')) },
    ];
    for (const c of cases) {
      const page = await harnessPage({ width: 1200, height: 700 });
      await shell(page, { collections: [coll(7, 'Hits')], setup: `(f) => {
        f.reply('collection_list', (${c.reply.toString()})(${JSON.stringify([3, 1, 2].map((id) => ({ ...row(id, `f${id}.wav`), libraryId: 2 })))}));
        f.reply('set_collection_item_order', 3).reply('set_collection_locked', null);
      }` });
      await treeRow(page, 'Hits').dblclick();
      await page.locator('app-shell result-list .row').first().waitFor({ timeout: WAIT_MS });
      await page.locator('app-shell .rb.order').click();
      await page.locator('app-shell ov-context-menu [data-testid="filename"]').click();
      await waitCalls(page, 'set_collection_item_order');
      const [sent] = await calls(page, 'set_collection_item_order');
      assert.deepEqual(sent, { listId: 7, keys: [{ libraryId: 2, fileId: 1 }, { libraryId: 2, fileId: 2 }, { libraryId: 2, fileId: 3 }],
        expectedOrderHash: await c.want(page), expectedUuid: null }, c.name);
      await page.locator('app-shell .rb.lock').click();
      await waitCalls(page, 'set_collection_locked');
      assert.deepEqual(await calls(page, 'set_collection_locked'), [{ listId: 7, locked: true }]);
      await page.locator('app-shell .rb.order[disabled]').waitFor({ timeout: WAIT_MS });
      await page.close();
    }
  });

  test('Delete removes the selected rows and leaves the selection at the topmost removed place; a locked list refuses', async () => {
    const page = await harnessPage({ width: 1200, height: 700, theme: 'light' });
    await shell(page, { collections: [coll(7, 'Hits'), coll(8, 'Kept', { locked: true })], setup: (f) => {
      const all = [1, 2, 3, 4, 5].map((id) => ({ id, libraryId: 1, libraryName: 'Foley', relativePath: `f${id}.wav`, fileName: `f${id}.wav`, extension: 'wav',
        absolutePath: `/sfx/f${id}.wav`, sizeBytes: 1000, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2,
        bitRate: null, durationMs: 1000, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0 }));
      let members = all;
      f.reply('collection_list', () => ({ files: members, orderHash: 'x' }));
      f.reply('remove_collection_items', (a) => {
        const gone = new Set(a.keys.map((k) => k.fileId));
        members = members.filter((r) => !gone.has(r.id));
        return { removed: gone.size };
      });
    } });
    await treeRow(page, 'Hits').dblclick();
    const names = () => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot.querySelectorAll('.row')]
      .map((r) => `${r.querySelector('.name').textContent}${r.classList.contains('selected') ? '!' : ''}`));
    await page.locator('app-shell result-list .row >> text=f5.wav').waitFor({ timeout: WAIT_MS });
    await shot(page, 'collection-tabs-light');
    await page.locator('app-shell result-list .row >> text=f2.wav').click();
    await page.locator('app-shell result-list .row >> text=f3.wav').click({ modifiers: ['Shift'] });
    await page.keyboard.press('Delete');
    await waitCalls(page, 'remove_collection_items');
    assert.deepEqual(await calls(page, 'remove_collection_items'), [{ listId: 7, keys: [{ libraryId: 1, fileId: 2 }, { libraryId: 1, fileId: 3 }] }]);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.length === 3, null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await names(page), ['f1.wav', 'f4.wav!', 'f5.wav']);
    // The list's own menu in a collection tab removes rows the same way, once.
    await page.locator('app-shell result-list .row >> text=f5.wav').click({ button: 'right' });
    await page.locator('app-shell result-list ov-context-menu [data-testid="remove-items"]').click();
    await waitCalls(page, 'remove_collection_items', 2);
    assert.deepEqual((await calls(page, 'remove_collection_items')).slice(1), [{ listId: 7, keys: [{ libraryId: 1, fileId: 5 }] }]);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.length === 2, null, { timeout: WAIT_MS });
    // A locked collection keeps its rows.
    await treeRow(page, 'Kept').dblclick();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab.active .label').textContent === 'Kept',
      null, { timeout: WAIT_MS });
    await page.locator('app-shell result-list .row >> text=f1.wav').click();
    await page.keyboard.press('Delete');
    await settle(page);
    assert.equal((await calls(page, 'remove_collection_items')).length, 2, 'nothing more from the locked list');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('rows dragged within a collection are sent as a block; a header sort stays in the window', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(7, 'Hits')], setup: `(f) => {
      f.reply('collection_list', { files: ${JSON.stringify([row(3, 'c.wav'), row(1, 'a.wav'), row(2, 'b.wav')])}, orderHash: 'x' });
      f.reply('reorder_collection_items', null);
    }` });
    await treeRow(page, 'Hits').dblclick();
    await page.locator('app-shell result-list .row >> text=b.wav').waitFor({ timeout: WAIT_MS });
    const shown = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.map((r) => r.fileName));
    assert.deepEqual(await shown(), ['c.wav', 'a.wav', 'b.wav'], 'stored order');
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list')
      .dispatchEvent(new CustomEvent('sort-changed', { detail: { key: 'filename', direction: 'desc' }, bubbles: true, composed: true })));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows[0].fileName === 'c.wav'
      && document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows[2].fileName === 'a.wav', null, { timeout: WAIT_MS });
    assert.deepEqual(await shown(), ['c.wav', 'b.wav', 'a.wav']);
    assert.equal((await calls(page, 'sort_search_results')).length, 0);
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list')
      .dispatchEvent(new CustomEvent('reorder-items-requested', { bubbles: true, composed: true,
        detail: { moved: [{ libraryId: 1, fileId: 2 }], before: { libraryId: 1, fileId: 3 } } })));
    await waitCalls(page, 'reorder_collection_items');
    assert.deepEqual(await calls(page, 'reorder_collection_items'), [{ listId: 7, moved: [{ libraryId: 1, fileId: 2 }], before: { libraryId: 1, fileId: 3 } }]);
    await waitCalls(page, 'collection_list', 2);
    await page.close();
  });

  test('a combined folder shows which collection each row comes from in its Collection column', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await page.evaluate(() => {
      const rows = [1, 2].map((n) => ({ id: n, libraryId: 1, libraryName: 'L', relativePath: `r${n}.wav`, fileName: `r${n}.wav`, extension: 'wav',
        absolutePath: `/r${n}.wav`, sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2,
        bitRate: null, durationMs: 1, hasLoop: false, rating: 0, ordinal: 0 }));
      window.__fake.reply('collection_folder_list', () => ({ files: rows, totalCount: 2, includedCount: 2, indexGeneration: 1,
        origins: [{ name: 'Doors', count: 1, others: [] }, { name: 'Doors', count: 2, others: ['Cars'] }] }));
    });
    await shell(page, { collections: [coll(1, 'Doors', { parentFolderId: 5 })], setup: (f) => {
      f.reply('get_collection_tree', { folders: [{ id: 5, uuid: 'f5', name: 'Set', parentFolderId: null, color: null, sortOrder: 0 }],
        collections: [{ id: 1, uuid: 'u1', kind: 'collection', name: 'Doors', parentFolderId: 5, color: null, sortOrder: 0, itemCount: 1, locked: false }] });
    } });
    await treeRow(page, 'Set').click();
    const cell = (key) => page.locator(`app-shell result-list .row[data-key="${key}"] [data-col="__collection"]`);
    await cell('1:2').waitFor({ timeout: WAIT_MS });
    assert.equal((await cell('1:1').textContent()).trim(), 'Doors');
    assert.equal((await cell('1:2').textContent()).trim(), 'Doors +1');
    assert.equal(await cell('1:2').getAttribute('title'), 'Doors\nCars');
    await page.close();
  });

  test('a combined folder shows its first 2000 rows, then all of them without losing the selection', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await page.evaluate(() => {
      const f = window.__fake;
      const rows = (n) => Array.from({ length: n }, (_, i) => ({ id: i + 1, libraryId: 1, libraryName: 'L', relativePath: `r${i + 1}.wav`, fileName: `r${i + 1}.wav`,
        extension: 'wav', absolutePath: `/r${i + 1}.wav`, sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false,
        channels: 2, bitRate: null, durationMs: 1, hasLoop: false, rating: 0, ordinal: 0 }));
      let release;
      window.__secondRead = new Promise((r) => (release = r));
      window.__release = () => release();
      f.reply('collection_folder_list', (a) => (a.limit === 2000
        ? { files: rows(2000), origins: [], totalCount: 2500, includedCount: 2, indexGeneration: 1 }
        : window.__secondRead.then(() => ({ files: rows(2500), origins: [], totalCount: 2500, includedCount: 2, indexGeneration: 1 }))));
    });
    await shell(page, { collections: [coll(1, 'A', { parentFolderId: 5 }), coll(2, 'B', { parentFolderId: 5 })], setup: (f) => {
      f.reply('get_collection_tree', { folders: [{ id: 5, uuid: 'f5', name: 'Set', parentFolderId: null, color: null, sortOrder: 0 }],
        collections: [{ id: 1, uuid: 'u1', kind: 'collection', name: 'A', parentFolderId: 5, color: null, sortOrder: 0, itemCount: 1, locked: false }] });
    } });
    await treeRow(page, 'Set').click();
    const list = () => page.evaluate(() => {
      const l = document.querySelector('app-shell').shadowRoot.querySelector('result-list');
      return [l.rows.length, l.selectedRows.map((r) => r.fileName)];
    });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.length === 2000, null, { timeout: WAIT_MS });
    await page.locator('app-shell result-list .row >> text=r2.wav').click();
    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.length === 2500, null, { timeout: WAIT_MS });
    assert.deepEqual(await list(), [2500, ['r2.wav']]);
    const reads = await calls(page, 'collection_folder_list');
    assert.deepEqual(reads.map((r) => [r.folderId, r.limit, r.reuse]), [[5, 2000, false], [5, null, true]]);
    assert.equal(await page.locator('app-shell .coll-bar .hits').textContent(), '合計: 2,500');
    await page.close();
  });

  test('a combined folder with no collection to show, or whose read failed, says so in its bar', async () => {
    const page = await harnessPage({ width: 1200, height: 700, clock: true });
    await shell(page, { collections: [], setup: (f) => {
      f.reply('get_collection_tree', { folders: [{ id: 5, uuid: 'f5', name: 'Empty', parentFolderId: null, color: null, sortOrder: 0 },
        { id: 6, uuid: 'f6', name: 'Broken', parentFolderId: null, color: null, sortOrder: 1 }], collections: [] });
      f.reply('collection_folder_list', (a) => (a.folderId === 5 ? { files: [], origins: [], totalCount: 0, includedCount: 0, indexGeneration: 1 }
        : Promise.reject(new Error('index busy'))));
    } });
    await treeRow(page, 'Empty').click();
    await page.locator('app-shell .coll-bar .note >> text=このフォルダにはまとめて表示できるコレクションがありません').waitFor({ timeout: WAIT_MS });
    await page.clock.fastForward(DOUBLE_CLICK_MS + 50);
    await treeRow(page, 'Broken').click();
    await page.locator('app-shell .coll-bar .note >> text=結合リストを作成できませんでした。フォルダを開き直してください').waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell ov-toast .toast.error >> text=/index busy/').waitFor({ timeout: WAIT_MS });
    await page.close();
  });
  test('user collection tabs reorder by drag behind the system tabs; a system tab does not move', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(1, 'Doors'), coll(2, 'Cars', { locked: true })], openIds: ['sys-history', '1', '2'],
      setup: (f) => f.reply('collection_list', []).reply('history_list', []) });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 4,
      null, { timeout: WAIT_MS });
    const drag = async (fromId, toId) => {
      const from = await page.locator(`app-shell result-tab-bar .tab[data-id="${fromId}"]`).boundingBox();
      const to = await page.locator(`app-shell result-tab-bar .tab[data-id="${toId}"]`).boundingBox();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + from.width / 2 - 10, from.y + from.height / 2, { steps: 3 });
      await page.mouse.move(to.x + 4, to.y + to.height / 2, { steps: 5 });
      await page.mouse.up();
    };
    await drag('coll@2', 'coll@1');
    await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).collectionTabs?.openIds?.join() === 'sys-history,2,1',
      null, { timeout: WAIT_MS });
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)!', '再生履歴', 'Cars', 'Doors']);
    // The locked collection's tab carries the lock; the system tab stays first.
    assert.equal(await page.locator('app-shell result-tab-bar .tab[data-id="coll@2"] .lock').count(), 1);
    await drag('coll@sys-history', 'coll@1');
    await settle(page);
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)!', '再生履歴', 'Cars', 'Doors']);
    await page.close();
  });
  // At 100,000 collections the tree is a reply of about a hundred MiB: a
  // change reads it once for the pane and the tabs together, and a change of
  // tags or libraries (what smart collections hold) only the counts (those of
  // tags none here: no smart collection reads tags).
  test('a change of collections reads the tree once; one of tags or libraries only the counts', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(1, 'Doors'), coll(2, 'Cars')], setup: (f) => f.reply('collection_list', []) });
    await treeRow(page, 'Doors').dblclick();
    await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout ?? '{}').collectionTabs?.openIds?.includes('1'), null, { timeout: WAIT_MS });
    await settle(page);
    const trees = (await calls(page, 'get_collection_tree')).length;
    const counts = (await calls(page, 'collection_tree_counts')).length;
    await page.evaluate((renamed) => {
      window.__fake.reply('get_collection_tree', { folders: [], collections: renamed });
      window.__fake.emit('data-changed', { domains: ['collections'] });
    }, [coll(1, 'Doors Closing'), coll(2, 'Cars')]);
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab .label')]
      .some((l) => l.textContent === 'Doors Closing'), null, { timeout: WAIT_MS });
    await treeRow(page, 'Doors Closing').waitFor({ timeout: WAIT_MS });
    await settle(page);
    assert.equal((await calls(page, 'get_collection_tree')).length, trees + 1, 'the pane and the tabs share one read');

    await page.evaluate(() => {
      window.__fake.emit('data-changed', { domains: ['tags'] });
      window.__fake.emit('data-changed', { domains: ['libraries'] });
    });
    await waitCalls(page, 'collection_tree_counts', counts + 2);
    await settle(page);
    assert.equal((await calls(page, 'get_collection_tree')).length, trees + 1, 'no tree read for tags or libraries');
    await page.close();
  });
  test('a smart list is read again once after library, tag and rating changes pause', async () => {
    const page = await harnessPage({ width: 1200, height: 700, clock: true });
    await shell(page, { collections: [coll(4, 'Loud', { kind: 'smart', query: '{"version":1,"query":"boom"}' })], setup: (f) => {
      f.reply('smart_collection_list', { files: [], totalCount: 0, broken: false, refsBroken: false, indexGeneration: 1 });
    } });
    await treeRow(page, 'Loud').dblclick();
    await page.locator('app-shell .coll-bar .hits').waitFor({ timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(2000);
    const before = (await calls(page, 'smart_collection_list')).length;
    await page.evaluate(() => {
      window.__fake.emit('data-changed', { domains: ['tags'] });
      window.__fake.emit('data-changed', { domains: ['libraries'] });
      window.__fake.emit('rating-changed', { keys: [], rating: 3 });
    });
    await page.clock.runFor(2000);
    await waitCalls(page, 'smart_collection_list', before + 1);
    await page.clock.runFor(2000);
    await settle(page);
    assert.equal((await calls(page, 'smart_collection_list')).length, before + 1, 'one read for the three changes');
    await page.close();
  });
  test('a smart list is read again once a scan started from the library tree has finished', async () => {
    const page = await harnessPage({ width: 1200, height: 700, clock: true });
    await shell(page, { collections: [coll(4, 'Loud', { kind: 'smart', query: '{"version":1,"query":"boom"}' })], setup: (f) => {
      f.reply('smart_collection_list', { files: [], totalCount: 0, broken: false, refsBroken: false, indexGeneration: 1 });
    } });
    await treeRow(page, 'Loud').dblclick();
    await page.locator('app-shell .coll-bar .hits').waitFor({ timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(2000);
    const before = (await calls(page, 'smart_collection_list')).length;
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree')
      .dispatchEvent(new CustomEvent('scan-finished', { detail: { libraryId: 1, phase: 'done', firstRegistration: false }, bubbles: true, composed: true })));
    await page.clock.runFor(2000);
    await waitCalls(page, 'smart_collection_list', before + 1);
    await page.close();
  });
  test('a smart collection whose conditions are broken says so in its status bar and is read afresh each time', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(4, 'Loud', { kind: 'smart', query: '{"version":2' }), coll(5, 'Doors')], setup: (f) => {
      f.reply('smart_collection_list', { files: [], totalCount: 0, broken: true, refsBroken: false, indexGeneration: 1 });
      f.reply('collection_list', { files: [], orderHash: 'x' });
    } });
    const status = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.replace(/\s+/g, ' ').trim());
    await treeRow(page, 'Loud').dblclick();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.includes('ルールを編集'),
      null, { timeout: WAIT_MS });
    assert.equal(await status(), '0 件 (条件が壊れています。ツリーの「ルールを編集...」で修復できます)');
    await shot(page, 'collection-smart-broken-dark');
    // Another collection shows no note; back on the broken one, its list is read again.
    await treeRow(page, 'Doors').dblclick();
    await page.waitForFunction(() => !document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.includes('ルールを編集'),
      null, { timeout: WAIT_MS });
    const reads = (await calls(page, 'smart_collection_list')).length;
    await page.locator('app-shell result-tab-bar .tab[data-id="coll@4"]').click();
    await waitCalls(page, 'smart_collection_list', reads + 1);
    await page.close();
  });
  test('restored system tabs are named in the window\'s language and renamed when it changes', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(1, 'Doors')], openIds: ['sys-check', 'sys-scratch', '1'], activeId: '1', locale: 'en',
      setup: (f) => {
        f.reply('collection_list', { files: [], orderHash: 'x' }).reply('check_list', []);
        f.scratch([]);
      } });
    await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: WAIT_MS });
    const labels = async () => (await tabs(page)).filter((t) => !t.startsWith('Doors') && !t.startsWith('Search') && !t.startsWith('検索'));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 4,
      null, { timeout: WAIT_MS });
    assert.deepEqual(await labels(page), ['Checked', 'Scratch']);
    await page.evaluate(async () => (await window.__load('i18n')).switchLocale('ja', false));
    await page.waitForFunction(() => document.documentElement.lang === 'ja', null, { timeout: WAIT_MS });
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab .label')]
      .some((l) => l.textContent === 'チェック済み'), null, { timeout: WAIT_MS });
    assert.deepEqual(await labels(page), ['チェック済み', 'スクラッチ']);
    await page.close();
  });

  for (const c of [
    { name: 'a deleted collection is left out and the first tab is shown in its place', open: ['4', '99', '5'], active: '99',
      want: ['Doors!', 'Cars'] },
    { name: 'with none shown (a preview was) the first tab is shown', open: ['4', '5'], active: null, want: ['Doors!', 'Cars'] },
    { name: 'an id that now names another collection is left out', open: ['4', '5'], uuids: { 4: 'u4-deleted', 5: 'u5' }, active: '4',
      want: ['Cars!'], stored: ['5'] },
    { name: 'ids kept beside the collections they still name come back', open: ['4', '5'], uuids: { 4: 'u4', 5: 'u5' }, active: '5',
      want: ['Doors', 'Cars!'] },
    { name: 'a folder-combined tab is not kept', open: ['unified:8', '5'], active: 'unified:8', want: ['Cars!'] },
    { name: 'more than twenty keep the first twenty', open: Array.from({ length: 22 }, (_, i) => String(i + 10)), active: '31',
      want: [...Array.from({ length: 20 }, (_, i) => `C${i + 10}${i === 0 ? '!' : ''}`)] },
  ]) {
    test(`restored tabs: ${c.name}`, async () => {
      const page = await harnessPage({ width: 1200, height: 700 });
      const cols = [coll(4, 'Doors'), coll(5, 'Cars'), ...Array.from({ length: 22 }, (_, i) => coll(i + 10, `C${i + 10}`))];
      const folders = [{ id: 8, uuid: 'f8', kind: 'folder', name: 'Box', parentFolderId: null, color: null, sortOrder: 0 }];
      // Side by side: the collection pane's own bar marks its shown tab.
      await shell(page, { collections: cols, folders, openIds: c.open, activeId: c.active, uuids: c.uuids, orient: 'h',
        setup: (f) => f.reply('collection_list', { files: [], orderHash: 'x' }).reply('collection_folder_list', { files: [], total: 0 }) });
      const shown = () => page.evaluate(() => [...(document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar.collection-tabs')?.shadowRoot
        .querySelectorAll('.tab') ?? [])].map((t) => `${t.querySelector('.label').textContent}${t.classList.contains('active') ? '!' : ''}`));
      await page.waitForFunction((n) => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar.collection-tabs')?.shadowRoot
        .querySelectorAll('.tab').length === n, c.want.length, { timeout: WAIT_MS });
      assert.deepEqual(await shown(), c.want);
      if (c.stored) {
        // A tab dropped at start is dropped from the stored layout too, which keeps each id's collection beside it.
        await page.waitForFunction((want) => window.__fake.callsOf('save_layout').map((a) => JSON.parse(a.payload).collectionTabs)
          .some((t) => JSON.stringify(t.openIds) === JSON.stringify(want)), c.stored, { timeout: WAIT_MS });
        const saved = (await calls(page, 'save_layout')).map((a) => JSON.parse(a.payload).collectionTabs).at(-1);
        assert.deepEqual(saved, { openIds: c.stored, activeId: c.stored[0], uuids: Object.fromEntries(c.stored.map((id) => [id, `u${id}`])) });
      }
      await page.close();
    });
  }

  test('a collection name holding markup is shown as text in its tab', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    const name = '<img src=x onerror="window.__hit=1"><b>Doors</b>';
    await shell(page, { collections: [coll(1, name)], openIds: ['1'], setup: (f) => f.reply('collection_list', { files: [], orderHash: 'x' }) });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 2,
      null, { timeout: WAIT_MS });
    const tab = await page.evaluate(() => {
      const t = document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab[data-id="coll@1"]');
      return [t.querySelector('.label').textContent, t.querySelectorAll('img, b').length, t.getAttribute('aria-label'), window.__hit ?? 0];
    });
    assert.deepEqual(tab, [name, 0, `コレクション: ${name}`, 0]);
    await page.close();
  });
});
