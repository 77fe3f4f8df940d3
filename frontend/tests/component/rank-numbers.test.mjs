// The `#` column in the window against the fake back end: a similar search
// numbers its rows by rank and each row keeps its number when sorted by a
// column; a pin made from it keeps the ranks; a collection shows its stored
// positions, a smart collection none.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, shot, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';

// The reply's rank order: the closest sound first.
const RANKED = [fileRow(5, 'echo.wav'), fileRow(3, 'charlie.wav'), fileRow(9, 'alpha.wav'), fileRow(1, 'delta.wav')];
const SEED = { libraryId: 1, fileId: 42, fileName: 'door.wav' };

// Each drawn row as "name #number", top to bottom; null numbers when the list has no `#` column.
// The number cell of a list in stored order also holds the reorder grip (⋮⋮).
const numbered = (page) => page.evaluate(() => {
  const list = document.querySelector('app-shell').shadowRoot.querySelector('result-list');
  return [...list.shadowRoot.querySelectorAll('.row')].sort((a, b) => a.dataset.index - b.dataset.index).map((r) => {
    const n = r.querySelector('[data-col="__number"]');
    return `${r.querySelector('.name').textContent} #${n ? n.textContent.replace(/⋮/g, '').trim() : '-'}`;
  });
});

async function waitNumbered(page, want) {
  try {
    await page.waitForFunction((w) => {
      const list = document.querySelector('app-shell').shadowRoot.querySelector('result-list');
      const rows = [...list.shadowRoot.querySelectorAll('.row')].sort((a, b) => a.dataset.index - b.dataset.index);
      return JSON.stringify(rows.map((r) => `${r.querySelector('.name').textContent} #${r.querySelector('[data-col="__number"]')?.textContent.replace(/⋮/g, '').trim() ?? '-'}`)) === JSON.stringify(w);
    }, want, { timeout: WAIT_MS });
  } catch {
    assert.deepEqual(await numbered(page), want);
  }
}

const sortBy = (page, key) => page.locator(`app-shell result-list .header [data-key="${key}"] .htext`).click();

describe('rank numbers', () => {
  for (const theme of ['dark', 'light']) {
    test(`a similar search is numbered by rank, sorted by name each row keeps its rank, and a pin of it keeps them (${theme})`, async () => {
      const page = await startShell({
        layout: { theme },
        setup: `(f) => {
          f.reply('search_similar', { files: ${JSON.stringify(RANKED)}, similarFacets: { libraryMembers: { 1: [0, 1, 2, 3] }, dirMembers: {}, tagMembers: {} }, indexGeneration: 1 });
          f.reply('create_pin_with_items', 61);
          f.reply('collection_list', (a) => ({ files: a.listId === 61 ? ${JSON.stringify(RANKED)} : [] }));
          f.reply('get_files_metadata_batch', []);
        }`,
      });
      await page.evaluate((seed) => document.querySelector('app-shell').dispatchEvent(new CustomEvent('find-similar-requested', { detail: seed })), SEED);
      await waitNumbered(page, ['echo.wav #1', 'charlie.wav #2', 'alpha.wav #3', 'delta.wav #4']);
      assert.equal(await page.locator('app-shell result-tab-bar .tab[data-id="search"] .label').first().textContent(), '検索結果 (類似)');
      assert.equal(await page.locator('app-shell .results-bar ov-chip.seed').textContent(), 'door.wav');

      await sortBy(page, 'filename');
      await waitNumbered(page, ['alpha.wav #3', 'charlie.wav #2', 'delta.wav #4', 'echo.wav #1']);
      assert.equal((await calls(page, 'sort_search_results')).length, 0, 'a ranked result is sorted in the window');
      await sortBy(page, '__number');
      await waitNumbered(page, ['echo.wav #1', 'charlie.wav #2', 'alpha.wav #3', 'delta.wav #4']);
      await sortBy(page, '__number');
      await waitNumbered(page, ['delta.wav #4', 'alpha.wav #3', 'charlie.wav #2', 'echo.wav #1']);
      await sortBy(page, 'filename');
      await waitNumbered(page, ['alpha.wav #3', 'charlie.wav #2', 'delta.wav #4', 'echo.wav #1']);
      await shot(page, `rank-numbers-similar-${theme}`);

      // Pinned while sorted by name: the pin stores the ranked order, named after the seed.
      await page.locator('app-shell .rb.pin').click();
      await waitCalls(page, 'create_pin_with_items');
      const [made] = await calls(page, 'create_pin_with_items');
      assert.equal(made.name, '検索結果 (類似): 「door.wav」');
      assert.deepEqual(made.keys.map((k) => k.fileId), [5, 3, 9, 1]);
      await page.locator('app-shell result-tab-bar .tab[data-id="61"]').click();
      await waitNumbered(page, ['echo.wav #1', 'charlie.wav #2', 'alpha.wav #3', 'delta.wav #4']);
      assert.equal(await page.locator('app-shell .pin-conditions ov-chip.seed').textContent(), 'door.wav');
      await sortBy(page, 'filename');
      await waitNumbered(page, ['alpha.wav #3', 'charlie.wav #2', 'delta.wav #4', 'echo.wav #1']);
      // The pin survives a restart with its seed, so it is still numbered.
      await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => JSON.parse(c.payload).pinnedTabs?.tabs?.length === 1), null, { timeout: WAIT_MS });
      const saved = await page.evaluate(() => window.__fake.callsOf('save_layout').map((c) => JSON.parse(c.payload).pinnedTabs?.tabs).findLast((t) => t?.length));
      assert.deepEqual(saved.map((t) => [t.id, t.query, t.similarSeed]), [['61', '', SEED]]);
      await shot(page, `rank-numbers-pin-${theme}`);

      // The seed chip's × leaves the similar search: no ranks, no rows, the keyword tab again.
      await page.locator('app-shell result-tab-bar .tab[data-id="search"]').first().click();
      await page.locator('app-shell .results-bar ov-chip.seed button.x').click();
      await page.locator('app-shell result-tab-bar .tab[data-id="search"] .label >> text=検索結果 (キーワード)').first().waitFor({ timeout: WAIT_MS });
      await waitNumbered(page, []);
      assert.equal(await page.locator('app-shell result-list .header [data-key="__number"]').count(), 0);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a keyword search and a keyword pin have no numbers', async () => {
    const rows = RANKED.slice(0, 2);
    const page = await startShell({
      layout: { pinnedTabs: { tabs: [{ id: '70', label: 'Doors', query: 'door', scope: [], tags: [], similarSeed: null, semanticQuery: null }], activeId: 'search' } },
      setup: `(f) => {
        f.reply('search_files', { files: ${JSON.stringify(rows)}, indexGeneration: 1 });
        f.reply('list_pins', [{ id: 70, name: 'Doors' }]);
        f.reply('collection_list', { files: ${JSON.stringify(rows)} });
      }`,
    });
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await waitNumbered(page, ['echo.wav #-', 'charlie.wav #-']);
    await page.locator('app-shell result-tab-bar .tab[data-id="70"]').click();
    await waitCalls(page, 'collection_list');
    await waitNumbered(page, ['echo.wav #-', 'charlie.wav #-']);
    await page.close();
  });

  test('a collection shows its stored positions through a sort; a smart collection has none', async () => {
    const coll = (id, name, kind) => ({ id, uuid: `u${id}`, kind, name, parentFolderId: null, color: null, sortOrder: id, itemCount: 3, locked: false });
    const page = await startShell({
      setup: `(f) => {
        f.reply('get_collection_tree', { folders: [], collections: ${JSON.stringify([coll(7, 'Hits', 'collection'), coll(8, 'Loud', 'smart')])} });
        f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
        f.reply('collection_list', { files: ${JSON.stringify(RANKED)}, orderHash: 'x' });
        f.reply('smart_collection_list', { files: ${JSON.stringify(RANKED)}, totalCount: 4, broken: false, refsBroken: false, indexGeneration: 1 });
      }`,
    });
    const treeRow = (name) => page.locator('app-shell collection-tree .scroll .row').filter({ hasText: name });
    await treeRow('Hits').dblclick();
    await waitNumbered(page, ['echo.wav #1', 'charlie.wav #2', 'alpha.wav #3', 'delta.wav #4']);
    await sortBy(page, 'filename');
    await waitNumbered(page, ['alpha.wav #3', 'charlie.wav #2', 'delta.wav #4', 'echo.wav #1']);
    await treeRow('Loud').dblclick();
    await waitCalls(page, 'smart_collection_list');
    await waitNumbered(page, ['echo.wav #-', 'charlie.wav #-', 'alpha.wav #-', 'delta.wav #-']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
