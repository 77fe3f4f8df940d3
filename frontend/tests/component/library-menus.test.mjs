// The library tree's menus in the window against the fake back end: whom an
// entry acts on, the folder name rules, deleting a library that is scanning,
// and switching library sets.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, waitCalls, WAIT_MS } from './browser-support.mjs';

const LIBS = [
  { id: 10, name: 'Foley', rootPath: '/sfx/foley', fileCount: 1200, parentFolderId: null, sortOrder: 0 },
  { id: 11, name: 'Ambience', rootPath: '/sfx/amb', fileCount: 300, parentFolderId: null, sortOrder: 1 },
  { id: 12, name: 'Weapons', rootPath: '/sfx/weapons', fileCount: 50, parentFolderId: null, sortOrder: 2 },
  { id: 13, name: 'Vehicles', rootPath: '/sfx/veh', fileCount: 70, parentFolderId: null, sortOrder: 3 },
];

async function shell(page, setup = () => {}, { libs = LIBS, locale = 'ja' } = {}) {
  await page.evaluate(([libs, locale]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale, splitOrient: 'none', shownPopups: ['user-guide-intro'] }));
    f.reply('get_collection_tree', { folders: [], collections: [] }).reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    f.reply('list_libraries', libs).reply('get_organizing_tree', []).reply('get_folder_tree', []);
    f.reply('list_library_sets', { sets: [], activeUuid: null });
  }, [libs, locale]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell library-tree .row[data-key="lib:13"]').waitFor({ timeout: WAIT_MS });
  // Start-up chooses the home scope once the tree has loaded: a scope chosen
  // before that is replaced by it.
  await page.waitForFunction(() => document.querySelector('app-shell')?.dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
}

// Scans that end at once: without confirming, a library listed in
// `window.__holds` (id -> [missing, registered]) ends holding that many
// removals, as the program's comparison reports them; every other scan ends done.
function endingScans(f) {
  f.reply('scan_library_async', (a) => {
    const held = a.confirmRemovals ? null : (window.__holds ?? {})[a.libraryId];
    f.progressLater(a.onProgress, [held
      ? { libraryId: a.libraryId, phase: 'error', error: 'held', heldRemovals: held[0], registeredFiles: held[1] }
      : { libraryId: a.libraryId, phase: 'done', processed: 1, total: 1 }]);
    return null;
  });
}

const row = (page, key) => page.locator(`app-shell library-tree .row[data-key="${key}"]`);
const entry = (page, id) => page.locator(`ov-context-menu.library-menu [data-testid="${id}"]`);

describe('library menus', () => {
  test('rescan from one of three selected libraries asks once for the three; an unselected row acts alone', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, endingScans);
    await row(page, 'lib:10').click();
    for (const k of ['lib:11', 'lib:12']) await row(page, k).click({ modifiers: ['Control'] });
    await row(page, 'lib:11').click({ button: 'right' });
    await entry(page, 'rescan').click();
    await page.locator('ov-delete-confirm-dialog >> text=/3 個のライブラリ/').waitFor({ state: 'attached', timeout: WAIT_MS });
    await page.locator('ov-delete-confirm-dialog [aria-pressed]').first().click();
    await page.locator('ov-delete-confirm-dialog footer button').last().click();
    await waitCalls(page, 'scan_library_async', 3);
    assert.deepEqual((await calls(page, 'scan_library_async')).map((c) => [c.libraryId, c.fullScan]), [[10, true], [11, true], [12, true]]);

    await row(page, 'lib:13').click({ button: 'right' });
    await entry(page, 'rescan').click();
    await page.locator('ov-delete-confirm-dialog >> text=/Vehicles/').waitFor({ state: 'attached', timeout: WAIT_MS });
    await page.locator('ov-delete-confirm-dialog footer button').last().click();
    await waitCalls(page, 'scan_library_async', 4);
    assert.deepEqual((await calls(page, 'scan_library_async'))[3], { libraryId: 13, onProgress: (await calls(page, 'scan_library_async'))[3].onProgress, deleteOnCancel: false, ucsAutotag: false, fullScan: false, confirmRemovals: false });
    await page.close();
  });

  // A rescan confirms the removals the program holds for a library (files not
  // found in its folder, or missing from a copy put in its place): its question
  // says how many sounds leave the catalogue, and that their ratings, tags and
  // collection places go with them; a library with nothing held is only asked about.
  const held = (missing, rows) => ({ kind: 'removal', reason: `${missing} of ${rows}`, missing, rows });
  for (const c of [
    { name: 'one held library', locale: 'ja', rows: ['lib:10'], shown: ['ライブラリ「Foley」を再スキャンしますか?', '「Foley」で見つからない 19 件のサウンドがカタログから外れます。', 'それらのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。'] },
    { name: 'a held library among others', locale: 'ja', rows: ['lib:10', 'lib:11', 'lib:12'], shown: ['3 個のライブラリを再スキャンしますか?', '「Foley」で見つからない 19 件のサウンドがカタログから外れます。', '「Weapons」で見つからない 1 件のサウンドがカタログから外れます。', 'それらのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。'] },
    { name: 'one sound, in English', locale: 'en', rows: ['lib:12'], shown: ['Rescan the library "Weapons"?', '1 sound not found in "Weapons" leaves the catalogue.', 'Its rating, tags and collection memberships are deleted with it, and this cannot be undone.'] },
    { name: 'in Simplified Chinese', locale: 'zh-Hans', rows: ['lib:10'], shown: ['要重新扫描音效库“Foley”吗？', '“Foley”中找不到的 19 个声音将从目录中移除。', '这些声音的评分、标签和收藏夹归属也会被删除，且无法撤销。'] },
    { name: 'in Traditional Chinese', locale: 'zh-Hant', rows: ['lib:10'], shown: ['要重新掃描音效庫「Foley」嗎？', '「Foley」中找不到的 19 個聲音將從目錄中移除。', '這些聲音的評分、標籤和收藏集歸屬也會被刪除，且無法復原。'] },
    { name: 'nothing held', locale: 'ja', rows: ['lib:11'], shown: ['ライブラリ「Ambience」を再スキャンしますか?'] },
  ]) {
    test(`the rescan question says what leaves the catalogue: ${c.name}`, async () => {
      const page = await harnessPage({ width: 1200, height: 700 });
      const libs = LIBS.map((l) => (l.id === 10 ? { ...l, syncHeld: held(19, 20) } : l.id === 12 ? { ...l, syncHeld: held(1, 50) } : l.id === 11 ? { ...l, syncHeld: { kind: 'disk-full', reason: 'full' } } : l));
      // Each comparison finds what the row showed.
      await page.evaluate(() => { window.__holds = { 10: [19, 20], 12: [1, 50] }; });
      await shell(page, endingScans, { libs, locale: c.locale });
      await row(page, c.rows[0]).click();
      for (const k of c.rows.slice(1)) await row(page, k).click({ modifiers: ['Control'] });
      await row(page, c.rows[0]).click({ button: 'right' });
      await entry(page, 'rescan').click();
      const lines = page.locator('ov-delete-confirm-dialog .message .line');
      await lines.first().waitFor({ timeout: WAIT_MS });
      assert.deepEqual(await lines.allTextContents(), c.shown);
      const confirm = page.locator('ov-delete-confirm-dialog footer button.confirm');
      assert.equal(await confirm.evaluate((b) => b.classList.contains('danger')), c.shown.length > 1);
      // Cancelled, nothing is scanned; answered, the rescans compare, and
      // confirm the removals the question counted without asking again.
      await page.locator('ov-delete-confirm-dialog footer button').first().click();
      await row(page, c.rows[0]).click({ button: 'right' });
      await entry(page, 'rescan').click();
      await confirm.click();
      const ids = c.rows.map((k) => Number(k.slice(4)));
      const confirming = ids.filter((id) => id === 10 || id === 12);
      await waitCalls(page, 'scan_library_async', ids.length + confirming.length);
      assert.deepEqual((await calls(page, 'scan_library_async')).map((a) => [a.libraryId, a.confirmRemovals]),
        [...ids.map((id) => [id, false]), ...confirming.map((id) => [id, true])]);
      assert.equal(await page.locator('ov-delete-confirm-dialog').count(), 0, 'no second question');
      await page.close();
    });
  }

  // A rescan that takes sounds out (and their ratings, tags and collection
  // places) is not what the user asked for as a deletion: Cancel has the focus,
  // so an Enter meant for the menu keeps everything. One that takes nothing out
  // confirms on Enter as before.
  for (const c of [
    { name: 'held removals', syncHeld: held(19, 20), focused: 'キャンセル', scans: 0 },
    { name: 'nothing held', syncHeld: null, focused: '再スキャン', scans: 1 },
  ]) {
    test(`Enter in the rescan question answers the focused button: ${c.name}`, async () => {
      const page = await harnessPage({ width: 1200, height: 700 });
      const libs = LIBS.map((l) => (l.id === 10 ? { ...l, syncHeld: c.syncHeld } : l));
      await page.evaluate(() => { window.__holds = {}; });
      await shell(page, endingScans, { libs });
      await row(page, 'lib:10').click({ button: 'right' });
      await entry(page, 'rescan').click();
      await page.locator('ov-delete-confirm-dialog .message .line').first().waitFor({ timeout: WAIT_MS });
      const focused = () => page.evaluate(() => document.querySelector('ov-delete-confirm-dialog')?.shadowRoot?.activeElement?.textContent?.trim() ?? null);
      await page.waitForFunction(() => document.querySelector('ov-delete-confirm-dialog')?.shadowRoot?.activeElement != null, null, { timeout: WAIT_MS });
      assert.equal(await focused(), c.focused);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('ov-delete-confirm-dialog').length === 0, null, { timeout: WAIT_MS });
      if (c.scans) await waitCalls(page, 'scan_library_async', c.scans);
      assert.equal((await calls(page, 'scan_library_async')).length, c.scans);
      await page.close();
    });
  }

  // With real-time updates off nothing is held before the rescan: the rescan
  // compares without confirming, and the removals its comparison holds (a copy
  // of another identity in the library's folder lacking files) are asked about
  // with the count it reports, then confirmed only on yes. A count the first
  // question gave is not asked again; another count is.
  const rescanLines = async (page) => {
    const lines = page.locator('ov-delete-confirm-dialog .message .line');
    await lines.first().waitFor({ timeout: WAIT_MS });
    return lines.allTextContents();
  };
  for (const c of [
    { name: 'a copy lacking 19 of 20, confirmed', locale: 'ja', shown: null, found: [19, 20], answer: true,
      asked: ['ライブラリ「Foley」を再スキャンしますか?', '「Foley」で見つからない 19 件のサウンドがカタログから外れます。', 'それらのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。'] },
    { name: 'a copy lacking 19 of 20, declined', locale: 'ja', shown: null, found: [19, 20], answer: false,
      asked: ['ライブラリ「Foley」を再スキャンしますか?', '「Foley」で見つからない 19 件のサウンドがカタログから外れます。', 'それらのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。'] },
    { name: 'in English', locale: 'en', shown: null, found: [1, 20], answer: true,
      asked: ['Rescan the library "Foley"?', '1 sound not found in "Foley" leaves the catalogue.', 'Its rating, tags and collection memberships are deleted with it, and this cannot be undone.'] },
    { name: 'more missing than the row showed', locale: 'ja', shown: [5, 20], found: [19, 20], answer: true,
      asked: ['ライブラリ「Foley」を再スキャンしますか?', '「Foley」で見つからない 19 件のサウンドがカタログから外れます。', 'それらのサウンドに付けた評価、タグ、コレクションへの登録も削除され、元に戻せません。'] },
    { name: 'nothing held', locale: 'ja', shown: null, found: null, answer: null, asked: null },
  ]) {
    test(`a rescan asks about the removals it holds with their count: ${c.name}`, async () => {
      const page = await harnessPage({ width: 1200, height: 700 });
      const libs = LIBS.map((l) => (l.id === 10 && c.shown ? { ...l, syncHeld: held(...c.shown) } : l));
      await page.evaluate((found) => { window.__holds = found ? { 10: found } : {}; }, c.found);
      await shell(page, endingScans, { libs, locale: c.locale });
      await row(page, 'lib:10').click({ button: 'right' });
      await entry(page, 'rescan').click();
      await page.locator('ov-delete-confirm-dialog footer button.confirm').click();
      await waitCalls(page, 'scan_library_async', 1);
      if (c.asked) {
        await page.waitForFunction(() => document.querySelectorAll('ov-delete-confirm-dialog').length === 1, null, { timeout: WAIT_MS });
        assert.deepEqual(await rescanLines(page), c.asked);
        assert.equal(await page.locator('ov-delete-confirm-dialog footer button.confirm').evaluate((b) => b.classList.contains('danger')), true);
        await page.locator(`ov-delete-confirm-dialog footer button${c.answer ? '.confirm' : ''}`).first().click();
      }
      const expected = c.answer ? [[10, false], [10, true]] : [[10, false]];
      await waitCalls(page, 'scan_library_async', expected.length);
      await page.waitForFunction(() => document.querySelectorAll('ov-delete-confirm-dialog').length === 0, null, { timeout: WAIT_MS });
      assert.deepEqual((await calls(page, 'scan_library_async')).map((a) => [a.libraryId, a.confirmRemovals]), expected);
      // The held comparison is asked about, never reported as a failed scan.
      assert.equal(await page.locator('text=/スキャンできませんでした|Could not scan/').count(), 0);
      await page.close();
    });
  }

  test('new folders are named uniquely, trimmed, and a blank name is refused before anything is sent', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    let made = 0;
    await shell(page, (f) => {
      const orgs = [];
      f.reply('get_organizing_tree', () => orgs);
      f.reply('create_organizing_folder', (a) => { orgs.push({ id: orgs.length + 1, name: a.name, parentFolderId: a.parentFolderId, sortOrder: orgs.length }); return orgs.length; });
    });
    const create = async (typed) => {
      await row(page, 'lib:10').click({ button: 'right' });
      await entry(page, 'create-folder').click();
      const input = page.locator('ov-input-dialog input');
      const suggested = await input.inputValue();
      await input.fill('   ');
      assert.equal(await page.locator('ov-input-dialog .confirm').isEnabled(), false);
      await input.fill(typed ?? suggested);
      await page.locator('ov-input-dialog .confirm').click();
      await waitCalls(page, 'create_organizing_folder', ++made);
      await page.locator(`app-shell library-tree .row[data-key="of:${made}"]`).waitFor({ timeout: WAIT_MS });
      return suggested;
    };
    assert.equal(await create(), '新しいフォルダ');
    assert.equal(await create('  Rain  '), '新しいフォルダ (1)');
    assert.deepEqual(await calls(page, 'create_organizing_folder'), [{ name: '新しいフォルダ', parentFolderId: null }, { name: 'Rain', parentFolderId: null }]);
    await page.close();
  });

  test('deleting a library that is scanning cancels the scan and deletes it once the scan stops', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => {
      let tries = 0;
      let gone = false;
      const libs = f.replies.get('list_libraries');
      f.reply('list_libraries', () => libs.filter((l) => !gone || l.id !== 12));
      f.reply('delete_library', () => (++tries < 3 ? Promise.reject('スキャン中です。完了を待ってください') : ((gone = true), null)));
      f.reply('cancel_scan', null);
    });
    await row(page, 'lib:12').click({ button: 'right' });
    await entry(page, 'delete').click();
    await page.locator('ov-confirm-dialog >> text=/Weapons/').waitFor({ state: 'attached', timeout: WAIT_MS });
    await page.locator('ov-confirm-dialog footer button').last().click();
    await waitCalls(page, 'delete_library', 3);
    assert.deepEqual(await calls(page, 'cancel_scan'), [{ libraryId: 12 }]);
    await row(page, 'lib:12').waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.close();
  });

  // A folder chosen with a folder inside it, both deleted with their
  // contents: the inner one goes with the contents, and is not asked for
  // again (the program answers a folder already gone as gone).
  test('deleting a folder with its contents and a folder inside it deletes each once', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => {
      const gone = new Set();
      const orgs = [{ id: 1, name: 'Outer', parentFolderId: null, color: null, sortOrder: 0 },
        { id: 2, name: 'Inner', parentFolderId: 1, color: null, sortOrder: 0 }];
      f.reply('get_organizing_tree', () => orgs.filter((o) => !gone.has(o.id)));
      f.reply('delete_organizing_folder', (a) => {
        if (gone.has(a.id)) return Promise.reject(`no library folder has the id ${a.id}: it no longer exists, or never did`);
        gone.add(a.id);
        return [];
      });
    });
    await row(page, 'of:1').locator('.chev').click();
    await row(page, 'of:2').waitFor({ timeout: WAIT_MS });
    await row(page, 'of:1').click();
    await row(page, 'of:2').click({ modifiers: ['Control'] });
    await row(page, 'of:2').click({ button: 'right' });
    await entry(page, 'delete').click();
    await page.locator('ov-delete-confirm-dialog [aria-pressed]').first().waitFor({ timeout: WAIT_MS });
    if ((await page.locator('ov-delete-confirm-dialog [aria-pressed]').first().getAttribute('aria-pressed')) !== 'true') {
      await page.locator('ov-delete-confirm-dialog [aria-pressed]').first().click();
    }
    await page.locator('ov-delete-confirm-dialog footer button').last().click();
    await row(page, 'of:1').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.deepEqual(await calls(page, 'delete_organizing_folder'), [{ id: 2 }, { id: 1 }]);
    const refusals = (await page.locator('app-shell ov-toast .toast.error').allTextContents()).filter((t) => t.includes('削除できませんでした'));
    assert.deepEqual(refusals, [], 'no folder is said to be left');
    await page.close();
  });

  test('choosing a library set activates it, and the tree shows only its libraries', async () => {
    const page = await harnessPage({ width: 1200, height: 700, clock: true });
    await shell(page, (f) => {
      let active = null;
      const sets = [{ uuid: 's1', name: 'Cinematic', libraryIds: [10, 13] }];
      f.reply('list_library_sets', () => ({ sets, activeUuid: active }));
      f.reply('set_active_library_set', (a) => { active = a.uuid; return null; });
    });
    // A second press on the set button closes its menu rather than opening it again.
    await page.locator('app-shell library-tree .set-btn').click();
    await entry(page, 'library-set:use:s1').waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell library-tree .set-btn').click();
    await entry(page, 'library-set:use:s1').waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.clock.fastForward(350); // past the guard that keeps a closing press from reopening the menu
    await page.locator('app-shell library-tree .set-btn').click();
    await entry(page, 'library-set:use:s1').click();
    await waitCalls(page, 'set_active_library_set');
    assert.deepEqual(await calls(page, 'set_active_library_set'), [{ uuid: 's1' }]);
    await row(page, 'lib:11').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell library-tree .row.all .name').textContent(), 'Cinematic');
    assert.equal(await row(page, 'lib:13').count(), 1);
    await page.close();
  });

  test('tag names: a slash, a blank or a sibling name is refused; a deletion with child tags takes them along when asked', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => {
      f.reply('get_tag_tree', [
        { id: 1, name: 'Impacts', color: null, deepFileCount: 3, children: [{ id: 2, name: 'Wood', color: null, deepFileCount: 1, children: [] }] },
        { id: 3, name: 'Whoosh', color: null, deepFileCount: 1, children: [] },
      ]);
      f.reply('rename_tag', null).reply('delete_tags', []).reply('delete_tag', []);
    });
    const tag = (id) => page.locator(`app-shell tag-tree [data-tag-id="${id}"]`);
    const tagEntry = (id) => page.locator(`ov-context-menu.tag-menu [data-testid="${id}"]`);
    await tag(3).waitFor({ timeout: WAIT_MS });
    await tag(3).click({ button: 'right' });
    await tagEntry('rename').click();
    const input = page.locator('ov-input-dialog input');
    const ok = page.locator('ov-input-dialog .confirm');
    for (const [text, enabled, message] of [['a/b', false, /スラッシュ/], ['  ', false, /入力/], [' impacts ', false, /同じ名前/], ['  Swish ', true, /^$/]]) {
      await input.fill(text);
      assert.equal(await ok.isEnabled(), enabled, text);
      assert.match(await page.locator('ov-input-dialog .error').textContent(), message);
    }
    await ok.click();
    await waitCalls(page, 'rename_tag');
    assert.deepEqual(await calls(page, 'rename_tag'), [{ id: 3, name: 'Swish' }]);

    await tag(1).click({ button: 'right' });
    await tagEntry('delete').click();
    await page.locator('ov-delete-confirm-dialog >> text=/Impacts/').waitFor({ state: 'attached', timeout: WAIT_MS });
    await page.locator('ov-delete-confirm-dialog [aria-pressed]').first().click();
    await page.locator('ov-delete-confirm-dialog footer button').last().click();
    await waitCalls(page, 'delete_tags');
    assert.deepEqual(await calls(page, 'delete_tags'), [{ ids: [1, 2] }]);
    assert.deepEqual(await calls(page, 'delete_tag'), []);
    await page.close();
  });

  test('the tag header: "+" offers only New Tag and creates at the top level; its menu acts on the selected tags', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => {
      f.reply('get_tag_tree', [{ id: 3, name: 'Whoosh', color: null, deepFileCount: 1, children: [] }]);
      f.reply('create_tag', { id: 9, name: 'Rain' });
    });
    const header = (cls) => page.locator(`app-shell tag-section-actions .btn.${cls}`);
    const entries = () => page.locator('ov-context-menu.tag-menu [data-testid]').evaluateAll((els) => els.map((e) => e.dataset.testid));
    await page.locator('app-shell tag-tree [data-tag-id="3"]').waitFor({ timeout: WAIT_MS });
    await header('add').click();
    assert.deepEqual(await entries(), ['header-create-tag']);
    await page.locator('ov-context-menu.tag-menu [data-testid="header-create-tag"]').click();
    await page.locator('ov-tag-create-dialog input').fill('Rain');
    await page.locator('ov-tag-create-dialog input').press('Enter');
    await waitCalls(page, 'create_tag');
    assert.deepEqual(await calls(page, 'create_tag'), [{ name: 'Rain', parentId: null }]);

    await page.keyboard.press('Escape');
    await header('menu').click();
    const ids = await entries();
    assert.equal(ids.includes('create-tag'), false, 'New Tag is the "+" button\'s');
    assert.equal(await page.locator('ov-context-menu.tag-menu [data-testid="add-child"]').getAttribute('aria-disabled'), 'true', 'no tag selected');
    await page.close();
  });

  test('the scope menu toggles libraries in the scope and stays open with its checks redrawn', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => f.reply('get_tag_tree', [{ id: 1, name: 'Impacts', color: null, deepFileCount: 3, children: [] }]));
    await page.locator('app-shell search-bar').click();
    await page.keyboard.press('Control+Shift+KeyF');
    const scope = (id) => page.locator(`ov-context-menu.scope-menu [data-testid="${id}"]`);
    await scope('scope-root-lib').hover();
    await scope('scope-lib:11').click();
    await page.waitForFunction(() => document.querySelector('ov-context-menu.scope-menu').shadowRoot
      .querySelector('[data-testid="scope-lib:11"]')?.getAttribute('aria-checked') === 'true', null, { timeout: WAIT_MS });
    await scope('scope-lib:13').click();
    await page.waitForFunction(() => document.querySelector('ov-context-menu.scope-menu').shadowRoot
      .querySelector('[data-testid="scope-lib:13"]')?.getAttribute('aria-checked') === 'true', null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('library-tree').shadowRoot
      .querySelectorAll('.scroll .row.selected')].map((r) => r.dataset.key)), ['lib:11', 'lib:13']);
    await page.close();
  });

  test('the scope menu nests folders, libraries and tags in submenus with their icons, colours and full tag paths', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => {
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], tagFullPath: true }));
      f.reply('list_libraries', [{ id: 12, name: 'Weapons', rootPath: '/sfx/weapons', fileCount: 50, parentFolderId: 5, sortOrder: 0 },
        { id: 13, name: 'Vehicles', rootPath: '/sfx/veh', fileCount: 70, parentFolderId: null, sortOrder: 3 }]);
      f.reply('get_organizing_tree', [{ id: 5, name: 'Sfx', parentFolderId: null, sortOrder: 0, color: '#e5484d' }]);
      f.reply('get_folder_tree', (a) => (a.libraryId === 12 ? [{ name: 'guns', path: 'guns', dirId: 100, deepFileCount: 4, children: [] },
        { name: 'new', path: 'new', dirId: null, deepFileCount: 0, children: [] }] : []));
      f.reply('get_tag_tree', [{ id: 1, name: 'Impacts', color: '#30a46c', deepFileCount: 3, children: [{ id: 2, name: 'Metal', color: null, deepFileCount: 1, children: [] }] }]);
    });
    await page.locator('app-shell search-bar').click();
    await page.keyboard.press('Control+Shift+KeyF');
    const scope = (id) => page.locator(`ov-context-menu.scope-menu [data-testid="${id}"]`);
    await scope('scope-root-lib').hover();
    await scope('scope-org:5').hover();
    await scope('scope-lib:12').hover();
    await scope('scope-dir:12:100').click();
    await page.waitForFunction(() => document.querySelector('ov-context-menu.scope-menu').shadowRoot
      .querySelector('[data-testid="scope-dir:12:100"]')?.getAttribute('aria-checked') === 'true', null, { timeout: WAIT_MS });
    const seen = await page.evaluate(() => {
      const root = document.querySelector('ov-context-menu.scope-menu').shadowRoot;
      const at = (id) => {
        const b = root.querySelector(`[data-testid="${id}"]`);
        return { level: b.closest('.panel').dataset.level, icon: !!b.querySelector('.icon svg'), mark: b.querySelector('.mark')?.style.background ?? null,
          disabled: b.getAttribute('aria-disabled'), checked: b.getAttribute('aria-checked') };
      };
      return Object.fromEntries(['scope-org:5', 'scope-lib:13', 'scope-lib:12', 'scope-dir:12:100', 'scope-noop:12'].map((id) => [id, at(id)]));
    });
    const red = 'rgb(229, 72, 77)';
    assert.deepEqual(seen, {
      'scope-org:5': { level: '1', icon: true, mark: red, disabled: 'false', checked: 'false' },
      'scope-lib:13': { level: '1', icon: true, mark: null, disabled: 'false', checked: 'false' },
      'scope-lib:12': { level: '2', icon: true, mark: red, disabled: 'false', checked: 'false' },
      'scope-dir:12:100': { level: '3', icon: true, mark: red, disabled: 'false', checked: 'true' },
      'scope-noop:12': { level: '3', icon: true, mark: red, disabled: 'true', checked: null },
    });
    await scope('scope-root-tag').hover();
    await scope('scope-tag:1').hover();
    assert.deepEqual(await page.evaluate(() => [...document.querySelector('ov-context-menu.scope-menu').shadowRoot.querySelectorAll('[data-testid^="scope-tag:"]')]
      .map((b) => [b.dataset.testid, b.closest('.panel').dataset.level, b.querySelector('.label.badge')?.textContent.trim(), b.querySelector('.label').style.getPropertyValue('--badge')])),
    [['scope-tag:1', '1', 'Impacts', '#30a46c'], ['scope-tag:2', '2', 'Impacts / Metal', '#30a46c']]);
    await page.close();
  });

  test('the location check opens from the menu and from the notice about a missing watched folder', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await shell(page, (f) => {
      f.reply('get_portable_info', { isPortable: false }).reply('list_scan_busy_libraries', []).reply('load_library_locations_prefs', null);
      f.reply('verify_library_locations', { verdicts: [], cancelled: false });
    });
    await row(page, 'lib:10').click({ button: 'right' });
    await entry(page, 'library-locations').click();
    await waitCalls(page, 'verify_library_locations');
    await page.locator('library-locations-dialog .tr[data-id="13"]').waitFor({ timeout: WAIT_MS });
    await page.locator('library-locations-dialog .close-btn').click();
    await page.evaluate(() => window.__fake.emit('watch-root-missing', { libraryName: 'Foley' }));
    await page.locator('app-shell ov-toast .toast.error .action').click();
    await waitCalls(page, 'verify_library_locations', 2);
    await page.locator('library-locations-dialog .dialog').waitFor({ timeout: WAIT_MS });
    await page.close();
  });
});

