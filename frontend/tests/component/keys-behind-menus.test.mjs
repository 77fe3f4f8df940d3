// While a menu or dialog is open the keyboard is its own: every key a list,
// the search box, a tree's filter box, the tab bars and the transport take
// does nothing behind it, whichever of them holds the focus; and the row
// menu's items act on the rows it was opened on, whatever the list selects
// by the time one is chosen.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, searchFor, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';
import { settle } from './browser-support.mjs';

const found = [1, 2, 3, 4, 5, 6].map((id) => fileRow(id, `door_${id}.wav`));
const members = [11, 12, 13, 14, 15].map((id) => fileRow(id, `hit_${id}.wav`, { ordinal: id }));
const hits = { id: 7, uuid: 'u7', kind: 'collection', name: 'Hits', parentFolderId: null, color: null, sortOrder: 1, itemCount: 5, locked: false };
const rain = { ...hits, id: 8, uuid: 'u8', name: 'Rain', sortOrder: 2 };

// The window split in two: the search's results above, the collection Hits
// below; the collection tree's filter box shown.
const setup = `(f) => {
  let kept = ${JSON.stringify(members)};
  f.reply('get_collection_tree', { folders: [], collections: ${JSON.stringify([hits, rain])} });
  f.reply('collection_list', (a) => ({ files: a.listId === 7 ? kept : [], orderHash: 'x' }));
  f.reply('remove_collection_items', (a) => {
    const gone = new Set(a.keys.map((k) => k.fileId));
    kept = kept.filter((r) => !gone.has(r.id));
    return { removed: gone.size };
  });
  f.reply('add_collection_items', (a) => ({ added: a.keys.length }));
  f.reply('set_file_ratings', (a) => ({ updatedCount: a.items.length }));
  f.reply('get_index_status', { generation: 1 });
  f.reply('clipboard_has_files', false);
  f.reply('check_add_many', null).reply('check_list', []).reply('copy_files_to_clipboard', null).reply('reveal_in_file_manager', null);
}`;

async function openWindow() {
  const page = await startShell({ layout: { splitOrient: 'h', collectionTabs: { openIds: ['7'], activeId: '7' }, collectionTreeFilterOn: true }, setup });
  await page.locator('app-shell .pane.collection result-list .row >> text=hit_15.wav').waitFor({ timeout: WAIT_MS });
  await searchFor(page, 'door', found);
  return page;
}

// Calls that only read, or report what the page itself is at (its readiness
// for the command line, sent again until it is heard), or that its own clock
// sends (the memory-trim pulse): what a key does shows in the calls that act
// (those made since the case's start).
const READS = /^(get_|list_|is_|history_|collection_list$|collection_tree_counts$|clipboard_has_files$|log_message$|save_layout$|report_search_snapshot$|similar_facets_for_keys$|check_list$|check_keys$|similar_segments_prefetch$|daw_status$|set_titlebar_color$|extract_transport_waveform$|cli_screen_ready$|trim_webview_memory$)/;

// Everything a key behind a menu could change.
const state = (page) => page.evaluate(async (reads) => {
  const sr = document.querySelector('app-shell').shadowRoot;
  const shell = document.querySelector('app-shell');
  const list = (p) => {
    const l = sr.querySelector(`.pane.${p} result-list`);
    return l && { rows: l.rows.map((r) => r.fileName).join(), selected: l.selectedRows.map((r) => r.fileName).join(), current: l.cursorRow?.fileName ?? null };
  };
  const filterBox = sr.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot
    .querySelector('tree-filter-box').shadowRoot.querySelector('input');
  const l = shell.layout;
  return {
    result: list('result'), collection: list('collection'), pane: shell.centre.activePane,
    resultTab: shell.resultTabs.active, pins: shell.resultTabs.pins.length,
    collectionTab: shell.collectionTabs.active, collectionTabs: [...shell.collectionTabs.openIds].join(),
    search: sr.querySelector('search-bar').shadowRoot.querySelector('input').value, filter: filterBox.value,
    checked: [...shell.playback.checkedKeys].join(),
    layout: { detailOn: l.detailOn, autoPlayOn: l.autoPlayOn, loopOn: l.loopOn, continuousOn: l.continuousOn, volumePercent: l.volumePercent, pitchPercent: l.pitchPercent },
    acted: window.__fake.calls.slice(window.__since ?? 0).filter((c) => !new RegExp(reads).test(c.name)).map((c) => c.name).join(),
  };
}, READS.source);

const modalOpen = (page) => page.evaluate(async () => (await import('/src/core/modal.ts')).isModalOpen());

const rowOf = (page, pane, index) => page.locator(`app-shell .pane.${pane} result-list .row[data-index="${index}"]`);

// What opens a menu or dialog. A right-click makes its row the selection.
const OPENERS = {
  'the result list\'s row menu': (page) => rowOf(page, 'result', 1).click({ button: 'right' }),
  'the collection list\'s row menu': (page) => rowOf(page, 'collection', 1).click({ button: 'right' }),
  'the tab menu': (page) => page.locator('app-shell .pane.result result-tab-bar .tab[data-id="search"]').click({ button: 'right' }),
  'the collection tree\'s menu': (page) => page.locator('app-shell collection-tree .scroll .row').filter({ hasText: 'Rain' }).click({ button: 'right' }),
  'an input dialog': (page) => page.evaluate(async () => {
    const { inputDialog } = await window.__load('dialogs');
    void inputDialog({ title: 'Name', label: 'Name', confirmText: 'OK' });
    await new Promise((done) => requestAnimationFrame(done));
  }),
};

// Where the focus may be while it is open: each takes keys of its own.
const TARGETS = {
  'result list': (sr) => sr.querySelector('.pane.result result-list'),
  'collection list': (sr) => sr.querySelector('.pane.collection result-list'),
  'search box': (sr) => sr.querySelector('search-bar').shadowRoot.querySelector('input'),
  'collection tree filter box': (sr) => sr.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot
    .querySelector('tree-filter-box').shadowRoot.querySelector('input'),
};
const focusOn = (page, find) => page.evaluate(`(${find.toString()})(document.querySelector('app-shell').shadowRoot).focus()`);

// The list keys, the list shortcuts, the tab bars' and the transport's keys, and typing.
const KEYS = ['ArrowDown', 'ArrowUp', 'Shift+ArrowDown', 'Home', 'End', 'PageDown', 'PageUp', 'Control+a', 'Delete', 'Backspace',
  'c', 'Control+c', 'Control+Shift+c', 'Control+s', 'Control+d', 'Control+b', 'Control+Tab', 'Control+Shift+Tab', 'Control+w',
  'i', '1', '3', '4', 'a', 'l', 'n', 'Equal', 'Minus', 'Control+Equal', 'x'];
// A menu takes Space and Enter for its own items; behind a dialog they are held too.
const DIALOG_KEYS = [...KEYS, 'Space'];

describe('keys behind an open menu or dialog', () => {
  test('no key reaches the list, box, tab bar or transport behind, whichever holds the focus', async () => {
    const page = await openWindow();
    for (const [opener, open] of Object.entries(OPENERS)) {
      for (const [target, focus] of Object.entries(TARGETS)) {
        for (const key of opener.endsWith('dialog') ? DIALOG_KEYS : KEYS) {
          await open(page);
          await page.waitForFunction(async () => (await import('/src/core/modal.ts')).isModalOpen(), null, { timeout: WAIT_MS });
          await focusOn(page, focus);
          await settle(page);
          await page.evaluate(() => (window.__since = window.__fake.calls.length));
          const before = await state(page);
          await page.keyboard.press(key);
          await settle(page);
          const after = await state(page);
          const what = `${key} with ${opener} open and the focus in the ${target}`;
          assert.deepEqual(after, before, what);
          assert.ok(await modalOpen(page), `${what}: still open`);
          await page.keyboard.press('Escape');
          await page.waitForFunction(async () => !(await import('/src/core/modal.ts')).isModalOpen(), null, { timeout: WAIT_MS });
        }
      }
    }
    // With nothing open the same keys act: End moves the result list, Delete
    // removes the collection list's row, typing goes into the search box.
    await rowOf(page, 'result', 1).click();
    await page.keyboard.press('End');
    assert.equal((await state(page)).result.current, 'door_6.wav');
    await rowOf(page, 'collection', 0).click();
    await page.keyboard.press('Delete');
    await waitCalls(page, 'remove_collection_items');
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').focus());
    await page.keyboard.press('x');
    assert.equal((await state(page)).search, 'doorx');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the row menu\'s items go to the rows it was opened on, though the list selects others meanwhile', async () => {
    const page = await openWindow();
    const key = (id) => ({ libraryId: 1, fileId: id });
    // Each item is chosen from a menu opened on door_2, after the list has
    // selected every row by itself (as a search of the command line may).
    const ITEMS = [
      { path: ['add-to-collection', 'add-to-collection:7'], call: 'add_collection_items', sent: (a) => a.keys, want: [key(2)] },
      { path: ['rating', 'rating:5'], call: 'set_file_ratings', sent: (a) => a.items.map((i) => ({ libraryId: i.libraryId, fileId: i.fileId })), want: [key(2)] },
      { path: ['check-toggle'], call: 'check_add_many', sent: (a) => a.keys, want: [key(2)] },
      { path: ['copy-files'], call: 'copy_files_to_clipboard', sent: (a) => a.paths, want: ['/sfx/doors/door_2.wav'] },
      { path: ['reveal'], call: 'reveal_in_file_manager', sent: (a) => a.path, want: '/sfx/doors/door_2.wav' },
    ];
    for (const item of ITEMS) {
      await rowOf(page, 'result', 0).click();
      await rowOf(page, 'result', 1).click({ button: 'right' });
      const menu = page.locator('app-shell .pane.result result-list ov-context-menu');
      await menu.locator(`[data-testid="${item.path[0]}"]`).waitFor({ timeout: WAIT_MS });
      await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('.pane.result result-list').selectAll());
      for (const id of item.path) await menu.locator(`[data-testid="${id}"]`).click();
      await waitCalls(page, item.call);
      assert.deepEqual(item.sent((await calls(page, item.call)).at(-1)), item.want, item.path.join(' › '));
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
