// What the window makes of a layout saved by an older version of itself or
// grown past its bounds: a pin saved before pins kept a scope list shows the
// library, library folder and organising folder it was found in; a keyword
// pool of more queries than the pool keeps starts with the newest 100.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, WAIT_MS } from './browser-support.mjs';

async function startWith(page, stored) {
  await page.evaluate(async (layout) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'en', splitOrient: 'none', shownPopups: ['user-guide-intro'], ...layout }));
    f.reply('list_pins', (layout.pinnedTabs?.tabs ?? []).map((t) => ({ id: Number(t.id), name: t.label })));
    f.reply('search_files', { files: [], indexGeneration: 1 });
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  }, stored);
  await page.waitForFunction(() => document.querySelector('app-shell')?.dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
}

describe('a stored layout', () => {
  const older = (id, members) => ({ id: String(id), label: `Pin ${id}`, query: 'door', tags: [], similarSeed: null, semanticQuery: null, ...members });
  const cases = [
    ['a library', { libraryName: 'Foley', libraryId: 1 }, ['Foley', 'door']],
    ['a library and one of its folders', { libraryName: 'Foley', libraryId: 1, subfolder: 'doors/wood' }, ['Foley', 'wood', 'door']],
    ['an organising folder', { orgFolder: 'Studio', orgFolderId: 3 }, ['Studio', 'door']],
    ['a scope list, which wins over the older members', { scope: [{ kind: 'library', name: 'Ambience', libraryId: 2 }], libraryName: 'Foley' }, ['Ambience', 'door']],
  ];
  for (const [what, members, chips] of cases) {
    test(`a pin saved in the older form gets back its scope: ${what}`, async () => {
      const page = await harnessPage({ width: 1200, height: 760, harness: 'harness' });
      await startWith(page, { pinnedTabs: { tabs: [older(7, members)], activeId: '7' } });
      const shown = page.locator('app-shell .pin-conditions ov-chip');
      await shown.first().waitFor({ timeout: WAIT_MS });
      // The chips stand in groups of their own (scope, tags, words): which chips show counts here.
      assert.deepEqual((await shown.allTextContents()).map((t) => t.trim()).sort(), [...chips].sort());
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a keyword pool of 150 queries starts with the newest 100 and saves no more', async () => {
    const page = await harnessPage({ width: 1200, height: 760, harness: 'harness' });
    const queries = Array.from({ length: 150 }, (_, i) => `word${i}`);
    await startWith(page, { keywordPoolQueries: queries, recentOn: true });
    const kept = await page.evaluate(() => document.querySelector('app-shell').layout.keywordPoolQueries);
    assert.deepEqual(kept, queries.slice(0, 100));
    await page.close();
  });
});
