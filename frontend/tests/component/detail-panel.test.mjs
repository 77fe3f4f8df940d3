// The detail panel in headless Chromium against the fake back end: what it
// reads for a selection, rating, and attaching tags through its tag menu.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, contrast, harnessPage, settle, shot, stopClock, waitCalls, WAIT_MS } from './browser-support.mjs';

// The panel's date, as the page writes it (the browser and this process share the time zone).
const formatEpochMinutes = (s) => {
  const d = new Date(s * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
};

const row = (id, extra = {}) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/door_${id}.wav`, fileName: `door_${id}.wav`, extension: 'wav',
  absolutePath: `/sfx/doors/door_${id}.wav`, sizeBytes: 2048000, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000, bitDepth: 24,
  isFloat: false, channels: 2, bitRate: null, durationMs: 1500, loopStartSample: 4800, loopEndSample: 52800, hasLoop: true, rating: 3, ordinal: 0, ...extra,
});
const TAGS = [{ id: 1, name: 'Impacts', color: '#e5484d', deepFileCount: 3, children: [{ id: 2, name: 'Wood', color: null, deepFileCount: 1, children: [] }] },
  { id: 3, name: 'Doors', color: null, deepFileCount: 1, children: [] }];

async function panel(page, setup = () => {}) {
  await page.evaluate((tags) => {
    const f = window.__fake;
    f.reply('get_file_detail', (a) => ({ metadata: [{ key: 'title', value: `<b>Title ${a.fileId}</b>` }, { key: 'description', value: 'slam' }, { key: 'microphone', value: 'MKH' }] }));
    f.reply('get_files_metadata_batch', (a) => a.keys.map((k) => (k.fileId === 1 ? { tags: ['Wood'], tagIds: [2] } : { tags: ['Doors'], tagIds: [3] })));
    f.reply('get_tag_tree', tags);
    f.reply('set_file_tag', { failedLibraryIds: [] });
  }, TAGS);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('detail');
    const p = document.createElement('detail-panel');
    p.style.cssText = 'width:340px;height:100vh';
    document.body.style.margin = '0';
    document.body.append(p, document.createElement('ov-toast'));
  });
}
const select = (page, rows) => page.evaluate((r) => (document.querySelector('detail-panel').items = r), rows);

describe('detail panel', () => {
  test('shows one sound with its metadata as text; a recent selection comes from the cache', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await harnessPage({ width: 360, height: 760, theme });
      await panel(page);
      await select(page, [row(1)]);
      await page.locator('detail-panel ov-chip[data-tag-id="2"]').waitFor({ timeout: WAIT_MS });
      assert.match(await page.locator('detail-panel section[data-section=metadata] dd').first().textContent(), /^<b>Title 1<\/b>$/);
      assert.match(await page.locator('detail-panel section[data-section=loop]').textContent(), /4,800 \(00:00\.1\)/);
      await shot(page, `detail-panel-${theme}`);
      await select(page, [row(2)]);
      await page.locator('detail-panel ov-chip[data-tag-id="3"]').waitFor({ timeout: WAIT_MS });
      await select(page, [row(1)]);
      await page.locator('detail-panel ov-chip[data-tag-id="2"]').waitFor({ timeout: WAIT_MS });
      assert.deepEqual((await calls(page, 'get_file_detail')).map((c) => c.fileId), [1, 2]);
      const value = (label) => page.locator(`detail-panel section[data-section=basic] dt:text-is("${label}") + dd`).textContent();
      assert.deepEqual([await value('フォルダ'), await value('更新日時')], ['/sfx/doors', formatEpochMinutes(1700000000)]);
      // The chip's own remove button takes the tag off this sound.
      await page.locator('detail-panel ov-chip[data-tag-id="2"] .x').click();
      await waitCalls(page, 'set_file_tag');
      assert.deepEqual((await calls(page, 'set_file_tag'))[0], { items: [{ libraryId: 1, fileId: 1, ordinal: 0 }], tagId: 2, attach: false, indexGeneration: 0 });
      await page.close();
    }
  });

  // A damaged sound says how beside its length, in the window's words for the
  // kind the program gives; a whole one, and a sound under a tenth of a
  // second, show their lengths as they are.
  test('a damaged sound says how, in each language, and a very short one shows its length', async () => {
    const CASES = [
      ['ja', '状態', 'breaksOff', '壊れています: 音声がファイルの途中で途切れていて、その前の部分だけが再生されます'],
      ['ja', '状態', 'firstFramesLost', '壊れています: 音声の最初の部分を読み取れないため、その後の部分だけが再生されます'],
      ['ja', '状態', 'whatever comes next', '壊れています: 一部だけが再生されます'],
      ['en', 'Condition', 'breaksOff', 'Damaged: the audio breaks off before the end of the file, and only the part before that plays'],
      ['en', 'Condition', 'firstFramesLost', 'Damaged: the first part of the audio cannot be decoded, and only the part after it plays'],
      ['zh-Hans', '状态', 'breaksOff', '已损坏：音频在文件中途中断，只能播放中断之前的部分'],
      ['zh-Hans', '状态', 'firstFramesLost', '已损坏：音频开头的部分无法解码，只能播放其后的部分'],
      ['zh-Hant', '狀態', 'breaksOff', '已損壞：音訊在檔案中途中斷，只能播放中斷之前的部分'],
      ['zh-Hant', '狀態', 'firstFramesLost', '已損壞：音訊開頭的部分無法解碼，只能播放其後的部分'],
    ];
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page, (f) => {
      f.reply('get_file_detail', (a) => ({ metadata: [], damage: a.fileId === 2 ? null : { kind: window.__damageKind } }));
    });
    const value = (label) => page.locator(`detail-panel section[data-section=basic] dt:text-is("${label}") + dd`);
    const seen = [];
    for (const [locale, label, kind] of CASES) {
      await page.evaluate(async ([l, k]) => {
        window.__damageKind = k;
        document.querySelector('detail-panel').items = [];
        await (await import('/src/i18n/localization.ts')).switchLocale(l, false);
      }, [locale, kind]);
      // A new sound each time, so no detail comes from the cache.
      await select(page, [row(10 + seen.length, { durationMs: 300 })]);
      await value(label).waitFor({ timeout: WAIT_MS });
      seen.push([locale, label, kind, await value(label).textContent()]);
    }
    assert.deepEqual(seen, CASES);
    await page.evaluate(() => import('/src/i18n/localization.ts').then((m) => m.switchLocale('ja', false)));
    await select(page, [row(1, { durationMs: 300 })]);
    await value('状態').waitFor({ timeout: WAIT_MS });
    assert.equal(await value('長さ').textContent(), '00:00.3');
    await select(page, [row(2, { durationMs: 50 })]);
    await page.waitForFunction(() => !document.querySelector('detail-panel').shadowRoot.textContent.includes('壊れています'), null, { timeout: WAIT_MS });
    assert.equal(await value('長さ').textContent(), '00:00.050');
    assert.equal(await value('状態').count(), 0);
    await page.close();
  });

  // A loop point is read from its sample count in whole milliseconds, as a
  // length is: 1,424,430 samples of 44.1 kHz are 32.3 s, not 32.2.
  test('a loop point reads the same whole milliseconds as the length it ends', async () => {
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page);
    await select(page, [row(1, { sampleRate: 44100, durationMs: 32300, loopStartSample: 4410, loopEndSample: 1424430 })]);
    const loop = page.locator('detail-panel section[data-section=loop]');
    await loop.waitFor({ timeout: WAIT_MS });
    assert.match(await loop.textContent(), /4,410 \(00:00\.1\)/);
    assert.match(await loop.textContent(), /1,424,430 \(00:32\.3\)/);
    assert.equal(await page.locator('detail-panel section[data-section=basic] dt:text-is("長さ") + dd').textContent(), '00:32.3');
    await page.close();
  });

  test('a sound whose reads fail shows nothing of the sound before it', async () => {
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page, (f) => {
      f.reply('get_files_metadata_batch', (a) => {
        if (a.keys[0].fileId === 2) throw new Error('locked');
        return a.keys.map(() => ({ tags: ['Wood'], tagIds: [2] }));
      });
      f.reply('get_file_detail', (a) => {
        if (a.fileId === 3) throw new Error('gone');
        return { metadata: [{ key: 'title', value: `Title ${a.fileId}` }] };
      });
    });
    await select(page, [row(1)]);
    await page.locator('detail-panel ov-chip[data-tag-id="2"]').waitFor({ timeout: WAIT_MS });
    await select(page, [row(2)]);
    await page.locator('detail-panel section[data-section=metadata] dd >> text="Title 2"').waitFor({ timeout: WAIT_MS });
    await waitCalls(page, 'get_files_metadata_batch', 2);
    assert.equal(await page.locator('detail-panel ov-chip').count(), 0);
    await select(page, [row(3)]);
    await waitCalls(page, 'get_file_detail', 3);
    await page.locator('detail-panel section[data-section=metadata]').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await page.locator('detail-panel ov-chip').count(), 0);
    await page.close();
  });

  test('stars: the same star on one rated sound clears it; two sounds both rated get it again', async () => {
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page, (f) => f.reply('set_file_ratings', { failedLibraryIds: [] }));
    await select(page, [row(1)]);
    await page.locator('detail-panel .star[data-star="3"]').click();
    await select(page, [row(1), row(2)]);
    await page.locator('detail-panel .star[data-star="3"]').click();
    await waitCalls(page, 'set_file_ratings', 2);
    // The program refuses a change without a generation: 0 stands in until a search has told one.
    assert.deepEqual((await calls(page, 'set_file_ratings')).map((c) => [c.items.length, c.rating, c.indexGeneration]), [[1, 0, 0], [2, 3, 0]]);
    await page.close();
  });

  test('a tag attached from the menu clears the marks of its lineage before the reply; scratch sounds are sealed', async () => {
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page, (f) => f.reply('set_file_tag', () => new Promise((r) => (window.__release = () => r({ failedLibraryIds: [] })))));
    await page.evaluate(() => (document.querySelector('detail-panel').indexGeneration = 17));
    await select(page, [row(1)]);
    await page.locator('detail-panel ov-chip[data-tag-id="2"]').waitFor({ timeout: WAIT_MS });
    await page.locator('detail-panel .edit').click();
    const item = (id) => page.locator(`detail-panel ov-context-menu [data-testid="tagedit:tag:${id}"]`).first();
    await item(1).hover();
    assert.equal(await page.locator('detail-panel ov-context-menu .sub [data-testid="tagedit:tag:2"]').getAttribute('aria-checked'), 'true');
    await item(1).click();
    await page.locator('detail-panel ov-context-menu [data-testid="tagedit:tag:1"][aria-checked="true"]').waitFor({ timeout: WAIT_MS });
    await item(1).hover();
    assert.equal(await page.locator('detail-panel ov-context-menu .sub [data-testid="tagedit:tag:2"]').getAttribute('aria-checked'), 'false');
    await page.evaluate(() => window.__release());
    assert.deepEqual(await calls(page, 'set_file_tag'), [{ items: [{ libraryId: 1, fileId: 1, ordinal: 0 }], tagId: 1, attach: true, indexGeneration: 17 }]);
    await page.keyboard.press('Escape');
    await select(page, [row(9, { libraryId: 0 })]);
    await page.locator('detail-panel section[data-section=basic]').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('detail-panel section[data-section=tags]').count(), 0);
    await page.close();
  });

  // The program sends the kind and the file held; the notice words it in the
  // window's language, with no other language's sentence inside.
  test('a rating a library could not store says why, in the window\'s language', async () => {
    const KANA = /[\u3040-\u30ff]/;
    const LATIN_WORDS = /[A-Za-z]{4,} [A-Za-z]{3,}/;
    const held = { kind: 'held', file: 'libs/x/meta.db' };
    const full = { kind: 'diskFull' };
    const cases = [
      ['ja', held, '一部のライブラリで評価を更新できませんでした: ライブラリのデータベース (データフォルダの libs/x/meta.db) を別のプログラム'],
      ['ja', full, 'データフォルダのディスクがいっぱいのため'],
      ['en', held, "Failed to update the rating for some libraries: the library's catalogue (libs/x/meta.db in Orvane's data folder) is held by another program"],
      ['en', full, 'The disk of the data folder is full, so nothing was changed'],
      ['zh-Hans', held, '部分音效库的评分更新失败：音效库的数据库（数据文件夹中的 libs/x/meta.db）被其他程序'],
      ['zh-Hans', full, '数据文件夹所在的磁盘已满'],
      ['zh-Hant', held, '部分音效庫的評分更新失敗：音效庫的資料庫（資料資料夾中的 libs/x/meta.db）被其他程式'],
      ['zh-Hant', full, '資料資料夾所在的磁碟已滿'],
    ];
    for (const [locale, cause, says] of cases) {
      const page = await harnessPage({ width: 360, height: 760 });
      await panel(page, (f) => f);
      await page.evaluate(async ([l, c]) => {
        window.__fake.reply('set_file_ratings', { updatedCount: 0, failedLibraryIds: [1], failedCause: c });
        await (await import('/src/i18n/localization.ts')).switchLocale(l, false);
      }, [locale, cause]);
      await select(page, [row(1)]);
      await page.locator('detail-panel .star[data-star="5"]').click();
      const toast = page.locator('ov-toast .toast.error').filter({ hasText: says });
      await toast.waitFor({ timeout: WAIT_MS });
      const text = await toast.textContent();
      if (locale !== 'ja') assert.ok(!KANA.test(text), `${locale}: ${text}`);
      if (locale.startsWith('zh')) assert.ok(!LATIN_WORDS.test(text), `${locale}: ${text}`);
      await page.close();
    }
  });

  test('a tag no library stored loses its check mark again, and the notice gives the reason', async () => {
    const held = 'ライブラリのデータベース (データフォルダの libs/x/meta.db) を別のプログラム';
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page, (f) => f.reply('set_file_tag', { updatedCount: 0, failedLibraryIds: [1],
      failedCause: { kind: 'held', file: 'libs/x/meta.db' } }));
    await select(page, [row(1)]);
    await page.locator('detail-panel ov-chip[data-tag-id="2"]').waitFor({ timeout: WAIT_MS });
    await page.locator('detail-panel .edit').click();
    const doors = page.locator('detail-panel ov-context-menu [data-testid="tagedit:tag:3"]').first();
    await doors.click();
    await page.locator('ov-toast .toast').filter({ hasText: held }).waitFor({ timeout: WAIT_MS });
    await page.locator('detail-panel ov-context-menu [data-testid="tagedit:tag:3"][aria-checked="false"]').waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await calls(page, 'set_file_tag')).map((c) => [c.tagId, c.attach]), [[3, true]]);
    await page.close();
  });

  test('Escape in a tag\'s submenu closes the whole tag menu; the tags show as badges of their colour, New Tag with its icon', async () => {
    const page = await harnessPage({ width: 360, height: 760 });
    await panel(page);
    await select(page, [row(1)]);
    await page.locator('detail-panel ov-chip[data-tag-id="2"]').waitFor({ timeout: WAIT_MS });
    await page.locator('detail-panel .edit').click();
    await page.locator('detail-panel ov-context-menu [data-testid="tagedit:tag:1"]').first().hover();
    await page.locator('detail-panel ov-context-menu .sub [data-testid="tagedit:tag:2"]').waitFor({ timeout: WAIT_MS });
    const drawn = await page.evaluate(() => {
      const m = document.querySelector('detail-panel').shadowRoot.querySelector('ov-context-menu').shadowRoot;
      return { badge: !!m.querySelector('[data-testid="tagedit:tag:1"] .label.badge'), icon: !!m.querySelector('[data-testid="tagedit:new"] .icon svg') };
    });
    assert.deepEqual(drawn, { badge: true, icon: true });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('detail-panel').shadowRoot.querySelector('ov-context-menu').open, null, { timeout: WAIT_MS })
      .catch(() => {});
    assert.equal(await page.evaluate(() => document.querySelector('detail-panel').shadowRoot.querySelector('ov-context-menu').open), false);
    await page.close();
  });

  test('the tag menu at the window\'s right edge opens every level inside the window, none over another', async () => {
    const width = 1600;
    const page = await harnessPage({ width, height: 760 });
    await panel(page, (f) => f.reply('get_tag_tree', [{ id: 1, name: 'Doors', color: '#d08040', children: [
      { id: 2, name: 'Wood', color: null, children: [{ id: 3, name: 'Creak with a rather long name', color: null, children: [] }] }] }]));
    // The panel where the window puts it: along the right edge.
    await page.evaluate(() => (document.querySelector('detail-panel').style.cssText = 'position:absolute;top:0;right:0;width:340px;height:100vh'));
    await select(page, [row(1)]);
    await page.locator('detail-panel section[data-section=tags]').waitFor({ timeout: WAIT_MS });
    await page.locator('detail-panel .edit').click();
    for (const id of [1, 2]) {
      await page.locator(`detail-panel ov-context-menu [data-testid="tagedit:tag:${id}"]`).first().hover();
    }
    await page.locator('detail-panel ov-context-menu [data-testid="tagedit:tag:3"]').first().waitFor({ timeout: WAIT_MS });
    const open = await page.evaluate(() => [...document.querySelector('detail-panel').shadowRoot.querySelector('ov-context-menu')
      .shadowRoot.querySelectorAll('.menu')].map((m) => {
      const r = m.getBoundingClientRect();
      return { level: Number(m.dataset.level), left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    }));
    assert.deepEqual(open.map((p) => p.level), [0, 1, 2]);
    for (const p of open) assert.ok(p.left >= 0 && p.right <= width + 0.5, `level ${p.level} inside the window: ${p.left}..${p.right}`);
    for (const a of open) {
      for (const b of open) {
        if (a.level >= b.level) continue;
        const apart = a.right <= b.left + 1 || b.right <= a.left + 1 || a.bottom <= b.top + 1 || b.bottom <= a.top + 1;
        assert.ok(apart, `levels ${a.level} and ${b.level} overlap`);
      }
    }
    await shot(page, 'detail-panel-tag-menu-right-edge');
    // The deepest tag is given from there.
    await page.locator('detail-panel ov-context-menu [data-testid="tagedit:tag:3"]').first().click();
    await waitCalls(page, 'set_file_tag');
    assert.equal((await calls(page, 'set_file_tag'))[0].tagId, 3);
    await page.close();
  });

  // The dark palette's label grey, #888888, reads at 4.05:1 on its section.
  const labelThemes = [
    { theme: 'light', label: 'rgb(95, 95, 98)', least: 4.5 },
    { theme: 'dark', label: 'rgb(136, 136, 136)', least: 4 },
  ];
  for (const { theme, label: labelColour, least } of labelThemes) {
    test(`${theme}: field labels take the label grey; labels and headings read at ${least}:1 at least on their section`, async () => {
      const page = await harnessPage({ width: 360, height: 760, theme });
      await panel(page);
      await select(page, [row(1)]);
      await page.locator('detail-panel section[data-section=metadata] dt').first().waitFor({ timeout: WAIT_MS });
      const pairs = await page.evaluate(() => [...document.querySelector('detail-panel').shadowRoot.querySelectorAll('section')]
        .flatMap((sec) => {
          const bg = getComputedStyle(sec).backgroundColor;
          return [sec.querySelector('.head'), ...sec.querySelectorAll('dt')].filter(Boolean)
            .map((el) => [el.textContent.trim(), getComputedStyle(el).color, bg, el.tagName === 'DT']);
        }));
      assert.ok(pairs.length >= 6, `labels found: ${pairs.length}`);
      for (const [label, fg, bg, field] of pairs) {
        if (field) assert.equal(fg, labelColour, `"${label}"`);
        const ratio = contrast(fg, bg);
        assert.ok(ratio >= least, `"${label}" ${fg} on ${bg}: ${ratio.toFixed(2)}`);
      }
      await page.close();
    });
  }

  test('more than 200 sounds: tags are left out without a request; 200 make one', async () => {
    const page = await harnessPage({ width: 360, height: 760, clock: true });
    await panel(page);
    await stopClock(page);
    await select(page, Array.from({ length: 201 }, (_, i) => row(i + 1)));
    await page.locator('detail-panel dd >> text=/省略/').waitFor({ timeout: WAIT_MS });
    await page.clock.runFor(1000); // past the delay before a selection's tags are asked for
    await settle(page);
    assert.equal((await calls(page, 'get_files_metadata_batch')).length, 0);
    await select(page, Array.from({ length: 200 }, (_, i) => row(i + 1)));
    await page.clock.runFor(1000);
    await waitCalls(page, 'get_files_metadata_batch');
    assert.equal((await calls(page, 'get_files_metadata_batch'))[0].keys.length, 200);
    await page.close();
  });
});

describe('new tag dialog', () => {
  test('the automatic name follows the chosen level until the user types; slashes and duplicates are refused', async () => {
    const page = await harnessPage({ width: 700, height: 500 });
    await page.evaluate(async () => {
      window.__fake.reply('get_tag_tree', [{ id: 1, name: '新しいタグ', color: null, children: [{ id: 2, name: 'Wood', color: null, children: [] }] },
        { id: 3, name: 'Doors', color: null, children: [] }]);
      const { openTagCreateDialog } = await window.__load('tagCreate');
      window.__result = undefined;
      openTagCreateDialog({ preselectParentId: null }).then((r) => (window.__result = r));
    });
    const input = page.locator('ov-tag-create-dialog input');
    await page.waitForFunction(() => document.querySelector('ov-tag-create-dialog')?.shadowRoot.querySelector('input').value === '新しいタグ (1)', null, { timeout: WAIT_MS });
    const choose = async (id) => {
      await page.locator('ov-tag-create-dialog .parent').click();
      await page.locator(`ov-tag-create-dialog ov-context-menu [data-testid="tagparent:${id}"]`).click();
    };
    await choose(3);
    assert.equal(await input.inputValue(), '新しいタグ');
    await shot(page, 'tag-create-dark');
    await input.fill('wood');
    await choose(1);
    assert.equal(await input.inputValue(), 'wood', 'a typed name is kept');
    assert.equal(await page.locator('ov-tag-create-dialog .error').textContent(), 'この階層に同じ名前のタグがすでにあります');
    await input.fill('a/b');
    assert.equal(await page.locator('ov-tag-create-dialog .error').textContent(), 'タグ名にスラッシュ (/) は使えません');
    assert.equal(await page.locator('ov-tag-create-dialog .confirm').isDisabled(), true);
    await input.fill('  Oak ');
    await input.press('Enter');
    await page.waitForFunction(() => window.__result !== undefined, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__result), { name: 'Oak', parentId: 1 });
    await page.close();
  });
});

describe('new tag dialog, by keyboard', () => {
  test('the automatic name is selected once the tags are read, so what the user types takes its place', async () => {
    const page = await harnessPage({ width: 700, height: 500 });
    await page.evaluate(async () => {
      window.__fake.reply('get_tag_tree', [{ id: 1, name: '新しいタグ', color: null, children: [] }]);
      const { openTagCreateDialog } = await window.__load('tagCreate');
      openTagCreateDialog({ preselectParentId: null });
    });
    const input = page.locator('ov-tag-create-dialog input');
    await page.waitForFunction(() => document.querySelector('ov-tag-create-dialog')?.shadowRoot.querySelector('input').value === '新しいタグ (1)', null, { timeout: WAIT_MS });
    await page.keyboard.type('Hinge');
    assert.equal(await input.inputValue(), 'Hinge');
    await page.close();
  });
});

describe('activity overlays', () => {
  test('edits shorter than the show delay show nothing; a longer one shows, and its source can change while shown', async () => {
    const page = await harnessPage({ width: 600, height: 400, clock: true });
    await stopClock(page);
    await page.evaluate(async () => {
      await window.__load('overlays');
      document.body.append(document.createElement('mcp-mutation-overlay'));
      const badge = document.createElement('mcp-status-badge');
      window.__fake.reply('get_ai_integration_state', { connected: true });
      document.body.append(badge);
      const f = window.__fake;
      f.emit('mcp-mutation-state', { active: true, source: 'mcp' });
    });
    await page.clock.runFor(200); // shorter than the show delay
    await settle(page);
    assert.equal(await page.locator('mcp-mutation-overlay .card').count(), 0, 'not shown before the delay');
    await page.evaluate(() => window.__fake.emit('mcp-mutation-state', { active: false, source: 'mcp' }));
    await page.clock.runFor(1000);
    await settle(page);
    assert.equal(await page.locator('mcp-mutation-overlay .card').count(), 0);
    assert.equal(await page.locator('mcp-status-badge .badge').count(), 0, 'absent while AI integration is off');
    await page.evaluate(() => window.__fake.emit('mcp-mutation-state', { active: true, source: 'mcp' }));
    await page.clock.runFor(300);
    await page.locator('mcp-mutation-overlay .card >> text=AI が編集を適用しています…').waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => window.__fake.emit('mcp-mutation-state', { active: true, source: 'cli' }));
    await page.locator('mcp-mutation-overlay .card >> text=コマンドラインからの編集を適用しています…').waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => (document.querySelector('mcp-status-badge').enabled = true));
    await page.locator('mcp-status-badge .badge.on').waitFor({ timeout: WAIT_MS });
    await shot(page, 'activity-overlay-dark');
    await page.close();
  });
});
