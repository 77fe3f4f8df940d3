// The collection file dialog in headless Chromium against the fake back end:
// what an export sends and names its file after, the two-line status, and an
// import's matching, selection and target folder.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const TREE = {
  folders: [
    { id: 1, name: 'Doors', parentFolderId: null, color: '#46a758', sortOrder: 1 },
    { id: 2, name: 'Old', parentFolderId: 1, color: null, sortOrder: 0 },
    { id: 3, name: '新しいフォルダ', parentFolderId: null, color: null, sortOrder: 0 },
  ],
  collections: [
    { id: 10, name: 'Wood', parentFolderId: 1, color: null, kind: 'collection', locked: false, sortOrder: 1 },
    { id: 11, name: 'Loud', parentFolderId: 1, color: null, kind: 'smart', locked: false, sortOrder: 0 },
    { id: 12, name: 'Creaks', parentFolderId: 2, color: '#e5484d', kind: 'collection', locked: false, sortOrder: 0 },
    { id: 13, name: 'Rain', parentFolderId: null, color: null, kind: 'collection', locked: false, sortOrder: 0 },
    { id: 14, name: 'Wind', parentFolderId: null, color: null, kind: 'collection', locked: false, sortOrder: 1 },
  ],
};

async function dialogPage(theme = 'dark') {
  const page = await harnessPage({ theme, harness: 'dialogs-harness.html', width: 900, height: 760 });
  await page.evaluate(async (tree) => {
    await window.__load('collectionIo');
    window.__fake.reply('get_collection_tree', tree)
      .reply('load_collection_io_prefs', JSON.stringify({ lastExportDir: '/exports', keep: true }))
      .reply('save_collection_io_prefs', null).reply('reset_collection_io_cancel', null).reply('cancel_collection_io', null)
      .reply('resolve_col_export_dest', (a) => `${a.destDir}/${a.baseName}-${a.stamp}.ovcol`)
      .reply('export_collections', { collectionCount: 2, folderCount: 2, itemCount: 30, bytes: 900, skippedItemCount: 0 });
    document.body.style.cssText = 'margin:0;height:100vh;background:var(--bg-app)';
    const d = document.createElement('collection-io-dialog');
    window.__imported = 0;
    d.addEventListener('collections-imported', () => window.__imported++);
    document.body.append(d);
    window.__dialog = d;
  }, TREE);
  return page;
}
const row = (page, key) => page.locator(`collection-io-dialog tr[data-key="${key}"]`);
const box = (page, key) => row(page, key).locator('td.check input');
const lines = (page) => page.evaluate(() => {
  const s = document.querySelector('collection-io-dialog').shadowRoot.querySelector('.status');
  return [s.querySelector('.line1').textContent, s.querySelector('.line2').textContent, s.querySelector('.line2').classList.contains('line-error')];
});
const idle = (page) => page.waitForFunction(() => !document.querySelector('collection-io-dialog').busy, null, { timeout: WAIT_MS });

describe('collection export', () => {
  test('a stored preference text that is no JSON record is warned of once and the dialog opens on its defaults', async () => {
    const cases = [
      ['{"precision":', 'collection_io_prefs の JSON 解析に失敗しました (既定値で続行): '],
      ['["size"]', 'collection_io_prefs がオブジェクトではありません (既定値で続行)'],
    ];
    for (const [stored, warning] of cases) {
      const page = await dialogPage();
      await page.evaluate((text) => window.__fake.reply('load_collection_io_prefs', text), stored);
      await page.evaluate(() => window.__dialog.openExport());
      await row(page, 'collection:14').waitFor({ timeout: WAIT_MS });
      const warned = (await calls(page, 'log_message')).filter((a) => a.level === 'warn').map((a) => a.message);
      assert.equal(warned.filter((m) => m.startsWith(`[renderer] ${warning}`)).length, 1, `${stored}: ${warned.join(' | ')}`);
      assert.equal(warned.some((m) => m.includes('コレクション I/O 設定の読み出しに失敗')), false, 'the load itself did not fail');
      assert.equal(await page.locator('collection-io-dialog input.dest').inputValue(), '');
      await page.close();
    }
  });

  test('one checked folder names the file and sends its checked contents; two collections use the default name; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await dialogPage(theme);
      await page.evaluate(() => window.__dialog.openExport());
      await row(page, 'collection:14').waitFor({ timeout: WAIT_MS });
      const keys = await page.evaluate(() => [...document.querySelector('collection-io-dialog').shadowRoot.querySelectorAll('tbody tr')].map((r) => r.dataset.key));
      assert.deepEqual(keys, ['folder:3', 'folder:1', 'folder:2', 'collection:12', 'collection:11', 'collection:10', 'collection:13', 'collection:14']);
      assert.equal(await box(page, 'collection:11').count(), 0, 'smart collections have no check box');
      await shot(page, `collection-export-${theme}`);
      if (theme === 'light') {
        await page.close();
        continue;
      }
      await page.locator('collection-io-dialog .select-all').uncheck();
      await box(page, 'folder:1').check();
      assert.equal(await box(page, 'collection:12').isChecked(), true, 'a folder check reaches every level below');
      await box(page, 'collection:12').uncheck();
      assert.equal(await page.evaluate(() => document.querySelector('collection-io-dialog').shadowRoot.querySelector('tr[data-key="folder:1"] input').indeterminate), true);
      await page.locator('collection-io-dialog .run').click();
      await idle(page);
      const sent = (await calls(page, 'export_collections'))[0];
      assert.deepEqual([sent.folderIds, sent.collectionIds], [[1], [10]], 'a folder goes with a checked descendant');
      assert.match(sent.destPath, /^\/exports\/Doors-\d{4}-\d\d-\d\d-\d{6}\.ovcol$/);
      assert.equal((await calls(page, 'resolve_col_export_dest'))[0].baseName, 'Doors');
      assert.deepEqual(await lines(page), ['エクスポート完了: 2 コレクション / 2 フォルダ', '', false]);
      assert.equal(JSON.parse((await calls(page, 'save_collection_io_prefs'))[0].payload).keep, true);
      await page.locator('collection-io-dialog .select-all').check();
      await page.locator('collection-io-dialog .select-all').uncheck();
      await box(page, 'collection:13').check();
      await box(page, 'collection:14').check();
      await page.evaluate(() => window.__fake.reply('export_collections', { collectionCount: 2, folderCount: 0, skippedItemCount: 3 }));
      await page.locator('collection-io-dialog .run').click();
      await idle(page);
      assert.equal((await calls(page, 'resolve_col_export_dest'))[1].baseName, 'コレクション');
      assert.deepEqual((await calls(page, 'export_collections'))[1].folderIds, []);
      assert.deepEqual(await lines(page), ['エクスポート完了: 2 コレクション / 0 フォルダ', '含めなかったもの (情報を取得できない): 3 ファイル', true]);
      await page.close();
    }
  });

  test('a Japanese native error shows as two lines; another is logged and the generic lines shown', async () => {
    const page = await dialogPage();
    await page.evaluate(() => window.__dialog.openExport());
    await row(page, 'collection:14').waitFor({ timeout: WAIT_MS });
    for (const [error, expected] of [
      ['データベースを消去中です。しばらくしてから再度お試しください。', ['データベースを消去中です', 'しばらくしてから再度お試しください']],
      ['disk I/O error', ['処理に失敗しました', '詳しくはログを確認してください']],
    ]) {
      await page.evaluate((e) => window.__fake.fail('export_collections', e), error);
      await page.locator('collection-io-dialog .run').click();
      await idle(page);
      assert.deepEqual((await lines(page)).slice(0, 2), expected);
    }
    // A build without the native side: the dialog fails normally and a toast says why, once;
    // the silent reset of the cancel flag before the run raises none of its own.
    await page.evaluate(() => {
      document.body.append(document.createElement('ov-toast'));
      for (const name of ['export_collections', 'reset_collection_io_cancel']) {
        window.__fake.fail(name, `command \`${name}\` is not available in this build yet`);
      }
    });
    for (let i = 0; i < 2; i++) {
      await page.locator('collection-io-dialog .run').click();
      await idle(page);
    }
    assert.deepEqual((await lines(page)).slice(0, 2), ['処理に失敗しました', '詳しくはログを確認してください']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast .text')].map((t) => t.textContent)),
      ['この機能はまだこのビルドにありません: command `export_collections` is not available in this build yet']);
    const logged = (await calls(page, 'log_message')).map((a) => a.message);
    assert.ok(logged.some((m) => m.includes('コレクションのエクスポートに失敗しました: disk I/O error')));
    assert.ok(!logged.some((m) => m.includes('データベースを消去中')));
    await page.close();
  });
});

// The program's replies, key for key (app/commands/transfer/src/collection_commands.cpp).
const FILE_NODES = [
  { uuid: 'f1', name: 'Doors', isFolder: true, color: '#46a758', total: 0, matched: 0, overLimit: false, children: [
    { uuid: 'c1', name: 'Wood', isFolder: false, color: null, total: 10, matched: 10, overLimit: false, children: [] },
    { uuid: 'c2', name: 'Metal', isFolder: false, color: null, total: 8, matched: 5, overLimit: false, children: [] },
  ] },
  { uuid: 'c3', name: 'Ghosts', isFolder: false, color: null, total: 4, matched: 0, overLimit: false, children: [] },
];
const MANIFEST = { schemaVersion: 1, exportedAt: 1714564800, sourceAppVersion: '0.7.4', folderCount: 1, collectionCount: 3, itemCount: 22 };
const IMPORTED = {
  folderCount: 1, collectionCount: 2, itemCount: 15, totalItemCount: 18, skippedCollectionCount: 0, renamedCount: 1, overLimit: [],
  overwrittenFolderCount: 0, overwrittenCollectionCount: 0, skippedLockedCount: 0, skippedKindCount: 0,
};
const P = '/imports/doors.ovcol';

async function importPage(theme = 'dark') {
  const page = await dialogPage(theme);
  await page.evaluate(([nodes, path, manifest, imported]) => {
    window.__fake.reply('pick_ovcol_files', [path]).reply('read_ovcol_manifest', manifest)
      .reply('match_ovcol', { nodes, folderCount: 1, importable: true })
      .reply('import_collections', imported)
      .reply('create_collection_folder', 30);
    return window.__dialog.openImport();
  }, [FILE_NODES, P, MANIFEST, IMPORTED]);
  await page.locator('collection-io-dialog .open-file').click();
  await row(page, `${P}::c3`).waitFor({ timeout: WAIT_MS });
  await idle(page);
  return page;
}

describe('collection import', () => {
  test('opening lists the file unmatched; matching unchecks what cannot be imported; a new precision needs a new match; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await importPage(theme);
      assert.equal(await row(page, `${P}::c1`).locator('.state').textContent(), '未マッチング');
      assert.equal(await page.locator('collection-io-dialog .run').isDisabled(), true);
      await page.locator('collection-io-dialog .match').click();
      await idle(page);
      assert.deepEqual(await Promise.all(['c1', 'c2', 'c3'].map((u) => row(page, `${P}::${u}`).locator('.state').textContent())),
        ['マッチング完了', '一部一致', '一致なし']);
      assert.equal(await box(page, `${P}::c3`).isChecked(), false);
      assert.equal(await box(page, `${P}::c3`).isDisabled(), true);
      assert.deepEqual(await lines(page), ['マッチング完了', '', false]);
      await shot(page, `collection-import-${theme}`);
      if (theme === 'dark') {
        await page.locator('collection-io-dialog select.precision').selectOption('header');
        assert.equal(await row(page, `${P}::c1`).locator('.state').textContent(), '未マッチング');
        assert.equal(await page.locator('collection-io-dialog .run').isDisabled(), true);
        assert.equal(JSON.parse((await calls(page, 'save_collection_io_prefs')).at(-1).payload).precision, 'header');
      }
      await page.close();
    }
  });

  test('every row checked sends no uuid list; one unchecked sends the rest in tree order; the notes follow the count', async () => {
    const page = await importPage();
    await page.evaluate((nodes) => window.__fake.reply('match_ovcol', { nodes: nodes.slice(0, 1), folderCount: 1, importable: true }), FILE_NODES);
    await page.locator('collection-io-dialog .match').click();
    await idle(page);
    await page.locator('collection-io-dialog .run').click();
    await idle(page);
    assert.equal((await calls(page, 'import_collections'))[0].selectedUuids, null, 'the whole file');
    assert.deepEqual(await lines(page), ['インポート完了: 2 コレクション / 1 フォルダ', '名前を自動で変更: 1', false]);
    assert.equal(await page.evaluate(() => window.__imported), 1);
    assert.equal(await row(page, `${P}::c1`).locator('.state').textContent(), 'インポート完了');
    assert.equal(await page.locator('collection-io-dialog .run').isDisabled(), true, 'done');
    await page.locator('collection-io-dialog .open-file').click();
    await idle(page);
    await page.locator('collection-io-dialog .match').click();
    await idle(page);
    await box(page, `${P}::c2`).uncheck();
    await page.locator('collection-io-dialog .run').click();
    await idle(page);
    const second = (await calls(page, 'import_collections'))[1];
    assert.deepEqual(second.selectedUuids, ['f1', 'c1']);
    assert.equal(second.targetFolderId, null);
    await page.close();
  });

  test('a collection the program marks over the member limit says so, cannot be checked, and a refused import is reported', async () => {
    const page = await dialogPage();
    const nodes = [
      { uuid: 'big', name: 'Big', isFolder: false, color: null, total: 25000, matched: 20001, overLimit: true, children: [] },
      { uuid: 'ok', name: 'Fine', isFolder: false, color: null, total: 3, matched: 3, overLimit: false, children: [] },
    ];
    await page.evaluate(([n, path, manifest]) => {
      window.__fake.reply('pick_ovcol_files', [path]).reply('read_ovcol_manifest', manifest)
        .reply('match_ovcol', { nodes: n, folderCount: 0, importable: true })
        .fail('import_collections', '取り込めるコレクションがありません。ライブラリに一致するファイルが見つかりませんでした。');
      return window.__dialog.openImport();
    }, [nodes, P, MANIFEST]);
    await page.locator('collection-io-dialog .open-file').click();
    await row(page, `${P}::big`).waitFor({ timeout: WAIT_MS });
    await idle(page);
    await page.locator('collection-io-dialog .match').click();
    await idle(page);
    assert.equal(await row(page, `${P}::big`).locator('.state').textContent(), 'アイテム数の上限を超えています (20001 件)');
    assert.equal(await box(page, `${P}::big`).isChecked(), false);
    assert.equal(await box(page, `${P}::big`).isDisabled(), true);
    await page.locator('collection-io-dialog .run').click();
    await idle(page);
    assert.deepEqual((await calls(page, 'import_collections'))[0].selectedUuids, ['ok']);
    assert.deepEqual((await lines(page)).slice(0, 2), ['インポートできなかった項目があります', '詳しくはログを確認してください']);
    assert.equal(await page.evaluate(() => window.__imported), 0);
    await page.close();
  });

  test('a new target folder gets a unique default name, refuses a taken one, and becomes the target', async () => {
    const page = await importPage();
    await page.locator('collection-io-dialog .btn.target').click();
    await page.locator('collection-io-dialog ov-menu [data-id="target:new-folder"], collection-io-dialog ov-menu :text("新しいフォルダ...")').first().click();
    await page.locator('ov-input-dialog input').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('ov-input-dialog input').inputValue(), '新しいフォルダ 2');
    await page.locator('ov-input-dialog input').fill('  ');
    assert.equal(await page.locator('ov-input-dialog .confirm').isDisabled(), true);
    await page.locator('ov-input-dialog input').fill('doors');
    assert.equal(await page.locator('ov-input-dialog .error').textContent(), 'この階層には同じ名前のフォルダがすでにあります');
    await page.locator('ov-input-dialog input').fill('  Foley  ');
    await page.locator('ov-input-dialog .confirm').click();
    await waitCalls(page, 'create_collection_folder');
    assert.deepEqual(await calls(page, 'create_collection_folder'), [{ name: 'Foley', parentFolderId: null }]);
    await page.waitForFunction(() => document.querySelector('collection-io-dialog').targetFolderId === 30, null, { timeout: WAIT_MS });
    assert.ok((await page.locator('collection-io-dialog .btn.target').textContent()).includes('Foley'));
    assert.equal(await page.evaluate(() => window.__imported), 1);
    await page.close();
  });

  test('Escape in the new folder name closes only the name box; the next one closes the dialog', async () => {
    const page = await importPage();
    await page.locator('collection-io-dialog .btn.target').click();
    await page.locator('collection-io-dialog ov-menu [data-id="target:new-folder"], collection-io-dialog ov-menu :text("新しいフォルダ...")').first().click();
    await page.locator('ov-input-dialog input').waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await page.locator('ov-input-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await page.locator('collection-io-dialog .dialog').count(), 1, 'the import dialog stays open');
    assert.deepEqual(await calls(page, 'create_collection_folder'), []);
    await page.keyboard.press('Escape');
    await page.locator('collection-io-dialog .dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.close();
  });
});
