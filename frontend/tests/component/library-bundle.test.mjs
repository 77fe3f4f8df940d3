// The library bundle dialog in headless Chromium against the fake back end:
// exporting with progress, failures and cancelling; importing with manifests,
// matching, the overwrite confirmation and same-library replacement.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, WAIT_MS, waitCalls } from './browser-support.mjs';

const LIBS = [
  { id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 1200, parentFolderId: 7, color: null },
  { id: 2, name: 'Ambience', rootPath: '/sfx/amb', fileCount: 300, parentFolderId: null, color: '#e5484d' },
  { id: 3, name: 'Weapons', rootPath: '/sfx/weapons', fileCount: 50, parentFolderId: null, color: null },
];
const ORGS = [{ id: 7, name: 'Studio', parentFolderId: null, color: '#46a758' }];

async function dialogPage(theme = 'dark') {
  const page = await harnessPage({ theme, harness: 'dialogs-harness.html', width: 900, height: 760 });
  await page.evaluate(async ([libs, orgs]) => {
    await window.__load('libraryIo');
    window.__fake.reply('list_libraries', libs).reply('get_organizing_tree', orgs)
      .reply('load_library_io_prefs', JSON.stringify({ lastExportDir: '/exports', searchRoot: '/media/sfx', other: 1 }))
      .reply('save_library_io_prefs', null).reply('reset_library_io_cancel', null).reply('cancel_library_io', null)
      .reply('load_ucs_autotag_prefs', null).reply('save_ucs_autotag_prefs', null).reply('get_portable_info', { isPortable: false });
    document.body.style.cssText = 'margin:0;height:100vh;background:var(--bg-app)';
    const d = document.createElement('library-io-dialog');
    window.__closed = 0;
    window.__imported = [];
    d.addEventListener('dialog-closed', () => window.__closed++);
    d.addEventListener('library-imported', (e) => window.__imported.push(e.detail));
    document.body.append(d);
    window.__dialog = d;
  }, [LIBS, ORGS]);
  return page;
}

const status = (page) => page.locator('library-io-dialog footer .status span').textContent();
const statusTone = (page) => page.locator('library-io-dialog footer .status').getAttribute('class');

describe('library export', () => {
  test('three libraries with one failure: progress while exporting, the failed row explains, the partial status; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await dialogPage(theme);
      await page.evaluate(() => {
        window.__release = null;
        window.__fake.reply('resolve_export_dest', (a) => `${a.destDir}/lib-${a.libraryId}-${a.stamp}.ovlib`);
        window.__fake.reply('export_library', (a) => {
          if (a.libraryId === 2) return Promise.reject('ディスクがいっぱいです');
          if (a.libraryId === 1) {
            window.__fake.progressLater(a.onProgress, [{ phase: 'compressing', processedBytes: 50 * 1048576, totalBytes: 200 * 1048576 }]);
            return new Promise((r) => (window.__release = () => r({ fileCount: 1200, bytes: 1500000 })));
          }
          return { fileCount: 50, bytes: 1000000 };
        });
        return window.__dialog.openExport(null);
      });
      await page.locator('library-io-dialog tr[data-library="3"]').waitFor({ timeout: WAIT_MS });
      assert.equal(await page.locator('library-io-dialog input.dest').inputValue(), '/exports');
      await page.locator('library-io-dialog .run').click();
      await page.locator('library-io-dialog tr[data-library="1"] progress-bar').waitFor({ timeout: WAIT_MS });
      await page.waitForFunction(() => document.querySelector('library-io-dialog').shadowRoot
        .querySelector('tr[data-library="1"] progress-bar')?.total === 200, null, { timeout: WAIT_MS });
      assert.equal(await page.locator('library-io-dialog tr[data-library="2"] .state').textContent(), '待機中');
      await shot(page, `library-export-${theme}`);
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => !document.querySelector('library-io-dialog').busy, null, { timeout: WAIT_MS });
      assert.equal(await status(page), 'エクスポート完了: 2 / 3 ライブラリ (1 件失敗)');
      assert.match(await statusTone(page), /tone-error/);
      assert.equal(await page.locator('library-io-dialog tr[data-library="2"] .state span').getAttribute('title'), 'ディスクがいっぱいです');
      assert.equal(await page.locator('library-io-dialog tr[data-library="2"] .state .reason').textContent(), 'ディスクがいっぱいです',
        'the reason is written in the row, not only in its tooltip');
      assert.match(await page.locator('library-io-dialog tr[data-library="1"] .state').textContent(), /^エクスポート完了 \(lib-1-\d{4}-\d\d-\d\d-\d{6}\.ovlib\)$/);
      const stamps = new Set((await calls(page, 'resolve_export_dest')).map((a) => a.stamp));
      assert.equal(stamps.size, 1, 'one stamp for the whole run');
      assert.equal(JSON.parse((await calls(page, 'save_library_io_prefs')).at(-1).payload).other, 1, 'stored values are merged');
      assert.equal(await page.locator('library-io-dialog .run').isDisabled(), true, 'done until something changes');
      assert.equal(await page.locator('library-io-dialog .cancel').textContent(), '閉じる');
      await page.close();
    }
  });

  test('in the English window the failed rows explain the native refusals in English', async () => {
    const page = await dialogPage();
    await page.evaluate(async () => {
      await (await window.__load('i18n')).switchLocale('en', false);
      window.__fake.reply('resolve_export_dest', (a) => `${a.destDir}/x${a.libraryId}.ovlib`);
      window.__fake.reply('export_library', (a) => Promise.reject(a.libraryId === 1
        ? '出力先は絶対パスで指定してください: exports/x1.ovlib'
        : 'ライブラリルート配下には出力できません。別のフォルダを選択してください。'));
      return window.__dialog.openExport(null);
    });
    await page.locator('library-io-dialog tr[data-library="3"]').waitFor({ timeout: WAIT_MS });
    await page.locator('library-io-dialog .run').click();
    await page.waitForFunction(() => !document.querySelector('library-io-dialog').busy, null, { timeout: WAIT_MS });
    const title = (id) => page.locator(`library-io-dialog tr[data-library="${id}"] .state span`).getAttribute('title');
    assert.equal(await title(1), 'Give the destination as an absolute path: exports/x1.ovlib');
    assert.equal(await title(2), 'Cannot write inside a library folder. Choose another folder.');
    const shown = (id) => page.locator(`library-io-dialog tr[data-library="${id}"] .state`).evaluate((c) => c.innerText.split('\n'));
    assert.deepEqual(await shown(2), ['Export failed', 'Cannot write inside a library folder. Choose another folder.']);
    // A refusal of the app's data folder, seen whole with the dialog's footer.
    await page.evaluate(() => {
      window.__fake.reply('export_library', () => Promise.reject('アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。'));
      return window.__dialog.openExport(1);
    });
    await page.locator('library-io-dialog tr[data-library="1"]').waitFor({ timeout: WAIT_MS });
    await page.locator('library-io-dialog .run').click();
    await page.waitForFunction(() => !document.querySelector('library-io-dialog').busy, null, { timeout: WAIT_MS });
    assert.deepEqual(await shown(1), ['Export failed', "Cannot write inside the app's data folder. Choose another folder."]);
    const box = await page.locator('library-io-dialog tr[data-library="1"] .state .reason').evaluate((r) => {
      const cell = r.closest('td').getBoundingClientRect();
      const own = r.getBoundingClientRect();
      return { inside: own.right <= cell.right + 0.5 && own.width > 0, cut: r.scrollWidth > r.clientWidth };
    });
    assert.deepEqual(box, { inside: true, cut: false }, 'the reason is shown whole inside its cell');
    await shot(page, 'library-export-refused-en');

    // The listing's own refusal in the status line.
    await page.evaluate(() => {
      window.__fake.fail('list_libraries', 'ライブラリが見つかりません');
      return window.__dialog.openExport(null);
    });
    await page.locator('library-io-dialog footer .status span', { hasText: 'The library was not found' }).waitFor({ timeout: WAIT_MS });
    await page.close();
  });

  test('opened for one library only that one is checked; cancelling stops before the next library', async () => {
    const page = await dialogPage();
    await page.evaluate(() => {
      window.__fake.reply('resolve_export_dest', (a) => `${a.destDir}/x${a.libraryId}.ovlib`);
      window.__fake.reply('export_library', () => new Promise((_, reject) => (window.__reject = reject)));
      return window.__dialog.openExport(2);
    });
    await page.locator('library-io-dialog tr[data-library="3"]').waitFor({ timeout: WAIT_MS });
    const checked = await page.evaluate(() => [...document.querySelector('library-io-dialog').shadowRoot.querySelectorAll('tbody input')].map((i) => i.checked));
    assert.deepEqual(checked, [false, true, false]);
    await page.locator('library-io-dialog tbody tr[data-library="3"] input').check();
    await page.locator('library-io-dialog .run').click();
    await waitCalls(page, 'export_library');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__closed), 0, 'no closing while busy');
    await page.locator('library-io-dialog .cancel').click();
    await waitCalls(page, 'cancel_library_io');
    await page.evaluate(() => window.__reject('キャンセルしました'));
    await page.waitForFunction(() => !document.querySelector('library-io-dialog').busy, null, { timeout: WAIT_MS });
    assert.equal((await calls(page, 'export_library')).length, 1);
    assert.equal(await status(page), 'キャンセルしました');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__closed), 1);
    await page.close();
  });
});

// The program's preview reply: every key, in its order.
const preview = (displayName, fileCount, originalUuid, contentFingerprint, alreadyImportedAs, replacesLibraryIds) => ({
  displayName, fileCount, waveformIncluded: true, tagsIncluded: false, exportedAt: 1700000000, sourceAppVersion: '0.7.4',
  schemaVersion: 2, originalUuid, contentFingerprint, alreadyImportedAs, replacesLibraryIds,
});
const MANIFESTS = {
  '/b/foley.ovlib': preview('Foley', 100, 'u1', 'f1', null, []),
  '/b/foley-v2.ovlib': preview('Foley v2', 100, 'u1', null, null, []),
  '/b/amb.ovlib': preview('Ambience', 40, 'u2', 'f2', 'Ambience', [7]),
};
// The program's import reply of a held import.
const HELD = {
  libraryId: 0, fileCount: 0, totalInOvlib: 40, replaced: null, carriedItems: 0, droppedItems: 0, droppedItemsOldMissing: 0,
  smartRepointed: 0, replaceFailed: [], replaceError: null, replaceCheckFailed: false, heldBusy: ['Ambience'], tagsCarried: 0,
  ratingsKept: 0, replacedIds: [],
};

async function importPage(theme = 'dark', picked = ['/b/foley.ovlib', ' /b/foley.ovlib ', '/b/broken.ovlib', '/b/foley-v2.ovlib'], portable = false, locale = 'ja') {
  const page = await dialogPage(theme);
  if (locale !== 'ja') await page.evaluate(async (l) => (await window.__load('i18n')).switchLocale(l, false), locale);
  await page.evaluate(([manifests, files, isPortable]) => {
    window.__fake.reply('get_portable_info', { isPortable });
    window.__fake.reply('pick_ovlib_files', files)
      .reply('read_ovlib_manifest', (a) => manifests[a.ovlibPath] ?? Promise.reject('not a library bundle'))
      .reply('match_ovlib_root', (a) => ({ matchedRoot: `${a.searchRoot}/found`, total: 100, matched: 90, missing: 6, missingExamples: ['a.wav', 'b.wav'] }))
      .reply('predict_import_drops', (a) => a.ovlibPaths.map(() => ({ dropped: 3, droppedOldMissing: 1, unknown: false })))
      .reply('finalize_library_imports', null).reply('refresh_library_watch', null);
    let id = 40;
    // Replaces exactly the confirmed libraries, as the program does.
    window.__fake.reply('import_library', (a) => ({
      libraryId: ++id, fileCount: 96, totalInOvlib: 100, replaced: (a.replaceLibraryIds ?? []).length ? 'Foley' : null,
      carriedItems: 5, droppedItems: 3, droppedItemsOldMissing: 1, smartRepointed: 0, replaceFailed: [], replaceError: null,
      replaceCheckFailed: false, heldBusy: [], tagsCarried: 0, ratingsKept: 0, replacedIds: a.replaceLibraryIds ?? [],
    }));
    return window.__dialog.openImport();
  }, [MANIFESTS, picked, portable]);
  await page.locator('library-io-dialog .add').click();
  await page.waitForFunction(() => document.querySelector('library-io-dialog').manifestLoading === 0
    && document.querySelector('library-io-dialog').importRows.length > 0, null, { timeout: WAIT_MS });
  return page;
}
const rowOf = (page, path) => page.locator(`library-io-dialog tr[data-path="${path}"]`);
const waitIdle = (page) => page.waitForFunction(() => !document.querySelector('library-io-dialog').busy, null, { timeout: WAIT_MS });

describe('library import', () => {
  test('a bundle added twice is listed once; an unreadable one stays unchecked; matching shows what is short', async () => {
    const page = await importPage();
    const paths = await page.evaluate(() => document.querySelector('library-io-dialog').importRows.map((r) => [r.path, r.checked, r.searchRoot]));
    assert.deepEqual(paths, [['/b/foley.ovlib', true, '/media/sfx'], ['/b/broken.ovlib', false, '/media/sfx'], ['/b/foley-v2.ovlib', true, '/media/sfx']]);
    assert.equal(await rowOf(page, '/b/broken.ovlib').locator('td.check input').isDisabled(), true);
    assert.equal(await rowOf(page, '/b/broken.ovlib').locator('.state span').getAttribute('title'), 'not a library bundle');
    assert.equal(JSON.parse((await calls(page, 'save_library_io_prefs')).at(-1).payload).lastOvlibDir, '/b');
    assert.equal(await page.locator('library-io-dialog .run').isDisabled(), true, 'nothing matched yet');
    // Before anything is imported the dialog says that tags do not come with a bundle.
    assert.equal(await page.locator('library-io-dialog .guide .no-tags').textContent(),
      'ライブラリファイルにタグは含まれません。新しく取り込んだライブラリにはタグがありません (古いコピーを上書きするときは、そのコピーのタグを引き継ぎます)');
    await page.evaluate(async () => (await window.__load('i18n')).switchLocale('en', false));
    assert.match(await page.locator('library-io-dialog .guide').innerText(), /Library files carry no tags: a library imported as new has none/);
    await page.evaluate(async () => (await window.__load('i18n')).switchLocale('ja', false));
    await page.locator('library-io-dialog .match').click();
    await waitIdle(page);
    assert.deepEqual((await calls(page, 'match_ovlib_root')).map((a) => [a.ovlibPath, a.searchRoot, a.precision]),
      [['/b/foley.ovlib', '/media/sfx', 'size'], ['/b/foley-v2.ovlib', '/media/sfx', 'size']]);
    const cell = rowOf(page, '/b/foley.ovlib').locator('.state span');
    assert.equal(await cell.textContent(), '準備完了 (4 件不足)');
    assert.equal(await cell.getAttribute('title'), '4 個のファイルは内容が一致しないためインポートされません - /media/sfx/found');
    assert.equal(await status(page), 'マッチング完了: 2 / 2 ライブラリの音声ソースが見つかりました');
    assert.ok(await page.locator('library-io-dialog .warn-box').textContent().then((t) => t.includes('8 件がコレクションから外れます')));
    await page.locator('library-io-dialog select.precision').selectOption('header');
    assert.equal(await cell.count(), 0, 'a new precision needs a new match');
    assert.equal(await page.locator('library-io-dialog .run').isDisabled(), true);
    await page.close();
  });

  test('declining the confirmation imports nothing; accepting imports with trimmed names and marks the overwritten row', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await importPage(theme);
      await page.locator('library-io-dialog .match').click();
      await waitIdle(page);
      await rowOf(page, '/b/foley.ovlib').locator('input.name').fill('  Foley Pro  ');
      await page.locator('library-io-dialog .warn-box').waitFor({ timeout: WAIT_MS });
      await shot(page, `library-import-${theme}`);
      if (theme === 'light') {
        await page.close();
        continue;
      }
      await page.locator('library-io-dialog .run').click();
      await page.locator('ov-confirm-dialog .message').waitFor({ timeout: WAIT_MS });
      const text = await page.locator('ov-confirm-dialog .message').textContent();
      assert.ok(text.startsWith('このインポートで 8 件がコレクションから外れます。インポートしますか?\n\n・新しいライブラリに一致する音がない: 6\n・既存ライブラリのデータが見つからない: 2\n\nライブラリごと:\n• Foley Pro: 4\n• Foley v2: 4'), text);
      await page.locator('ov-confirm-dialog .cancel').click();
      await settle(page);
      // English marks the reasons with the source's ・ and the rows with a bullet.
      await page.evaluate(async () => (await window.__load('i18n')).switchLocale('en', false));
      await page.locator('library-io-dialog .run').click();
      await page.locator('ov-confirm-dialog .message').waitFor({ timeout: WAIT_MS });
      const english = await page.locator('ov-confirm-dialog .message').textContent();
      assert.ok(english.startsWith('This import will take 8 items out of collections. Import anyway?\n\n・No matching sound in the new library: 6\n'
        + '・The existing library\'s data could not be found: 2\n\nBy library:\n• Foley Pro: 4\n• Foley v2: 4'), english);
      await page.locator('ov-confirm-dialog .cancel').click();
      await settle(page);
      await page.evaluate(async () => (await window.__load('i18n')).switchLocale('ja', false));
      assert.equal((await calls(page, 'import_library')).length, 0);
      await page.locator('library-io-dialog .run').click();
      await page.locator('ov-confirm-dialog .confirm').click();
      await waitIdle(page);
      // The second bundle of the same library may replace what the first just imported.
      assert.deepEqual((await calls(page, 'import_library')).map((a) => [a.displayName, a.finalize, a.searchRoot, a.replaceLibraryIds]),
        [['Foley Pro', false, '/media/sfx', []], ['Foley v2', false, '/media/sfx', [41]]]);
      assert.equal(await rowOf(page, '/b/foley.ovlib').locator('.state span').textContent(), '上書き済み (詳細を確認)');
      assert.equal(await rowOf(page, '/b/foley-v2.ovlib').locator('.state span').textContent(), '4 件をコレクションから除外 (上書き)');
      assert.deepEqual(await page.evaluate(() => window.__imported), [{ replacements: [{ oldId: 41, newId: 42 }] }]);
      assert.equal((await calls(page, 'finalize_library_imports')).length, 1);
      assert.equal((await calls(page, 'refresh_library_watch')).length, 1);
      assert.equal(await status(page), 'インポート完了: 2 ライブラリ (確認が必要な行があります)');
      await page.close();
    }
  });

  // The portable edition searches the storage it runs from: no search folder
  // is asked for, and the program is sent none, to match and to import.
  test('the portable edition asks for no search folder and sends none', async () => {
    const page = await importPage('dark', ['/b/foley.ovlib'], true);
    assert.match(await page.locator('library-io-dialog .guide').innerText(), /このストレージ内で音声フォルダを探します/);
    assert.equal(await page.locator('library-io-dialog input.root').count(), 0, 'no search folder per bundle');
    assert.equal(await page.locator('library-io-dialog input.bulk').count(), 0, 'no search folder for all');
    await page.locator('library-io-dialog .match').click();
    await waitIdle(page);
    assert.deepEqual((await calls(page, 'match_ovlib_root')).map((a) => [a.ovlibPath, a.searchRoot]), [['/b/foley.ovlib', '']]);
    assert.equal(await rowOf(page, '/b/foley.ovlib').locator('.state span').textContent(), '準備完了 (4 件不足)');
    await page.locator('library-io-dialog .run').click();
    await page.locator('ov-confirm-dialog .confirm').click();
    await waitIdle(page);
    assert.deepEqual((await calls(page, 'import_library')).map((a) => [a.ovlibPath, a.searchRoot]), [['/b/foley.ovlib', '']]);
    assert.match(await status(page), /^インポート完了: 1 ライブラリ/);
    assert.equal(JSON.parse((await calls(page, 'save_library_io_prefs')).at(-1).payload).searchRoot, '/media/sfx',
      'the standard edition\'s folder stays as it was');
    await page.close();
  });

  // A bundle refused by the program for what its database lacks, and a match
  // that found nothing, each worded whole in the window's language.
  const DAMAGED = "meta.db に必要なスキーマ要素 'column:files.analyzed_at' がありません。壊れた .ovlib の可能性があります。";
  const wordings = [
    { locale: 'en', damaged: "meta.db lacks the schema element 'column:files.analyzed_at'. The .ovlib may be damaged.",
      none: 'No matching files found. Check the search location and precision.', nonePortable: 'No matching files found on this storage. Check the precision.' },
    { locale: 'zh-Hans', damaged: "meta.db 中缺少必需的架构元素 'column:files.analyzed_at'。该 .ovlib 可能已损坏。",
      none: '未找到匹配的文件。请检查搜索位置和精度。', nonePortable: '在此存储中未找到匹配的文件。请检查精度。' },
  ];
  for (const w of wordings) {
    test(`a damaged bundle and a match that found nothing, in the ${w.locale} window`, async () => {
      for (const portable of [false, true]) {
        const page = await importPage('dark', ['/b/foley.ovlib'], portable, w.locale);
        await page.evaluate((damaged) => {
          window.__fake.reply('pick_ovlib_files', ['/b/damaged.ovlib']).reply('read_ovlib_manifest', () => Promise.reject(damaged));
          window.__fake.reply('match_ovlib_root', () => ({ matchedRoot: null, total: 100, matched: 0, missing: 100, missingExamples: [] }));
        }, DAMAGED);
        await page.locator('library-io-dialog .add').click();
        await page.waitForFunction(() => document.querySelector('library-io-dialog').importRows.length === 2
          && document.querySelector('library-io-dialog').manifestLoading === 0, null, { timeout: WAIT_MS });
        assert.equal(await rowOf(page, '/b/damaged.ovlib').locator('.state span').getAttribute('title'), w.damaged);
        await page.locator('library-io-dialog .match').click();
        await waitIdle(page);
        assert.equal(await status(page), portable ? w.nonePortable : w.none, portable ? 'portable' : 'standard');
        await page.close();
      }
    });
  }

  test('an empty name is refused without a call; a held bundle alone ends in the held status', async () => {
    const page = await importPage('dark', ['/b/amb.ovlib', '/b/foley.ovlib']);
    await page.evaluate((held) => window.__fake.reply('predict_import_drops', (a) => a.ovlibPaths.map(() => ({ dropped: 0, droppedOldMissing: 0, unknown: false })))
      .reply('import_library', () => held), HELD);
    await page.locator('library-io-dialog .match').click();
    await waitIdle(page);
    assert.ok((await page.locator('library-io-dialog .warn-box').textContent()).includes('すでにインポート済み'));
    await rowOf(page, '/b/foley.ovlib').locator('input.name').fill('   ');
    await page.locator('library-io-dialog .run').click();
    await waitIdle(page);
    await page.waitForFunction(() => document.querySelector('library-io-dialog').importRows.every((r) => r.result.kind !== 'match'), null, { timeout: WAIT_MS });
    assert.deepEqual((await calls(page, 'import_library')).map((a) => [a.ovlibPath, a.replaceLibraryIds]), [['/b/amb.ovlib', [7]]]);
    assert.equal(await rowOf(page, '/b/foley.ovlib').locator('.state span').getAttribute('title'), 'ライブラリ名を入力してください');
    assert.equal(await rowOf(page, '/b/amb.ovlib').locator('.state span').textContent(), 'インポート保留');
    assert.equal(await status(page), 'インポート完了: 0 / 2 ライブラリ (失敗あり)');
    assert.equal((await calls(page, 'finalize_library_imports')).length, 0);
    await page.close();
  });
});
