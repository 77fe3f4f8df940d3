// What the window hands down to the trees of its left pane, each seen in the
// tree it reaches: the row spacing, the home library and a set that hides it,
// the Scratch row's analysis, a renamed collection's tab and the set menu.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, fromSettings, shot, startShell, WAIT_MS } from './shell-support.mjs';
import { settle } from './browser-support.mjs';

const LIBS = [
  { id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 12, parentFolderId: null, sortOrder: 0 },
  { id: 2, name: 'Ambience', rootPath: '/sfx/ambience', fileCount: 7, parentFolderId: null, sortOrder: 1 },
];
const coll = (id, name) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 2, locked: false });

// Libraries, two tags and two collections; `sets` answers list_library_sets.
const trees = (sets) => new Function('f', `
  f.reply('list_libraries', ${JSON.stringify(LIBS)}).reply('get_organizing_tree', []).reply('get_folder_tree', []);
  f.reply('list_library_sets', ${JSON.stringify(sets)});
  f.reply('get_tag_tree', [{ id: 7, name: 'Impact', color: null, deepFileCount: 2, children: [] }, { id: 8, name: 'Wood', color: null, deepFileCount: 1, children: [] }]);
  f.reply('get_collection_tree', { folders: [], collections: ${JSON.stringify([coll(3, 'Doors'), coll(4, 'Rain')])} });
  f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
  f.reply('collection_list', []).reply('scratch_count', 0);
`);
const NO_SETS = { sets: [], activeUuid: null };

function inPage() {
  const sr = document.querySelector('app-shell').shadowRoot;
  const lib = sr.querySelector('library-tree').shadowRoot;
  const tag = sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree').shadowRoot;
  const coll = sr.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot;
  return { lib, tag, coll, list: sr.querySelector('result-list').shadowRoot };
}

// Each tree's row height and the distance between its first two rows (what
// the drawing placed them at must agree with how tall they are).
function rowGeometry() {
  const { lib, tag, coll, list } = window.__trees();
  const of = (a, b) => {
    const [ra, rb] = [a.getBoundingClientRect(), b.getBoundingClientRect()];
    return [Math.round(ra.height), Math.round(rb.top - ra.top)];
  };
  return {
    library: of(lib.querySelector('.row[data-key="lib:1"]'), lib.querySelector('.row[data-key="lib:2"]')),
    tag: of(tag.querySelector('[data-tag-id="7"]'), tag.querySelector('[data-tag-id="8"]')),
    collection: of(coll.querySelector('.row[data-key="coll:3"]'), coll.querySelector('.row[data-key="coll:4"]')),
    system: of(coll.querySelector('.row[data-key="sys-check"]'), coll.querySelector('.row[data-key="sys-history"]')),
    list: of(...list.querySelectorAll('.row'))[1],
  };
}

async function shellWith({ layout = {}, sets = NO_SETS, locale = 'ja', extra = '' } = {}) {
  const page = await startShell({
    layout: { locale, detailOn: false, ...layout },
    setup: new Function('f', `(${trees(sets)})(f); f.reply('search_files', { files: ${JSON.stringify([fileRow(1, 'door.wav'), fileRow(2, 'door2.wav')])}, indexGeneration: 1 }); ${extra}`),
  });
  await page.evaluate(`window.__trees = ${inPage.toString()}`);
  await page.waitForFunction(() => {
    const t = window.__trees();
    return t.lib.querySelector('.row[data-key="lib:1"]') && t.tag.querySelector('[data-tag-id="8"]') && t.coll.querySelector('.row[data-key="coll:4"]');
  }, null, { timeout: WAIT_MS });
  return page;
}

describe('the row spacing reaches every tree', () => {
  test('at 120 % the library, tag and collection trees draw rows of one height, and follow the setting when it moves', async () => {
    const page = await shellWith({ layout: { rowSpacingScale: 120 } });
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await page.waitForFunction(() => window.__trees().list.querySelector('.row'), null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(`(${rowGeometry})()`),
      { library: [34, 34], tag: [34, 34], collection: [34, 34], system: [34, 34], list: 40 });
    for (const locale of ['en', 'zh-Hans']) {
      await page.evaluate((l) => document.querySelector('app-shell').setLayout({ locale: l }), locale);
      await page.evaluate(async (l) => (await window.__load('i18n')).switchLocale(l), locale);
      await settle(page);
      await shot(page, `trees-row-spacing-120-${locale}`);
    }

    await fromSettings(page, 'row-scale-changed', { value: 80 });
    await page.waitForFunction(() => Math.round(window.__trees().lib.querySelector('.row[data-key="lib:1"]').getBoundingClientRect().height) === 22, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(`(${rowGeometry})()`),
      { library: [22, 22], tag: [22, 22], collection: [22, 22], system: [22, 22], list: 26 });
    await page.close();
  });
});

describe('the home library in the library tree', () => {
  const HOME_2 = { libraryId: 2, dirId: null, path: null, name: 'Ambience', folderId: null };
  const homeMarks = () => {
    const lib = window.__trees().lib;
    return [...lib.querySelectorAll('.row')].filter((r) => r.querySelector('.home')).map((r) => `${r.dataset.key}:${r.querySelector('.home').title}`);
  };

  test('the home library\'s row carries the mark and its tooltip; a set that hides it moves the mark to the all row', async () => {
    const cases = [
      { what: 'library 2 as home', home: HOME_2, sets: NO_SETS, want: ['lib:2:Home library'] },
      { what: 'no home: all libraries', home: undefined, sets: NO_SETS, want: ['all:Home library'] },
      { what: 'library 2 outside the active set', home: HOME_2, sets: { sets: [{ uuid: 's1', name: 'Foley only', libraryIds: [1] }], activeUuid: 's1' },
        want: ['all:Home library'] },
      { what: 'library 2 inside the active set', home: HOME_2, sets: { sets: [{ uuid: 's2', name: 'Both', libraryIds: [1, 2] }], activeUuid: 's2' },
        want: ['lib:2:Home library'] },
    ];
    for (const c of cases) {
      const page = await shellWith({ layout: c.home ? { homeNode: c.home } : {}, sets: c.sets, locale: 'en' });
      await page.evaluate(`window.__homeMarks = ${homeMarks.toString()}`);
      await page.waitForFunction((w) => JSON.stringify(window.__homeMarks()) === w, JSON.stringify(c.want), { timeout: WAIT_MS })
        .catch(async (e) => assert.fail(`${c.what}: ${e.message}: ${JSON.stringify(await page.evaluate(() => window.__homeMarks()))}`));
      if (c.what === 'library 2 as home') {
        for (const locale of ['en', 'zh-Hans']) {
          await page.evaluate(async (l) => (await window.__load('i18n')).switchLocale(l), locale);
          await settle(page);
          await page.locator('app-shell library-tree .row[data-key="lib:2"]').hover();
          await shot(page, `library-tree-home-${locale}`);
        }
        assert.deepEqual(await page.evaluate(() => window.__homeMarks()), ['lib:2:主音效库']);
      }
      await page.close();
    }
  });

  test('the home is chosen by the tree: a home folder found again by its path and opened to; all libraries while the set hides the home', async () => {
    const folders = [{ name: 'rain', path: 'rain', dirId: 20, deepFileCount: 3, children: [{ name: 'heavy', path: 'rain/heavy', dirId: 21, deepFileCount: 2, children: [] }] }];
    // The stored folder record (99) is gone since a rescan; its path still names it.
    const page = await shellWith({
      layout: { homeNode: { libraryId: 2, dirId: 99, path: 'rain/heavy', name: 'heavy', folderId: null } },
      extra: `f.reply('get_folder_tree', (a) => (a.libraryId === 2 ? ${JSON.stringify(folders)} : []));`,
    });
    const scope = () => page.evaluate(() => JSON.stringify(document.querySelector('app-shell').search.scopeRefs));
    await page.waitForFunction(() => window.__trees().lib.querySelector('.row[data-key="dir:2:rain/heavy"].selected .home'), null, { timeout: WAIT_MS })
      .catch(async (e) => assert.fail(`${e.message}: ${await scope()}`));
    assert.equal(await scope(), JSON.stringify([{ kind: 'dir', id: 21, libraryId: 2 }]));
    await page.close();

    const hidden = await shellWith({ layout: { homeNode: HOME_2 }, sets: { sets: [{ uuid: 's1', name: 'Foley only', libraryIds: [1] }], activeUuid: 's1' },
      extra: "f.reply('search_files', { files: [], indexGeneration: 1 });" });
    await hidden.evaluate(() => document.querySelector('app-shell').search.onScopeSelectionChanged(
      [{ ref: { kind: 'lib', id: 1, libraryId: 1 }, name: 'Foley', color: null, libraryIds: [1] }], false, true));
    await hidden.locator('app-shell library-home-title button').click();
    await hidden.waitForFunction(() => document.querySelector('app-shell').search.scopeRefs.length === 0, null, { timeout: WAIT_MS })
      .catch(async (e) => assert.fail(`${e.message}: ${await hidden.evaluate(() => JSON.stringify(document.querySelector('app-shell').search.scopeRefs))}`));
    await hidden.close();
  });

  test('the set button says while its menu is open', async () => {
    const page = await shellWith({ sets: { sets: [{ uuid: 's2', name: 'Both', libraryIds: [1, 2] }], activeUuid: null } });
    const expanded = () => page.evaluate(() => window.__trees().lib.querySelector('.set-btn').getAttribute('aria-expanded'));
    assert.equal(await expanded(), 'false');
    await page.locator('app-shell library-tree .set-btn').click();
    await page.waitForFunction(() => document.querySelector('ov-context-menu.library-menu')?.open === true, null, { timeout: WAIT_MS });
    assert.equal(await expanded(), 'true');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__trees().lib.querySelector('.set-btn').getAttribute('aria-expanded') === 'false', null, { timeout: WAIT_MS });
    await page.close();
  });
});

describe('the trees\' filter switches', () => {
  test('each switch, turned on, is stored and gives its tree\'s filter box the keys', async () => {
    const page = await shellWith();
    // Where the keys go, through the shadow roots down to the element.
    const focusedIn = () => page.evaluate(() => {
      let el = document.activeElement;
      const path = [];
      while (el) {
        path.push(el.localName);
        el = el.shadowRoot?.activeElement ?? null;
      }
      return path.join(' > ');
    });
    for (const [actions, tree, key] of [['library-section-actions', 'library-tree', 'libraryTreeFilterOn'], ['tag-section-actions', 'tag-tree', 'tagTreeFilterOn'],
      ['collection-section-actions', 'collection-tree', 'collectionTreeFilterOn']]) {
      await page.locator(`app-shell ${actions} .btn.filter`).click();
      await page.waitForFunction((t) => {
        let el = document.activeElement;
        const names = [];
        while (el) {
          names.push(el.localName);
          el = el.shadowRoot?.activeElement ?? null;
        }
        return names.includes(t) && names.at(-1) === 'input' && names.at(-2) === 'tree-filter-box';
      }, tree, { timeout: WAIT_MS }).catch(async (e) => assert.fail(`${tree}: ${e.message}: ${await focusedIn()}`));
      assert.equal(await page.evaluate((k) => document.querySelector('app-shell').layout[k], key), true);
    }
    await page.close();
  });
});

describe('the Scratch row follows the scratch list\'s analysis', () => {
  test('waiting, analysing d/t and the failure lamp with its tooltip, as the program reports them', async () => {
    const page = await shellWith({ locale: 'en' });
    const scratch = () => page.evaluate(() => {
      const row = window.__trees().coll.querySelector('.row[data-key="sys-scratch"]');
      const lamp = row.querySelector('.lamp');
      return { title: row.title, lamp: lamp ? (lamp.classList.contains('failed') ? 'failed' : 'on') : 'none' };
    });
    const report = (r) => page.evaluate((p) => window.__fake.emit('similarity-index-progress', p), r);
    const until = (want) => page.waitForFunction((w) => {
      const row = window.__trees().coll.querySelector('.row[data-key="sys-scratch"]');
      return row.title.includes(w);
    }, want, { timeout: WAIT_MS }).catch(async (e) => assert.fail(`${want}: ${e.message}: ${JSON.stringify(await scratch())}`));
    assert.equal((await scratch()).lamp, 'none');

    await report({ libraryId: 0, done: 0, total: 10, active: true, pending: true });
    await until('Waiting to analyze (10)');
    assert.equal((await scratch()).lamp, 'on');
    await report({ libraryId: 0, done: 3, total: 10, active: true });
    await until('3/10');
    assert.match((await scratch()).title, /^Analyzing Scratch 3\/10$/);
    await page.locator('app-shell collection-tree .row[data-key="sys-scratch"]').hover();
    await shot(page, 'scratch-row-analyzing-en');
    // A library's own analysis is not Scratch's.
    await report({ libraryId: 1, done: 1, total: 5, active: true });
    await settle(page);
    assert.match((await scratch()).title, /3\/10/);
    await report({ libraryId: 0, done: 10, total: 10, active: false, failed: 2 });
    await until('could not be read');
    assert.deepEqual(await scratch(), {
      title: 'Files that could not be read during analysis: 2. They are left out of waveforms and similarity search.', lamp: 'failed' });
    await page.evaluate(async () => (await window.__load('i18n')).switchLocale('zh-Hans'));
    await settle(page);
    await shot(page, 'scratch-row-failed-zh-Hans');
    await page.close();
  });
});

describe('a collection renamed in the tree', () => {
  test('its open tab says the new name at once', async () => {
    const page = await shellWith({
      layout: { collectionTabs: { openIds: ['3'], activeId: '3' } },
      extra: "f.reply('rename_collection_node', null);",
    });
    const label = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab[data-id="coll@3"] .label')?.textContent);
    await page.waitForFunction(() => !!document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab[data-id="coll@3"]'), null, { timeout: WAIT_MS });
    assert.equal(await label(), 'Doors');
    await page.locator('app-shell collection-tree .row[data-key="coll:3"]').click({ button: 'right' });
    await page.locator('app-shell collection-tree ov-context-menu >> text=名前を変更...').click();
    await page.locator('ov-input-dialog input').fill('Front doors');
    await page.locator('ov-input-dialog input').press('Enter');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab[data-id="coll@3"] .label')?.textContent === 'Front doors', null, { timeout: WAIT_MS })
      .catch(async (e) => assert.fail(`${e.message}: ${await label()}`));
    await page.close();
  });
});

// A node moved with the pointer is known page-wide as what it is (the drop
// targets of the lists and the other trees read the page's one drag store).
describe('a tree node dragged in the window', () => {
  test('names its kind in the drag store once it has moved, and clears it when let go', async () => {
    const page = await startShell({ setup: trees(NO_SETS) });
    const kind = () => page.evaluate(async () => (await import('/src/controls/drag-payload.ts')).dragKind());
    const cases = [
      ['library-tree .row[data-key="lib:2"]', 'libraryNode'],
      ['tag-tree [data-tag-id="7"]', 'tagNode'],
      ['collection-tree .row[data-key="coll:4"]', 'collectionNode'],
    ];
    for (const [row, want] of cases) {
      const node = page.locator(`app-shell ${row}`);
      await node.waitFor({ timeout: WAIT_MS });
      const box = await node.boundingBox();
      await page.mouse.move(box.x + 20, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 26, box.y + box.height / 2, { steps: 2 });
      assert.equal(await kind(), null, `${row}: not yet a drag at 6 px`);
      await page.mouse.move(box.x + 32, box.y + box.height / 2, { steps: 2 });
      assert.equal(await kind(), want, row);
      await page.mouse.up();
      assert.equal(await kind(), null, `${row}: let go`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
