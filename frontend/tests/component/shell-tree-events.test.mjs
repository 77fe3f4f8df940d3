// What the window does with what the trees and the native side report about
// them: operation numbers on the rows, hit counts of the keyword search, a
// finished scan, a cleared catalogue.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';

// Search replies are set once the window runs, from rows built here.
const replySearch = (page, rows) => page.evaluate((files) => window.__fake.reply('search_files', { files, indexGeneration: 1 }), rows);

const snapshot = (enabled, library) => ({
  generation: enabled ? 2 : 3, toggleEnabled: enabled, collectionOpsEnabled: false, enabled,
  library, tag: [{ id: 'tag:7', label: '1' }], collection: [{ id: 'list:3', label: '4' }],
});

// Every badge in the three trees: "row key=label" (tags by id), and how many the collection tree shows.
function badgesInPage() {
  const shell = document.querySelector('app-shell').shadowRoot;
  const inTree = (root) => (root ? [...root.shadowRoot.querySelectorAll('.scroll .row')].flatMap((r) => {
    const b = r.querySelector('.op');
    return b ? [`${r.dataset.key ?? r.dataset.tagId}=${b.textContent}`] : [];
  }) : []);
  return JSON.stringify({
    library: inTree(shell.querySelector('library-tree')),
    tag: inTree(shell.querySelector('tag-section')?.shadowRoot.querySelector('tag-tree')),
    collection: inTree(shell.querySelector('collection-section')?.shadowRoot.querySelector('collection-tree')).length,
  });
}

describe('operation numbers in the trees', () => {
  test('the start-up snapshot numbers all three trees; the event renumbers them, a patch changes what it names; switching off clears them', async () => {
    const page = await startShell({
      setup: (f) => {
        f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 12, parentFolderId: null, sortOrder: 0 }]);
        f.reply('get_folder_tree', [{ name: 'doors', path: 'doors', dirId: 100, deepFileCount: 4, children: [] }]);
        f.reply('get_tag_tree', [{ id: 7, name: 'Impact', color: '#e5484d', deepFileCount: 2, children: [] }]);
        f.reply('get_collection_tree', { folders: [], collections: [{ id: 3, uuid: 'u3', kind: 'collection', name: 'Doors', parentFolderId: null,
          color: null, sortOrder: 0, itemCount: 3, locked: false }] });
        f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
        f.reply('get_op_index_snapshot', { generation: 1, toggleEnabled: true, collectionOpsEnabled: false, enabled: true,
          library: [{ id: 'lib:1', label: '1' }], tag: [{ id: 'tag:7', label: '1' }], collection: [{ id: 'list:3', label: '4' }] });
      },
      layout: { treeExpanded: { libs: [1], folders: [] } },
    });
    await page.evaluate(`window.__badges = ${badgesInPage.toString()}`);
    const until = (want) => page.waitForFunction((w) => window.__badges() === w, JSON.stringify(want), { timeout: WAIT_MS })
      .catch(async (e) => assert.fail(`${e.message}: ${await page.evaluate(() => window.__badges())}`));
    await until({ library: ['lib:1=1'], tag: ['7=1'], collection: 1 });

    await page.evaluate((s) => window.__fake.emit('op-index-changed', s), snapshot(true, [{ id: 'lib:1', label: '2' }, { id: 'dir:1:doors', label: '2-01' }]));
    await until({ library: ['lib:1=2', 'dir:1:doors=2-01'], tag: ['7=1'], collection: 1 });
    const aria = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').shadowRoot
      .querySelector('.row[data-key="lib:1"] .op').getAttribute('aria-label'));
    assert.match(aria, /2/);

    // A patch after a change names only the badges that changed.
    await page.evaluate((s) => window.__fake.emit('op-index-changed', s), { generation: 3, since: 2, toggleEnabled: true,
      collectionOpsEnabled: false, enabled: true,
      changes: { library: { set: [{ id: 'dir:1:doors', label: '2-02' }], gone: [] }, collection: { set: [], gone: ['list:3'] } } });
    await until({ library: ['lib:1=2', 'dir:1:doors=2-02'], tag: ['7=1'], collection: 0 });

    await page.evaluate((s) => window.__fake.emit('op-index-changed', s), snapshot(false, [{ id: 'lib:1', label: '2' }]));
    await until({ library: [], tag: [], collection: 0 });
    await page.close();
  });
});

describe('a finished scan', () => {
  test('the detail panel reads the selected sound again instead of showing what it cached', async () => {
    const page = await startShell({
      layout: { detailOn: true },
      setup: (f) => {
        f.reply('get_file_detail', { metadata: [{ key: 'title', value: 'Door' }] });
        f.reply('get_files_metadata_batch', [{ libraryId: 1, fileId: 1, tags: [], tagIds: [] }]);
      },
    });
    await replySearch(page, [fileRow(1, 'door.wav')]);
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await waitCalls(page, 'get_file_detail', 1);
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree')
      .dispatchEvent(new CustomEvent('scan-finished', { bubbles: true, composed: true })));
    await waitCalls(page, 'get_file_detail', 2);
    assert.deepEqual((await calls(page, 'get_file_detail')).map((c) => [c.libraryId, c.fileId]), [[1, 1], [1, 1]]);
    await page.close();
  });
});

describe('the waveforms and lists a scan may have rewritten', () => {
  // The transport reads its overview from the program once per sound, and keeps it.
  const transportReads = async (page) => (await calls(page, 'extract_transport_waveform')).length;

  test('a finished scan, or changed libraries the program reports, make the transport read the shown sound again', async () => {
    const page = await startShell({
      setup: (f) => {
        f.reply('get_waveform_peaks', []);
        f.reply('extract_transport_waveform', { waveform: { channels: [{ min: [-0.5, -0.2], max: [0.5, 0.3] }] }, zoomBaseBucket: 16 });
        f.reply('get_files_metadata_batch', []);
      },
    });
    await replySearch(page, [fileRow(1, 'door.wav')]);
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await waitCalls(page, 'extract_transport_waveform', 1);
    const transport = () => document.querySelector('app-shell').shadowRoot.querySelector('app-transport');
    await page.waitForFunction((t) => !eval(t)().shadowRoot.querySelector('.wave-row .placeholder'), `(${transport.toString()})`, { timeout: WAIT_MS });
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree')
      .dispatchEvent(new CustomEvent('scan-finished', { detail: { libraryId: 1, phase: 'done', firstRegistration: false }, bubbles: true, composed: true })));
    // The old waveform stays drawn while the new one is read.
    assert.equal(await page.evaluate((t) => !!eval(t)().shadowRoot.querySelector('.wave-row .placeholder'), `(${transport.toString()})`), false);
    await waitCalls(page, 'extract_transport_waveform', 2);
    const before = await transportReads(page);
    await page.evaluate(() => window.__fake.emit('data-changed', { domains: ['libraries'] }));
    await waitCalls(page, 'extract_transport_waveform', before + 1);
    assert.deepEqual((await calls(page, 'extract_transport_waveform')).map((c) => c.path),
      Array(before + 1).fill('/sfx/doors/door.wav'));
    await page.close();
  });
});

describe('the collection folder deletion switches', () => {
  test('start from the stored layout; what the dialog reports is passed back, the contents switch saved', async () => {
    const page = await startShell({ layout: { deleteCollectionFolderContents: true } });
    const tree = () => document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
    const switches = () => page.evaluate((t) => {
      const c = eval(t)();
      return { contents: c.deleteFolderContents, allowLocked: c.deleteAllowLocked };
    }, `(${tree.toString()})`);
    await page.waitForFunction((t) => !!eval(t)(), `(${tree.toString()})`, { timeout: WAIT_MS });
    assert.deepEqual(await switches(), { contents: true, allowLocked: false });
    await page.evaluate((t) => eval(t)().dispatchEvent(new CustomEvent('collection-delete-toggles-changed',
      { detail: { contents: false, allowLocked: true }, bubbles: true, composed: true })), `(${tree.toString()})`);
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => JSON.parse(c.payload).deleteCollectionFolderContents === false),
      null, { timeout: WAIT_MS });
    assert.deepEqual(await switches(), { contents: false, allowLocked: true });
    // The locked-collection switch lasts for this run only.
    assert.equal(JSON.parse((await calls(page, 'save_layout')).at(-1).payload).deleteAllowLocked, undefined);
    await page.close();
  });
});

describe('clearing every library', () => {
  test('the scope, the search and its rows are cleared and every tree and mark set is read again', async () => {
    const page = await startShell();
    await replySearch(page, [fileRow(1, 'a.wav', { libraryId: 3 })]);
    const shown = () => page.evaluate(() => {
      const shell = document.querySelector('app-shell').shadowRoot;
      return { scope: shell.querySelector('library-tree').selection.length, rows: shell.querySelector('result-list').rows.length,
        box: shell.querySelector('search-bar').shadowRoot.querySelector('input').value };
    });
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').dispatchEvent(new CustomEvent('scope-selection-changed', {
      detail: { nodes: [{ ref: { kind: 'lib', id: 3, libraryId: 3 }, name: 'L3', color: null, libraryIds: [3] }], userInitiated: true, removal: false },
      bubbles: true, composed: true })));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').rows.length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await shown(), { scope: 1, rows: 1, box: '*' });
    const names = ['get_tag_tree', 'get_collection_tree', 'check_keys', 'history_played_keys', 'list_libraries'];
    const before = await Promise.all(names.map(async (n) => (await calls(page, n)).length));
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree')
      .dispatchEvent(new CustomEvent('database-cleared', { bubbles: true, composed: true })));
    await Promise.all(names.map((n, i) => waitCalls(page, n, before[i] + 1)));
    assert.deepEqual(await shown(), { scope: 0, rows: 0, box: '' });
    await page.close();
  });
});

describe('hit counts of the keyword search', () => {
  test('a search is followed by its counts per library and tag; a newer search replaces them, an emptied box removes them', async () => {
    const page = await startShell({
      setup: (f) => {
        f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 12, parentFolderId: null, sortOrder: 0 }]);
        f.reply('get_tag_tree', [{ id: 7, name: 'Impact', color: null, deepFileCount: 4, children: [] }]);
        f.reply('search_files', { files: [], indexGeneration: 3 });
        f.reply('get_facet_counts', (a) => ({ noSelection: false, indexGeneration: 3,
          libraryHits: { 1: a.req.query === 'door' ? 5 : 2 }, dirHits: {}, tagHits: { 7: a.req.query === 'door' ? 1 : 0 } }));
      },
    });
    // The count cells of library 1 and tag 7, read in the page.
    await page.evaluate(() => {
      window.__counts = () => {
        const shell = document.querySelector('app-shell').shadowRoot;
        const text = (root, sel) => root.shadowRoot.querySelector(sel)?.querySelector('.count').textContent;
        return [text(shell.querySelector('library-tree'), '.row[data-key="lib:1"]'),
          text(shell.querySelector('tag-section').shadowRoot.querySelector('tag-tree'), '.row[data-tag-id="7"]')].join(' | ');
      };
    });
    const until = (want) => page.waitForFunction((w) => window.__counts() === w, want, { timeout: WAIT_MS })
      .catch(async (e) => assert.fail(`${e.message}: ${await page.evaluate(() => window.__counts())}`));
    await until('12 | 4');
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await until('5 / 12 | 1 / 4');
    await input.fill('rain');
    await input.press('Enter');
    await until('2 / 12 | 0 / 4');
    assert.deepEqual((await calls(page, 'get_facet_counts')).map((c) => c.req.query), ['door', 'rain']);
    // A row of the search tagged (by the window or the command line): the
    // counts of that same search follow, without a new search.
    await page.evaluate(() => {
      window.__fake.reply('get_tag_tree', [{ id: 7, name: 'Impact', color: null, deepFileCount: 5, children: [] }]);
      window.__fake.reply('get_facet_counts', (a) => ({ noSelection: false, indexGeneration: 3,
        libraryHits: { 1: 2 }, dirHits: {}, tagHits: { 7: a.req.query === 'rain' ? 1 : 0 } }));
      window.__fake.emit('data-changed', { domains: ['tags'] });
    });
    await until('2 / 12 | 1 / 5');
    assert.deepEqual((await calls(page, 'get_facet_counts')).map((c) => c.req.query), ['door', 'rain', 'rain']);
    await input.fill('');
    await input.press('Enter');
    await until('12 | 5');
    await page.close();
  });
});

describe('counts of the system rows', () => {
  test('Checked and Play History count the checked and played sounds, and follow a new check', async () => {
    const key = (fileId) => ({ libraryId: 1, fileId });
    const page = await startShell({
      setup: (f) => {
        f.reply('check_keys', [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 2 }, { libraryId: 1, fileId: 3 }]);
        f.reply('history_played_keys', [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 5 }]);
        f.reply('history_played_keys_since', []);
      },
    });
    const counts = () => page.evaluate(() => {
      const tree = document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
      return ['sys-check', 'sys-history'].map((k) => tree.shadowRoot.querySelector(`.row[data-key="${k}"] .count`)?.textContent.trim());
    });
    await page.waitForFunction(() => {
      const tree = document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
      return tree.shadowRoot.querySelector('.row[data-key="sys-check"] .count')?.textContent.trim() === '3'
        && tree.shadowRoot.querySelector('.row[data-key="sys-history"] .count')?.textContent.trim() === '2';
    }, null, { timeout: WAIT_MS }).catch(() => {});
    assert.deepEqual(await counts(), ['3', '2']);
    await page.evaluate((keys) => window.__fake.reply('check_keys', keys), [key(1), key(2), key(3), key(4)]);
    await replySearch(page, [fileRow(4, 'd.wav', { libraryId: 1 })]);
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list')
      .dispatchEvent(new CustomEvent('check-toggle', { detail: { items: [{ libraryId: 1, id: 4 }], add: true }, bubbles: true, composed: true })));
    await page.waitForFunction(() => {
      const tree = document.querySelector('app-shell').shadowRoot.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
      return tree.shadowRoot.querySelector('.row[data-key="sys-check"] .count')?.textContent.trim() === '4';
    }, null, { timeout: WAIT_MS });
    await page.close();
  });
});
