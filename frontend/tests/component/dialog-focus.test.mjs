// Dialogs opened over the window take the focus, so keys typed next never
// reach the search box or list behind them; Escape then closes them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, WAIT_MS } from './browser-support.mjs';

const LIBS = [{ id: 1, name: 'Foley', rootPath: '/a', displayPath: '/a', fileCount: 12 }];
const CASES = [
  ['library-set-dialog', async () => {
    await import('/src/dialogs/library-set-dialog.ts');
    return (d) => d.openDialog();
  }],
  ['ucs-autotag-dialog', async () => {
    await window.__load('ucs');
    return (d) => d.openDialog();
  }],
  ['library-io-dialog', async () => {
    await window.__load('libraryIo');
    return (d) => d.openExport(null);
  }],
  ['collection-io-dialog', async () => {
    await window.__load('collectionIo');
    return (d) => d.openExport(null);
  }],
  ['license-dialog', async () => {
    window.__fake.reply('get_license_text', 'MIT');
    await import('/src/dialogs/license-dialog.ts');
    // Opened over the settings; the shell removes it when it reports closing.
    return (d) => d.addEventListener('dialog-closed', () => d.remove());
  }],
];

describe('dialog focus', () => {
  for (const [tag, load] of CASES) {
    test(`${tag} takes the focus from the page when it opens`, async () => {
      const page = await harnessPage({ width: 1000, height: 700, harness: 'dialogs-harness.html' });
      await page.evaluate(async ([t, loadSrc, libs]) => {
        window.__fake.reply('list_libraries', libs).reply('list_library_sets', { sets: [] }).reply('ucs_autotag_targets', [])
          .reply('get_collection_tree', { folders: [], collections: [] });
        const open = await eval(`(${loadSrc})`)();
        const input = document.createElement('input');
        input.id = 'behind';
        document.body.append(input);
        input.focus();
        const d = document.createElement(t);
        document.body.append(d);
        await open(d);
      }, [tag, load.toString(), LIBS]);
      await page.locator(`${tag} .dialog`).waitFor({ timeout: WAIT_MS });
      await page.waitForFunction((t) => document.activeElement?.localName === t, tag, { timeout: WAIT_MS });
      await page.keyboard.type('x');
      assert.equal(await page.locator('#behind').inputValue(), '');
      await page.keyboard.press('Escape');
      await page.locator(`${tag} .dialog`).waitFor({ state: 'detached', timeout: WAIT_MS });
      await page.close();
    });
  }
});
