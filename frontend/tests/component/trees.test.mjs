// The left pane's trees in headless Chromium against the fake back end: what
// they show, what a person does with the pointer and the menus, and what the
// native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { calls, harnessPage, SHOTS, waitCalls, WAIT_MS } from './browser-support.mjs';

// Folders: Sfx(1) > Impacts(2) > Wood(3); Ambience(4). Collections: Slams(10) in Wood,
// Hits(11) and Booms(12) in Impacts, Locked(13, locked) in Impacts, Loud(20, smart) at the top.
const TREE = {
  folders: [
    { id: 1, name: 'Sfx', parentFolderId: null, color: '#8e4ec6', sortOrder: 0 },
    { id: 4, name: 'Ambience', parentFolderId: null, color: null, sortOrder: 1 },
    { id: 2, name: 'Impacts', parentFolderId: 1, color: null, sortOrder: 0 },
    { id: 3, name: 'Wood', parentFolderId: 2, color: 'transparent', sortOrder: 0 },
  ],
  collections: [
    { id: 20, uuid: 'u20', kind: 'smart', name: 'Loud', parentFolderId: null, color: null, sortOrder: 0, itemCount: 0, locked: false, query: '{"version":2}' },
    { id: 11, uuid: 'u11', kind: 'collection', name: 'Hits', parentFolderId: 2, color: null, sortOrder: 0, itemCount: 3, locked: false },
    { id: 12, uuid: 'u12', kind: 'collection', name: 'Booms', parentFolderId: 2, color: '#e5484d', sortOrder: 1, itemCount: 2, locked: false },
    { id: 13, uuid: 'u13', kind: 'collection', name: 'Locked', parentFolderId: 2, color: null, sortOrder: 2, itemCount: 1, locked: true },
    { id: 10, uuid: 'u10', kind: 'collection', name: 'Slams', parentFolderId: 3, color: null, sortOrder: 0, itemCount: 4, locked: false },
  ],
};
const COUNTS = {
  generation: 1, epoch: 1,
  smart: [{ id: 20, count: 12000, broken: false, refsBroken: false }],
  folders: [{ id: 1, count: 10, includedCount: 4, errorSmartCount: 0 }, { id: 2, count: 10, includedCount: 4, errorSmartCount: 1 },
    { id: 3, count: 4, includedCount: 1, errorSmartCount: 0 }, { id: 4, count: 0, includedCount: 0, errorSmartCount: 0 }],
  collections: [{ id: 10, count: 4 }, { id: 11, count: 3 }, { id: 12, count: 2 }, { id: 13, count: 1 }],
};

// A page with the tree attached, loaded and (optionally) all folders open.
async function treePage({ tree = TREE, setup = () => {}, expandAll = true, theme = 'dark' } = {}) {
  const page = await harnessPage({ theme });
  await page.evaluate(([t, c]) => window.__fake.reply('get_collection_tree', t).reply('collection_tree_counts', c), [tree, COUNTS]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('collections');
    document.body.style.cssText = 'margin:0;height:100vh;display:flex;flex-direction:column;background:var(--bg-pane)';
    const t = document.createElement('collection-tree');
    t.style.cssText = 'flex:1;min-height:0';
    document.body.append(t, document.createElement('ov-toast'));
    await t.reload();
  });
  await page.waitForFunction(() => document.querySelector('collection-tree').counts !== null, null, { timeout: WAIT_MS });
  if (expandAll) await menuAction(page, 'collection-tree .scroll', 'すべて展開', { empty: true });
  return page;
}

const names = (page) => page.evaluate(() =>
  [...document.querySelector('collection-tree').shadowRoot.querySelectorAll('.row')].map((r) => r.querySelector('.name').textContent));
const exact = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
const row = (page, name) => page.locator('collection-tree .row').filter({ has: page.locator('.name', { hasText: exact(name) }) });

async function menuAction(page, selector, label, { empty = false } = {}) {
  const target = page.locator(selector).first();
  if (empty) {
    const box = await target.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height - 4, { button: 'right' });
  } else {
    await target.click({ button: 'right' });
  }
  await page.locator(`collection-tree ov-context-menu .item >> text="${label}"`).click({ timeout: WAIT_MS });
}

// Drags from the centre of one row to a height within another (0 top, 1 bottom).
async function dragRow(page, fromName, toName, fraction) {
  const a = await row(page, fromName).boundingBox();
  const b = await row(page, toName).boundingBox();
  await page.mouse.move(a.x + 60, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 60, a.y + a.height / 2 + 15, { steps: 3 });
  await page.mouse.move(b.x + 60, b.y + b.height * fraction, { steps: 5 });
  const invalid = await page.locator('collection-tree .drag-overlay.invalid').count();
  await page.mouse.up();
  return { invalid: invalid > 0 };
}


describe('collection tree', () => {
  test('shows system rows, nested folders before collections, capped smart counts; screenshots in both themes', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await treePage({ theme });
      assert.deepEqual(await names(page), ['チェック済み', '再生履歴', 'スクラッチ', 'Sfx', 'Impacts', 'Wood', 'Slams', 'Hits', 'Booms', 'Locked', 'Ambience', 'Loud']);
      assert.match(await row(page, 'Loud').locator('.count').textContent(), /^5,000\+$/);
      assert.equal(await row(page, 'Impacts').locator('.warn').count(), 1, 'a folder with left-out smart collections is warned');
      assert.equal(await row(page, 'Locked').locator('.lock').count(), 1);
      // Colours inherit down the tree; "transparent" hides the inherited one.
      const color = (n) => row(page, n).locator('.icon').evaluate((el) => el.style.color);
      assert.deepEqual([await color('Impacts'), await color('Wood'), await color('Slams')], ['rgb(142, 78, 198)', '', '']);
      await page.screenshot({ path: join(SHOTS, `collection-tree-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('reloads within the coalescing window share one load; a stale load never overwrites a newer one', async () => {
    const page = await treePage({ expandAll: false });
    const loads = await page.evaluate(async () => {
      const f = window.__fake;
      const before = f.callsOf('get_collection_tree').length;
      const t = document.querySelector('collection-tree');
      await Promise.all([t.reload(), t.reload(), t.reload()]);
      return f.callsOf('get_collection_tree').length - before;
    });
    assert.equal(loads, 1);
    const shown = await page.evaluate(async () => {
      const f = window.__fake;
      let release;
      const slow = new Promise((r) => (release = r));
      let n = 0;
      f.reply('get_collection_tree', () => (++n === 1 ? slow.then(() => ({ folders: [], collections: [{ id: 1, kind: 'collection', name: 'Old', parentFolderId: null, color: null, locked: false }] }))
        : { folders: [], collections: [{ id: 2, kind: 'collection', name: 'New', parentFolderId: null, color: null, locked: false }] }));
      const t = document.querySelector('collection-tree');
      const asked = f.callsOf('get_collection_tree').length;
      const first = t.reload();
      // Past the coalescing window: the first load has asked (and waits for its slow answer).
      await new Promise((resolve) => {
        const check = () => (f.callsOf('get_collection_tree').length > asked ? resolve() : requestAnimationFrame(check));
        check();
      });
      await t.reload();
      release();
      await first;
      await t.updateComplete;
      return [...t.shadowRoot.querySelectorAll('.scroll .name')].map((e) => e.textContent);
    });
    assert.deepEqual(shown, ['New']);
    await page.close();
  });

  test('names from files and users are text, never markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">Bad';
    const page = await treePage({ tree: { folders: [], collections: [{ id: 1, kind: 'collection', name: evil, parentFolderId: null, color: null, locked: false }] }, expandAll: false });
    assert.equal(await page.locator('collection-tree .scroll .name').textContent(), evil);
    assert.equal(await page.locator('collection-tree .scroll img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.close();
  });

  test('filtering opens the way to matches, highlights them, and forbids reordering', async () => {
    const page = await treePage({ expandAll: false });
    await page.evaluate(async () => {
      const t = document.querySelector('collection-tree');
      t.filterOn = true;
      await t.updateComplete;
    });
    await page.locator('collection-tree tree-filter-box input').fill('slam');
    await page.waitForFunction(() => document.querySelector('collection-tree').shadowRoot.querySelectorAll('.scroll .row').length === 4, null, { timeout: WAIT_MS });
    assert.deepEqual((await names(page)).slice(3), ['Sfx', 'Impacts', 'Wood', 'Slams']);
    assert.equal(await row(page, 'Slams').locator('mark.hit').textContent(), 'Slam');
    assert.match(await row(page, 'Sfx').getAttribute('title'), /\n並べ替えできません|フィルタ中は並べ替えできません/);
    await page.screenshot({ path: join(SHOTS, 'collection-tree-filtered-dark.png') });
    await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
    await page.screenshot({ path: join(SHOTS, 'collection-tree-filtered-light.png') });
    // A folder forced open by the filter stays open; a press does not start a drag.
    await row(page, 'Sfx').locator('.chev').click();
    assert.equal(await row(page, 'Slams').count(), 1);
    const { invalid } = await dragRow(page, 'Slams', 'Sfx', 0.5);
    assert.equal(invalid, false);
    assert.equal((await calls(page, 'move_collection_node')).length, 0);
    // Clearing the box brings the whole tree back as it was.
    await page.locator('collection-tree tree-filter-box .clear').click();
    await page.waitForFunction(() => document.querySelector('collection-tree').shadowRoot.querySelectorAll('.scroll .row').length === 3, null, { timeout: WAIT_MS });
    await page.close();
  });

  test('one box scrolls the whole tree: a short section reaches its last collection, a tall one keeps the system rows in place', async () => {
    const collections = Array.from({ length: 40 }, (_, i) => ({ id: 100 + i, uuid: `c${i}`, kind: 'collection', name: `Coll ${i}`,
      parentFolderId: null, color: null, sortOrder: i, itemCount: 0, locked: false }));
    for (const [height, systemStays] of [[150, false], [400, true]]) {
      const page = await treePage({ tree: { folders: [], collections }, expandAll: false });
      const seen = await page.evaluate(async (h) => {
        const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const t = document.querySelector('collection-tree');
        document.body.style.height = `${h}px`;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const box = t.shadowRoot.querySelector('.body');
        box.scrollTop = box.scrollHeight;
        await twoFrames(); // the scroll event has come and the rows for the new place are drawn
        await t.updateComplete;
        const inside = (el) => {
          const r = el.getBoundingClientRect();
          const b = box.getBoundingClientRect();
          return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
        };
        const last = t.shadowRoot.querySelector('.row[data-key="coll:139"]');
        const shown = { lastShown: !!last && inside(last), systemShown: inside(t.shadowRoot.querySelector('.row[data-key="sys-check"]')),
          hostOverflows: t.scrollHeight > t.clientHeight + 1 };
        // Revealing the first collection brings it into view, below the system rows when they stay put.
        t.revealCollection(100);
        await twoFrames();
        await t.updateComplete;
        const first = t.shadowRoot.querySelector('.row[data-key="coll:100"]');
        const below = first.getBoundingClientRect().top >= t.shadowRoot.querySelector('.system-rows').getBoundingClientRect().bottom - 0.5;
        return { ...shown, revealed: inside(first) && below };
      }, height);
      assert.deepEqual(seen, { lastShown: true, systemShown: systemStays, hostOverflows: false, revealed: true }, `${height} px`);
      if (systemStays) {
        // Dragging just under the system rows that stay put scrolls the tree up.
        const before = await page.evaluate(async () => {
          const t = document.querySelector('collection-tree');
          const box = t.shadowRoot.querySelector('.body');
          box.scrollTop = box.scrollHeight;
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          await t.updateComplete;
          return box.scrollTop;
        });
        const from = await row(page, 'Coll 39').boundingBox();
        const system = await page.locator('collection-tree .system-rows').boundingBox();
        await page.mouse.move(from.x + 60, from.y + from.height / 2);
        await page.mouse.down();
        await page.mouse.move(from.x + 60, from.y - 20, { steps: 3 });
        await page.mouse.move(from.x + 60, system.y + system.height + 4, { steps: 5 });
        await page.waitForFunction((b) => document.querySelector('collection-tree').shadowRoot.querySelector('.body').scrollTop < b - 50, before, { timeout: WAIT_MS });
        await page.keyboard.press('Escape');
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await page.mouse.up();
      }
      await page.close();
    }
  });

  test('dragging moves nodes with the index counted without the dragged node; cycles are refused', async () => {
    const page = await treePage({ setup: (f) => f.reply('move_collection_node', (a) => (a.id === 12 ? 'Booms (1)' : null)) });
    // Hits(0) Booms(1) Locked(2) in Impacts: Hits after Booms lands at index 1.
    await dragRow(page, 'Hits', 'Booms', 0.8);
    await waitCalls(page, 'move_collection_node');
    assert.deepEqual((await calls(page, 'move_collection_node'))[0], { kind: 'collection', id: 11, newParentFolderId: 2, newIndex: 1 });
    // A folder onto its own grandchild: the overlay says no and nothing is sent.
    const { invalid } = await dragRow(page, 'Sfx', 'Wood', 0.5);
    assert.equal(invalid, true);
    // A collection into another folder goes to the end, and a changed name is reported.
    await dragRow(page, 'Booms', 'Ambience', 0.5);
    await waitCalls(page, 'move_collection_node', 2);
    const moves = await calls(page, 'move_collection_node');
    assert.equal(moves.length, 2);
    assert.deepEqual(moves[1], { kind: 'collection', id: 12, newParentFolderId: 4, newIndex: 1000000 });
    await page.locator('ov-toast .toast >> text=/Booms \\(1\\)/').waitFor({ timeout: WAIT_MS });
    await page.close();
  });

  test('a click opens, a quick second click on a folder toggles it', async () => {
    const page = await treePage({ expandAll: false });
    await page.evaluate(() => {
      window.__clicks = [];
      document.addEventListener('collection-node-clicked', (e) => window.__clicks.push(e.detail));
    });
    await row(page, 'Sfx').locator('.name').dblclick();
    await row(page, 'Impacts').waitFor({ timeout: WAIT_MS });
    await row(page, 'Loud').locator('.name').click();
    assert.deepEqual(await page.evaluate(() => window.__clicks), [
      { double: false, selection: { id: 'unified:1', label: 'Sfx', smart: false } },
      { double: false, selection: { id: '20', label: 'Loud', smart: true } },
    ]);
    await page.close();
  });

  test('new collection: a free default name, duplicates in any folder refused, the trimmed name sent', async () => {
    const page = await treePage({ setup: (f) => f.reply('create_collection', 30) });
    await menuAction(page, 'collection-tree .row.folder >> nth=3', '新規コレクション...');
    const input = page.locator('ov-input-dialog input');
    assert.equal(await input.inputValue(), '新しいコレクション');
    for (const [text, error] of [['  ', '名前を入力してください'], ['  sLAMS ', '同じ名前のコレクションがすでにあります']]) {
      await input.fill(text);
      assert.equal(await page.locator('ov-input-dialog .error').textContent(), error);
      assert.equal(await page.locator('ov-input-dialog .confirm').isDisabled(), true);
    }
    await input.fill('  Doors  ');
    await input.press('Enter');
    await waitCalls(page, 'create_collection');
    assert.deepEqual(await calls(page, 'create_collection'), [{ name: 'Doors', parentFolderId: 4 }]);
    await page.close();
  });

  test('a command the program lacks is a failure toast and the tree stays as it was', async () => {
    const page = await treePage();
    await menuAction(page, 'collection-tree .row.folder >> nth=0', '新規フォルダ...');
    await page.locator('ov-input-dialog input').press('Enter');
    await page.locator('ov-toast .toast.error >> text=/create_collection_folder/').waitFor({ timeout: WAIT_MS });
    assert.equal((await names(page)).length, 12);
    // A tree that cannot load says so once, not after every reload.
    await page.evaluate(async () => {
      window.__fake.fail('get_collection_tree', 'not available');
      const t = document.querySelector('collection-tree');
      await t.reload();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); // its toast is up
      await t.reload();
    });
    assert.equal(await page.locator('ov-toast .toast.error >> text=/読み込めませんでした: not available/').count(), 1);
    assert.equal((await names(page)).length, 12, 'the tree stays as it was');
    await page.close();
  });

  test('deleting a folder with a locked collection inside keeps it one level up and says so', async () => {
    const page = await treePage({
      setup: (f) => f.reply('delete_collection_folder_recursive', { collections: 3, preserved: 1 }),
    });
    await page.evaluate(() => (document.querySelector('collection-tree').deleteFolderContents = true));
    await page.evaluate(() => window.__fake.reply('get_collection_tree', new Promise(() => {})));
    await menuAction(page, 'collection-tree .row.folder >> nth=1', '削除');
    const message = page.locator('ov-delete-confirm-dialog .message');
    assert.match(await message.textContent(), /ロックされたコレクションは削除されず/);
    await page.screenshot({ path: join(SHOTS, 'collection-folder-delete-dark.png') });
    await page.locator('ov-delete-confirm-dialog .confirm').click();
    await waitCalls(page, 'delete_collection_folder_recursive');
    assert.deepEqual(await calls(page, 'delete_collection_folder_recursive'), [{ id: 2, allowLocked: false }]);
    await page.locator('ov-toast .toast.error >> text=/3 件のコレクションを削除/').waitFor({ timeout: WAIT_MS });
    // Shown at once, before any reload answers: Locked sits under Sfx now.
    assert.deepEqual((await names(page)).slice(3), ['Sfx', 'Locked', 'Ambience', 'Loud']);
    await page.close();
  });

  test('a folder deleted without its contents moves them up; the toggles are reported even when cancelled', async () => {
    const page = await treePage({ setup: (f) => f.reply('delete_collection_folder', ['Slams (1)']) });
    await page.evaluate(() => {
      window.__toggles = [];
      document.addEventListener('collection-delete-toggles-changed', (e) => window.__toggles.push(e.detail));
    });
    await menuAction(page, 'collection-tree .row.folder >> nth=2', '削除');
    await page.locator('ov-delete-confirm-dialog [data-key=allowLocked]').click();
    await page.locator('ov-delete-confirm-dialog button >> text=キャンセル').click();
    await menuAction(page, 'collection-tree .row.folder >> nth=2', '削除');
    assert.match(await page.locator('ov-delete-confirm-dialog .message').textContent(), /1 つ上の階層に移動します/);
    await page.locator('ov-delete-confirm-dialog .confirm').click();
    await waitCalls(page, 'delete_collection_folder');
    assert.deepEqual(await page.evaluate(() => window.__toggles), [{ contents: false, allowLocked: true }, { contents: false, allowLocked: false }]);
    await page.locator('ov-toast .toast >> text=/Slams \\(1\\)/').waitFor({ timeout: WAIT_MS });
    await page.close();
  });
});
