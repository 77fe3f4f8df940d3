// The library tree in headless Chromium against the fake back end: nesting,
// scope choices with the lineage rule, stale loads, and moving by dragging.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const ORGS = [{ id: 1, name: 'Studio', parentFolderId: null, color: '#46a758', sortOrder: 0 }];
const LIBS = [
  { id: 10, name: 'Foley', rootPath: '/sfx/foley', fileCount: 1200, parentFolderId: 1, sortOrder: 0 },
  { id: 11, name: 'Ambience', rootPath: '/sfx/amb', fileCount: 300, parentFolderId: 1, sortOrder: 1 },
  { id: 12, name: 'Weapons', rootPath: '/sfx/weapons', fileCount: 50, parentFolderId: null, sortOrder: 0, rootMissing: true },
];
const FOLDERS = { 10: [{ name: 'doors', path: 'doors', dirId: 100, deepFileCount: 40, children: [{ name: 'wood', path: 'doors/wood', dirId: 101, deepFileCount: 10, children: [] }] }] };

async function libPage(theme = 'dark', libraries = LIBS) {
  const page = await harnessPage({ theme, width: 360, height: 420, clock: true });
  await page.evaluate(async ([orgs, libs, folders]) => {
    window.__fake.reply('list_libraries', libs).reply('get_organizing_tree', orgs).reply('get_folder_tree', (a) => folders[a.libraryId] ?? []);
    await window.__load('libraries');
    document.body.style.cssText = 'margin:0;height:100vh;display:flex;flex-direction:column;background:var(--bg-pane)';
    const t = document.createElement('library-tree');
    t.style.cssText = 'flex:1;min-height:0';
    t.expanded = { libs: [10], folders: ['10:doors'], orgs: [1] };
    window.__scopes = [];
    t.addEventListener('scope-selection-changed', (e) => {
      window.__scopes.push(e.detail);
      t.selection = e.detail.nodes.map((n) => n.ref);
    });
    document.body.append(t, document.createElement('ov-toast'));
    await t.refresh();
    await t.updateComplete;
  }, [ORGS, libraries, FOLDERS]);
  await page.locator('library-tree .row[data-key="dir:10:doors/wood"]').waitFor({ timeout: WAIT_MS });
  return page;
}
const row = (page, key) => page.locator(`library-tree .row[data-key="${key}"]`);
const keys = (page) => page.evaluate(() => [...document.querySelector('library-tree').shadowRoot.querySelectorAll('.scroll .row')].map((r) => r.dataset.key));

describe('library tree', () => {
  test('organizing folders hold libraries, libraries their folders; counts add up; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await libPage(theme);
      assert.deepEqual(await keys(page), ['of:1', 'lib:10', 'dir:10:doors', 'dir:10:doors/wood', 'lib:11', 'lib:12']);
      assert.equal(await row(page, 'of:1').locator('.count').textContent(), '1,500');
      assert.equal(await row(page, 'lib:12').locator('.warn').count(), 1);
      await shot(page, `library-tree-${theme}`);
      await page.close();
    }
  });

  test('the tree tells what lies beside it how wide its scrollbar is, and again when it has none', async () => {
    const page = await libPage();
    // This Chromium draws no scrollbars; the box reports an 11 px one while its rows run past its bottom, as the window's does.
    await page.evaluate(() => {
      const s = document.querySelector('library-tree').shadowRoot.querySelector('.scroll');
      Object.defineProperty(s, 'clientWidth', { get: () => s.offsetWidth - (s.scrollHeight > s.offsetHeight ? 11 : 0) });
    });
    const gutterIs = async (want, what) => {
      const read = () => getComputedStyle(document.querySelector('library-tree')).getPropertyValue('--tree-scrollbar-gutter').trim();
      await page.waitForFunction(([r, w]) => eval(r)() === w, [`(${read})`, want], { timeout: WAIT_MS }).catch(() => {});
      assert.equal(await page.evaluate(read), want, what);
    };
    await page.evaluate(() => (document.querySelector('library-tree').style.cssText = 'flex:none;height:80px'));
    await gutterIs('11px', 'rows past the bottom bring the scrollbar');
    await page.evaluate(() => (document.querySelector('library-tree').style.cssText = 'flex:1;min-height:0'));
    await gutterIs('0px', 'all rows in view');
    await page.close();
  });

  test('a library whose catalogue cannot be opened now stays listed, marked with its reason', async () => {
    const reason = 'データフォルダのディスクがいっぱいのため、このライブラリを開けません。空きができると自動で開きます。';
    const page = await libPage('dark', [...LIBS, { id: 13, name: 'Archive', rootPath: '', displayPath: '/sfx/archive', fileCount: 0,
      parentFolderId: null, sortOrder: 1, unavailable: reason }]);
    const mark = row(page, 'lib:13').locator('.warn.unavailable');
    assert.equal(await mark.count(), 1);
    assert.equal(await mark.getAttribute('title'), reason);
    assert.equal(await row(page, 'lib:10').locator('.warn').count(), 0);
    await page.close();
  });

  // The program sends the damage's kind and file; each language words it, and
  // the log's Japanese reason is never what an English or Chinese window shows.
  test('a damaged library\'s mark says what is wrong in the window\'s language', async () => {
    const KANA = /[\u3040-\u30ff]/;
    const file = '/data/libs/a1/meta.db';
    const damaged = { id: 13, name: 'Archive', rootPath: '', displayPath: '/sfx/archive', fileCount: 0, parentFolderId: null, sortOrder: 1,
      unavailable: `このライブラリのデータベースは壊れているため開けません: (${file}): SQLite のデータベースではありません (先頭のヘッダがありません)`,
      unavailableDamage: { file, kind: 'native.db.not-sqlite', values: [] } };
    const cases = [
      ['ja', `このライブラリのデータベースは壊れているため開けません: ${file}: SQLite のデータベースではありません (先頭のヘッダがありません)`],
      ['en', `This library's database is damaged and cannot be opened: ${file}: `],
      ['zh-Hans', `此音效库的数据库已损坏，无法打开：${file}：`],
      ['zh-Hant', `此音效庫的資料庫已損壞，無法開啟：${file}：`],
    ];
    for (const [locale, says] of cases) {
      const page = await libPage('dark', [...LIBS, damaged]);
      await page.evaluate(async (l) => {
        await (await import('/src/i18n/localization.ts')).switchLocale(l, false);
        const t = document.querySelector('library-tree');
        t.requestUpdate();
        await t.updateComplete;
      }, locale);
      const title = await row(page, 'lib:13').locator('.warn.unavailable').getAttribute('title');
      assert.ok(title.startsWith(says), `${locale}: ${title}`);
      if (locale !== 'ja') assert.ok(!KANA.test(title), `${locale}: ${title}`);
      await page.close();
    }
  });

  test('a folder chosen with ctrl replaces its library; an organizing folder stands for its libraries', async () => {
    const page = await libPage();
    // Clicks set apart past the double-click interval on the page's clock.
    await row(page, 'lib:10').click();
    await page.clock.fastForward(450);
    await row(page, 'dir:10:doors/wood').click({ modifiers: ['Control'] });
    await page.clock.fastForward(450);
    await row(page, 'of:1').click({ modifiers: ['Control'] });
    const scopes = await page.evaluate(() => window.__scopes.map((s) => s.nodes.map((n) => [n.ref.kind, n.ref.id, n.libraryIds, n.path ?? null])));
    assert.deepEqual(scopes, [
      [['lib', 10, [10], null]],
      [['dir', 101, [], 'doors/wood']],
      [['dir', 101, [], 'doors/wood'], ['org', 1, [10, 11], null]],
    ]);
    await page.close();
  });

  test('a library dropped on the upper half of another goes before it; into an organizing folder at the end', async () => {
    const page = await libPage();
    await page.evaluate(() => window.__fake.reply('move_tree_node', null));
    const drag = async (from, to, fraction) => {
      const a = await row(page, from).boundingBox();
      const b = await row(page, to).boundingBox();
      await page.mouse.move(a.x + 80, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 80, a.y + a.height / 2 + 12, { steps: 3 });
      await page.mouse.move(b.x + 80, b.y + b.height * fraction, { steps: 4 });
      await page.mouse.up();
    };
    await drag('lib:11', 'lib:10', 0.2);
    await waitCalls(page, 'move_tree_node');
    await drag('lib:12', 'of:1', 0.5);
    await waitCalls(page, 'move_tree_node', 2);
    assert.deepEqual(await calls(page, 'move_tree_node'), [
      { kind: 'library', id: 11, newParentFolderId: 1, newIndex: 0 },
      { kind: 'library', id: 12, newParentFolderId: 1, newIndex: 1000000 },
    ]);
    await page.close();
  });

  test('a newer refresh wins over a slower older one', async () => {
    const page = await libPage();
    const shown = await page.evaluate(async () => {
      const f = window.__fake;
      let n = 0;
      let release;
      f.reply('list_libraries', () => (++n === 1 ? new Promise((r) => (release = () => r([{ id: 1, name: 'Old', rootPath: '/o', fileCount: 1 }])))
        : [{ id: 2, name: 'New', rootPath: '/n', fileCount: 2 }]));
      f.reply('get_organizing_tree', []);
      const t = document.querySelector('library-tree');
      const first = t.refresh();
      await t.refresh();
      release();
      await first;
      await t.updateComplete;
      return [...t.shadowRoot.querySelectorAll('.scroll .row .name')].map((e) => e.textContent);
    });
    assert.deepEqual(shown, ['New']);
    await page.close();
  });

  test('a scan shows its phase on the row; cancelling a first registration deletes the library, cancelling a rescan keeps it', async () => {
    const page = await libPage();
    await page.evaluate(() => {
      const f = window.__fake;
      window.__hold = {};
      f.reply('scan_library_async', (a) => {
        f.progressLater(a.onProgress, [{ libraryId: a.libraryId, phase: 'scanning', processed: 2, total: 9 }]);
        window.__hold[a.libraryId] = a.onProgress;
        return null;
      });
      f.reply('delete_library', null).reply('cancel_scan', null);
      const t = document.querySelector('library-tree');
      window.__finished = 0;
      t.addEventListener('scan-finished', () => window.__finished++);
      void t.startScan(11, { deleteOnCancel: true });
      void t.startScan(12, {});
    });
    await page.locator('library-tree .row[data-key="lib:11"] .status >> text=/2 \\/ 9/').waitFor({ timeout: WAIT_MS });
    assert.equal(await row(page, 'lib:11').getAttribute('class').then((c) => c.includes('unavailable')), true);
    // The tooltip is made when the pointer reaches the row.
    await row(page, 'lib:12').hover();
    assert.match(await row(page, 'lib:12').getAttribute('title'), /更新中/);
    await page.evaluate(([libs]) => {
      const f = window.__fake;
      f.reply('list_libraries', libs.filter((l) => l.id !== 11));
      f.emit('orvane://progress', { channel: window.__hold[11], payload: { libraryId: 11, phase: 'cancelled' } });
      f.emit('orvane://progress', { channel: window.__hold[12], payload: { libraryId: 12, phase: 'cancelled' } });
    }, [LIBS]);
    await waitCalls(page, 'delete_library');
    assert.deepEqual(await calls(page, 'delete_library'), [{ libraryId: 11 }]);
    await row(page, 'lib:11').waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.waitForFunction(() => window.__finished === 1, null, { timeout: WAIT_MS });
    assert.equal(await row(page, 'lib:12').count(), 1);
    await page.close();
  });
  // A library of 60 folders in a short window: the last one's child lies far below.
  async function longPage() {
    const page = await harnessPage({ theme: 'dark', width: 360, height: 300 });
    await page.evaluate(async () => {
      const folders = Array.from({ length: 60 }, (_, i) => {
        const name = `f${String(i).padStart(2, '0')}`;
        return { name, path: name, dirId: 1000 + i, deepFileCount: 1, children: i === 59 ? [{ name: 'deep', path: 'f59/deep', dirId: 2000, deepFileCount: 1 }] : [] };
      });
      window.__fake.reply('list_libraries', [{ id: 10, name: 'Big', rootPath: '/big', fileCount: 60, parentFolderId: 1, color: '#e5484d' }])
        .reply('get_organizing_tree', [{ id: 1, name: 'Studio', parentFolderId: null }]).reply('get_folder_tree', folders);
      await window.__load('libraries');
      document.body.style.cssText = 'margin:0;height:100vh;display:flex;flex-direction:column';
      const t = document.createElement('library-tree');
      t.style.cssText = 'flex:1;min-height:0';
      window.__scopes = [];
      t.addEventListener('scope-selection-changed', (e) => {
        window.__scopes.push(e.detail);
        t.selection = e.detail.nodes.map((n) => n.ref);
      });
      // The shell passes back what the tree opens.
      t.addEventListener('expand-changed', (e) => (t.expanded = e.detail));
      document.body.append(t);
      await t.refresh();
      await t.updateComplete;
    });
    return page;
  }

  test('revealing a deep folder opens what lies above it, selects it and scrolls it into view', async () => {
    const page = await longPage();
    assert.equal(await page.evaluate(() => document.querySelector('library-tree').revealAndSelect({ kind: 'dir', id: 2000, libraryId: 10 })), true);
    await row(page, 'dir:10:f59/deep').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => {
      const t = document.querySelector('library-tree');
      const r = t.shadowRoot.querySelector('[data-key="dir:10:f59/deep"]')?.getBoundingClientRect();
      const s = t.shadowRoot.querySelector('.scroll').getBoundingClientRect();
      return !!r && r.top >= s.top && r.bottom <= s.bottom + 0.5;
    }, null, { timeout: WAIT_MS });
    const last = await page.evaluate(() => window.__scopes.at(-1).nodes.map((n) => [n.ref.kind, n.ref.id, n.path, n.effectiveColor]));
    // The folder has no colour of its own: it shows its library's.
    assert.deepEqual(last, [['dir', 2000, 'f59/deep', '#e5484d']]);
    assert.equal(await page.evaluate(() => document.querySelector('library-tree').revealAndSelect({ kind: 'dir', id: 4242, libraryId: 10 })), false);
    await page.close();
  });

  test('a restored scope is matched by folder path and by lineage; badge names resolve or report the node gone', async () => {
    const page = await longPage();
    const r = await page.evaluate(() => {
      const t = document.querySelector('library-tree');
      const d = (ref, path) => ({ ref, name: '?', color: null, effectiveColor: null, libraryIds: [], ...(path ? { path } : {}) });
      const brief = (nodes) => nodes.map((n) => [n.ref.kind, n.ref.id, n.name]);
      return {
        // A folder's stale record id is replaced by the one its path has now; gone nodes drop out.
        stale: brief(t.normalizeScopeSelection([d({ kind: 'dir', id: 7, libraryId: 10 }, 'f03'), d({ kind: 'lib', id: 77, libraryId: 77 }),
          d({ kind: 'dir', id: 8, libraryId: 10 }, 'gone'), d({ kind: 'org', id: 1, libraryId: null })])),
        // A folder after its library replaces it, as a Ctrl-click would.
        lineage: brief(t.normalizeScopeSelection([d({ kind: 'lib', id: 10, libraryId: 10 }), d({ kind: 'dir', id: 1003, libraryId: 10 }, 'f03')])),
        badges: [
          { kind: 'library', libraryId: 10 }, { kind: 'library', libraryId: 77 }, { kind: 'library', libraryId: null },
          { kind: 'dir', libraryId: 10, dirPath: 'f59/deep' }, { kind: 'dir', libraryId: 10, dirPath: 'nope' }, { kind: 'org', folderId: 1 }, { kind: 'org', folderId: 5 },
        ].map((b) => t.resolveBadgeName(b) ?? String(t.resolveBadgeName(b))),
      };
    });
    assert.deepEqual(r.stale, [['dir', 1003, 'f03'], ['org', 1, 'Studio']]);
    assert.deepEqual(r.lineage, [['dir', 1003, 'f03']]);
    assert.deepEqual(r.badges, [
      { name: 'Big', color: '#e5484d' }, 'null', 'undefined', { name: 'deep', color: '#e5484d' }, 'null', { name: 'Studio', color: null }, 'null',
    ]);
    await page.close();
  });

  test('rows count hits within the result, an organizing folder summing its libraries; no hits dims; watched libraries show it', async () => {
    const page = await libPage();
    const rows = () => page.evaluate(() => Object.fromEntries([...document.querySelector('library-tree').shadowRoot.querySelectorAll('.scroll .row')]
      .map((r) => [r.dataset.key, `${r.querySelector('.count').textContent}${r.classList.contains('no-hits') ? ' dim' : ''}${r.querySelector('.watch') ? ' watched' : ''}`])));
    await page.evaluate(async () => {
      const t = document.querySelector('library-tree');
      t.libraries = t.libraries.map((l) => (l.id === 10 ? { ...l, watchEnabled: true } : l));
      t.facetCounts = { noSelection: false, libraryHits: { 10: 7, 11: 0 }, dirHits: { 100: 5 } };
      await t.updateComplete;
    });
    assert.deepEqual(await rows(), {
      'of:1': '7 / 1,500', 'lib:10': '7 / 1,200 watched', 'dir:10:doors': '5 / 40 watched', 'dir:10:doors/wood': '0 / 10 dim watched',
      'lib:11': '0 / 300 dim', 'lib:12': '0 / 50 dim',
    });
    await page.evaluate(async () => {
      const t = document.querySelector('library-tree');
      t.facetCounts = { noSelection: true, libraryHits: { 10: 7 }, dirHits: {} };
      await t.updateComplete;
    });
    assert.equal((await rows())['lib:10'], '1,200 watched');
    await page.close();
  });

  test('a library whose syncing waits shows a mark saying for what, in the language shown, until the hold ends', async () => {
    const removal = 'ライブラリの登録 20 件のうち 19 件が見つからないため同期を中止しました';
    const page = await libPage('dark', [
      { ...LIBS[0], watchEnabled: true, syncHeld: { kind: 'disk-full', reason: 'the disk is full: syncing waits for free space and resumes by itself' } },
      { ...LIBS[1], watchEnabled: true, syncHeld: { kind: 'removal', reason: removal, missing: 19, rows: 20 } },
      { ...LIBS[2], rootMissing: false, watchEnabled: true, syncHeld: { kind: 'some-later-kind', reason: 'waits for something new' } },
      // core.db damaged: the file to put back is named, not the library's catalogue.
      { id: 13, name: 'Crowds', rootPath: '/sfx/crowds', fileCount: 5, parentFolderId: null, sortOrder: 1, watchEnabled: true,
        syncHeld: { kind: 'data-file', reason: "core.db in Orvane's data folder is damaged", file: 'core.db' } },
    ]);
    const title = (key, mark) => row(page, key).locator(mark).getAttribute('title');
    const cases = [
      { locale: 'en', fullDisk: "Real-time updates: syncing waits\nThe data folder's disk is full. Syncing resumes by itself once there is space",
        removal: "Real-time updates: syncing waits\n19 files of the 20 the library holds can no longer be found. Check that its drive is connected. If they were really deleted, rescan the library: its rescan removes them",
        unknown: 'Real-time updates: syncing waits\nwaits for something new', enabled: 'Real-time updates: enabled',
        dataFile: 'Real-time updates: syncing waits\ncore.db in the data folder is damaged. Syncing resumes by itself once it is put back from a backup (real-time updates stay on)' },
      { locale: 'zh-Hans', fullDisk: '实时更新：同步等待中\n数据文件夹所在的磁盘已满。有可用空间后会自动恢复同步',
        removal: '实时更新：同步等待中\n已登记的 20 个文件中有 19 个找不到。请确认驱动器已连接。如果确实已删除，请重新扫描音效库，扫描会移除它们',
        unknown: '实时更新：同步等待中\nwaits for something new', enabled: '实时更新：已启用',
        dataFile: '实时更新：同步等待中\n数据文件夹中的 core.db 已损坏。从备份恢复后会自动恢复同步（实时更新保持开启）' },
    ];
    for (const c of cases) {
      await page.evaluate(async (locale) => {
        await (await window.__load('i18n')).switchLocale(locale);
        await document.querySelector('library-tree').updateComplete;
      }, c.locale);
      await page.waitForFunction((l) => document.documentElement.lang === l, c.locale, { timeout: WAIT_MS });
      assert.equal(await title('lib:10', '.warn.sync-held'), c.fullDisk, c.locale);
      // Real-time updates are still on: the watch mark says syncing waits, on the library and its folders.
      assert.equal(await title('lib:10', '.watch'), c.fullDisk, c.locale);
      assert.equal(await title('dir:10:doors', '.watch'), c.fullDisk, c.locale);
      assert.equal(await title('lib:11', '.warn.sync-held'), c.removal, c.locale);
      assert.equal(await title('lib:12', '.warn.sync-held'), c.unknown, c.locale);
      assert.equal(await title('lib:13', '.warn.sync-held'), c.dataFile, c.locale);
      await row(page, 'of:1').hover();
      await row(page, 'lib:11').locator('.name').hover();
      const tip = await row(page, 'lib:11').getAttribute('title');
      assert.ok(tip.endsWith(`\n${c.removal}`), tip);
    }
    await shot(page, 'library-tree-sync-held');

    // The hold ends: the tree hears it on its next load.
    await page.evaluate(async (libs) => {
      window.__fake.reply('list_libraries', libs);
      await document.querySelector('library-tree').refresh();
      await document.querySelector('library-tree').updateComplete;
    }, [{ ...LIBS[0], watchEnabled: true, syncHeld: null }, LIBS[1]]);
    assert.equal(await row(page, 'lib:10').locator('.warn').count(), 0);
    assert.equal(await title('lib:10', '.watch'), cases.at(-1).enabled);
    await page.close();
  });

  test('real-time updates the program switched off show a mark saying so and that they come back; the user\'s own switch shows none', async () => {
    const page = await libPage('dark', [
      { ...LIBS[0], watchEnabled: false, watchOffByProgram: true },
      { ...LIBS[1], watchEnabled: false, watchOffByProgram: false },
    ]);
    const cases = [
      { locale: 'en', said: 'Real-time updates: switched off by Orvane\nSyncing failed repeatedly, so Orvane switched real-time updates off. They come back on by themselves once it works again' },
      { locale: 'zh-Hans', said: '实时更新：已由 Orvane 关闭\n同步连续失败，Orvane 已关闭实时更新。恢复正常后会自动重新开启' },
    ];
    for (const c of cases) {
      await page.evaluate(async (locale) => {
        await (await window.__load('i18n')).switchLocale(locale);
        await document.querySelector('library-tree').updateComplete;
      }, c.locale);
      await page.waitForFunction((l) => document.documentElement.lang === l, c.locale, { timeout: WAIT_MS });
      assert.equal(await row(page, 'lib:10').locator('.warn.watch-off').getAttribute('title'), c.said, c.locale);
      assert.equal(await row(page, 'lib:10').locator('.watch').count(), 0, 'off: no watch mark');
      assert.equal(await row(page, 'lib:11').locator('.warn').count(), 0, "the user's switch needs no reason");
    }
    // Back on by itself: the mark goes with the next load.
    await page.evaluate(async (libs) => {
      window.__fake.reply('list_libraries', libs);
      await document.querySelector('library-tree').refresh();
      await document.querySelector('library-tree').updateComplete;
    }, [{ ...LIBS[0], watchEnabled: true, watchOffByProgram: false }, LIBS[1]]);
    assert.equal(await row(page, 'lib:10').locator('.warn').count(), 0);
    assert.equal(await row(page, 'lib:10').locator('.watch').count(), 1);
    await page.close();
  });
});
