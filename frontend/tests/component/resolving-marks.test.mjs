// The collection tree says "Checking..." on the node that dropped files are
// being resolved into, and on Scratch while dropped files are copied there;
// both marks go once the native side has answered.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const coll = (id, name) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 2, locked: false });
const TREE = "document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot";
const node = (key) => `${TREE}.querySelector('[data-key="${key}"]')`;

// An outside drop as the webview delivers it: a uri-list at the middle of an element.
const dropAt = (page, selector, uris) => page.evaluate(([sel, list]) => {
  const r = eval(sel).getBoundingClientRect();
  const dt = new DataTransfer();
  dt.setData('text/uri-list', list.join('\r\n'));
  const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
  for (const type of ['dragenter', 'dragover', 'drop']) document.body.dispatchEvent(new DragEvent(type, at));
}, [selector, uris]);

const counts = (page) => page.evaluate((tree) => Object.fromEntries(['coll:5', 'coll:6', 'sys-scratch']
  .map((key) => [key, eval(tree).querySelector(`[data-key="${key}"] .count`)?.textContent.trim() ?? null])), TREE);

describe('checking marks in the collection tree', () => {
  test('a collection node and Scratch show "Checking..." while their drops are resolved; a refused second drop leaves the mark', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await page.evaluate((cols) => {
      const f = window.__fake;
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', theme: document.documentElement.dataset.theme,
        shownPopups: ['user-guide-intro'] }));
      f.reply('get_collection_tree', { folders: [], collections: cols });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [{ id: 5, count: 2 }, { id: 6, count: 2 }] });
      f.scratch([{ id: 1, fileName: 'take.wav' }]);
      // Both answers wait until the test lets them go.
      const gate = () => {
        let open;
        const wait = new Promise((r) => (open = r));
        return { wait, open };
      };
      const resolve = gate();
      const copy = gate();
      window.__answer = () => {
        resolve.open();
        copy.open();
      };
      f.reply('resolve_files_by_paths', () => resolve.wait.then(() => ({ matched: [{ libraryId: 1, fileId: 9 }], unmatched: 0, truncated: false, outside: false, cancelled: false })));
      f.reply('add_collection_items', { added: 1, limitExceeded: false });
      f.reply('scratch_add', () => copy.wait.then(() => ({ added: [2], updated: [], existing: [], aborted: null, capped: false, skippedInLibrary: 0, failed: 0, failedInUse: 0, rangeFallback: false })));
      f.reply('collection_list', []);
    }, [coll(5, 'Hits'), coll(6, 'Whooshes')]);
    await page.evaluate(async () => {
      await window.__load('shell');
      document.body.append(document.createElement('app-shell'));
    });
    await page.locator('app-shell collection-tree [data-key="sys-scratch"] .count >> text="1"').waitFor({ timeout: WAIT_MS });
    const idle = await counts(page);

    await dropAt(page, node('coll:5'), ['file:///sfx/hit.wav']);
    await waitCalls(page, 'resolve_files_by_paths');
    await dropAt(page, node('sys-scratch'), ['file:///outside/take2.wav']);
    await waitCalls(page, 'scratch_add');
    await page.waitForFunction((tree) => eval(tree).querySelectorAll('.count').length > 0
      && eval(tree).querySelector('[data-key="sys-scratch"] .count').textContent.includes('確認中'), TREE, { timeout: WAIT_MS });
    // Another collection's drop is refused while one resolution runs; the running one keeps its mark.
    await dropAt(page, node('coll:6'), ['file:///sfx/whoosh.wav']);
    await page.locator('app-shell ov-toast .toast >> text=/別の処理を実行中/').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await counts(page), { ...idle, 'coll:5': '確認中...', 'sys-scratch': '確認中...' });
    await shot(page, 'collection-tree-checking-dark');

    await page.evaluate(() => window.__answer());
    await page.locator('app-shell ov-toast .toast >> text=/ライブラリに登録されているファイルを追加しました/').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction((tree) => ![...eval(tree).querySelectorAll('.count')].some((c) => c.textContent.includes('確認中')), TREE, { timeout: WAIT_MS });
    assert.deepEqual(await counts(page), idle);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
