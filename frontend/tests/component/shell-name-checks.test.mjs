// The window's "already exists" checks in the running shell decide by the
// program's own name rule (the shared spellings file the C++ tests read too):
// a name the program would refuse as taken is refused in the dialog, before
// anything is sent, and one it holds apart is let through.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { calls, harnessPage, WAIT_MS } from './browser-support.mjs';

const spellings = JSON.parse(readFileSync(new URL('../../../tests/support/include/test_support/name_spellings.json', import.meta.url), 'utf8'));
const takenNames = [...new Set([...spellings.same, ...spellings.different].map(([taken]) => taken))];

async function startShell(page) {
  await page.evaluate((names) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'] }));
    f.reply('get_collection_tree', {
      folders: [{ id: 50, uuid: 'f50', name: 'Straße', parentFolderId: null, color: null, sortOrder: 0 }],
      collections: names.map((name, i) => ({ id: i + 1, uuid: `c${i + 1}`, kind: 'collection', name, parentFolderId: null,
        color: null, sortOrder: i + 1, itemCount: 0, locked: false })),
    }).reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    f.reply('list_libraries', [
      { id: 10, name: 'Straße', rootPath: '/sfx/a', fileCount: 1, parentFolderId: null, sortOrder: 0 },
      { id: 11, name: 'Foley', rootPath: '/sfx/b', fileCount: 1, parentFolderId: null, sortOrder: 1 },
    ]);
    f.reply('get_organizing_tree', [{ id: 1, name: 'Straße', parentFolderId: null, sortOrder: 0 }]).reply('get_folder_tree', []);
    f.reply('list_library_sets', { sets: [], activeUuid: null });
    f.reply('get_tag_tree', [
      { id: 1, name: 'Straße', color: null, deepFileCount: 0, children: [] },
      { id: 2, name: 'Wood', color: null, deepFileCount: 0, children: [] },
    ]);
  }, takenNames);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell library-tree .row[data-key="lib:11"]').waitFor({ timeout: WAIT_MS });
  await page.waitForFunction(() => document.querySelector('app-shell')?.dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
}

const dialogError = (page) => page.locator('ov-input-dialog .error').textContent();

// Types each name into the open dialog: [name, the error it must show ('' for none)].
async function typeEach(page, cases) {
  const input = page.locator('ov-input-dialog input');
  for (const [name, error] of cases) {
    await input.fill(name);
    assert.equal(await dialogError(page), error, JSON.stringify(name));
    assert.equal(await page.locator('ov-input-dialog .confirm').isEnabled(), error === '', JSON.stringify(name));
  }
  await page.locator('ov-input-dialog footer button').first().click();
  await page.locator('ov-input-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
}

describe('the name checks of the window', () => {
  test('every tree dialog refuses a taken name written another way, as the program would, and lets a different one through', async () => {
    const page = await harnessPage({ width: 1200, height: 800 });
    await startShell(page);
    const collectionEntry = (id) => page.locator(`app-shell collection-tree ov-context-menu [data-testid="${id}"]`);
    const dupCollection = '同じ名前のコレクションがすでにあります';

    // A new collection (in the folder "Straße"; collection names are taken
    // program-wide): the whole shared table.
    const folderRow = page.locator('app-shell collection-tree .row[data-key="folder:50"]');
    await folderRow.waitFor({ timeout: WAIT_MS });
    await folderRow.click({ button: 'right' });
    await collectionEntry('new-collection').click();
    await typeEach(page, [
      ...spellings.same.map(([, other]) => [other, dupCollection]),
      ...spellings.different.map(([, other]) => [other, '']),
    ]);

    // A new collection folder at the top, beside the folder "Straße".
    await page.locator('app-shell collection-tree .body').dispatchEvent('contextmenu', { clientX: 100, clientY: 600 });
    await collectionEntry('new-folder').click();
    await typeEach(page, [['STRASSE', '同じ階層に同じ名前のフォルダがすでにあります'], ['Strase', '']]);

    // Renaming a library and making a library folder beside "Straße".
    const libraryEntry = (id) => page.locator(`ov-context-menu.library-menu [data-testid="${id}"]`);
    await page.locator('app-shell library-tree .row[data-key="lib:11"]').click({ button: 'right' });
    await libraryEntry('rename').click();
    await typeEach(page, [['STRASSE', '同じ名前のライブラリがすでにあります'], ['Strase', '']]);
    await page.locator('app-shell library-tree .row[data-key="lib:11"]').click({ button: 'right' });
    await libraryEntry('create-folder').click();
    await typeEach(page, [['STRASSE', 'この階層には同じ名前のフォルダがすでにあります'], ['Strase', '']]);

    // Renaming a tag beside "Straße".
    await page.locator('app-shell tag-tree [data-tag-id="2"]').click({ button: 'right' });
    await page.locator('ov-context-menu.tag-menu [data-testid="rename"]').click();
    await typeEach(page, [['STRASSE', 'この階層には同じ名前のタグがすでにあります'], ['Strase', '']]);

    for (const command of ['create_collection', 'create_collection_folder', 'rename_library', 'create_organizing_folder', 'rename_tag'])
      assert.deepEqual(await calls(page, command), [], `${command}: nothing is sent`);
    await page.close();
  });
});
