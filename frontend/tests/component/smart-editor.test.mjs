// The smart collection editor in headless Chromium against the fake back end:
// its live preview, saving in both modes, scope choices and templates.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, stopClock, WAIT_MS, waitCalls } from './browser-support.mjs';
import { startShell } from './shell-support.mjs';

const LIBS = [{ id: 1, name: 'Foley', rootPath: '/sfx/foley' }];
const FOLDERS = [{ name: 'doors', path: 'doors', dirId: 10, children: [{ name: 'wood', path: 'doors/wood', dirId: 11, children: [] }] }];

// Opens the editor with the given options; the result lands in window.__result.
async function editor(page, options, setup = () => {}) {
  await page.evaluate(([libs, folders]) => {
    window.__fake.reply('list_libraries', libs).reply('get_organizing_tree', []).reply('get_folder_tree', folders)
      .reply('get_tag_tree', [{ id: 5, name: 'Wood', color: null, children: [] }]).reply('load_smart_templates', null)
      .reply('smart_query_preview', { count: 42, broken: false });
  }, [LIBS, FOLDERS]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async (o) => {
    const { openSmartEditor } = await window.__load('smart');
    document.body.append(document.createElement('ov-toast'));
    const init = { query: '', libraryIds: [], scopeDirIds: [], scopeFolderIds: [], tagIds: [], tagMode: 'OR', matchMode: 'all', conditions: [], ...o.initial };
    window.__result = null;
    openSmartEditor({ mode: 'create', initialName: '', existingNameKeys: ['drums'], ...o, initial: init }).then((r) => (window.__result = r));
  }, options);
  await page.locator('ov-smart-editor-dialog .dialog').waitFor({ timeout: WAIT_MS });
}

const preview = (page) => page.locator('ov-smart-editor-dialog .preview');
const save = (page) => page.locator('ov-smart-editor-dialog .save');

describe('smart collection editor', () => {
  test('a blank keyword cannot be saved; typing previews once after the pause; an older reply never wins', async () => {
    const page = await harnessPage({ width: 1000, height: 760, clock: true });
    await editor(page, { initialName: 'Loud' }, (f) => {
      let n = 0;
      f.reply('smart_query_preview', () => {
        n++;
        // The first preview answers late with a stale count.
        return n === 1 ? new Promise((r) => setTimeout(() => r({ count: 1, broken: false }), 700)) : { count: 12000, broken: false };
      });
    });
    await page.waitForFunction(() => document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('.preview').textContent === 'ヒット: -', null, { timeout: WAIT_MS });
    assert.equal(await save(page).isDisabled(), true);
    const kw = page.locator('ov-smart-editor-dialog .keyword');
    // Time stands still while a word is typed: the keys fall inside one pause however slowly they land.
    await stopClock(page);
    await kw.pressSequentially('do');
    await page.clock.runFor(450); // the pause before a preview
    await waitCalls(page, 'smart_query_preview', 1);
    await kw.pressSequentially('or');
    await page.clock.runFor(450);
    await waitCalls(page, 'smart_query_preview', 2);
    await page.clock.runFor(1000); // the first preview's late answer arrives after the second's
    await settle(page);
    assert.equal((await calls(page, 'smart_query_preview')).length, 2, 'one preview per pause in typing');
    assert.equal(await preview(page).textContent(), 'ヒット: 5,000+');
    assert.equal(JSON.parse((await calls(page, 'smart_query_preview'))[1].queryJson).query, 'door');
    assert.equal(await save(page).isDisabled(), false);
    // A duplicate name blocks saving.
    await page.locator('ov-smart-editor-dialog input.name').fill(' DRUMS ');
    assert.equal(await save(page).isDisabled(), true);
    await page.close();
  });

  test('rules: a template replaces the rows; a bad row blocks saving and says why; create sends the document', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { initialName: 'Long ones', parentFolderId: 3, initial: { query: '*' } }, (f) => f.reply('create_smart_collection', 77));
    await page.locator('ov-smart-editor-dialog .template').click();
    await page.locator('ov-smart-editor-dialog ov-context-menu [data-testid="dlg-tpl:low-quality"]').click();
    assert.equal(await page.locator('ov-smart-editor-dialog .rule').count(), 2);
    assert.equal(await page.locator('ov-smart-editor-dialog select.match').inputValue(), 'any');
    await page.locator('ov-smart-editor-dialog .add').click();
    const third = page.locator('ov-smart-editor-dialog .rule').nth(2);
    await third.locator('select.field').selectOption('rating');
    await third.locator('input.num').fill('9');
    assert.equal(await third.locator('.value').getAttribute('title'), '0 から 5 までの整数を入力してください');
    assert.equal(await save(page).isDisabled(), true);
    await page.waitForFunction(() => document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('.preview').textContent === 'フィルタ条件を確認してください', null, { timeout: WAIT_MS });
    await shot(page, 'smart-editor-dark');
    await third.locator('input.num').fill('4');
    await save(page).click();
    await page.waitForFunction(() => window.__result !== null, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__result), { saved: true, listId: 77 });
    const [sent] = await calls(page, 'create_smart_collection');
    assert.equal(sent.name, 'Long ones');
    assert.equal(sent.parentFolderId, 3);
    assert.deepEqual(JSON.parse(sent.queryJson), {
      version: 2, query: '*', searchFields: { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true },
      matchMode: 'any', conditions: [
        { field: 'sampleRate', operator: 'lt', value: { type: 'number', value: 44100 } },
        { field: 'bitDepth', operator: 'lt', value: { type: 'number', value: 16 } },
        { field: 'rating', operator: 'eq', value: { type: 'number', value: 4 } },
      ],
    });
    await page.close();
  });

  test('many rules in a short window: the rules box holds every row and the dialog scrolls to the last', async () => {
    const page = await harnessPage({ width: 1000, height: 560 });
    await editor(page, { initialName: 'Many' });
    for (let i = 0; i < 10; i++) await page.locator('ov-smart-editor-dialog .add').click();
    const fits = await page.evaluate(() => {
      const root = document.querySelector('ov-smart-editor-dialog').shadowRoot;
      const box = root.querySelector('.rules').getBoundingClientRect();
      return [...root.querySelectorAll('.rule')].every((r) => {
        const b = r.getBoundingClientRect();
        return b.top >= box.top && b.bottom <= box.bottom;
      });
    });
    assert.equal(fits, true);
    await page.locator('ov-smart-editor-dialog .rule').last().scrollIntoViewIfNeeded();
    await shot(page, 'smart-editor-many-rules-dark');
    await page.close();
  });

  test('editing only the name renames, then writes the rebuilt query; a lost directory stays in it unseen', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { mode: 'edit', listId: 9, initialName: 'Doors', initial: { query: 'door', scopeDirIds: [11, 404] } },
      (f) => f.reply('rename_collection_node', null).reply('update_smart_query', null));
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip').first().waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await page.locator('ov-smart-editor-dialog scope-chips ov-chip').allTextContents(), ['wood']);
    await page.locator('ov-smart-editor-dialog input.name').fill('Doors old');
    await save(page).click();
    await waitCalls(page, 'update_smart_query');
    assert.deepEqual(await calls(page, 'rename_collection_node'), [{ kind: 'collection', id: 9, name: 'Doors old' }]);
    const [update] = await calls(page, 'update_smart_query');
    assert.equal(update.listId, 9);
    const doc = JSON.parse(update.queryJson);
    assert.equal(doc.version, 2);
    assert.deepEqual(doc.scopeDirIds, [11, 404]);
    await page.close();
  });

  test('choosing a library after one of its folders replaces the chip; Escape closes the menu first, then the dialog', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { initialName: 'x', initial: { query: 'a', scopeDirIds: [11] } });
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip').waitFor({ timeout: WAIT_MS });
    await page.locator('ov-smart-editor-dialog .scope').click();
    await page.locator('ov-smart-editor-dialog ov-context-menu .item >> text=ライブラリ').first().hover();
    await page.locator('ov-smart-editor-dialog ov-context-menu .sub .item >> text=Foley').click();
    assert.deepEqual(await page.locator('ov-smart-editor-dialog scope-chips ov-chip').allTextContents(), ['Foley']);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('ov-smart-editor-dialog ov-context-menu .menu').count(), 0);
    assert.equal(await page.locator('ov-smart-editor-dialog .dialog').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__result !== null, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__result), { saved: false, listId: null });
    await page.close();
  });

  // A rule with no keyword (a tag's, a scope's, the command line's without a
  // word) is stored with "*" as its keyword; "Edit Rules..." shows it as
  // stored and previews it at once.
  test('Edit Rules on a stored "*" rule previews at once: its count with Save enabled, or the warning once its tag is gone', async () => {
    const rule = JSON.stringify({ version: 2, query: '*', tagIds: [5], tagMode: 'OR', matchMode: 'all' });
    const cases = [
      { name: 'the tag is there', reply: { count: 7, broken: false }, shown: 'ヒット: 7' },
      { name: 'the tag was deleted', reply: { count: 0, broken: false, refsBroken: true },
        shown: '⚠ 参照先 (ライブラリ / フォルダ / タグ) が失われているため、ヒットしません' },
    ];
    for (const c of cases) {
      const page = await startShell({ setup: (f) => f.reply('get_tag_tree', [{ id: 5, name: 'Wood', color: null, children: [] }]) });
      await page.evaluate(([query, reply]) => {
        window.__fake.reply('smart_query_preview', reply).reply('get_collection_tree', { folders: [], collections: [
          { id: 9, uuid: 'u9', kind: 'smart', name: 'ByWood', parentFolderId: null, color: null, sortOrder: 0, itemCount: 0, locked: false, query }] });
        window.__fake.emit('data-changed', { domains: ['collections'] });
      }, [rule, c.reply]);
      const row = page.locator('app-shell collection-tree .scroll .row').filter({ hasText: 'ByWood' });
      await row.waitFor({ timeout: WAIT_MS });
      await row.click({ button: 'right' });
      await page.locator('app-shell collection-tree ov-context-menu >> text=ルールを編集...').click();
      await page.locator('ov-smart-editor-dialog .dialog').waitFor({ timeout: WAIT_MS });
      await page.waitForFunction((want) => document.querySelector('ov-smart-editor-dialog')?.shadowRoot.querySelector('.preview')?.textContent === want,
        c.shown, { timeout: WAIT_MS }).catch(() => {});
      assert.equal(await preview(page).textContent(), c.shown, c.name);
      assert.equal(await page.locator('ov-smart-editor-dialog .keyword').inputValue(), '*', c.name);
      const asked = JSON.parse((await calls(page, 'smart_query_preview'))[0].queryJson);
      assert.deepEqual([asked.query, asked.tagIds], ['*', [5]], c.name);
      assert.equal(await save(page).isDisabled(), false, c.name);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  // Twenty thousand tags: the Tag submenu holds the top level only, a tag
  // opens its children beside it, and choosing one deep down makes its chip.
  test('the tag choices follow the tag tree, each level its own panel', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { initialName: 'x', initial: { query: 'a' } }, (f) => {
      const children = Array.from({ length: 20_000 }, (_, i) => ({ id: 100 + i, name: `Step ${i}`, color: null, children: [] }));
      f.reply('get_tag_tree', [{ id: 5, name: 'Wood', color: null, children: [] }, { id: 6, name: 'Steps', color: null, children }]);
    });
    await page.locator('ov-smart-editor-dialog .scope').click();
    await page.locator('ov-smart-editor-dialog ov-context-menu .item >> text=タグ').first().hover();
    const level = (n) => page.evaluate((l) => [...document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('ov-context-menu')
      .shadowRoot.querySelectorAll(`.panel[data-level="${l}"] .item`)].map((b) => b.textContent.replace(/\s+/g, ' ').trim()), n);
    await page.locator('ov-smart-editor-dialog ov-context-menu .panel[data-level="1"] .item >> text=Steps').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await level(1), ['Wood', 'Steps ›']);
    await page.locator('ov-smart-editor-dialog ov-context-menu .panel[data-level="1"] .item >> text=Steps').hover();
    const step3 = page.locator('ov-smart-editor-dialog ov-context-menu .panel[data-level="2"] .item >> text="Step 3"');
    await step3.waitFor({ timeout: WAIT_MS });
    // A toggle draws the rows in view again; the levels made stay as they are.
    const MENU = `const m = document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('ov-context-menu');`;
    await page.evaluate(`${MENU} window.__levels = [0, 1, 2].map((l) => m.levelItems(l)); true`);
    const kept = () => page.evaluate(`${MENU} [0, 1, 2].every((l) => m.levelItems(l) === window.__levels[l])`);
    await step3.click();
    await page.locator('ov-smart-editor-dialog tag-chips ov-chip').first().waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await page.locator('ov-smart-editor-dialog tag-chips ov-chip').allTextContents(), ['Step 3']);
    const shown = await level(2);
    assert.ok(shown.length < 100, `${shown.length} of 20000 children in the page`);
    assert.deepEqual(shown.slice(0, 4), ['Step 0', 'Step 1', 'Step 2', '✓ Step 3']);
    assert.ok(await kept(), 'a tag toggle made the open levels again');
    // Choosing the tag above takes its child's place: both rows change.
    await page.locator('ov-smart-editor-dialog ov-context-menu .panel[data-level="1"] .item >> text=Steps').click();
    await page.locator('ov-smart-editor-dialog tag-chips ov-chip >> text=Steps').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await page.locator('ov-smart-editor-dialog tag-chips ov-chip').allTextContents(), ['Steps']);
    assert.deepEqual(await level(1), ['Wood', '✓ Steps ›']);
    assert.deepEqual((await level(2)).slice(0, 4), ['Step 0', 'Step 1', 'Step 2', 'Step 3']);
    assert.ok(await kept(), 'a tag toggle made the open levels again');
    await page.close();
  });

  // 45,000 subfolders in one folder: the Libraries submenu holds the
  // libraries, a library opens its top folders and a folder its subfolders,
  // each level its own panel; a folder the index does not know is passed over
  // for its subfolders.
  test('the library choices follow the library tree, each level its own panel', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { initialName: 'x', initial: { query: 'a' } }, (f) => {
      const children = Array.from({ length: 45_000 }, (_, i) => ({ name: `take ${i}`, path: `big/take ${i}`, dirId: 100 + i, children: [] }));
      f.reply('get_folder_tree', [
        { name: 'doors', path: 'doors', dirId: 10, children: [{ name: 'wood', path: 'doors/wood', dirId: 11, children: [] }] },
        { name: 'big', path: 'big', dirId: 12, children },
        { name: 'unindexed', path: 'unindexed', dirId: null, children: [{ name: 'kept', path: 'unindexed/kept', dirId: 13, children: [] }] },
      ]);
    });
    await page.locator('ov-smart-editor-dialog .scope').click();
    await page.locator('ov-smart-editor-dialog ov-context-menu .item >> text=ライブラリ').first().hover();
    const level = (n) => page.evaluate((l) => [...document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('ov-context-menu')
      .shadowRoot.querySelectorAll(`.panel[data-level="${l}"] .item`)].map((b) => b.textContent.replace(/\s+/g, ' ').trim()), n);
    const item = (l, text) => page.locator(`ov-smart-editor-dialog ov-context-menu .panel[data-level="${l}"] .item >> text=${text}`);
    await item(1, 'Foley').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await level(1), ['Foley ›']);
    await item(1, 'Foley').hover();
    await item(2, 'big').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await level(2), ['doors ›', 'big ›', 'kept']);
    await item(2, 'big').hover();
    await item(3, '"take 1"').waitFor({ timeout: WAIT_MS });
    // A toggle draws the rows in view again; the levels made stay as they are.
    const MENU = `const m = document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('ov-context-menu');`;
    const keep = () => page.evaluate(`${MENU} window.__levels = [0, 1, 2, 3].map((l) => m.levelItems(l)); true`);
    const kept = () => page.evaluate(`${MENU} [0, 1, 2, 3].every((l) => m.levelItems(l) === window.__levels[l])`);
    await keep();
    await item(3, '"take 3"').click();
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip').first().waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await page.locator('ov-smart-editor-dialog scope-chips ov-chip').allTextContents(), ['take 3']);
    const shown = await level(3);
    assert.ok(shown.length < 100, `${shown.length} of 45000 subfolders in the page`);
    assert.deepEqual(shown.slice(0, 4), ['take 0', 'take 1', 'take 2', '✓ take 3']);
    assert.ok(await kept(), 'a toggle made the open levels again');
    // Choosing the folder above takes the subfolder's place: both rows change.
    await item(2, 'big').click();
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip >> text=big').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await page.locator('ov-smart-editor-dialog scope-chips ov-chip').allTextContents(), ['big']);
    assert.deepEqual((await level(2)).slice(0, 2), ['doors ›', '✓ big ›']);
    assert.deepEqual((await level(3)).slice(0, 4), ['take 0', 'take 1', 'take 2', 'take 3']);
    await item(2, 'big').click();
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip').first().waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.deepEqual((await level(2)).slice(0, 2), ['doors ›', 'big ›']);
    assert.ok(await kept(), 'a toggle made the open levels again');
    await page.close();
  });

  test('a failed save keeps the dialog open with a toast', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { initialName: 'x', initial: { query: 'a' } });
    await save(page).click();
    await page.locator('ov-toast .toast.error >> text=/create_smart_collection/').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('ov-smart-editor-dialog .dialog').count(), 1);
    assert.equal(await save(page).isDisabled(), false);
    await page.close();
  });
});

describe('the smart editor\'s chips', () => {
  test('the chips of the search bar: kind icon and colour mark, the tag\'s path in its colour, "Unknown" in italics for what is gone, overflow, removal', async () => {
    const page = await harnessPage({ width: 1000, height: 760 });
    await editor(page, { initialName: 'x', tagFullPath: true,
      initial: { query: 'a', libraryIds: [1, 99, 2, 3], tagIds: [6, 404] } }, (f) => {
      f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', parentFolderId: null, color: '#3e63dd' },
        { id: 2, name: 'Rain', rootPath: '/sfx/rain' }, { id: 3, name: 'Wind', rootPath: '/sfx/wind' }]);
      f.reply('get_tag_tree', [{ id: 5, name: 'Impact', color: '#e5484d', children: [{ id: 6, name: 'Metal', color: null, children: [] }] }]);
    });
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip').first().waitFor({ timeout: WAIT_MS });
    const chips = () => page.evaluate(() => {
      const root = document.querySelector('ov-smart-editor-dialog').shadowRoot;
      const of = (sel) => [...(root.querySelector(sel)?.shadowRoot.children ?? [])].filter((c) => c.localName === 'ov-chip' || c.classList.contains('more'))
        .map((c) => ({
          text: c.textContent.trim(), icon: !!c.querySelector?.('.kind svg'), mark: c.querySelector?.('.mark')?.style.background ?? null,
          italic: c.querySelector?.('.broken') ? getComputedStyle(c.querySelector('.broken')).fontStyle : null,
          tint: c.shadowRoot?.querySelector('.chip').style.getPropertyValue('--chip-bg') || null,
        }));
      return { scope: of('scope-chips'), tags: of('tag-chips') };
    });
    const got = await chips();
    assert.deepEqual(got.scope.map((c) => [c.text, c.icon, c.mark, c.italic]), [
      ['Foley', true, 'rgb(62, 99, 221)', null], ['不明 ⚠', true, null, 'italic'], ['Rain', true, null, null], ['+1', false, null, null],
    ]);
    assert.deepEqual(got.tags.map((c) => [c.text, c.italic, c.tint]), [['Impact / Metal', null, 'rgba(229, 72, 77, 0.16)'], ['不明 ⚠', 'italic', null]]);
    await shot(page, 'smart-editor-chips');
    await page.locator('ov-smart-editor-dialog scope-chips ov-chip >> nth=1').locator('.x').click();
    await page.locator('ov-smart-editor-dialog tag-chips ov-chip >> nth=1').locator('.x').click();
    const after = await chips();
    assert.deepEqual(after.scope.map((c) => c.text), ['Foley', 'Rain', 'Wind']);
    assert.deepEqual(after.tags.map((c) => c.text), ['Impact / Metal']);
    await page.close();
  });
});
