// Rows dragged inside the window against the fake back end: onto a collection's
// tree node or tab they are added to it, onto a tag they get the tag; locked,
// smart and the rows' own collection take nothing, and holding the drag over a
// collection tab opens it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const row = (id, fileName, libraryId = 1) => ({
  id, libraryId, libraryName: 'Foley', relativePath: fileName, fileName, extension: 'wav', absolutePath: `/sfx/${fileName}`,
  sizeBytes: 1000, modifiedAt: 1700000000 + id, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
  durationMs: 1000 * id, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: id,
});
const coll = (id, name, extra = {}) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 2, locked: false, ...extra });
const COLLECTIONS = [coll(5, 'Hits'), coll(6, 'Doors'), coll(7, 'Vault', { locked: true }), coll(8, 'Loud', { kind: 'smart', query: 'x' })];
const TAGS = [{ id: 1, name: 'Sfx', color: null, deepFileCount: 2, children: [{ id: 4, name: 'Metal', color: null, deepFileCount: 1, children: [] }] }];

// The shell with the open tabs given, "Hits" (a.wav, b.wav) shown.
async function shell(page, openIds) {
  await page.evaluate(([cols, tags, ids]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', theme: document.documentElement.dataset.theme, shownPopups: ['user-guide-intro'],
      splitOrient: 'none', collectionTabs: { openIds: ids, activeId: null }, tagTreeExpanded: { tags: [1] } }));
    f.reply('get_collection_tree', { folders: [], collections: cols });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    f.reply('get_tag_tree', tags);
    f.reply('add_collection_items', (a) => ({ added: a.keys.length, limitExceeded: false }));
  }, [COLLECTIONS, TAGS, openIds]);
  await page.evaluate(`window.__fake.reply('collection_list', (a) => a.listId === 5 ? ${JSON.stringify([row(1, 'a.wav'), row(2, 'b.wav')])} : [])`);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell collection-tree .scroll .row').filter({ hasText: 'Hits' }).dblclick();
  await page.locator('app-shell result-list .row[data-key="1:1"]').waitFor({ timeout: WAIT_MS });
}

const SHELL = "document.querySelector('app-shell').shadowRoot";
const TREE = `${SHELL}.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot`;
const node = (id) => `${TREE}.querySelector('[data-key="coll:${id}"]')`;
const tagNode = (id) => `${SHELL}.querySelector('tag-section').shadowRoot.querySelector('tag-tree').shadowRoot.querySelector('.row[data-tag-id="${id}"]')`;
const tab = (id) => `${SHELL}.querySelector('result-tab-bar').shadowRoot.querySelector('ov-tab[data-id="coll@${id}"]')`;
const LIST = `${SHELL}.querySelector('result-list')`;

// Starts dragging the list's row as a person would, moves over the target and
// tells whether the target took the drag and marked itself; `drop` ends there.
const drag = (page, target, { drop = true, key = '1:1' } = {}) => page.evaluate(async ([sel, k, dropIt]) => {
  const shell = document.querySelector('app-shell').shadowRoot;
  const source = shell.querySelector('result-list').shadowRoot.querySelector(`.row[data-key="${k}"]`);
  const dataTransfer = new DataTransfer();
  source.dispatchEvent(new DragEvent('dragstart', { dataTransfer, bubbles: true, cancelable: true, composed: true }));
  const el = eval(sel);
  const r = el.getBoundingClientRect();
  const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer };
  const accepted = !el.dispatchEvent(new DragEvent('dragover', at));
  await new Promise(requestAnimationFrame); // the mark is drawn on the next update
  const marked = el.classList.contains('files-target');
  if (dropIt) {
    el.dispatchEvent(new DragEvent('drop', at));
    source.dispatchEvent(new DragEvent('dragend', { bubbles: true, composed: true }));
  }
  return { accepted, marked };
}, [target, key, drop]);

const toasts = (page) => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => t.textContent));
const activeTab = (page) => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab.active')?.dataset.id);

describe('dragging rows inside the window', () => {
  test('a collection node takes the rows; locked, smart and their own collection take nothing; the limit is reported', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, []);
    // Over a node the drag is marked before anything is dropped; the mark goes
    // when the drag ends or leaves the window.
    const ends = {
      'drag end': () => document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot.querySelector('.row[data-key="1:1"]')
        .dispatchEvent(new DragEvent('dragend', { bubbles: true, composed: true })),
      'leaving the window': () => document.body.dispatchEvent(new DragEvent('dragleave', { clientX: -1, clientY: 10, bubbles: true, composed: true })),
    };
    for (const [what, end] of Object.entries(ends)) {
      assert.deepEqual(await drag(page, node(6), { drop: false }), { accepted: true, marked: true }, what);
      if (what === 'drag end') await shot(page, 'row-drop-collection-dark');
      await page.evaluate(`(${end.toString()})()`);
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
      window.dispatchEvent(new DragEvent('dragend'));
      return { accepted, framed, after: !!document.querySelector('.ov-file-drop-frame') };
    }, LIST);
    // The shown list is outlined while it is the target.
    assert.deepEqual(taken, { accepted: true, framed: true, after: false });
    await waitCalls(page, 'add_collection_items', 2);
    assert.deepEqual(await calls(page, 'add_collection_items'), [6, 6].map((listId) => ({ listId, keys: [{ libraryId: 1, fileId: 1 }] })));
    await page.close();
  });
});
