// A collection file at the reader's limits (100,000 collections) in the
// window's import dialog, opened from the collection tree's menu: only the
// rows in view are drawn, the rest stays reachable by scrolling, checks and
// the import's selection cover the whole file, and closing lets it go.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, shot, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';
import { settle } from './browser-support.mjs';

const COLLECTIONS = 100000;

// A folder of 40 collections, then the rest at the top level, each of 20 members.
function bigFile(f) {
  const folder = { isFolder: true, uuid: 'folder-0', name: 'Archive', color: '#46a758', children: [] };
  const nodes = [folder];
  for (let i = 0; i < 100000; i++) {
    const c = { isFolder: false, uuid: `c-${i}`, name: `Take ${i}`, color: null, children: [], total: 20, matched: i % 3 === 0 ? 0 : 20, overLimit: false };
    if (i < 40) folder.children.push(c);
    else nodes.push(c);
  }
  f.reply('pick_ovcol_files', ['/sfx/big.ovcol']).reply('read_ovcol_manifest', { schema_version: 1 }).reply('match_ovcol', { nodes });
  f.reply('load_collection_io_prefs', '{}').reply('save_collection_io_prefs', null).reply('reset_collection_io_cancel', null);
  f.reply('import_collections', { collectionCount: 66666, folderCount: 1, renamedCount: 0, overLimit: [], overwrittenCollectionCount: 0, skippedLockedCount: 0, skippedKindCount: 0 });
}

function drawn() {
  const d = document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog');
  const rows = [...d.shadowRoot.querySelectorAll('tbody tr[data-key]')];
  return { rows: rows.length, first: rows[0]?.dataset.key ?? null, last: rows.at(-1)?.dataset.key ?? null, all: d.shadowRoot.querySelectorAll('tbody tr').length };
}

async function openImport(page) {
  await page.locator('app-shell collection-section-actions .btn.menu').click();
  await page.locator('app-shell collection-tree ov-context-menu >> text=インポート...').click();
  await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog')?.open === true, null, { timeout: WAIT_MS });
  await page.locator('app-shell collection-io-dialog .open-file').click();
  await page.waitForFunction(() => {
    const d = document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog');
    return d.importFiles[0]?.state === 'idle' && d.shadowRoot.querySelector('tbody tr[data-key]');
  }, null, { timeout: WAIT_MS });
}

describe('a collection file of 100,000 collections', () => {
  test('draws only the rows in view, scrolls to the last one, matches and imports the whole file, and is let go on closing', async () => {
    const page = await startShell({ setup: new Function('f', `(${bigFile})(f);`), width: 1200, height: 800 });
    await page.evaluate(`window.__drawn = ${drawn.toString()}`);
    await openImport(page);
    const top = await page.evaluate(() => window.__drawn());
    assert.ok(top.rows > 10 && top.rows < 200, JSON.stringify(top));
    assert.equal(top.first, '/sfx/big.ovcol::folder-0');
    await shot(page, 'collection-import-100000-top');

    // The scrollbar is the whole file's: its end shows the last collection.
    await page.evaluate(() => {
      const box = document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog').shadowRoot.querySelector('.table-wrap');
      box.scrollTop = box.scrollHeight;
      box.dispatchEvent(new Event('scroll'));
    });
    await page.waitForFunction((last) => window.__drawn().last === last, `/sfx/big.ovcol::c-${COLLECTIONS - 1}`, { timeout: WAIT_MS })
      .catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await page.evaluate(() => window.__drawn()))}`));
    const bottom = await page.evaluate(() => window.__drawn());
    assert.ok(bottom.rows < 200, JSON.stringify(bottom));
    await shot(page, 'collection-import-100000-bottom');

    // Matching unchecks the collections without matches, a third of them, wherever they are drawn.
    await page.locator('app-shell collection-io-dialog .match').click();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog').importFiles[0]?.state === 'ready',
      null, { timeout: WAIT_MS });
    const checked = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog').importChecked.size);
    assert.equal(checked, 1 + COLLECTIONS - Math.ceil(COLLECTIONS / 3), 'the folder and the matched collections');
    // Unchecking the last collection with matches sends every other checked row.
    const last = `c-${COLLECTIONS - 2}`;
    await page.locator(`app-shell collection-io-dialog tr[data-key="/sfx/big.ovcol::${last}"] td.check input`).uncheck();
    await page.locator('app-shell collection-io-dialog .run').click();
    await waitCalls(page, 'import_collections');
    const [sent] = await calls(page, 'import_collections');
    assert.equal(sent.selectedUuids.length, checked - 1);
    assert.equal(sent.selectedUuids.includes(last), false);
    assert.deepEqual(sent.selectedUuids.slice(0, 3), ['folder-0', 'c-1', 'c-2']);

    await page.locator('app-shell collection-io-dialog .cancel').click();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog').open === false, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => {
      const d = document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog');
      return [d.importFiles.length, d.importChecked.size];
    }), [0, 0]);

    // Opened again, it starts at the top.
    await openImport(page);
    const again = await page.evaluate(() => window.__drawn());
    assert.ok(again.rows < 200 && again.first === '/sfx/big.ovcol::folder-0', JSON.stringify(again));
    await settle(page);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('once imported, exporting them lists the 100,000 collections the same way', async () => {
    const tree = (f) => {
      const collections = Array.from({ length: 100000 }, (_, i) => ({ id: i + 1, name: `Take ${i}`, parentFolderId: null, color: null, kind: 'collection', locked: false, sortOrder: i }));
      f.reply('get_collection_tree', { folders: [], collections }).reply('load_collection_io_prefs', '{}');
    };
    const page = await startShell({ setup: new Function('f', `(${tree})(f);`), width: 1200, height: 800 });
    await page.evaluate(`window.__drawn = ${drawn.toString()}`);
    await page.locator('app-shell collection-section-actions .btn.menu').click();
    await page.locator('app-shell collection-tree ov-context-menu >> text=エクスポート...').click();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog')?.shadowRoot
      ?.querySelector('tbody tr[data-key]'), null, { timeout: WAIT_MS });
    const shown = await page.evaluate(() => window.__drawn());
    assert.ok(shown.rows < 200 && shown.first === 'collection:1', JSON.stringify(shown));
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('collection-io-dialog').exportChecked.size), COLLECTIONS);
    await page.close();
  });
});
