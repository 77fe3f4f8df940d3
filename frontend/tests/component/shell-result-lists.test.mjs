// What the window gives each of its result lists, seen through the real shell:
// the search tab's row menu saves the search as a smart collection; a similar
// tab's menu steps through the segments that resemble the seed; pins, the
// Checked tab and collections pick no row by themselves and each tab keeps its
// own place; only the search tab marks the words searched; and rows wait for
// the waveform their library's analysis is making.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, lastSearchId, pinShown, searchFor as search, startShell, waitCalls, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const FACETS = { libraryMembers: {}, dirMembers: {}, tagMembers: {} };
const DOORS = [fileRow(1, 'door_a.wav'), fileRow(2, 'door_rain.wav'), fileRow(3, 'door_c.wav')];

// The shown list, and what it shows.
const LIST = `document.querySelector('app-shell').centre.list`;
const shownState = (page) => page.evaluate((list) => {
  const l = eval(list);
  return { names: l.rows.map((r) => r.fileName), selected: l.selectedRows.map((r) => r.fileName), top: l.shadowRoot.querySelector('.scroller').scrollTop };
}, LIST);
const rowEl = (page, name) => page.locator('app-shell result-list .row').filter({ hasText: name });
const menuItem = (page, id) => page.locator(`app-shell result-list ov-context-menu [data-testid="${id}"]`);
const menuIds = (page) => page.locator('app-shell result-list ov-context-menu [data-testid]').evaluateAll((els) =>
  els.filter((e) => e.getBoundingClientRect().width > 0).map((e) => e.dataset.testid));



const showTab = (page, id) => page.locator(`app-shell result-tab-bar .tab[data-id="${id}"]`).click();

describe('the row menu of the result lists', () => {
  test('the search tab offers to save the search as a smart collection, which opens the editor with its rule; a pin does not', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => f.reply('smart_query_preview', { count: 3, broken: false }) });
    await search(page, 'door', DOORS);
    await rowEl(page, 'door_a.wav').click({ button: 'right' });
    await menuItem(page, 'save-smart').waitFor({ timeout: WAIT_MS });
    assert.equal(await menuItem(page, 'save-smart').textContent().then((t) => t.includes('Save Search as Smart Collection...')), true);
    assert.ok((await menuIds(page)).includes('pin'));
    await menuItem(page, 'save-smart').click();
    const editor = page.locator('ov-smart-editor-dialog');
    await editor.locator('.keyword').waitFor({ timeout: WAIT_MS });
    assert.equal(await editor.locator('.keyword').inputValue(), 'door');
    assert.equal(await editor.locator('input.name').inputValue(), 'Smart: door');
    await editor.locator('.cancel').click();

    await pinShown(page, 41);
    await showTab(page, '41');
    await page.waitForFunction((list) => eval(list).rows.length === 3 && document.querySelector('app-shell').resultTabs.active === '41', LIST, { timeout: WAIT_MS });
    await rowEl(page, 'door_c.wav').click({ button: 'right' });
    await menuItem(page, 'copy-paths').waitFor({ timeout: WAIT_MS });
    const onPin = await menuIds(page);
    assert.ok(!onPin.includes('save-smart') && !onPin.includes('pin'), `pin menu: ${onPin}`);
    assert.ok(onPin.includes('collectionize'));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('"Add to Collection" offers the collections the collection pane holds, asking the program for no tree of its own, and follows a change of them', async () => {
    const coll = (id, name) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 0, locked: false });
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => f.reply('get_collection_tree', { folders: [], collections: [{ id: 5, uuid: 'u5', kind: 'collection', name: 'Hits', parentFolderId: null, color: null, sortOrder: 5, itemCount: 0, locked: false }] }) });
    const treeRow = (name) => page.locator('app-shell collection-tree .scroll .row').filter({ hasText: name });
    await treeRow('Hits').waitFor({ timeout: WAIT_MS });
    await search(page, 'door', DOORS);
    const offered = async () => {
      await rowEl(page, 'door_a.wav').click({ button: 'right' });
      await menuItem(page, 'add-to-collection').hover();
      await menuItem(page, 'add-to-new-collection').waitFor({ timeout: WAIT_MS });
      const ids = (await menuIds(page)).filter((id) => id.startsWith('add-to-collection:'));
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      return ids;
    };
    const asked = (await calls(page, 'get_collection_tree')).length;
    assert.deepEqual(await offered(), ['add-to-collection:5']);
    assert.deepEqual(await offered(), ['add-to-collection:5']);
    assert.equal((await calls(page, 'get_collection_tree')).length, asked, 'no menu asked for the tree');

    await page.evaluate((tree) => {
      window.__fake.reply('get_collection_tree', tree);
      window.__fake.emit('data-changed', { domains: ['collections'] });
    }, { folders: [], collections: [coll(5, 'Hits'), coll(6, 'Whooshes')] });
    await treeRow('Whooshes').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await offered(), ['add-to-collection:5', 'add-to-collection:6']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('"Play Similar Segment" is enabled on a similar tab and starts the step E starts; off on a keyword tab', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await page.evaluate(({ similar, facets }) => {
      const f = window.__fake;
      f.reply('search_similar', { files: similar, similarScores: [0.9, 0.8], similarFacets: facets, indexGeneration: 1 });
      f.reply('similar_segments_select', { status: 'ok', segments: [{ startFrame: 9600, endFrame: 14400 }] });
      for (const quiet of ['similar_segments_prefetch', 'play_file', 'play_file_from', 'set_audio_volume', 'set_audio_speed', 'set_audio_loop', 'stop_audio']) f.reply(quiet, null);
    }, { similar: [fileRow(7, 'creak_a.wav'), fileRow(8, 'creak_b.wav')], facets: FACETS });
    await search(page, 'door', DOORS);
    await rowEl(page, 'door_a.wav').click({ button: 'right' });
    await menuItem(page, 'segment-play').waitFor({ timeout: WAIT_MS });
    assert.equal(await menuItem(page, 'segment-play').getAttribute('aria-disabled'), 'true', 'no seed on a keyword tab');
    await page.keyboard.press('Escape');

    await page.evaluate((list) => eval(list).focus(), LIST);
    const before = await lastSearchId(page);
    await page.keyboard.press('Control+r');
    await waitSearchDone(page, before);
    await rowEl(page, 'creak_b.wav').click({ button: 'right' });
    await menuItem(page, 'segment-play').waitFor({ timeout: WAIT_MS });
    assert.notEqual(await menuItem(page, 'segment-play').getAttribute('aria-disabled'), 'true');
    await menuItem(page, 'segment-play').click();
    await waitCalls(page, 'similar_segments_select');
    const [asked] = await calls(page, 'similar_segments_select');
    assert.deepEqual([asked.req.seed.fileId, asked.req.target.fileId], [1, 8], 'the seed and the row the menu was opened on');
    // As with E: the row plays from its first segment.
    await waitCalls(page, 'play_file_from');
    const [played] = await calls(page, 'play_file_from');
    assert.deepEqual([played.path, played.fileFrame, played.playEnd], ['/sfx/doors/creak_b.wav', 9600, 14400]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('each tab in its own place', () => {
  const MANY = Array.from({ length: 60 }, (_, i) => fileRow(i + 1, `door_${String(i + 1).padStart(2, '0')}.wav`));
  const CHECKED = [fileRow(81, 'checked_a.wav'), fileRow(82, 'checked_b.wav')];

  test('a pin and the Checked tab shown for the first time start at the top with no row selected; each tab gets its own place back', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await page.evaluate((rows) => window.__fake.reply('check_list', rows).reply('check_keys', []), CHECKED);
    await search(page, 'door', MANY);
    await rowEl(page, 'door_03.wav').click();
    await page.evaluate((list) => { eval(list).shadowRoot.querySelector('.scroller').scrollTop = 400; }, LIST);
    await page.waitForFunction((list) => eval(list).captureViewState().scrollTop === 400, LIST, { timeout: WAIT_MS });
    const searchPlace = await shownState(page);
    assert.deepEqual(searchPlace.selected, ['door_03.wav']);

    await pinShown(page, 41);
    // Shown again after another tab, the pin reads its rows from the native pin.
    await page.evaluate((rows) => window.__fake.reply('collection_list', { files: rows, orderHash: 'h' }), MANY);
    await showTab(page, '41');
    await page.waitForFunction(() => document.querySelector('app-shell').resultTabs.active === '41', null, { timeout: WAIT_MS });
    await page.waitForFunction((list) => eval(list).rows.length === 60, LIST, { timeout: WAIT_MS });
    let pin = await shownState(page);
    assert.deepEqual([pin.selected, pin.top], [[], 0], 'a pin shown for the first time');
    await rowEl(page, 'door_02.wav').click();

    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: 'Checked', smart: false } }));
    await page.waitForFunction((list) => eval(list).rows.length === 2, LIST, { timeout: WAIT_MS });
    const checked = await shownState(page);
    assert.deepEqual([checked.names, checked.selected, checked.top], [['checked_a.wav', 'checked_b.wav'], [], 0], 'the Checked tab shown for the first time');
    // With nothing chosen, C and Delete act on no row.
    await page.evaluate((list) => eval(list).focus(), LIST);
    await page.keyboard.press('c');
    assert.equal((await calls(page, 'check_remove_many')).length + (await calls(page, 'check_add_many')).length, 0);

    await showTab(page, 'search');
    await page.waitForFunction((list) => eval(list).rows.length === 60 && eval(list).selectedRows.length === 1, LIST, { timeout: WAIT_MS });
    await page.waitForFunction((list) => eval(list).shadowRoot.querySelector('.scroller').scrollTop === 400, LIST, { timeout: WAIT_MS });
    assert.deepEqual((await shownState(page)).selected, ['door_03.wav'], 'the search tab as it was left');
    await showTab(page, '41');
    await page.waitForFunction((list) => eval(list).selectedRows.length === 1, LIST, { timeout: WAIT_MS });
    pin = await shownState(page);
    assert.deepEqual([pin.selected, pin.top], [['door_02.wav'], 0], 'the pin as it was left');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a hidden pin lets go of its rows and comes back as it was left: the same rows, sort, place and selection', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await search(page, 'door', MANY);
    await pinShown(page, 41);
    await page.evaluate((rows) => window.__fake.reply('collection_list', (a) => ({ files: a.listId === 41 ? rows : [], orderHash: 'h' })), MANY);
    // Pinned while shown on the search tab, the rows cost nothing; once the search moves on, the pin holds none.
    await search(page, 'rain', CHECKED);
    await showTab(page, '41');
    await page.waitForFunction((list) => eval(list).rows.length === 60, LIST, { timeout: WAIT_MS });
    await page.evaluate((list) => eval(list).dispatchEvent(new CustomEvent('sort-changed',
      { detail: { key: 'fileSize', direction: 'desc' }, bubbles: true, composed: true })), LIST);
    await page.waitForFunction((list) => eval(list).rows[0]?.fileName === 'door_60.wav', LIST, { timeout: WAIT_MS });
    await page.evaluate((list) => { eval(list).shadowRoot.querySelector('.scroller').scrollTop = 600; }, LIST);
    await page.waitForFunction((list) => eval(list).captureViewState().scrollTop === 600, LIST, { timeout: WAIT_MS });
    await rowEl(page, 'door_36.wav').click();
    const left = await shownState(page);
    assert.deepEqual(left.selected, ['door_36.wav']);
    const readsBefore = (await calls(page, 'collection_list')).length;

    await showTab(page, 'search');
    await page.waitForFunction((list) => eval(list).rows.length === 2, LIST, { timeout: WAIT_MS });
    const drawn = await page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelectorAll('result-list')]
      .flatMap((l) => [...l.shadowRoot.querySelectorAll('.row')].map((r) => r.textContent)).filter((t) => t.includes('door_')));
    assert.deepEqual(drawn, [], 'no row of the hidden pin is drawn');
    await showTab(page, '41');
    await page.waitForFunction((list) => eval(list).rows.length === 60 && eval(list).selectedRows.length === 1, LIST, { timeout: WAIT_MS });
    await page.waitForFunction((list) => eval(list).shadowRoot.querySelector('.scroller').scrollTop === 600, LIST, { timeout: WAIT_MS });
    assert.deepEqual(await shownState(page), left, 'the pin as it was left');
    assert.deepEqual((await calls(page, 'collection_list')).slice(readsBefore), [{ listId: 41 }], 'its rows read again from the pin, not kept while hidden');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a hidden collection tab lets go of its rows and comes back with the same rows, place and selection', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => {
      const coll = (id, name) => ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 0, locked: false });
      f.reply('get_collection_tree', { folders: [], collections: [coll(5, 'Doors'), coll(6, 'Rain')] });
    } });
    await page.evaluate(([doors, rain]) => window.__fake.reply('collection_list', (a) => ({ files: a.listId === 5 ? doors : rain, orderHash: 'h' })), [MANY, CHECKED]);
    const open = (id, label) => page.evaluate(([i, l]) => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: i, label: l, smart: false } }), [id, label]);
    await open('5', 'Doors');
    await page.waitForFunction((list) => eval(list).rows.length === 60, LIST, { timeout: WAIT_MS });
    await page.evaluate((list) => { eval(list).shadowRoot.querySelector('.scroller').scrollTop = 600; }, LIST);
    await page.waitForFunction((list) => eval(list).captureViewState().scrollTop === 600, LIST, { timeout: WAIT_MS });
    await rowEl(page, 'door_30.wav').click();
    const left = await shownState(page);
    assert.deepEqual(left.selected, ['door_30.wav']);

    await open('6', 'Rain');
    await page.waitForFunction((list) => eval(list).rows.length === 2, LIST, { timeout: WAIT_MS });
    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.loading);
    // Shown again, it reads its rows afresh: until they come it holds none of them.
    await page.evaluate((rows) => window.__fake.reply('collection_list',
      () => new Promise((resolve) => { window.__answer = () => resolve({ files: rows, orderHash: 'h' }); })), MANY);
    await open('5', 'Doors');
    await page.waitForFunction(() => typeof window.__answer === 'function', null, { timeout: WAIT_MS });
    await page.evaluate(() => document.querySelector('app-shell').updateComplete);
    assert.equal(await page.evaluate((list) => eval(list).rows.length, LIST), 0, 'the hidden tab kept no rows');
    await page.evaluate(() => window.__answer());
    await page.waitForFunction((list) => eval(list).rows.length === 60 && eval(list).selectedRows.length === 1, LIST, { timeout: WAIT_MS });
    await page.waitForFunction((list) => eval(list).shadowRoot.querySelector('.scroller').scrollTop === 600, LIST, { timeout: WAIT_MS });
    assert.deepEqual(await shownState(page), left, 'the collection as it was left');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a pin whose rows are read again gets its place back once they come', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await search(page, 'door', MANY);
    await pinShown(page, 41);
    await showTab(page, '41');
    await page.waitForFunction((list) => eval(list).rows.length === 60, LIST, { timeout: WAIT_MS });
    await page.evaluate((list) => { eval(list).shadowRoot.querySelector('.scroller').scrollTop = 600; }, LIST);
    await page.waitForFunction((list) => eval(list).captureViewState().scrollTop === 600, LIST, { timeout: WAIT_MS });
    await rowEl(page, 'door_25.wav').click();
    const left = await shownState(page);
    assert.deepEqual(left.selected, ['door_25.wav']);

    await showTab(page, 'search');
    // The libraries changed meanwhile: the pin reads its rows again when shown, answered late.
    await page.evaluate((rows) => {
      window.__fake.reply('collection_list', () => new Promise((resolve) => { window.__answer = () => resolve({ files: rows, orderHash: 'h' }); }));
      window.__fake.emit('data-changed', { domains: ['libraries'] });
    }, MANY);
    await showTab(page, '41');
    await page.waitForFunction(() => typeof window.__answer === 'function', null, { timeout: WAIT_MS });
    await page.evaluate(() => document.querySelector('app-shell').updateComplete);
    await page.evaluate(() => window.__answer());
    await page.waitForFunction((list) => eval(list).rows.length === 60 && eval(list).selectedRows.length === 1, LIST, { timeout: WAIT_MS });
    await page.waitForFunction((list) => eval(list).shadowRoot.querySelector('.scroller').scrollTop === 600, LIST, { timeout: WAIT_MS });
    assert.deepEqual((await shownState(page)).selected, ['door_25.wav'], 'the pin as it was left');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // The shown tab closed last: nothing of the window may keep its rows, or
  // every tab a user opens and closes stays in the page's memory.
  const CLOSED_LAST = [
    { kind: 'pin', id: '41', open: async (page) => {
      await search(page, 'door', MANY);
      await pinShown(page, 41);
      await page.evaluate((rows) => window.__fake.reply('collection_list', (a) => ({ files: a.listId === 41 ? rows.map((r) => ({ ...r })) : [], orderHash: 'h' })), MANY);
      await search(page, 'rain', CHECKED);
      await showTab(page, '41');
    } },
    { kind: 'collection', id: 'coll@5', open: async (page) => {
      await page.evaluate((rows) => window.__fake.reply('collection_list', () => ({ files: rows.map((r) => ({ ...r })), orderHash: 'h' })), MANY);
      await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: '5', label: 'Doors', smart: false } }));
    } },
  ];
  for (const { kind, id, open } of CLOSED_LAST) {
    test(`a ${kind} tab closed while shown lets go of its rows: once the page collects its garbage none of them is left`, async () => {
      const page = await startShell({ layout: { locale: 'en' }, setup: (f) => {
        f.reply('close_pin', null).reply('get_collection_tree', { folders: [], collections: [{ id: 5, uuid: 'u5', kind: 'collection', name: 'Doors', parentFolderId: null, color: null, sortOrder: 5, itemCount: 60, locked: false }] });
      } });
      await open(page);
      await page.waitForFunction((list) => eval(list).rows.length === 60, LIST, { timeout: WAIT_MS });
      await page.evaluate((list) => {
        const rows = eval(list).rows;
        window.__closed = [new WeakRef(rows), ...rows.map((r) => new WeakRef(r))];
      }, LIST);
      await page.locator(`app-shell result-tab-bar .tab[data-id="${id}"] .close`).click();
      await page.waitForFunction((list) => !eval(list)?.rows.some((r) => r.fileName.startsWith('door_')), LIST, { timeout: WAIT_MS });
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('HeapProfiler.collectGarbage');
      const kept = await page.evaluate(() => window.__closed.filter((w) => w.deref() !== undefined).length);
      assert.equal(kept, 0, `${kept} of the closed tab's list and its 60 rows are still held`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('the words searched', () => {
  const marked = (page) => page.evaluate((list) => [...eval(list).shadowRoot.querySelectorAll('.row')]
    .map((r) => `${r.querySelector('.name').textContent}:${[...r.querySelectorAll('mark.hit')].map((m) => m.textContent).join(',')}`), LIST);

  test('are marked on the search tab only, never in a pin or the Checked tab the same rows show up in', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await search(page, 'door', [fileRow(1, 'door_a.wav'), fileRow(2, 'door_rain.wav')]);
    await pinShown(page, 41);
    // Shown after the search moved on, the pin reads its rows from the native pin.
    await page.evaluate((rows) => window.__fake.reply('collection_list', { files: rows, orderHash: 'h' }), [fileRow(1, 'door_a.wav'), fileRow(2, 'door_rain.wav')]);
    await page.evaluate((row) => window.__fake.reply('check_list', [row]), fileRow(2, 'door_rain.wav'));
    await search(page, 'rain', [fileRow(5, 'rain_a.wav'), fileRow(2, 'door_rain.wav')]);
    await page.waitForFunction((list) => eval(list).shadowRoot.querySelectorAll('mark.hit').length === 2, LIST, { timeout: WAIT_MS });
    assert.deepEqual(await marked(page), ['rain_a.wav:rain', 'door_rain.wav:rain']);

    await showTab(page, '41');
    await page.waitForFunction((list) => eval(list).rows[0]?.fileName === 'door_a.wav', LIST, { timeout: WAIT_MS });
    await rowEl(page, 'door_rain.wav').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await marked(page), ['door_a.wav:', 'door_rain.wav:']);
    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: 'Checked', smart: false } }));
    await page.waitForFunction((list) => eval(list).rows.length === 1, LIST, { timeout: WAIT_MS });
    await rowEl(page, 'door_rain.wav').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await marked(page), ['door_rain.wav:']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('drawn from the theme', () => {
  test('rows of a library being analysed wait for their waveform with the spinner ring; a chip\'s colour mark has its ring', async () => {
    const pin = { id: '31', label: 'Doors', query: 'door', similarSeed: null, semanticQuery: null,
      scope: [{ kind: 'library', name: 'Foley', libraryId: 1, dirPath: null, folderId: null, color: '#e5484d' }], tags: [] };
    const page = await startShell({ layout: { locale: 'en', pinnedTabs: { tabs: [pin], activeId: 'search' } }, setup: (f) => f.reply('get_waveform_peaks', [])
      .reply('list_pins', [{ id: 31, name: 'Doors' }]).reply('collection_list', [])
      .reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', parentFolderId: null, sortOrder: 0, color: '#e5484d', fileCount: 2 }]) });
    await search(page, 'door', DOORS);
    await waitCalls(page, 'get_waveform_peaks');
    const spinners = () => page.evaluate((list) => eval(list).shadowRoot.querySelectorAll('.wavecell .spinner').length, LIST);
    assert.equal(await spinners(), 0, 'no waveform, and none coming');
    await page.evaluate(() => window.__fake.emit('similarity-index-progress', { libraryId: 1, active: true, done: 3, total: 10 }));
    await page.waitForFunction((list) => eval(list).shadowRoot.querySelectorAll('.wavecell .spinner').length === 3, LIST, { timeout: WAIT_MS });
    // A token read through a probe: what the theme gives it, as a colour.
    const token = (name) => page.evaluate((n) => {
      const probe = document.createElement('span');
      probe.style.color = `var(${n})`;
      document.body.append(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    }, name);
    const spinner = () => page.evaluate((list) => {
      const s = getComputedStyle(eval(list).shadowRoot.querySelector('.wavecell .spinner'));
      return { width: s.width, colour: s.borderRightColor, top: s.borderTopColor };
    }, LIST);
    const chipMark = () => page.evaluate(() => {
      const root = document.querySelector('app-shell').shadowRoot.querySelector('.results-bar .pin-conditions').shadowRoot;
      const m = getComputedStyle(root.querySelector('scope-chips').shadowRoot.querySelector('ov-chip .mark'));
      return { ring: m.borderTopColor, width: m.borderTopWidth, fill: m.backgroundColor };
    });
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
      const size = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--spinner-size').trim());
      assert.equal(size, '12px', theme);
      assert.deepEqual(await spinner(), { width: '12px', colour: await token('--spinner-color'), top: 'rgba(0, 0, 0, 0)' }, theme);
      assert.match(await token('--color-mark-ring'), /^rgb\(/, theme);
    }
    await showTab(page, '31');
    await page.locator('app-shell .results-bar .pin-conditions scope-chips ov-chip').waitFor({ timeout: WAIT_MS });
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
      assert.deepEqual(await chipMark(), { ring: await token('--color-mark-ring'), width: '1px', fill: 'rgb(229, 72, 77)' }, theme);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('a smart collection\'s list', () => {
  test('rates its rows with the index generation it was read with, not the search\'s', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => {
      f.reply('get_collection_tree', { folders: [], collections: [{ id: 9, kind: 'smart', name: 'Loud', parentFolderId: null, color: null, sortOrder: 0, locked: false, query: '{}' }] });
      f.reply('set_file_ratings', { failedLibraryIds: [] }).reply('get_tag_tree', []);
    } });
    await search(page, 'door', DOORS);
    await page.evaluate((rows) => window.__fake.reply('smart_collection_list', { files: rows, totalCount: 2, indexGeneration: 9 }), [fileRow(5, 'loud_a.wav'), fileRow(6, 'loud_b.wav')]);
    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: '9', label: 'Loud', smart: true } }));
    await rowEl(page, 'loud_b.wav').click({ button: 'right' });
    await menuItem(page, 'rating').hover();
    await menuItem(page, 'rating:3').click();
    await waitCalls(page, 'set_file_ratings');
    assert.deepEqual(await calls(page, 'set_file_ratings'), [{ items: [{ libraryId: 1, fileId: 6, ordinal: 0 }], rating: 3, indexGeneration: 9 }]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the status bar under a collection list', () => {
  test('is left out for an empty Checked list and shown once it has rows, and always for a collection of the user\'s', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: (f) => {
      f.reply('check_list', []).reply('check_keys', []).reply('collection_list', []);
      f.reply('get_collection_tree', { folders: [], collections: [{ id: 4, kind: 'collection', name: 'Empty', parentFolderId: null, color: null, sortOrder: 0, locked: false }] });
    } });
    const bar = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('.center > ov-status-bar')?.textContent.replace(/\s+/g, ' ').trim() ?? null);
    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: 'Checked', smart: false } }));
    await page.waitForFunction(() => document.querySelector('app-shell').collectionTabs.active === 'sys-check', null, { timeout: WAIT_MS });
    await page.locator('app-shell result-list .empty', { hasText: 'Checked files appear here' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await bar(), null);
    await page.evaluate((rows) => {
      window.__fake.reply('check_list', rows);
      window.__fake.emit('data-changed', { domains: ['check'] });
    }, [fileRow(1, 'door_a.wav')]);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('.center > ov-status-bar')?.textContent.includes('1 item'), null, { timeout: WAIT_MS });
    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: '4', label: 'Empty', smart: false } }));
    await page.waitForFunction(() => document.querySelector('app-shell').collectionTabs.active === '4', null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('.center > ov-status-bar')?.textContent.includes('0 items'), null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the tab bars of a split centre', () => {
  test('the collection pane\'s tabs are underlined in the collection colour, the result pane\'s in the accent; the pane not in use dims its icons', async () => {
    const page = await startShell({ layout: { locale: 'en', splitOrient: 'h' }, setup: (f) => f.reply('check_list', []).reply('check_keys', []) });
    await page.evaluate(() => document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: 'Checked', smart: false } }));
    await page.locator('app-shell result-tab-bar.collection-tabs ov-tab').first().waitFor({ timeout: WAIT_MS });
    const accents = await page.evaluate(() => Object.fromEntries(['result-tabs', 'collection-tabs'].map((c) => {
      const bar = document.querySelector('app-shell').shadowRoot.querySelector(`result-tab-bar.${c}`).shadowRoot.querySelector('ov-tab-bar');
      return [c, bar.style.getPropertyValue('--tab-accent')];
    })));
    assert.deepEqual(accents, { 'result-tabs': 'var(--accent)', 'collection-tabs': 'var(--collection-accent)' });
    // The icons of the pane not in use are dimmed.
    const glyphs = () => page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--fg-dim)';
      document.body.append(probe);
      const dim = getComputedStyle(probe).color;
      probe.remove();
      return Object.fromEntries(['result-tabs', 'collection-tabs'].map((c) => {
        const g = document.querySelector('app-shell').shadowRoot.querySelector(`result-tab-bar.${c}`).shadowRoot.querySelector('ov-tab .glyph:not(.off)');
        return [c, getComputedStyle(g).color === dim];
      }));
    });
    await page.waitForFunction(() => document.querySelector('app-shell').centre.activePane === 'collection', null, { timeout: WAIT_MS });
    assert.deepEqual(await glyphs(), { 'result-tabs': true, 'collection-tabs': false });
    await page.locator('app-shell .pane.result result-list').click({ position: { x: 200, y: 100 } });
    await page.waitForFunction(() => document.querySelector('app-shell').centre.activePane === 'result', null, { timeout: WAIT_MS });
    assert.deepEqual(await glyphs(), { 'result-tabs': false, 'collection-tabs': true });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
