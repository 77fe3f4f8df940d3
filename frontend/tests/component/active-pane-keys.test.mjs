// The list that moves on ↓ is the list C, Space, Ctrl+S and Delete act on,
// after every road by which the window opens, shows or takes away a pane
// itself: a first check mark opening the Checked tab (from the results, from
// a collection in use, or beside a collection shown, which stays shown), a new collection saved with Ctrl+D, a drop on
// Scratch, a collection opened from the tree, the command line's show sound
// (also while a row menu or the scope menu is open, closed after it), a row
// menu opened in the other pane, the collection in use closed (Ctrl+W, its
// tab's ×) or deleted elsewhere, the last session's tabs restored.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, searchFor, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';
import { settle } from './browser-support.mjs';

const found = [1, 2, 3, 4, 5].map((id) => fileRow(id, `door_${id}.wav`));
const members = [11, 12, 13].map((id) => fileRow(id, `hit_${id}.wav`, { ordinal: id }));
const scratch = [21, 22, 23].map((id) => fileRow(id, `scratch_${id}.wav`, { libraryId: 0, absolutePath: `/scratch/scratch_${id}.wav` }));
const hits = { id: 7, uuid: 'u7', kind: 'collection', name: 'Hits', parentFolderId: null, color: null, sortOrder: 1, itemCount: 3, locked: false };

const setup = `(f) => {
  const checked = new Map();
  f.reply('get_collection_tree', { folders: [], collections: [${JSON.stringify(hits)}] });
  f.reply('collection_list', { files: ${JSON.stringify(members)}, orderHash: 'x' });
  f.reply('check_keys', () => [...checked.values()].map((r) => ({ libraryId: r.libraryId, fileId: r.id })));
  f.reply('check_list', () => [...checked.values()]);
  const rows = ${JSON.stringify([...found, ...members])};
  f.reply('check_add_many', (a) => { for (const k of a.keys) checked.set(k.libraryId + ':' + k.fileId, rows.find((r) => r.id === k.fileId)); return null; });
  f.reply('check_remove_many', (a) => { for (const k of a.keys) checked.delete(k.libraryId + ':' + k.fileId); return null; });
  f.reply('play_file', null).reply('stop_audio', null).reply('get_playback_state', { playing: false });
  f.reply('create_collection_with_items', 9).reply('create_pin_with_items', 31);
  f.reply('remove_collection_items', null).reply('scratch_remove', null);
  let inScratch = [];
  f.reply('scratch_list', () => inScratch).reply('scratch_count', () => inScratch.length);
  f.reply('drag_paths_contain_dir', false).reply('resolve_files_by_paths', []);
  f.reply('scratch_add', (a) => { inScratch = ${JSON.stringify(scratch)}; return { added: [21, 22, 23], updated: [], existing: [], aborted: null,
    capped: false, skippedInLibrary: 0, failed: 0, failedInUse: 0, rangeFallback: false }; });
  f.reply('scratch_cli_ready', null).reply('cli_screen_ready', null).reply('cli_screen_answer', null);
  f.reply('resolve_library_file_by_identity', { libraryId: 1, fileId: 3 });
  f.reply('resolve_file_scope', { libraryId: 1, dirId: 7, dirPath: '/sfx/doors' });
  f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx', color: null }]);
}`;

const SHELL = "document.querySelector('app-shell').shadowRoot";
const SCRATCH_NODE = `${SHELL}.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot.querySelector('[data-key="sys-scratch"]')`;

// Where the keyboard is: the pane of the list holding the focus, and whether
// that list is the one the window's shortcuts act on.
const keyboard = (page) => page.evaluate(() => {
  const shell = document.querySelector('app-shell');
  let el = document.activeElement;
  while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
  let list = null;
  for (let n = el; n && !list; n = n.parentNode instanceof ShadowRoot ? n.parentNode.host : n.parentNode) if (n.tagName === 'RESULT-LIST') list = n;
  return { focused: list ? list.closest('.pane')?.classList[1] ?? 'single' : null, actedOn: list !== null && list === shell.centre.list, pane: shell.centre.activePane };
});

// Whether the collection list's row menu, or the search's scope menu, is open.
const menuOpen = (page, which, open) => page.waitForFunction(([w, o]) => (w === 'row'
  ? document.querySelector('app-shell').shadowRoot.querySelector('.pane.collection result-list').rowMenu()?.open === true
  : document.querySelector('ov-context-menu.scope-menu')?.open === true) === o, [which, open], { timeout: WAIT_MS });
const rowOf = (page, index, pane = 'result') => page.locator(`app-shell ${pane ? `.pane.${pane} ` : ''}result-list .row[data-index="${index}"]`);
const cursorOfShortcutList = (page) => page.evaluate(() => document.querySelector('app-shell').centre.list?.cursorRow ?? null);

// Each road starts from a window that lists the search's results, in the
// given split mode, and leaves it where the keys are to be tried.
const ROADS = [
  { name: 'a first check mark opens the Checked tab', orient: 'h', pane: 'result', run: async (page) => {
    await rowOf(page, 0).click();
    await page.keyboard.press('c');
    await page.locator('app-shell .pane.collection result-list .row >> text=door_1.wav').waitFor({ timeout: WAIT_MS });
  } },
  { name: 'a first check mark in a collection in use', orient: 'h', pane: 'collection', open: ['7'], shows: '7', removes: 'collection', run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await page.keyboard.press('c');
    await page.waitForFunction(() => document.querySelector('app-shell').collectionTabs.openIds.has('sys-check'), null, { timeout: WAIT_MS });
  } },
  { name: 'a first check mark beside a collection the user shows', orient: 'h', pane: 'result', open: ['7'], shows: '7', run: async (page) => {
    await rowOf(page, 0).click();
    await page.keyboard.press('c');
    await page.waitForFunction(() => document.querySelector('app-shell').collectionTabs.openIds.has('sys-check'), null, { timeout: WAIT_MS });
  } },
  { name: 'a first check mark with one list shown', orient: 'none', pane: 'single', run: async (page) => {
    await rowOf(page, 0, null).click();
    await page.keyboard.press('c');
    await page.waitForFunction(() => document.querySelector('app-shell').collectionTabs.openIds.has('sys-check'), null, { timeout: WAIT_MS });
  } },
  { name: 'Ctrl+D saves the results as a collection', orient: 'h', pane: 'result', run: async (page) => {
    await rowOf(page, 0).click();
    await page.keyboard.press('Control+d');
    await page.locator('ov-input-dialog input').waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Enter');
    await waitCalls(page, 'create_collection_with_items');
  } },
  { name: 'a drop on Scratch opens it', orient: 'h', pane: 'collection', scratch: true, removes: 'scratch', run: async (page) => {
    await rowOf(page, 0).click();
    await page.evaluate((sel) => {
      const r = eval(sel).getBoundingClientRect();
      const dt = new DataTransfer();
      dt.setData('text/uri-list', 'file:///sfx/new.wav');
      const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
      for (const type of ['dragenter', 'dragover', 'drop']) document.body.dispatchEvent(new DragEvent(type, at));
    }, SCRATCH_NODE);
    await page.locator('app-shell .pane.collection result-list .row >> text=scratch_21.wav').waitFor({ timeout: WAIT_MS });
  } },
  { name: 'a double click in the collection tree opens a collection', orient: 'h', pane: 'collection', removes: 'collection', run: async (page) => {
    await rowOf(page, 0).click();
    await page.locator('app-shell collection-tree .scroll .row').filter({ hasText: 'Hits' }).dblclick();
    await page.locator('app-shell .pane.collection result-list .row >> text=hit_11.wav').waitFor({ timeout: WAIT_MS });
  } },
  { name: 'show sound from the command line, the collection pane in use', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await waitCalls(page, 'scratch_cli_ready');
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door_3.wav', action: 'show-in-library' }));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('.pane.result result-list').cursorRow?.id === 3, null, { timeout: WAIT_MS });
  } },
  { name: 'show sound with a row menu open in the collection in use, then Esc', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await waitCalls(page, 'scratch_cli_ready');
    await rowOf(page, 1, 'collection').click({ button: 'right' });
    await menuOpen(page, 'row', true);
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door_3.wav', action: 'show-in-library' }));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('.pane.result result-list').cursorRow?.id === 3, null, { timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await menuOpen(page, 'row', false);
  } },
  { name: 'show sound with the scope menu open, then Esc', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await waitCalls(page, 'scratch_cli_ready');
    await page.keyboard.press('Control+Shift+f');
    await menuOpen(page, 'scope', true);
    await page.evaluate(() => window.__fake.emit('scratch-cli-request', { path: '/sfx/doors/door_3.wav', action: 'show-in-library' }));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('.pane.result result-list').cursorRow?.id === 3, null, { timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await menuOpen(page, 'scope', false);
  } },
  { name: 'a row menu opened in the other pane and closed', orient: 'h', pane: 'collection', open: ['7'], removes: 'collection', run: async (page) => {
    await rowOf(page, 0).click();
    const menuIs = (open) => page.waitForFunction((o) =>
      (document.querySelector('app-shell').shadowRoot.querySelector('.pane.collection result-list').rowMenu()?.open === true) === o, open, { timeout: WAIT_MS });
    await rowOf(page, 0, 'collection').click({ button: 'right' });
    await menuIs(true);
    await page.keyboard.press('Escape');
    await menuIs(false);
  } },
  { name: 'Ctrl+W closes the collection tab in use', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await page.keyboard.press('Control+w');
    await page.locator('app-shell .pane.collection').waitFor({ state: 'detached', timeout: WAIT_MS });
  } },
  { name: 'the tab\'s × closes the collection tab in use', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await page.locator('app-shell .pane.collection result-tab-bar ov-tab[data-id="7"] .close').click();
    await page.locator('app-shell .pane.collection').waitFor({ state: 'detached', timeout: WAIT_MS });
  } },
  { name: 'the collection in use deleted elsewhere', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await rowOf(page, 0, 'collection').click();
    await page.evaluate(() => {
      window.__fake.reply('get_collection_tree', { folders: [], collections: [] });
      window.__fake.emit('data-changed', { domains: ['collections'] });
    });
    await page.locator('app-shell .pane.collection').waitFor({ state: 'detached', timeout: WAIT_MS });
  } },
  { name: 'the last session\'s collection tab restored', orient: 'h', pane: 'result', open: ['7'], run: async (page) => {
    await page.locator('app-shell .pane.collection result-list .row >> text=hit_11.wav').waitFor({ timeout: WAIT_MS });
    await rowOf(page, 0).click();
  } },
];

describe('the list the keys move is the list they act on', () => {
  for (const road of ROADS) {
    test(road.name, async () => {
      const page = await startShell({ layout: { splitOrient: road.orient, confirmScratchDelete: false,
        collectionTabs: { openIds: road.open ?? [], activeId: road.open?.[0] ?? null } }, setup });
      await searchFor(page, 'door', found);
      await road.run(page);
      await page.waitForFunction(() => new Promise((done) => requestAnimationFrame(() => done(true))));
      const at = await keyboard(page);
      // The pane drawn as active is the focused list's (the results when one list is shown).
      const activePane = road.pane === 'single' ? 'result' : road.pane;
      assert.deepEqual(at, { focused: road.pane, actedOn: true, pane: activePane }, 'the focused list is the one the shortcuts act on');
      if (road.shows) assert.equal(await page.evaluate(() => document.querySelector('app-shell').collectionTabs.active), road.shows, 'the tab in use stays shown');
      // ↓ then Space: the row the list moved to plays.
      await page.keyboard.press('ArrowDown');
      const moved = await cursorOfShortcutList(page);
      assert.ok(moved, 'a row is current');
      const plays = (await calls(page, 'play_file')).length;
      await page.keyboard.press('Space');
      await waitCalls(page, 'play_file', plays + 1);
      assert.equal((await calls(page, 'play_file')).at(-1).path, moved.absolutePath);
      // C checks that row (Scratch's copies take no check mark).
      const adds = (await calls(page, 'check_add_many')).length;
      await page.keyboard.press('c');
      if (road.scratch) {
        await settle(page);
        assert.equal((await calls(page, 'check_add_many')).length, adds, 'no check mark in Scratch');
      } else {
        await waitCalls(page, 'check_add_many', adds + 1);
        assert.deepEqual((await calls(page, 'check_add_many')).at(-1).keys, [{ libraryId: moved.libraryId, fileId: moved.id }]);
      }
      assert.equal((await calls(page, 'check_remove_many')).length, 0, 'C took no check mark away');
      // Ctrl+S pins the results when they are in use, and nothing from a collection.
      await page.keyboard.press('Control+s');
      if (activePane === 'result') {
        await waitCalls(page, 'create_pin_with_items');
        assert.deepEqual((await calls(page, 'create_pin_with_items'))[0].keys, found.map((r) => ({ libraryId: r.libraryId, fileId: r.id })));
      } else {
        await settle(page);
        assert.equal((await calls(page, 'create_pin_with_items')).length, 0, 'no pin from a collection');
      }
      // Delete takes the row out of the collection or Scratch in use, and nothing out of the results.
      await page.keyboard.press('Delete');
      if (road.removes === 'collection') {
        await waitCalls(page, 'remove_collection_items');
        assert.deepEqual((await calls(page, 'remove_collection_items')).map((c) => [c.listId, c.keys]), [[7, [{ libraryId: moved.libraryId, fileId: moved.id }]]]);
      } else if (road.removes === 'scratch') {
        await waitCalls(page, 'scratch_remove');
        assert.deepEqual((await calls(page, 'scratch_remove')).map((c) => c.ids), [[moved.id]]);
      } else {
        await settle(page);
        assert.deepEqual([(await calls(page, 'remove_collection_items')).length, (await calls(page, 'scratch_remove')).length], [0, 0], 'nothing removed');
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('search, click row 0, C, ↓, C: both rows checked in the results, and the second one shown', async () => {
    for (const orient of ['h', 'none']) {
      const page = await startShell({ layout: { splitOrient: orient }, setup });
      await searchFor(page, 'door', found);
      await page.locator(`app-shell ${orient === 'h' ? '.pane.result ' : ''}result-list .row[data-index="0"]`).click();
      await page.keyboard.press('c');
      await waitCalls(page, 'check_add_many');
      await page.waitForFunction(() => document.querySelector('app-shell').collectionTabs.openIds.has('sys-check'), null, { timeout: WAIT_MS });
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('c');
      await waitCalls(page, 'check_add_many', 2);
      assert.deepEqual((await calls(page, 'check_add_many')).map((c) => c.keys), [[{ libraryId: 1, fileId: 1 }], [{ libraryId: 1, fileId: 2 }]], orient);
      assert.equal((await calls(page, 'check_remove_many')).length, 0, orient);
      assert.equal(await page.evaluate(() => document.querySelector('app-shell').current?.fileName), 'door_2.wav', orient);
      assert.equal(await page.evaluate(() => document.querySelector('app-shell').centre.activePane), 'result', orient);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});
