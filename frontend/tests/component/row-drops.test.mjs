// Rows dragged inside the window against the fake back end: onto a collection's
// tree node or tab they are added to it, onto a tag they get the tag; locked,
// smart and the rows' own collection take nothing, and holding the drag over a
// collection tab opens it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';
import { activeTab, beginRowDrag, endRowDrag, LIST, node, shell, tab, tagNode, toasts } from './row-drag-support.mjs';

// Starts dragging the list's row as a person would, moves over the target and
// tells whether the target took the drag and marked itself; `drop` ends there
// (the page sees the drop as the webview reports it, then the drag ends).
async function drag(page, target, { drop = true, key = '1:1' } = {}) {
  await beginRowDrag(page, key);
  const seen = await page.evaluate(async ([sel, dropIt]) => {
    const el = eval(sel);
    const r = el.getBoundingClientRect();
    const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: new DataTransfer() };
    const accepted = !el.dispatchEvent(new DragEvent('dragover', at));
    await new Promise(requestAnimationFrame); // the mark is drawn on the next update
    const marked = el.classList.contains('files-target');
    if (dropIt) el.dispatchEvent(new DragEvent('drop', at));
    return { accepted, marked };
  }, [target, drop]);
  if (drop) await endRowDrag(page);
  return seen;
}

describe('dragging rows inside the window', () => {
  test('a collection node takes the rows; locked, smart and their own collection take nothing; the limit is reported', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, []);
    // Over a node the drag is marked before anything is dropped; the mark goes
    // when the drag ends or leaves the window.
    const ends = {
      'drag end': () => endRowDrag(page),
      'leaving the window': () => page.evaluate(() => document.body.dispatchEvent(new DragEvent('dragleave', { clientX: -1, clientY: 10, bubbles: true, composed: true }))),
    };
    for (const [what, end] of Object.entries(ends)) {
      assert.deepEqual(await drag(page, node(6), { drop: false }), { accepted: true, marked: true }, what);
      if (what === 'drag end') await shot(page, 'row-drop-collection-dark');
      await end();
      await page.waitForFunction((s) => !eval(s).classList.contains('files-target'), node(6), { timeout: WAIT_MS });
    }

    assert.deepEqual(await drag(page, node(6)), { accepted: true, marked: true });
    await waitCalls(page, 'add_collection_items');
    assert.deepEqual(await calls(page, 'add_collection_items'), [{ listId: 6, keys: [{ libraryId: 1, fileId: 1 }] }]);

    for (const [what, target] of [['locked', node(7)], ['smart', node(8)], ['own node', node(5)], ['own list', LIST]]) {
      assert.deepEqual(await drag(page, target), { accepted: false, marked: false }, what);
    }
    assert.equal((await calls(page, 'add_collection_items')).length, 1);

    await page.evaluate(() => window.__fake.reply('add_collection_items', { added: 0, limitExceeded: true }));
    await drag(page, node(6));
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
      .some((t) => t.textContent.includes('Doors')), null, { timeout: WAIT_MS });
    assert.ok((await toasts(page)).some((t) => t.includes('コレクション「Doors」にはこれ以上追加できません')));
    await page.close();
  });

  test('a tag node gives the dragged sounds the tag and reports a partial outcome', async () => {
    const page = await harnessPage({ width: 1200, height: 760, theme: 'light' });
    await shell(page, []);
    await page.locator('app-shell tag-tree .row[data-tag-id="4"]').waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => window.__fake.reply('set_file_tag', { updatedCount: 0, failedLibraryIds: [1], inMemoryApplied: true, inMemoryAppliedCount: 0, conflictDetachFailed: false }));
    assert.deepEqual(await drag(page, tagNode(4), { drop: false }), { accepted: true, marked: true });
    await shot(page, 'row-drop-tag-light');
    assert.deepEqual(await drag(page, tagNode(4)), { accepted: true, marked: true });
    await waitCalls(page, 'set_file_tag');
    assert.deepEqual(await calls(page, 'set_file_tag'), [{ items: [{ libraryId: 1, fileId: 1, ordinal: 1 }], tagId: 4, attach: true, indexGeneration: 0 }]);
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
      .some((t) => t.textContent.includes('一部のタグを付けられませんでした')), null, { timeout: WAIT_MS });
    await page.close();
  });

  test('a plain collection tab takes a drop, and holding the drag over it opens it for a drop into its list', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, ['6', '7', '8']);
    assert.equal(await activeTab(page), 'coll@5');
    // Locked and smart tabs neither take the rows nor open.
    for (const id of [7, 8]) assert.deepEqual(await drag(page, tab(id)), { accepted: false, marked: false });
    assert.deepEqual(await drag(page, tab(6)), { accepted: true, marked: false });
    await waitCalls(page, 'add_collection_items');
    assert.equal(await activeTab(page), 'coll@5');

    assert.deepEqual(await drag(page, tab(6), { drop: false }), { accepted: true, marked: false });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab.active')?.dataset.id === 'coll@6', null, { timeout: WAIT_MS });
    const taken = await page.evaluate((s) => {
      const el = eval(s);
      const r = el.getBoundingClientRect();
      const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: new DataTransfer() };
      const accepted = !el.dispatchEvent(new DragEvent('dragover', at));
      const framed = !!document.querySelector('.ov-file-drop-frame');
      el.dispatchEvent(new DragEvent('drop', at));
      return { accepted, framed, after: !!document.querySelector('.ov-file-drop-frame') };
    }, LIST);
    await endRowDrag(page);
    // The shown list is outlined while it is the target.
    assert.deepEqual(taken, { accepted: true, framed: true, after: false });
    await waitCalls(page, 'add_collection_items', 2);
    assert.deepEqual(await calls(page, 'add_collection_items'), [6, 6].map((listId) => ({ listId, keys: [{ libraryId: 1, fileId: 1 }] })));
    await page.close();
  });
});
