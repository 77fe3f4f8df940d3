// What the window keeps of the library tree once the libraries change under
// it: the selected scope, the pins' scope chips and the home.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, shot, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';

const library = (id, name, color = null) => ({ id, name, color, rootPath: `/sfx/${id}`, fileCount: 3, parentFolderId: null, sortOrder: id });
const FOLEY = library(1, 'Foley');
const AMBIENCE = library(2, 'Ambience');
const HOME = { libraryId: 2, dirId: null, path: null, name: 'Ambience', folderId: null };
const PIN = { id: '5', label: 'Doors', query: 'door', similarSeed: null, semanticQuery: null, tags: [],
  scope: [{ kind: 'library', name: 'Foley', libraryId: 1, dirPath: null, folderId: null, color: null }] };

// The shell with a pin shown and the libraries the native side lists kept in
// `window.__libs`, so a test can change them and announce the change.
async function start(setup = () => {}) {
  const page = await startShell({
    layout: { homeNode: HOME, pinnedTabs: { tabs: [PIN], activeId: PIN.id } },
    setup: new Function('f', `
      window.__libs = ${JSON.stringify([FOLEY, AMBIENCE])};
      f.reply('list_libraries', () => window.__libs).reply('get_organizing_tree', []).reply('get_folder_tree', [])
        .reply('list_library_sets', { sets: [], activeUuid: null }).reply('list_pins', [{ id: 5, name: 'Doors' }])
        .reply('collection_list', []).reply('search_files', { files: [], indexGeneration: 1 });
      (${setup.toString()})(f);`),
  });
  return page;
}

const librariesChange = (page, libs) => page.evaluate((l) => {
  window.__libs = l;
  window.__fake.emit('data-changed', { domains: ['libraries'] });
}, libs);

const savedLayouts = (page) => page.evaluate(() => window.__fake.callsOf('save_layout').map((c) => JSON.parse(c.payload)));

async function waitSaved(page, check, what) {
  await page.waitForFunction(`window.__fake.callsOf('save_layout').some((c) => (${check})(JSON.parse(c.payload)))`, null, { timeout: WAIT_MS })
    .catch(async (e) => assert.fail(`${what}: ${e.message}; saved ${JSON.stringify((await savedLayouts(page)).at(-1))}`));
}

const pinChips = (page) => page.evaluate(() => [...(document.querySelector('app-shell').shadowRoot
  .querySelector('.results-bar .pin-conditions')?.shadowRoot.querySelector('scope-chips')?.shadowRoot.querySelectorAll('ov-chip') ?? [])]
  .map((c) => c.textContent.trim()));

describe('the libraries change under the window', () => {
  test('a renamed library renames the selected scope and the pin\'s chip; a deleted home is cleared, saved and told', async () => {
    const page = await start();
    const shell = page.locator('app-shell');
    await shell.locator('library-tree .row[data-key="lib:1"]').click();
    await page.waitForFunction(() => document.querySelector('app-shell').search.scope[0]?.name === 'Foley', null, { timeout: WAIT_MS });
    await waitCalls(page, 'set_mcp_home_scope');

    await librariesChange(page, [library(1, 'Foley SFX', '#e5484d'), AMBIENCE]);
    await page.waitForFunction(() => document.querySelector('app-shell').search.scope[0]?.name === 'Foley SFX', null, { timeout: WAIT_MS });
    await waitSaved(page, `(l) => l.pinnedTabs?.tabs?.[0]?.scope?.[0]?.name === 'Foley SFX'`, 'the pin keeps the new name');
    // Picking the scope browsed it on the search tab; the pin shows its chips.
    await shell.locator('result-tab-bar .tab', { hasText: 'Doors' }).click();
    await page.locator('app-shell .results-bar .pin-conditions scope-chips ov-chip', { hasText: 'Foley SFX' }).waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await pinChips(page), ['Foley SFX']);
    const home = (await savedLayouts(page)).at(-1).homeNode;
    assert.equal(home.libraryId, 2, 'a rename elsewhere leaves the home alone');
    await shot(page, 'scope-settle');

    const told = (await calls(page, 'set_mcp_home_scope')).length;
    await librariesChange(page, [library(1, 'Foley SFX', '#e5484d')]);
    await waitSaved(page, '(l) => l.homeNode && l.homeNode.libraryId === null && l.homeNode.folderId === null', 'the home is cleared');
    await waitCalls(page, 'set_mcp_home_scope', told + 1);
    assert.deepEqual((await calls(page, 'set_mcp_home_scope')).at(-1), { folderId: null, libraryId: null, dirPath: null });
    // The replacements were asked for; the program does not have them, which counts as none.
    assert.equal((await calls(page, 'get_library_replacements')).length > 0, true);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').search.scope[0]?.name), 'Foley SFX');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a home library replaced by an import moves to its replacement; one hidden by the active set stays', async () => {
    const page = await start((f) => f.reply('get_library_replacements', [{ oldId: 2, newId: 7 }]));
    await waitCalls(page, 'set_mcp_home_scope');

    // Outside the active set: hidden, not gone.
    await page.evaluate(() => {
      const tree = document.querySelector('app-shell').shadowRoot.querySelector('library-tree');
      tree.librarySets = [{ uuid: 's', name: 'Only Foley', libraryIds: [1] }];
      tree.activeLibrarySetUuid = 's';
    });
    await page.waitForFunction(() => !document.querySelector('app-shell').shadowRoot.querySelector('library-tree')
      .shadowRoot.querySelector('.row[data-key="lib:2"]'), null, { timeout: WAIT_MS });
    await page.evaluate(() => {
      const tree = document.querySelector('app-shell').shadowRoot.querySelector('library-tree');
      tree.librarySets = [];
      tree.activeLibrarySetUuid = null;
    });
    await librariesChange(page, [FOLEY, library(7, 'Ambience (imported)')]);
    await waitSaved(page, '(l) => l.homeNode?.libraryId === 7', 'the home follows the replacement');
    const layouts = await savedLayouts(page);
    assert.equal(layouts.some((l) => l.homeNode && l.homeNode.libraryId !== 2 && l.homeNode.libraryId !== 7), false, 'never cleared on the way');
    assert.equal(layouts.findLast((l) => l.homeNode?.libraryId === 7).homeNode.name, 'Ambience (imported)');
    await waitCalls(page, 'set_mcp_home_scope', 2);
    assert.deepEqual((await calls(page, 'set_mcp_home_scope')).at(-1), { folderId: null, libraryId: 7, dirPath: null });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a library import that replaced the home library moves the home there and reloads every view', async () => {
    // The native list of replacements is not available; the import's own reply names them.
    const page = await start();
    await waitCalls(page, 'set_mcp_home_scope');
    const collectionReads = (await calls(page, 'get_collection_tree')).length;
    await page.evaluate((libs) => {
      window.__libs = libs;
      document.querySelector('app-shell').shadowRoot.querySelector('library-io-dialog')
        .dispatchEvent(new CustomEvent('library-imported', { detail: { replacements: [{ oldId: 2, newId: 7 }] }, bubbles: true, composed: true }));
    }, [FOLEY, library(7, 'Ambience (imported)')]);
    await waitSaved(page, '(l) => l.homeNode?.libraryId === 7', 'the home follows the import');
    assert.equal((await savedLayouts(page)).some((l) => l.homeNode && l.homeNode.libraryId === null), false, 'never cleared on the way');
    await waitCalls(page, 'get_collection_tree', collectionReads + 1);
    assert.deepEqual((await calls(page, 'set_mcp_home_scope')).at(-1), { folderId: null, libraryId: 7, dirPath: null });
    await page.close();
  });
});
