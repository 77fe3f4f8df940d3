// Collection tabs in the window against the fake back end: previews and open
// tabs from the tree, the tab limit, rewriting a collection's order with the
// fingerprint of the order it was read in, and locking.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const row = (id, fileName) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: fileName, fileName, extension: 'wav', absolutePath: `/sfx/${fileName}`,
  sizeBytes: 1000, modifiedAt: 1700000000 + id, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
  durationMs: 1000 * id, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: id,
});
const coll = (id, name, extra = {}) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 3, locked: false, ...extra });

async function shell(page, { collections, openIds = [], setup = () => {} }) {
  await page.evaluate(([cols, ids]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], collectionTabs: { openIds: ids, activeId: null } }));
    f.reply('get_collection_tree', { folders: [], collections: cols });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
  }, [collections, openIds]);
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
  test('single clicks keep one preview, a double click opens a tab; the list is read from the collection', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(1, 'Doors'), coll(2, 'Cars'), coll(3, 'Rain')],
      setup: (f) => f.reply('collection_list', (a) => [{ id: a.listId, libraryId: 1, fileName: `from_${a.listId}.wav`, relativePath: `from_${a.listId}.wav`,
        absolutePath: '', libraryName: 'L', extension: 'wav', sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false,
        channels: 2, bitRate: null, durationMs: 10, hasLoop: false, rating: 0, ordinal: 1 }]) });
    for (const n of ['Doors', 'Cars', 'Rain']) {
      await treeRow(page, n).click();
      await page.waitForTimeout(450); // past the double-click interval
    }
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)', 'Rain*!']);
    await page.locator('app-shell result-list .row .name >> text=from_3.wav').waitFor({ timeout: WAIT_MS });
    await treeRow(page, 'Rain').dblclick();
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)', 'Rain!']);
    await treeRow(page, 'Cars').click();
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)', 'Rain', 'Cars*!']);
    await page.locator('app-shell result-list .row .name >> text=from_2.wav').waitFor({ timeout: WAIT_MS });
    await shot(page, 'collection-tabs-dark');
    // Back to the search tab, then closing the open collection.
    await page.locator('app-shell result-tab-bar .tab[data-id="search"]').click();
    await page.locator('app-shell result-tab-bar .tab[data-id="coll@3"] .close').click();
    assert.deepEqual(await tabs(page), ['検索結果 (キーワード)!', 'Cars*']);
    await page.close();
  });

  test('a full pane refuses a new tab but a preview can still be replaced', async () => {
    // Tall enough for the tree to draw all 22 collections.
    const page = await harnessPage({ width: 1200, height: 1600 });
    const cols = Array.from({ length: 22 }, (_, i) => coll(i + 1, `C${i + 1}`));
    await shell(page, { collections: cols, openIds: cols.slice(0, 19).map((c) => String(c.id)), setup: (f) => f.reply('collection_list', []) });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelectorAll('.tab').length === 20, null, { timeout: WAIT_MS });
    await treeRow(page, 'C20').click();
    await page.waitForTimeout(450);
    await treeRow(page, 'C21').click();
    assert.equal((await tabs(page)).at(-1), 'C21*!');
    await page.waitForTimeout(450);
    await treeRow(page, 'C21').dblclick();
    await page.waitForTimeout(450);
    assert.equal((await tabs(page)).length, 21, 'the preview became a tab of its own: 20 in the pane');
    await treeRow(page, 'C22').click();
    await page.locator('app-shell ov-toast .toast.error >> text=/20 個まで/').waitFor({ timeout: WAIT_MS });
    assert.equal((await tabs(page)).length, 21);
    await page.close();
  });

  test('a new order is sent with the fingerprint of the order read; locking goes to the native side', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, { collections: [coll(7, 'Hits')], setup: (f) => {
      f.reply('collection_list', [3, 1, 2].map((id) => ({ id, libraryId: 2, fileName: `f${id}.wav`, relativePath: `f${id}.wav`, absolutePath: '', libraryName: 'L',
        extension: 'wav', sizeBytes: 1, modifiedAt: id, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
        durationMs: 10, hasLoop: false, rating: 0, ordinal: 1 })));
      f.reply('set_collection_item_order', 3).reply('set_collection_locked', null);
    } });
    await treeRow(page, 'Hits').dblclick();
    await page.locator('app-shell result-list .row').first().waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell .rb.order').click();
    await page.locator('app-shell ov-context-menu [data-testid="filename"]').click();
    await waitCalls(page, 'set_collection_item_order');
    const [sent] = await calls(page, 'set_collection_item_order');
    // FNV-1a 64 of "2:3,2:1,2:2", the order as read.
    assert.deepEqual(sent, { listId: 7, keys: [{ libraryId: 2, fileId: 1 }, { libraryId: 2, fileId: 2 }, { libraryId: 2, fileId: 3 }],
      expectedOrderHash: await page.evaluate(async () => (await import('/src/tabs/order-fingerprint.ts')).fnv1a64Hex('2:3,2:1,2:2')), expectedUuid: null });
    await page.locator('app-shell .rb.lock').click();
    await waitCalls(page, 'set_collection_locked');
    assert.deepEqual(await calls(page, 'set_collection_locked'), [{ listId: 7, locked: true }]);
    await page.locator('app-shell .rb.order[disabled]').waitFor({ timeout: WAIT_MS });
    await page.close();
  });
});
