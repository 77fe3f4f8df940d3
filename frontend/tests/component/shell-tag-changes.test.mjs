// A tag renamed or deleted in the tag tree, seen through the real shell: every
// chip that keeps the tag (a pin's conditions, the search history's entries,
// the search's own) reads its new name, and a deleted tag is gone from them,
// also in what the window saves for the next start; and the switch between
// tag names and full paths names every such chip again.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, lastSearchId, pinShown, searchFor, shot, startShell, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const IMPACT = 5;
const DOORS = [fileRow(1, 'door_a.wav'), fileRow(2, 'door_b.wav')];
const WIND = [fileRow(3, 'wind_a.wav')];

// The back end as the program is: a rename or a deletion changes the tag
// tree it reads and then announces the change of tags.
function backEnd(f) {
  const impact = { id: 5, name: 'Impact', color: '#e5484d', deepFileCount: 2, children: [] };
  const wood = { id: 7, name: 'Wood', color: null, deepFileCount: 1, children: [] };
  const changed = (tree) => {
    f.reply('get_tag_tree', tree);
    setTimeout(() => f.emit('data-changed', { domains: ['tags'] }));
  };
  f.reply('get_tag_tree', [impact, wood]);
  f.reply('get_facet_counts', { libraryHits: {}, dirHits: {}, tagHits: {}, indexGeneration: 1 });
  f.reply('get_waveform_peaks', []).reply('collection_list', []);
  f.reply('rename_tag', ({ id, name }) => {
    changed([{ ...impact, id, name }, wood]);
    return null;
  });
  f.reply('delete_tag', () => {
    changed([wood]);
    return [];
  });
}

const tagRow = (page, id) => page.locator(`app-shell tag-tree [data-tag-id="${id}"]`);
const tagEntry = (page, id) => page.locator(`ov-context-menu.tag-menu [data-testid="${id}"]`);

// The texts of the tag chips inside `root` (a chip holder's shadow root).
const tagChipTexts = (root) => [...(root?.querySelector('tag-chips')?.shadowRoot.querySelectorAll('ov-chip') ?? [])].map((c) => c.textContent.trim());

// The pin's tab shown, and the tag chips of its conditions.
async function pinTags(page, id) {
  await page.locator(`app-shell result-tab-bar .tab[data-id="${id}"]`).click();
  await page.locator('app-shell .results-bar .pin-conditions').waitFor({ timeout: WAIT_MS });
  return page.evaluate(`(${tagChipTexts})(document.querySelector('app-shell').shadowRoot.querySelector('.results-bar .pin-conditions').shadowRoot)`);
}

// The back menu opened: each earlier search's tag chips, nearest first; left open.
async function historyTags(page) {
  await page.locator('app-shell .tb.back').click({ button: 'right' });
  await page.locator('app-shell ov-menu.history .item').first().waitFor({ timeout: WAIT_MS });
  return page.evaluate(`[...document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot
    .querySelector('ov-menu.history').shadowRoot.querySelectorAll('.item')].map((item) => (${tagChipTexts})(item))`);
}

async function closeHistory(page) {
  await page.keyboard.press('Escape');
  await page.locator('app-shell ov-menu.history .item').first().waitFor({ state: 'hidden', timeout: WAIT_MS });
}

// The saved pins' tag labels, from the last layout the window wrote, once it
// wrote `labels` (it writes after a quiet time).
async function savedPinTags(page, labels) {
  const saved = () => JSON.parse(window.__fake.callsOf('save_layout').at(-1)?.payload ?? '{}').pinnedTabs?.tabs?.map((t) => t.tags.map((g) => g.label));
  await page.waitForFunction(`JSON.stringify((${saved})()) === ${JSON.stringify(JSON.stringify(labels))}`, null, { timeout: WAIT_MS }).catch(() => {});
  return page.evaluate(`(${saved})()`);
}

// The search tab's own chips: the selected tags in the search bar.
const barTags = (page) => page.evaluate(`(${tagChipTexts})(document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot)`);

// Waits until the shell's pins hold `labels` as their first pin's tag labels;
// when they never do, the assertions after it say what is shown instead.
const pinTagsSettle = (page, labels) => page.waitForFunction((l) => JSON.stringify(document.querySelector('app-shell').resultTabs.pins[0]
  .tags.map((t) => t.label)) === JSON.stringify(l), labels, { timeout: WAIT_MS }).catch(() => {});

describe('a tag renamed or deleted', () => {
  for (const locale of ['en', 'zh-Hans']) {
    test(`is named anew, then left out, by a pin's chips and the search history's (${locale})`, async () => {
      const page = await startShell({ layout: { locale }, setup: backEnd });
      await tagRow(page, IMPACT).waitFor({ timeout: WAIT_MS });
      await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), DOORS);
      const before = await lastSearchId(page);
      await tagRow(page, IMPACT).click();
      await waitSearchDone(page, before);
      await searchFor(page, 'door', DOORS);
      await pinShown(page, 31);
      await searchFor(page, 'wind', WIND);
      assert.deepEqual(await barTags(page), ['Impact']);
      assert.deepEqual(await historyTags(page), [['Impact'], ['Impact']]);
      await closeHistory(page);
      assert.deepEqual(await pinTags(page, '31'), ['Impact']);

      // Renamed from the tag tree's menu.
      await tagRow(page, IMPACT).click({ button: 'right' });
      await tagEntry(page, 'rename').click();
      await page.locator('ov-input-dialog input').fill('Impacts');
      await page.locator('ov-input-dialog .confirm').click();
      await pinTagsSettle(page, ['Impacts']);
      assert.deepEqual(await pinTags(page, '31'), ['Impacts']);
      assert.deepEqual(await historyTags(page), [['Impacts'], ['Impacts']]);
      await shot(page, `tag-renamed-history-${locale}`);
      await closeHistory(page);
      await shot(page, `tag-renamed-pin-${locale}`);
      assert.deepEqual(await savedPinTags(page, [['Impacts']]), [['Impacts']]);
      await page.locator('app-shell result-tab-bar .tab[data-id="search"]').click();
      assert.deepEqual(await barTags(page), ['Impacts']);

      // Deleted from the same menu.
      await tagRow(page, IMPACT).click({ button: 'right' });
      await tagEntry(page, 'delete').click();
      await page.locator('ov-delete-confirm-dialog footer button').last().waitFor({ timeout: WAIT_MS });
      await page.locator('ov-delete-confirm-dialog footer button').last().click();
      await pinTagsSettle(page, []);
      // The deselection searched "wind" again without the tag: one more entry.
      assert.deepEqual(await historyTags(page), [[], [], []]);
      await closeHistory(page);
      assert.deepEqual(await pinTags(page, '31'), []);
      await shot(page, `tag-deleted-pin-${locale}`);
      assert.deepEqual(await savedPinTags(page, [[]]), [[]]);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

});

describe('a history entry of a tag deleted since', () => {
  test('gone back to, selects nothing and says the tag is gone; the search made after the deletion lists as it did', async () => {
    const page = await startShell({ layout: { locale: 'en' }, setup: backEnd });
    await tagRow(page, IMPACT).waitFor({ timeout: WAIT_MS });
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), DOORS);
    const before = await lastSearchId(page);
    await tagRow(page, IMPACT).click();
    await waitSearchDone(page, before);
    await searchFor(page, 'door', DOORS);
    // Deleted: the deselection searches "door" again without it.
    await tagRow(page, IMPACT).click({ button: 'right' });
    await tagEntry(page, 'delete').click();
    await page.locator('ov-delete-confirm-dialog footer button').last().waitFor({ timeout: WAIT_MS });
    await page.locator('ov-delete-confirm-dialog footer button').last().click();
    await tagRow(page, IMPACT).waitFor({ state: 'detached', timeout: WAIT_MS });
    await searchFor(page, 'wind', WIND);
    const shown = () => page.evaluate(() => document.querySelector('app-shell').rows.map((r) => r.fileName));
    const searched = () => page.evaluate(() => window.__fake.callsOf('search_files').length);
    // Back to the search made without the tag: it lists as it did.
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), DOORS);
    let last = await lastSearchId(page);
    await page.locator('app-shell .tb.back').click();
    await waitSearchDone(page, last);
    assert.deepEqual(await shown(), ['door_a.wav', 'door_b.wav']);
    // Back to the one with the tag: nothing, not asked for, and said why.
    const asked = await searched();
    last = await lastSearchId(page);
    await page.locator('app-shell .tb.back').click();
    await waitSearchDone(page, last);
    assert.deepEqual(await shown(), []);
    assert.equal(await searched(), asked, 'every sound is never asked for in its place');
    await page.locator('app-shell ov-toast .toast.error >> text=/The tag "Impact" was deleted, so no sound matches this search./')
      .waitFor({ timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the switch between tag names and full paths', () => {
  test('with full paths on, a chosen tag reads its path on every chip and is renamed by its name; switched to names, every chip reads the name', async () => {
    const page = await startShell({ layout: { locale: 'en', tagFullPath: true, tagTreeExpanded: { tags: [5] } }, setup: (f) => {
      f.reply('get_tag_tree', [{ id: 5, name: 'Impact', color: '#e5484d', deepFileCount: 2, children: [
        { id: 6, name: 'Metal', color: null, deepFileCount: 2, children: [] }] }]);
      f.reply('get_facet_counts', { libraryHits: {}, dirHits: {}, tagHits: {}, indexGeneration: 1 });
      f.reply('get_waveform_peaks', []).reply('collection_list', []);
    } });
    await tagRow(page, 6).waitFor({ timeout: WAIT_MS });
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), DOORS);
    const before = await lastSearchId(page);
    await tagRow(page, 6).click();
    await waitSearchDone(page, before);
    await searchFor(page, 'door', DOORS);
    await pinShown(page, 31);
    assert.deepEqual(await barTags(page), ['Impact / Metal']);
    assert.deepEqual(await pinTags(page, '31'), ['Impact / Metal']);

    // Renaming edits the name, not the path shown.
    await tagRow(page, 6).click({ button: 'right' });
    await tagEntry(page, 'rename').click();
    assert.equal(await page.locator('ov-input-dialog input').inputValue(), 'Metal');
    await page.locator('ov-input-dialog footer button').first().click();
    await page.locator('ov-input-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });

    // The settings' switch stores the choice in the layout.
    await page.evaluate(() => document.querySelector('app-shell').setLayout({ tagFullPath: false }));
    await pinTagsSettle(page, ['Metal']);
    assert.deepEqual(await pinTags(page, '31'), ['Metal']);
    assert.deepEqual(await historyTags(page), [['Metal']]);
    await closeHistory(page);
    await page.locator('app-shell result-tab-bar .tab[data-id="search"]').click();
    assert.deepEqual(await barTags(page), ['Metal']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
