// What the tests of rows dragged inside the window share: a shell with
// collections and tags against the fake back end, and the ways to its targets.
import { WAIT_MS } from './browser-support.mjs';

export const row = (id, fileName, libraryId = 1) => ({
  id, libraryId, libraryName: 'Foley', relativePath: fileName, fileName, extension: 'wav', absolutePath: `/sfx/${fileName}`,
  sizeBytes: 1000, modifiedAt: 1700000000 + id, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null,
  durationMs: 1000 * id, loopStartSample: null, loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: id,
});
const coll = (id, name, extra = {}) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 2, locked: false, ...extra });
const COLLECTIONS = [coll(5, 'Hits'), coll(6, 'Doors'), coll(7, 'Vault', { locked: true }), coll(8, 'Loud', { kind: 'smart', query: 'x' })];
const TAGS = [{ id: 1, name: 'Sfx', color: null, deepFileCount: 2, children: [{ id: 4, name: 'Metal', color: null, deepFileCount: 1, children: [] }] }];

// The shell with the open tabs given, "Hits" (a.wav, b.wav) shown, its first row chosen.
export async function shell(page, openIds) {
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
  // A collection's list picks no row by itself.
  await page.locator('app-shell result-list .row[data-key="1:1"]').click();
  await page.locator('app-shell app-transport .name-block').filter({ hasText: 'a.wav' }).waitFor({ timeout: WAIT_MS });
}

export const SHELL = "document.querySelector('app-shell').shadowRoot";
const TREE = `${SHELL}.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot`;
export const node = (id) => `${TREE}.querySelector('[data-key="coll:${id}"]')`;
export const tagNode = (id) => `${SHELL}.querySelector('tag-section').shadowRoot.querySelector('tag-tree').shadowRoot.querySelector('.row[data-tag-id="${id}"]')`;
export const tab = (id) => `${SHELL}.querySelector('result-tab-bar').shadowRoot.querySelector('ov-tab[data-id="coll@${id}"]')`;
export const LIST = `${SHELL}.querySelector('result-list')`;

export const toasts = (page) => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => t.textContent));
export const activeTab = (page) => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot.querySelector('.tab.active')?.dataset.id);


// Begins the system drag of a list row as a person does, a press moved by
// 8 px; the fake drag command runs until `endRowDrag` answers it (one still
// running is answered first).
export async function beginRowDrag(page, key = '1:1') {
  await endRowDrag(page);
  const before = await page.evaluate(() => {
    window.__fake.reply('start_files_drag', () => new Promise((done) => (window.__endRowDrag = done)));
    return window.__fake.callsOf('start_files_drag').length;
  });
  const box = await page.locator(`app-shell result-list .row[data-key="${key}"]`).boundingBox();
  const x = box.x + Math.min(box.width / 2, 120);
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 8, y);
  await page.mouse.up();
  await page.waitForFunction((n) => window.__fake.callsOf('start_files_drag').length > n, before, { timeout: WAIT_MS });
}

// The system drag of rows ends as the native side ends it: the page is told,
// then its command answers.
export const endRowDrag = (page) => page.evaluate(async () => {
  const done = window.__endRowDrag;
  window.__endRowDrag = null;
  if (!done) return;
  window.__orvaneDragEnd?.();
  done(null);
  await new Promise((r) => setTimeout(r, 0));
});
