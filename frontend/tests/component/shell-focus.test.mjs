// Where the keyboard goes in the whole window: a click anywhere hands it back
// to the zone the user works in, Tab walks the zones (both lists when the
// centre is split) and stays inside a dialog, the search settings popup holds
// the window, hover auto-play plays, and the libraries header has its buttons.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, startShell, waitCalls, WAIT_MS, nameCell } from './shell-support.mjs';

const LIB = { id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 3, parentFolderId: null, sortOrder: 0 };
const ROWS = [fileRow(1, 'door_open.wav'), fileRow(2, 'door_slam.wav'), fileRow(3, 'door_creak.wav')];

const withLibrary = (f) => {
  f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 3, parentFolderId: null, sortOrder: 0 }]);
  f.reply('get_folder_tree', []).reply('get_organizing_tree', []).reply('list_library_sets', { sets: [], activeUuid: null });
  f.reply('play_file', null);
};

// The innermost focused element, named by the custom element (or pane list) that holds it.
const focusedZone = (page) => page.evaluate(() => {
  let el = document.activeElement;
  const hosts = [];
  while (el) {
    hosts.push(el);
    el = el.shadowRoot?.activeElement ?? null;
  }
  const list = hosts.find((h) => h.tagName === 'RESULT-LIST');
  if (list) return list.closest('.pane.collection') ? 'collection list' : 'result list';
  const tags = hosts.map((h) => h.tagName.toLowerCase());
  return tags.find((t) => t === 'search-bar' || t.endsWith('-dialog')) ?? tags.at(-1);
});

// The zone the focus settles in: a click that starts a search is followed by the list's render.
async function zoneBecomes(page, zone) {
  const deadline = Date.now() + WAIT_MS;
  let now = await focusedZone(page);
  while (now !== zone && Date.now() < deadline) {
    await page.waitForTimeout(20);
    now = await focusedZone(page);
  }
  return now;
}

const cursorId = (page) => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id ?? null);

async function shellWithRows(layout = {}) {
  const page = await startShell({ layout, setup: withLibrary });
  await page.evaluate((files) => window.__fake.reply('search_files', { files, indexGeneration: 1 }), ROWS);
  const input = page.locator('app-shell search-bar input');
  await input.fill('door');
  await input.press('Enter');
  await page.locator(`app-shell result-list .row ${nameCell('door_slam.wav')}`).waitFor({ timeout: WAIT_MS });
  return page;
}

describe('focus zones after a click', () => {
  // Each of these once kept the focus (a button pressed again by Space) or
  // dropped it on the page body (the list no longer heard the arrow keys).
  const clicked = [
    ['the detail panel switch', 'app-shell .tb.detail'],
    ['the theme switch', 'app-shell .tb.theme'],
    ['a library tree row', 'app-shell library-tree .row[data-key="lib:1"]'],
    ['the transport', 'app-shell app-transport'],
  ];
  test('the list keeps the keys: arrows move its cursor and Space plays', async () => {
    const page = await shellWithRows();
    for (const [name, selector] of clicked) {
      await page.locator(`app-shell result-list .row ${nameCell('door_open.wav')}`).click();
      await page.locator(selector).first().click();
      assert.equal(await zoneBecomes(page, 'result list'), 'result list', `focus after clicking ${name}`);
      const before = await cursorId(page);
      await page.keyboard.press(before === 3 ? 'ArrowUp' : 'ArrowDown');
      assert.notEqual(await cursorId(page), before, `arrow keys after clicking ${name}`);
      const plays = (await calls(page, 'play_file')).length;
      await page.keyboard.press('Space');
      await waitCalls(page, 'play_file', plays + 1);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('after typing in the search box, a click on a top-bar button leaves the search box with the keys', async () => {
    const page = await shellWithRows();
    await page.locator('app-shell search-bar input').click();
    await page.locator('app-shell .tb.recent').click();
    assert.equal(await focusedZone(page), 'search-bar');
    await page.close();
  });
});

describe('Tab', () => {
  const coll = { id: 4, uuid: 'u4', kind: 'collection', name: 'Doors', parentFolderId: null, color: null, sortOrder: 1, itemCount: 2, locked: false };

  async function split(orient) {
    const page = await startShell({
      layout: { splitOrient: orient, collectionTabs: { openIds: [], activeId: null } },
      setup: (f) => {
        f.reply('get_collection_tree', { folders: [], collections: [{ id: 4, uuid: 'u4', kind: 'collection', name: 'Doors', parentFolderId: null, color: null, sortOrder: 1, itemCount: 2, locked: false }] });
      },
    });
    await page.evaluate(([a, b]) => {
      window.__fake.reply('collection_list', () => [a, b]);
      window.__fake.reply('search_files', { files: [a], indexGeneration: 1 });
    }, [ROWS[0], ROWS[1]]);
    await page.locator('app-shell collection-tree .scroll .row').filter({ hasText: coll.name }).dblclick();
    await page.locator(`app-shell .pane.collection result-list .row ${nameCell('door_slam.wav')}`).waitFor({ timeout: WAIT_MS });
    return page;
  }

  for (const orient of ['h', 'v']) {
    test(`in split mode ${orient} walks the search box, the result list and the collection list`, async () => {
      const page = await split(orient);
      await page.locator('app-shell search-bar input').focus();
      const seen = [];
      for (const key of ['Tab', 'Tab', 'Tab', 'Tab']) {
        await page.keyboard.press(key);
        seen.push(await focusedZone(page));
      }
      assert.deepEqual(seen, ['result list', 'collection list', 'result list', 'collection list']);
      await page.locator('app-shell search-bar input').focus();
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedZone(page), 'collection list', 'Shift+Tab from the box goes to the collection list');
      await page.close();
    });
  }

  // The list takes the focus from code, which the browser need not count as
  // keyboard focus: the ring is the list's own, shown when Tab brought it.
  const ringOfFocusedList = (page) => page.evaluate(() => {
    let el = document.activeElement;
    while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
    return el?.classList.contains('scroller') ? getComputedStyle(el).boxShadow : 'no list focused';
  });
  const RING = /inset/;
  // The ring follows the focus through the list's next render: asked until it shows (or goes).
  const ringBecomes = async (page, shown) => {
    const deadline = Date.now() + WAIT_MS;
    let ring = await ringOfFocusedList(page);
    while (RING.test(ring) !== shown && Date.now() < deadline) {
      await page.waitForTimeout(20);
      ring = await ringOfFocusedList(page);
    }
    return ring;
  };

  test('Tab from the search box puts a ring on the list; a click on a row takes it away', async () => {
    const page = await shellWithRows();
    await page.locator('app-shell search-bar input').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focusedZone(page), 'result list');
    assert.match(await ringBecomes(page, true), RING);
    await page.locator(`app-shell result-list .row ${nameCell('door_slam.wav')}`).click();
    assert.equal(await focusedZone(page), 'result list');
    assert.doesNotMatch(await ringBecomes(page, false), RING, 'a pointer press shows no ring');
    await page.close();
  });

  test('the ring goes with the focus: a list given the focus from code after a click elsewhere shows none', async () => {
    const page = await shellWithRows();
    await page.locator('app-shell search-bar input').focus();
    await page.keyboard.press('Tab');
    assert.match(await ringBecomes(page, true), RING);
    await page.locator('app-shell search-bar input').click();
    assert.equal(await focusedZone(page), 'search-bar');
    await page.locator('app-shell result-list').evaluate((list) => list.focusList());
    assert.equal(await focusedZone(page), 'result list');
    assert.doesNotMatch(await ringBecomes(page, false), RING, 'the ring of the earlier Tab came back');
    await page.close();
  });

  test('in a split centre Tab rings each list it reaches', async () => {
    const page = await split('h');
    await page.locator('app-shell search-bar input').focus();
    for (const zone of ['result list', 'collection list']) {
      await page.keyboard.press('Tab');
      assert.equal(await focusedZone(page), zone);
      assert.match(await ringBecomes(page, true), RING, zone);
    }
    await page.close();
  });

  test('stays inside an open dialog, both ways', async () => {
    const page = await shellWithRows();
    await page.evaluate(async () => {
      const { inputDialog } = await window.__load('dialogs');
      void inputDialog({ title: 'Name', label: 'Name', confirmText: 'OK' });
    });
    await page.waitForFunction(() => !!document.querySelector('ov-input-dialog'), null, { timeout: WAIT_MS });
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.equal(await focusedZone(page), 'ov-input-dialog', `after ${key}`);
    }
    await page.close();
  });
});

describe('the search settings popup', () => {
  test('holds the window: the top bar and the centre take no click while it is open', async () => {
    const page = await shellWithRows();
    const open = async () => {
      await page.locator('app-shell .tb.config').click();
      await page.locator('app-shell ov-search-config-popup').waitFor({ timeout: WAIT_MS });
    };
    // A press outside closes the popup; what lies under it must not act on that press.
    const pressAt = async (selector) => {
      const box = await page.locator(selector).boundingBox();
      await page.mouse.click(box.x + Math.min(5, box.width / 2), box.y + box.height / 2);
    };
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    await open();
    const before = await theme();
    await pressAt('app-shell .tb.theme');
    assert.equal(await theme(), before, 'the theme switch under the popup took the press');
    await page.locator('app-shell ov-search-config-popup').waitFor({ state: 'detached', timeout: WAIT_MS }).catch(() => {});
    if (await page.locator('app-shell ov-search-config-popup').count() === 0) await open();
    // Nothing behind the popup takes the focus, by script or by key.
    const took = await page.evaluate(() => {
      const sr = document.querySelector('app-shell').shadowRoot;
      const out = [];
      for (const el of [sr.querySelector('result-list'), sr.querySelector('search-bar').shadowRoot.querySelector('input')]) {
        el.focus();
        let a = document.activeElement;
        while (a?.shadowRoot?.activeElement) a = a.shadowRoot.activeElement;
        if (a === el || el.shadowRoot?.contains(a)) out.push(el.tagName);
      }
      return out;
    });
    assert.deepEqual(took, [], 'elements behind the popup took the focus');
    await page.close();
  });

  // The list behind keeps no focus while the browser gets round to dropping
  // it: asked in the very turn the popup opened, before any frame is drawn.
  test('takes the keys as it opens, from a list that had them, and gives them back as it closes', async () => {
    const page = await shellWithRows();
    await page.locator(`app-shell result-list .row ${nameCell('door_slam.wav')}`).click();
    assert.equal(await focusedZone(page), 'result list');
    const opened = await page.evaluate(async () => {
      const shell = document.querySelector('app-shell');
      shell.shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.config').click();
      await shell.updateComplete;
      const popup = shell.shadowRoot.querySelector('ov-search-config-popup');
      await popup.updateComplete;
      let a = document.activeElement;
      const path = [];
      while (a) {
        path.push(a.tagName);
        a = a.shadowRoot?.activeElement ?? null;
      }
      return path;
    });
    assert.ok(opened.includes('OV-SEARCH-CONFIG-POPUP'), `the focus stayed behind the popup: ${opened.join(' > ')}`);
    await page.keyboard.press('Tab');
    assert.equal(await focusedZone(page), 'button', 'Tab walks the popup\'s own buttons');
    await page.keyboard.press('Escape');
    await page.locator('app-shell ov-search-config-popup').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await zoneBecomes(page, 'result list'), 'result list');
    await page.close();
  });
});

describe('auto-play', () => {
  test('with the "hover" trigger, resting on a row plays it', async () => {
    const page = await shellWithRows({ autoPlayOn: true, autoPlayTrigger: 'hover' });
    await page.locator(`app-shell result-list .row ${nameCell('door_creak.wav')}`).hover();
    await waitCalls(page, 'play_file');
    assert.match(JSON.stringify((await calls(page, 'play_file')).at(-1)), /door_creak/);
    await page.close();
  });
});

describe('the libraries header', () => {
  test('the title goes home, the switch filters by name, "+" offers a new library or folder, "⋯" the library menu', async () => {
    const page = await startShell({ setup: withLibrary, layout: { homeNode: { libraryId: 1, dirId: null, path: null, name: 'Foley', folderId: null } } });
    await page.locator('app-shell library-tree .row[data-key="lib:1"]').waitFor({ timeout: WAIT_MS });
    const buttons = await page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('library-section-actions')
      .shadowRoot.querySelectorAll('button')].map((b) => b.title));
    assert.deepEqual(buttons, ['名前で絞り込み', '追加', 'ライブラリのメニュー']);

    await page.locator('app-shell library-section-actions .btn.filter').click();
    await page.locator('app-shell library-tree tree-filter-box input').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).libraryTreeFilterOn === true, null, { timeout: WAIT_MS });
    assert.equal(await focusedZone(page), 'input', 'the filter box takes the keys');
    await page.keyboard.type('fol');
    await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).libraryTreeFilterText === 'fol', null, { timeout: WAIT_MS });

    await page.locator('app-shell library-section-actions .btn.add').click();
    const entries = () => page.evaluate(() => [...document.querySelector('ov-context-menu.library-menu').shadowRoot.querySelectorAll('[data-testid]')]
      .map((e) => e.dataset.testid));
    await page.waitForFunction(() => !!document.querySelector('ov-context-menu.library-menu')?.shadowRoot.querySelector('[data-testid="create-folder"]'), null, { timeout: WAIT_MS });
    assert.deepEqual(await entries(), ['add', 'create-folder']);
    await page.keyboard.press('Escape');

    await page.locator('app-shell library-section-actions .btn.menu').click();
    await page.waitForFunction(() => !!document.querySelector('ov-context-menu.library-menu')?.shadowRoot.querySelector('[data-testid="library-locations"]'), null, { timeout: WAIT_MS });
    await page.keyboard.press('Escape');

    const searches = (await calls(page, 'search_files')).length;
    await page.locator('app-shell library-home-title button').click();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').selection
      .some((r) => r.kind === 'lib' && r.id === 1), null, { timeout: WAIT_MS });
    assert.ok((await calls(page, 'search_files')).length >= searches);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
