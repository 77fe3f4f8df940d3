// The left pane of the window against the fake back end: one header per tree
// section, whose buttons act on the tree below them, and the sections' heights.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, SHOTS, WAIT_MS } from './browser-support.mjs';
import { join } from 'node:path';

const TAGS = [
  { id: 1, name: 'Sfx', color: '#e5484d', deepFileCount: 40, children: [{ id: 2, name: 'Impacts', color: null, deepFileCount: 30, children: [] }] },
  { id: 3, name: 'Ambience', color: null, deepFileCount: 3, children: [] },
];
const coll = (id, name) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 3, locked: false });

async function shell(theme) {
  const page = await harnessPage({ width: 1100, height: 700, theme });
  await page.evaluate(async ([tags, cols, th]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', theme: th, shownPopups: ['user-guide-intro'], tagsH: 200, collsH: 220 }));
    f.reply('get_tag_tree', tags);
    f.reply('get_collection_tree', { folders: [], collections: cols });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  }, [TAGS, [coll(1, 'Doors'), coll(2, 'Cars')], theme]);
  await page.locator('app-shell collection-tree .scroll .row').first().waitFor({ timeout: WAIT_MS });
  await page.locator('app-shell tag-tree .scroll .row').first().waitFor({ timeout: WAIT_MS });
  return page;
}

// Per section card: its title and the header buttons in its actions slot.
const headers = (page) => page.evaluate(() => {
  const pane = document.querySelector('app-shell').shadowRoot.querySelector('left-pane');
  return [...pane.shadowRoot.querySelectorAll('ov-section-card')].map((card) => {
    const slot = card.querySelector('slot[slot="actions"]');
    const buttons = slot.assignedElements().flatMap((el) => (el.shadowRoot ? [...el.shadowRoot.querySelectorAll('button')] : [el]))
      .map((b) => b.className);
    return [card.dataset.section, card.heading, buttons];
  });
});
// Headings drawn inside the sections themselves (there must be none).
const innerHeads = (page) => page.evaluate(() => ['tag-section', 'collection-section']
  .map((s) => document.querySelector('app-shell').shadowRoot.querySelector(s).shadowRoot.querySelectorAll('.head, .title').length));

describe('left pane', () => {
  test('each tree section has one header holding its buttons; the filter button opens the tree filter', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await shell(theme);
      assert.deepEqual(await headers(page), [
        ['libraries', 'ライブラリ', ['btn filter', 'btn add', 'btn menu']],
        ['tags', 'タグ', ['btn filter', 'btn add', 'btn menu']],
        ['collections', 'コレクション', ['btn filter', 'btn add', 'btn menu']],
      ]);
      assert.deepEqual(await innerHeads(page), [0, 0]);
      // With no library the section says once what to do.
      await page.locator('app-shell library-tree .welcome').waitFor({ timeout: WAIT_MS });
      assert.deepEqual(await page.evaluate(() => {
        const slot = document.querySelector('app-shell').shadowRoot.querySelector('[slot="libraries"]');
        return [...slot.querySelectorAll('p'), ...slot.querySelector('library-tree').shadowRoot.querySelectorAll('p')].map((p) => p.textContent);
      }), ['フォルダをドラッグ＆ドロップしてください']);
      await page.locator('app-shell left-pane').screenshot({ path: join(SHOTS, `left-pane-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    const page = await shell('dark');
    await page.locator('app-shell collection-section-actions .btn.filter').click();
    await page.locator('app-shell collection-tree tree-filter-box').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell collection-section-actions .btn.filter').getAttribute('aria-pressed'), 'true');
    await page.locator('app-shell tag-section-actions .btn.filter').click();
    await page.locator('app-shell tag-tree tree-filter-box').waitFor({ timeout: WAIT_MS });
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.equal(layout.collectionTreeFilterOn, true);
    assert.equal(layout.tagTreeFilterOn, true);
    // The "+" button opens the collection tree's create menu under it.
    await page.locator('app-shell collection-section-actions .btn.add').click();
    await page.locator('app-shell collection-tree ov-context-menu [role="menuitem"]').first().waitFor({ timeout: WAIT_MS });
    await page.close();
  });
  test('the collection filter of the last session comes back, is put aside while switched off and returns with the switch', async () => {
    const page = await harnessPage({ width: 1100, height: 700 });
    await page.evaluate(async (cols) => {
      const f = window.__fake;
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
        collectionTreeFilterOn: true, collectionTreeFilterText: 'do' }));
      f.reply('get_collection_tree', { folders: [], collections: cols });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      await window.__load('shell');
      document.body.append(document.createElement('app-shell'));
    }, [coll(1, 'Doors'), coll(2, 'Cars'), coll(3, 'Windows')]);
    const state = () => page.evaluate(() => {
      const tree = document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
      const box = tree.shadowRoot.querySelector('tree-filter-box');
      return { box: box ? box.shadowRoot.querySelector('input').value : null,
        rows: [...tree.shadowRoot.querySelectorAll('.scroll .row .name')].map((n) => n.textContent) };
    });
    const settles = async (want) => {
      await page.waitForFunction((w) => {
        const tree = document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
        const box = tree.shadowRoot.querySelector('tree-filter-box');
        const rows = [...tree.shadowRoot.querySelectorAll('.scroll .row .name')].map((n) => n.textContent);
        return JSON.stringify({ box: box ? box.shadowRoot.querySelector('input').value : null, rows }) === JSON.stringify(w);
      }, want, { timeout: WAIT_MS }).catch(() => {});
      assert.deepEqual(await state(), want);
    };
    await settles({ box: 'do', rows: ['Doors', 'Windows'] });
    const filterButton = page.locator('app-shell collection-section-actions .btn.filter');
    await filterButton.click();
    await settles({ box: null, rows: ['Doors', 'Cars', 'Windows'] });
    await filterButton.click();
    await settles({ box: 'do', rows: ['Doors', 'Windows'] });
    await page.locator('app-shell collection-tree tree-filter-box input').fill('car');
    await settles({ box: 'car', rows: ['Cars'] });
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.equal(layout.collectionTreeFilterText, 'car');
    await page.close();
  });

  test('default section heights asked for while the pane is hidden are worked out once it has a height', async () => {
    const page = await harnessPage({ width: 1100, height: 700 });
    const reported = await page.evaluate(async () => {
      await window.__load('shell');
      const pane = document.createElement('left-pane');
      pane.style.cssText = 'display:none;height:600px';
      const seen = [];
      pane.addEventListener('pane-metrics-changed', (e) => seen.push(e.detail));
      document.body.append(pane);
      await pane.updateComplete;
      pane.applyDefaultTreeHeights();
      const hidden = seen.length;
      pane.style.display = 'block';
      for (let i = 0; i < 50 && seen.length === hidden; i++) await new Promise((r) => requestAnimationFrame(r));
      return { hidden, shown: seen.slice(hidden) };
    });
    // 600 px less two 5 px splitters, shared 2:1:1; the first section fills the rest.
    assert.deepEqual(reported, { hidden: 0, shown: [{ tagsH: 148, collsH: 148 }] });
    await page.close();
  });
  // The trees in the shell's own layout, one expanded level of ten thousand
  // in each: only the rows near the scroll position are in the page, and
  // scrolling the tree's own box brings the rows at its end.
  test('a huge expanded level keeps about a screenful of rows in the page of each tree', async () => {
    const N = 10_000;
    const page = await harnessPage({ width: 1100, height: 700 });
    await page.evaluate(async (n) => {
      const f = window.__fake;
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
        tagsH: 200, collsH: 180, tagTreeExpanded: { tags: [1] }, treeExpanded: { libs: [1], folders: ['1:big'] } }));
      f.reply('get_tag_tree', [{ id: 1, name: 'Steps', color: null, deepFileCount: 1, children: Array.from({ length: n }, (_, i) =>
        ({ id: 10 + i, name: `Step ${i}`, color: null, deepFileCount: 1, children: [] })) }]);
      f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/l/foley', fileCount: 1, parentFolderId: null }]);
      f.reply('get_organizing_tree', []);
      f.reply('get_folder_tree', [{ name: 'big', path: 'big', dirId: 1, deepFileCount: 1, children: Array.from({ length: n }, (_, i) =>
        ({ name: `take ${i}`, path: `big/take ${i}`, dirId: 2 + i, deepFileCount: 1, children: [] })) }]);
      f.reply('get_collection_tree', { folders: [], collections: [] });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      await window.__load('shell');
      document.body.append(document.createElement('app-shell'));
    }, N);
    const trees = ['library-tree', 'tag-tree'];
    const drawn = () => page.evaluate((names) => names.map((name) => {
      const root = document.querySelector('app-shell').shadowRoot;
      const tree = root.querySelector(name) ?? root.querySelector('tag-section').shadowRoot.querySelector(name);
      const scroll = tree.shadowRoot.querySelector('.scroll');
      const rows = [...scroll.querySelectorAll('.row')];
      return { rows: rows.length, box: scroll.clientHeight, height: scroll.scrollHeight, last: rows.at(-1)?.textContent.trim() ?? '' };
    }), trees);
    await page.waitForFunction((names) => names.every((name) => {
      const root = document.querySelector('app-shell').shadowRoot;
      const tree = root.querySelector(name) ?? root.querySelector('tag-section').shadowRoot.querySelector(name);
      return (tree?.shadowRoot.querySelector('.scroll')?.scrollHeight ?? 0) > 100_000;
    }), trees, { timeout: WAIT_MS });
    for (const [i, tree] of (await drawn()).entries()) {
      assert.ok(tree.box > 0 && tree.box < 700, `${trees[i]}: its box is bounded by the pane (${tree.box} px)`);
      assert.ok(tree.rows < 120, `${trees[i]}: ${tree.rows} rows in the page for ${N}`);
    }
    await page.evaluate((names) => names.forEach((name) => {
      const root = document.querySelector('app-shell').shadowRoot;
      const tree = root.querySelector(name) ?? root.querySelector('tag-section').shadowRoot.querySelector(name);
      const scroll = tree.shadowRoot.querySelector('.scroll');
      scroll.scrollTop = scroll.scrollHeight;
    }), trees);
    await page.waitForFunction((names) => names.every((name) => {
      const root = document.querySelector('app-shell').shadowRoot;
      const tree = root.querySelector(name) ?? root.querySelector('tag-section').shadowRoot.querySelector(name);
      return [...tree.shadowRoot.querySelectorAll('.scroll .row')].some((r) => /(Step|take) 9999/.test(r.textContent));
    }), trees, { timeout: WAIT_MS });
    for (const [i, tree] of (await drawn()).entries()) assert.ok(tree.rows < 120, `${trees[i]}: ${tree.rows} rows at the end`);
    await page.locator('app-shell left-pane').screenshot({ path: join(SHOTS, 'left-pane-huge-levels.png') });
    await page.close();
  });

  test('a short collection section scrolls only inside its tree, never its card as well', async () => {
    const page = await harnessPage({ width: 1100, height: 700 });
    await page.evaluate(async () => {
      const f = window.__fake;
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], tagsH: 140, collsH: 100 }));
      f.reply('get_collection_tree', { folders: [], collections: [] });
      f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      await window.__load('shell');
      document.body.append(document.createElement('app-shell'));
    });
    await page.locator('app-shell collection-tree .row.system').first().waitFor({ timeout: WAIT_MS });
    const card = await page.evaluate(() => {
      const pane = document.querySelector('app-shell').shadowRoot.querySelector('left-pane');
      const body = pane.shadowRoot.querySelector('ov-section-card[data-section="collections"]').shadowRoot.querySelector('.body');
      return { client: body.clientHeight, scroll: body.scrollHeight };
    });
    assert.ok(card.client > 0 && card.client < 120, `a short card (${card.client} px)`);
    assert.equal(card.scroll, card.client);
    await page.close();
  });
});
