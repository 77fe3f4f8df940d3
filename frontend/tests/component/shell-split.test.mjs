// The centre pane's split modes in the whole window: two panes with their own
// tab bars and lists, the centre splitter, the inactive pane's overlay and a
// press making a pane active, and the mode kept in the layout.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, shot, startShell, waitCalls, WAIT_MS, nameCell } from './shell-support.mjs';

const coll = { id: 4, uuid: 'u4', kind: 'collection', name: 'Doors', parentFolderId: null, color: null, sortOrder: 1, itemCount: 2, locked: false };

const setup = (f) => {
  f.reply('get_collection_tree', { folders: [], collections: [{ id: 4, uuid: 'u4', kind: 'collection', name: 'Doors', parentFolderId: null, color: null, sortOrder: 1, itemCount: 2, locked: false }] });
  f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
};

async function withCollection(orient, theme = 'dark') {
  const page = await startShell({ layout: { splitOrient: orient, theme, collectionTabs: { openIds: [], activeId: null } }, setup });
  await page.evaluate(([a, b]) => {
    window.__fake.reply('collection_list', () => [a, b]);
    window.__fake.reply('search_files', { items: [a], total: 1 });
  }, [fileRow(1, 'door_open.wav'), fileRow(2, 'door_slam.wav')]);
  const row = page.locator('app-shell collection-tree .scroll .row').filter({ hasText: coll.name });
  await row.waitFor({ timeout: WAIT_MS });
  await row.dblclick();
  const list = orient === 'none' ? 'result-list' : '.pane.collection result-list';
  await page.locator(`app-shell ${list} .row ${nameCell('door_slam.wav')}`).waitFor({ timeout: WAIT_MS });
  return page;
}

const state = (page) => page.evaluate(() => {
  const sr = document.querySelector('app-shell').shadowRoot;
  const box = (sel) => sr.querySelector(sel)?.getBoundingClientRect();
  const buttonsIn = (sel) => !!sr.querySelector(`${sel} .split-buttons`);
  return {
    lists: sr.querySelectorAll('result-list').length,
    splitter: !!sr.querySelector('ov-splitter.center-splitter'),
    overlayOn: [...sr.querySelectorAll('.pane')].filter((p) => p.querySelector('.inactive-overlay')).map((p) => p.classList[1]),
    buttons: buttonsIn('.pane.result') ? 'result' : buttonsIn('.pane.collection') ? 'collection' : buttonsIn('result-tab-bar') ? 'unified' : null,
    result: box('.pane.result'), collection: box('.pane.collection'),
  };
});

const savedLayout = async (page) => JSON.parse((await calls(page, 'save_layout')).at(-1).payload);

describe('split modes of the centre pane', () => {
  test('in h the panes stack, the inactive one is dimmed and a press activates it', async () => {
    const page = await withCollection('h');
    let s = await state(page);
    assert.equal(s.lists, 2);
    assert.ok(s.splitter);
    assert.ok(s.result.bottom <= s.collection.top + 1, 'result pane above the collection pane');
    assert.deepEqual(s.overlayOn, ['result'], 'the freshly opened collection pane is active');
    assert.equal(s.buttons, 'result');
    await shot(page, 'split-h-dark');

    await page.locator('app-shell .pane.result').click({ position: { x: 200, y: 120 } });
    s = await state(page);
    assert.deepEqual(s.overlayOn, ['collection']);

    // Dragging the centre splitter down grows the result pane, within its bounds.
    const before = s.result.height;
    const bar = await page.locator('app-shell ov-splitter.center-splitter').boundingBox();
    await page.mouse.move(bar.x + bar.width / 2, bar.y + bar.height / 2);
    await page.mouse.down();
    await page.mouse.move(bar.x + bar.width / 2, bar.y + 2000, { steps: 4 });
    await page.mouse.up();
    s = await state(page);
    assert.ok(s.result.height > before);
    const share = s.result.height / (s.result.height + s.collection.height);
    assert.ok(share > 0.8 && share <= 0.86, `share ${share}`);

    // Switching mode saves the layout with the orientation and the dragged share.
    const saves = (await calls(page, 'save_layout')).length;
    await page.locator('app-shell .split-buttons .split-v').click();
    await waitCalls(page, 'save_layout', saves + 1);
    // Other keys may be saved meanwhile: wait for the save that carries the mode.
    await page.waitForFunction(() => JSON.parse(window.__fake.callsOf('save_layout').at(-1).payload).splitOrient === 'v', null, { timeout: WAIT_MS });
    const saved = await savedLayout(page);
    assert.equal(saved.splitOrient, 'v');
    assert.equal(saved.centerSplit, 0.85);
    s = await state(page);
    assert.ok(s.result.right <= s.collection.left + 1, 'side by side');
    assert.equal(s.buttons, 'collection', 'in v the collection tab bar carries the buttons');
    await page.close();
  });

  test('v without a collection pane: the result pane fills the centre; none keeps one list and one bar', async () => {
    const page = await startShell({ layout: { splitOrient: 'v' }, setup });
    let s = await state(page);
    assert.deepEqual([s.lists, s.splitter, s.buttons, s.overlayOn], [1, false, 'result', []]);
    const saves = (await calls(page, 'save_layout')).length;
    await page.locator('app-shell .split-buttons .split-none').click();
    await page.waitForFunction(() => !document.querySelector('app-shell').shadowRoot.querySelector('.pane'), null, { timeout: WAIT_MS });
    s = await state(page);
    assert.deepEqual([s.lists, s.buttons], [1, 'unified']);
    await waitCalls(page, 'save_layout', saves + 1);
    assert.equal((await savedLayout(page)).splitOrient, 'none');
    await page.close();
  });

  test('none shows a collection in its colour; switching to h keeps the collection list\'s selection', async () => {
    const page = await withCollection('none');
    const accent = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar')
      .shadowRoot.querySelector('ov-tab-bar').style.getPropertyValue('--tab-accent'));
    assert.equal(await accent(), 'var(--collection-accent)', 'the unified bar underlines in the collection colour');
    await page.locator(`app-shell result-list .row ${nameCell('door_slam.wav')}`).click();
    await page.locator('app-shell .split-buttons .split-h').click();
    await page.locator(`app-shell .pane.collection result-list .row.selected ${nameCell('door_slam.wav')}`).waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await state(page)).overlayOn, ['result'], 'the collection pane stays active');
    await page.close();
  });

  test('files dropped on the collection pane go to its collection while the result pane is active; the check shows in its status bar', async () => {
    const page = await withCollection('h');
    await page.evaluate(() => {
      const f = window.__fake;
      f.reply('resolve_files_by_paths', (a) => {
        f.progressLater(a.onProgress, [{ done: 3, total: 10 }]);
        return new Promise((resolve) => (window.__release = () => resolve({ matched: [{ libraryId: 1, fileId: 9 }], unmatched: 0, truncated: false, outside: false, cancelled: false })));
      });
      f.reply('add_collection_items', (a) => ({ added: a.keys.length, limitExceeded: false }));
    });
    await page.locator('app-shell .pane.result').click({ position: { x: 200, y: 120 } });
    assert.deepEqual((await state(page)).overlayOn, ['collection']);
    const taken = await page.evaluate(() => {
      const list = document.querySelector('app-shell').shadowRoot.querySelector('.pane.collection result-list');
      const r = list.getBoundingClientRect();
      const dt = new DataTransfer();
      dt.setData('text/uri-list', 'file:///sfx/new%20door.wav');
      const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
      for (const type of ['dragenter', 'dragover']) document.body.dispatchEvent(new DragEvent(type, at));
      return !document.body.dispatchEvent(new DragEvent('drop', at));
    });
    assert.equal(taken, true);
    const progress = page.locator('app-shell .pane.collection ov-status-bar path-resolution-status');
    await progress.filter({ hasText: '3 / 10' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell .pane.result ov-status-bar path-resolution-status').count(), 0);
    await page.evaluate(() => window.__release());
    await waitCalls(page, 'add_collection_items');
    assert.deepEqual((await calls(page, 'add_collection_items'))[0], { listId: 4, keys: [{ libraryId: 1, fileId: 9 }] });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('.pane.collection path-resolution-status').shadowRoot.textContent.trim() === '',
      null, { timeout: WAIT_MS });
    await page.close();
  });

  test('at the default window size with the detail panel on, both panes draw a waveform wide enough to read, under a whole header; screenshot', async () => {
    const page = await startShell({
      layout: { splitOrient: 'h', locale: 'en', detailOn: true, collectionTabs: { openIds: ['sys-check'], activeId: 'sys-check' } },
      setup: (f) => f.reply('check_list', []).reply('check_keys', []),
      width: 1200, height: 800,
    });
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }),
      Array.from({ length: 8 }, (_, i) => fileRow(i + 1, `DOORWood_Creak ${i + 1}.wav`)));
    await page.locator('app-shell search-bar input').fill('door');
    await page.keyboard.press('Enter');
    await page.locator('app-shell .pane.result result-list .row').first().waitFor({ timeout: WAIT_MS });
    const waveforms = await page.evaluate(() => ['result', 'collection'].map((pane) => {
      const list = document.querySelector('app-shell').shadowRoot.querySelector(`.pane.${pane} result-list`).shadowRoot;
      const cell = list.querySelector('.header [data-key="waveform"]');
      const text = cell.querySelector('.htext');
      return { pane, width: Math.round(cell.getBoundingClientRect().width), cut: text.scrollWidth > text.clientWidth };
    }));
    for (const w of waveforms) {
      assert.ok(w.width >= 90, `${w.pane}: waveform ${w.width} px`);
      assert.equal(w.cut, false, `${w.pane}: the header is whole`);
    }
    await shot(page, 'split-default-window-detail-on');
    await page.close();
  });

  test('an open Checked tab follows the checks made with C in the result pane', async () => {
    const page = await startShell({
      layout: { splitOrient: 'h', locale: 'en', collectionTabs: { openIds: ['sys-check'], activeId: 'sys-check' } },
      setup: (f) => f.reply('check_list', []).reply('check_keys', []),
    });
    await page.evaluate((rows) => {
      const f = window.__fake;
      const checked = [];
      f.reply('search_files', { files: rows, indexGeneration: 1 });
      f.reply('check_add_many', (a) => { checked.push(...a.keys); });
      f.reply('check_keys', () => [...checked]);
      f.reply('check_list', () => rows.filter((r) => checked.some((k) => k.fileId === r.id)));
    }, [fileRow(1, 'door_a.wav'), fileRow(2, 'door_b.wav')]);
    const hits = page.locator('app-shell .pane.collection .results-bar .hits');
    await hits.filter({ hasText: 'Hits: 0' }).waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell .pane.result').click({ position: { x: 200, y: 120 } });
    await page.locator('app-shell search-bar input').fill('door');
    await page.keyboard.press('Enter');
    await page.locator(`app-shell .pane.result result-list .row ${nameCell('door_b.wav')}`).waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => {
      const list = document.querySelector('app-shell').shadowRoot.querySelector('.pane.result result-list');
      list.focus();
      list.selectIndex(0);
    });
    await page.keyboard.press('c');
    await hits.filter({ hasText: 'Hits: 1' }).waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('c');
    await hits.filter({ hasText: 'Hits: 2' }).waitFor({ timeout: WAIT_MS });
    await page.locator(`app-shell .pane.collection result-list .row ${nameCell('door_b.wav')}`).waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await state(page)).overlayOn, ['collection'], 'the result pane stays the one in use');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`${theme} screenshots of both split modes`, async () => {
      for (const orient of ['h', 'v']) {
        const page = await withCollection(orient, theme);
        await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme, { timeout: WAIT_MS });
        await shot(page, `split-${orient}-${theme}`);
        await page.close();
      }
    });
  }
});

test('the detail splitter keeps the detail panel between 220 and 600 px', async () => {
  const page = await startShell({ layout: { detailOn: true, rightW: 300 }, setup, width: 1400 });
  const drag = async (dx) => {
    const bar = await page.locator('app-shell ov-splitter.detail-splitter').boundingBox();
    await page.mouse.move(bar.x + bar.width / 2, bar.y + 100);
    await page.mouse.down();
    await page.mouse.move(bar.x + bar.width / 2 + dx, bar.y + 100, { steps: 4 });
    await page.mouse.up();
    return Math.round((await page.locator('app-shell detail-panel').boundingBox()).width);
  };
  assert.equal(await drag(2000), 220);
  assert.equal(await drag(-2000), 600);
  await page.close();
});

test('the transport splitter sizes the full transport and does nothing while the transport is compact', async () => {
  const page = await startShell({ layout: { transportH: 200 }, setup });
  const bar = () => page.locator('app-shell ov-splitter.transport-splitter');
  const height = async () => Math.round((await page.locator('app-shell app-transport').boundingBox()).height);
  const stored = () => page.evaluate(() => document.querySelector('app-shell').layout.transportH);
  const drag = async (dy) => {
    const box = await bar().boundingBox();
    await page.mouse.move(box.x + 300, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 300, box.y + box.height / 2 + dy, { steps: 4 });
    await page.mouse.up();
  };
  await drag(-100);
  assert.equal(await stored(), 300);
  assert.equal(await height(), 300);
  await page.click('app-shell app-transport .compact-toggle');
  await page.waitForFunction(() => document.querySelector('app-shell').layout.transportCompact === true, null, { timeout: WAIT_MS });
  assert.equal(await bar().getAttribute('disabled'), '');
  assert.equal(await bar().boundingBox(), null, 'no bar to take hold of');
  assert.ok((await height()) < 100, 'the compact transport is one line');
  // A press that reaches the bar anyway (the element itself) moves nothing.
  await page.evaluate(() => {
    const s = document.querySelector('app-shell').shadowRoot.querySelector('ov-splitter.transport-splitter');
    s.dispatchEvent(new MouseEvent('mousedown', { button: 0, clientY: 500, bubbles: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 300 }));
    window.dispatchEvent(new MouseEvent('mouseup', { clientY: 300 }));
  });
  assert.equal(await stored(), 300);
  await page.click('app-shell app-transport .compact-toggle');
  await page.waitForFunction(() => document.querySelector('app-shell').layout.transportCompact === false, null, { timeout: WAIT_MS });
  assert.equal(await height(), 300, 'the full transport comes back at its size');
  await page.close();
});
