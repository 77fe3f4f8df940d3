// What an earlier run left unfinished, taken up by the window's start against
// the fake back end: the scans it cut off run again, in their order and as
// they were asked for, and the analysis it left waiting shows on the library
// rows until the live records take over. A failed read is logged and the
// window starts all the same.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, shot, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';

const LIBS = [
  { id: 1, name: 'Foley', rootPath: '/sfx/foley', displayPath: '/sfx/foley', fileCount: 10, parentFolderId: null, sortOrder: 0 },
  { id: 2, name: 'Ambience', rootPath: '/sfx/amb', displayPath: '/sfx/amb', fileCount: 40, parentFolderId: null, sortOrder: 1 },
];

// `unfinished` and `pending` are the two start-up reads' answers; a string fails the read with it.
// The program takes the scan of library `held` into its queue only when the test calls `__accept`.
function script(f, libs, unfinished, pending, held, records) {
  f.reply('list_libraries', libs).reply('get_folder_tree', []).reply('get_organizing_tree', [])
    .reply('list_library_sets', { sets: [], activeUuid: null }).reply('log_message', null)
    .reply('list_analysis_records', records);
  for (const [name, answer] of [['list_unfinished_scans', unfinished], ['list_pending_analysis', pending]]) {
    if (typeof answer === 'string') f.fail(name, answer);
    else f.reply(name, answer);
  }
  // Each scan reports it is under way and waits there until the test ends it.
  window.__channels = {};
  f.reply('scan_library_async', (a) => {
    window.__channels[a.libraryId] = a.onProgress;
    f.progressLater(a.onProgress, [{ libraryId: a.libraryId, phase: 'scanning', processed: 1280, total: 3000, currentFile: 'a.wav' }]);
    return a.libraryId === held ? new Promise((resolve) => (window.__accept = () => resolve(null))) : null;
  });
}
const setupWith = (unfinished, pending, held = null, records = []) =>
  new Function('f', `(${script.toString()})(f, ${JSON.stringify(LIBS)}, ${JSON.stringify(unfinished)}, ${JSON.stringify(pending)}, ${held}, ${JSON.stringify(records)})`);

const FULL_SCAN_OF_1 = [{ libraryId: 1, initialRegistration: false, fullScan: true, ucsAutotag: false }];
const WAITING_IN_2 = [{ libraryId: 2, total: 40, absent: 0, needsRescan: 0 }];

const row = (page, key) => page.locator(`app-shell library-tree .row[data-key="${key}"]`);
async function lampOf(page, key) {
  const lamp = row(page, key).locator('.lamp');
  return (await lamp.count()) ? lamp.getAttribute('class') : null;
}
// The tooltip is made when the pointer reaches the row.
async function tooltipOf(page, key) {
  await page.mouse.move(0, 0);
  await row(page, key).hover();
  return row(page, key).getAttribute('title');
}
const scanArgs = async (page) => (await calls(page, 'scan_library_async')).map(({ onProgress, ...args }) => args);
const finish = (page, libraryId) => page.evaluate((id) => window.__fake.emit('orvane://progress',
  { channel: window.__channels[id], payload: { libraryId: id, phase: 'done', processed: 3000, total: 3000 } }), libraryId);

describe('a start after an interrupted run', () => {
  test('the cut-off full scan runs again and shows its progress; the analysis left waiting shows as waiting', async () => {
    // A narrow left pane: the scan's status has to give way.
    const page = await startShell({ setup: setupWith(FULL_SCAN_OF_1, WAITING_IN_2), layout: { leftW: 200 } });
    await row(page, 'lib:1').locator('.status >> text=/1,280 \\/ 3,000/').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await scanArgs(page), [{ libraryId: 1, deleteOnCancel: false, ucsAutotag: false, fullScan: true, confirmRemovals: false }]);
    const order = await page.evaluate(() => window.__fake.calls.map((c) => c.name)
      .filter((n) => ['list_pending_analysis', 'list_unfinished_scans', 'scan_library_async'].includes(n)));
    assert.deepEqual(order, ['list_pending_analysis', 'list_unfinished_scans', 'scan_library_async']);
    assert.equal(await row(page, 'lib:1').locator('.status').getAttribute('title'), 'ファイルをスキャン中... ( 1,280 / 3,000 )');
    // Short of room the phase gives way; nothing of the status lies under the cancel button.
    const [counts, cancel] = await Promise.all(['.status .counts', '.cancel'].map((sel) => row(page, 'lib:1').locator(sel).boundingBox()));
    assert.ok(counts.x + counts.width <= cancel.x + 0.5, `the counts end at ${counts.x + counts.width}, the cancel button starts at ${cancel.x}`);
    assert.match(await lampOf(page, 'lib:1'), /\bupdating\b/);
    assert.match(await lampOf(page, 'lib:2'), /embedding-pending/);
    assert.match(await tooltipOf(page, 'lib:2'), /^\/sfx\/amb \(解析待ち\)/);
    await shot(page, 'interrupted-scan-resumed');
    await finish(page, 1);
    await row(page, 'lib:1').locator('.status').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal((await calls(page, 'scan_library_async')).length, 1);
    await page.close();
  });

  test('live analysis records take over from the start-up snapshot, and the lamp goes when the run ends', async () => {
    const page = await startShell({ setup: setupWith([], WAITING_IN_2) });
    await page.waitForFunction(() => !!document.querySelector('app-shell').shadowRoot.querySelector('library-tree')
      .shadowRoot.querySelector('.row[data-key="lib:2"] .lamp.embedding-pending'), null, { timeout: WAIT_MS });
    const record = (r) => page.evaluate((p) => window.__fake.emit('similarity-index-progress',
      { libraryId: 2, done: 0, total: 40, active: true, pending: false, etaSecs: null, failed: 0, lampOnly: false, ...p }), r);
    const steps = [
      ['running', { done: 5, etaSecs: 75 }, /embedding$/, /^\/sfx\/amb \(解析中 5 \/ 40、残り 1:15\)/],
      ['a lamp record keeps the run', { active: false, lampOnly: true }, /embedding$/, /解析中 5 \/ 40/],
      ['ended with files it could not read', { done: 40, active: false, failed: 2 }, /analysis-failed/, /2 件のファイルを読めませんでした/],
      ['live counts of missing files', { done: 40, active: false, countsOnly: true, absent: 3 }, /analysis-failed/, /見つからないファイル: 3/],
      ['ended with results the full data disk would not take', { done: 40, active: false, failed: 0, absent: 0, unstored: 4, storeError: 'database or disk is full' },
        /analysis-failed/, /^\/sfx\/amb\n4 件のファイルの解析結果を保存できませんでした: データフォルダのディスクがいっぱいです/],
      ['tried again by itself', { done: 0, active: true }, /embedding$/, /解析中 0 \/ 40/],
      ['ended clean', { done: 40, active: false, absent: 0 }, null, /^\/sfx\/amb$/],
    ];
    for (const [what, r, lamp, tip] of steps) {
      await record(r);
      await page.evaluate(() => document.querySelector('app-shell').updateComplete);
      const shown = await lampOf(page, 'lib:2');
      if (lamp) assert.match(String(shown), lamp, what);
      else assert.equal(shown, null, what);
      assert.match(await tooltipOf(page, 'lib:2'), tip, what);
    }
    await page.close();
  });

  // The program's first cycle after a restart ran, and failed on a file, before
  // the page listened: the file still lacks its analysis, yet nothing waits.
  test('an analysis that ended before the page listened shows how it ended, not a wait that nothing would end', async () => {
    const records = [
      { libraryId: 2, done: 0, total: 1, active: true, pending: true, etaSecs: null, failed: 0, lampOnly: false, seq: 3 },
      { libraryId: 2, done: 1, total: 1, active: false, pending: false, etaSecs: null, failed: 1, lampOnly: false, seq: 5 },
      { libraryId: 0, done: 3, total: 3, active: false, pending: false, etaSecs: null, failed: 1, unstored: 2, storeError: 'database or disk is full',
        lampOnly: false, seq: 6 },
    ];
    const page = await startShell({ setup: setupWith([], [{ libraryId: 2, total: 1, absent: 0, needsRescan: 0 }], null, records) });
    await waitCalls(page, 'list_unfinished_scans');
    await row(page, 'lib:2').locator('.lamp.analysis-failed').waitFor({ timeout: WAIT_MS });
    assert.match(await tooltipOf(page, 'lib:2'), /1 件のファイルを読めませんでした/);
    const scratchRow = () => document.querySelector('app-shell').shadowRoot.querySelector('collection-section')?.shadowRoot
      .querySelector('collection-tree')?.shadowRoot.querySelector('[data-key="sys-scratch"]');
    await page.waitForFunction((row) => !!new Function(`return (${row})()`)()?.querySelector('.lamp.failed'), scratchRow.toString(), { timeout: WAIT_MS });
    const scratchTip = await page.evaluate((row) => new Function(`return (${row})()`)().getAttribute('title'), scratchRow.toString());
    assert.match(scratchTip, /解析中に読めなかったファイル: 1/);
    assert.match(scratchTip, /2 件のファイルの解析結果を保存できませんでした: データフォルダのディスクがいっぱいです/);
    assert.equal(await page.evaluate(() => Object.keys(document.querySelector('app-shell').analysis.state.embedding).length), 0,
      'nothing shows as waiting');
    await page.close();
  });

  test('several cut-off scans are asked for one after another, a first registration again as one, with its UCS tagging', async () => {
    const page = await startShell({ setup: setupWith([{ libraryId: 2, initialRegistration: true, fullScan: false, ucsAutotag: true }, ...FULL_SCAN_OF_1], [], 2) });
    await waitCalls(page, 'scan_library_async');
    await row(page, 'lib:2').locator('.status >> text=/1,280 \\/ 3,000/').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await scanArgs(page), [{ libraryId: 2, deleteOnCancel: true, ucsAutotag: true, fullScan: false, confirmRemovals: false }]);
    // A first registration runs as one: the row cannot be used meanwhile.
    assert.match(await row(page, 'lib:2').getAttribute('class'), /unavailable/);
    await page.evaluate(() => window.__accept());
    await waitCalls(page, 'scan_library_async', 2);
    assert.deepEqual((await scanArgs(page))[1], { libraryId: 1, deleteOnCancel: false, ucsAutotag: false, fullScan: true, confirmRemovals: false });
    await page.close();
  });

  const failures = [
    ['the waiting analysis cannot be read', FULL_SCAN_OF_1, 'db locked', /起動時の解析待ちの読込に失敗: db locked/, 1],
    ['the unfinished scans cannot be read', 'db locked', WAITING_IN_2, /起動時の中断されたスキャンの読込に失敗: db locked/, 0],
  ];
  for (const [what, unfinished, pending, logged, scans] of failures) {
    test(`when ${what}, it is logged and the rest goes on`, async () => {
      const page = await startShell({ setup: setupWith(unfinished, pending) });
      await page.waitForFunction((re) => window.__fake.callsOf('log_message').some((c) => new RegExp(re).test(c.message)),
        logged.source, { timeout: WAIT_MS });
      if (scans) await row(page, 'lib:1').locator('.status >> text=/1,280 \\/ 3,000/').waitFor({ timeout: WAIT_MS });
      else await row(page, 'lib:2').locator('.lamp.embedding-pending').waitFor({ timeout: WAIT_MS });
      assert.equal((await calls(page, 'scan_library_async')).length, scans);
      await page.close();
    });
  }
});

// The end of a scan that left files out: how many were not registered, and
// why, in the window's language; a sound only the missing decoder could read
// is unreadable to the scan, not a sound that cannot be played.
describe('a scan that ends with files left out', () => {
  const refused = [
    { path: 'a/adpcm.wav', reason: '未対応フォーマット: AudioFormat 0x0011 は未対応です' },
    { path: 'a/chained.ogg', reason: 'デコーダーライブラリを読み込めません: FFmpeg could not be loaded: libavutil.so.57: cannot open shared object file' },
  ];
  const cases = [
    ['en', '"Foley": 2 files were not registered because they cannot be read as audio: a/adpcm.wav (This format is not supported (AudioFormat 0x0011)), '
      + 'a/chained.ogg (Compressed sounds cannot be read because the decoder libraries (FFmpeg) cannot be loaded. The file is fine. Install the libraries and restart)'],
    ['zh-Hans', '“Foley”：有 2 个文件无法作为音频读取，未能注册：a/adpcm.wav（不支持此格式（AudioFormat 0x0011））、'
      + 'a/chained.ogg（无法加载解码库（FFmpeg），因此无法读取压缩格式的声音。文件本身没有问题。请安装这些库后重新启动）'],
  ];
  for (const [locale, want] of cases) {
    test(`says so in the ${locale} window`, async () => {
      const page = await startShell({ setup: setupWith(FULL_SCAN_OF_1, []), layout: { locale } });
      await row(page, 'lib:1').locator('.status >> text=/1,280 \\/ 3,000/').waitFor({ timeout: WAIT_MS });
      await page.evaluate((files) => window.__fake.emit('orvane://progress', { channel: window.__channels[1],
        payload: { libraryId: 1, phase: 'done', processed: 3000, total: 3000, refusedCount: files.length, refused: files } }), refused);
      const toast = page.locator('app-shell ov-toast .toast').filter({ hasText: 'a/adpcm.wav' });
      await toast.waitFor({ timeout: WAIT_MS });
      assert.equal(await toast.locator('.text').textContent(), want);
      await page.close();
    });
  }
});
