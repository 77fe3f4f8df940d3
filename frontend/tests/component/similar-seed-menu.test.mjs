// The chip of a similar search's seed: the path of its file as the tooltip,
// and a menu on a context click whose items depend on whether the file was
// found and whether it is a scratch sound; each item does what it says.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, lastSearchId, shot, startShell, waitCalls, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const NEAR = [fileRow(7, 'creak_a.wav'), fileRow(8, 'creak_b.wav')];
const LIB_SEED = { libraryId: 1, fileId: 3, fileName: 'knock.wav' };
const SCRATCH_SEED = { libraryId: 0, fileId: 5, fileName: 'take_1.wav' };
const ITEMS = ['seed-play', 'seed-reveal-in-library', 'seed-reveal-in-explorer', 'seed-select-in-list'];
const FAILURE_LOG = '[renderer] 類似検索シードの解決に失敗 (項目は無効化して続行): disk gone';

// The shell with a similar search for `seed` shown; `setup` scripts the seed's lookup.
async function similarShown(seed, setup) {
  const page = await startShell({
    layout: { locale: 'en' },
    setup: (f) => {
      f.reply('search_files', { files: [], indexGeneration: 1 });
      f.reply('log_message', null);
    },
  });
  await page.evaluate(({ near, script }) => {
    const f = window.__fake;
    f.reply('search_similar', { files: near, similarScores: [0.9, 0.8], similarFacets: { libraryMembers: { 1: [0, 1] }, dirMembers: {}, tagMembers: {} }, indexGeneration: 1 });
    new Function('f', script)(f);
  }, { near: NEAR, script: setup });
  const before = await lastSearchId(page);
  await page.evaluate((s) => document.querySelector('app-shell').dispatchEvent(new CustomEvent('find-similar-requested', { detail: s })), seed);
  await waitSearchDone(page, before);
  return page;
}

const chip = (page) => page.locator('app-shell .results-bar similar-seed-chip ov-chip');

async function openMenu(page) {
  await chip(page).click({ button: 'right' });
  const menu = page.locator('ov-context-menu.similar-seed-menu .menu');
  await menu.waitFor({ timeout: WAIT_MS });
  return menu;
}

const menuState = (menu) => menu.evaluate((m) => [...m.children].map((el) => (el.getAttribute('role') === 'separator'
  ? '---' : `${el.dataset.testid}:${el.querySelector('.label').textContent}:${el.getAttribute('aria-disabled') === 'true' ? 'off' : 'on'}`)));

describe('the similar seed chip', () => {
  const lookups = [
    {
      name: 'a library sound found by its details',
      seed: LIB_SEED,
      setup: "f.reply('get_file_detail', (a) => ({ file: { absolutePath: `/sfx/doors/knock_${a.fileId}.wav` } }))",
      tooltip: '/sfx/doors/knock_3.wav',
      enabled: ITEMS,
      shot: 'similar-seed-menu-en',
    },
    {
      name: 'a scratch sound found in the scratch list',
      seed: SCRATCH_SEED,
      setup: "f.reply('scratch_list', [{ id: 4, libraryId: 0, absolutePath: '/scratch/other.wav' }, { id: 5, libraryId: 0, absolutePath: '/scratch/take_1.wav' }])",
      tooltip: '/scratch/take_1.wav',
      enabled: ['seed-play', 'seed-reveal-in-explorer', 'seed-select-in-list'],
    },
    {
      name: 'a library sound whose details no longer hold a file',
      seed: LIB_SEED,
      setup: "f.reply('get_file_detail', { file: null })",
      tooltip: 'knock.wav',
      enabled: [],
    },
    {
      name: 'a scratch sound no longer in the scratch list',
      seed: SCRATCH_SEED,
      setup: "f.reply('scratch_list', [{ id: 4, libraryId: 0, absolutePath: '/scratch/other.wav' }])",
      tooltip: 'take_1.wav',
      enabled: [],
    },
    {
      name: 'a lookup that fails',
      seed: LIB_SEED,
      setup: "f.fail('get_file_detail', 'disk gone')",
      tooltip: 'knock.wav',
      enabled: [],
      logged: FAILURE_LOG,
    },
  ];
  for (const c of lookups) {
    test(`${c.name}: the tooltip, and the menu's items on a context click`, async () => {
      const page = await similarShown(c.seed, c.setup);
      await page.waitForFunction((want) => document.querySelector('app-shell').shadowRoot
        .querySelector('similar-seed-chip')?.shadowRoot?.querySelector('ov-chip')?.title === want, c.tooltip, { timeout: WAIT_MS });
      const menu = await openMenu(page);
      const labels = { 'seed-play': 'Play', 'seed-reveal-in-library': 'Show in Library', 'seed-reveal-in-explorer': 'Show in File Manager', 'seed-select-in-list': 'Select in List' };
      const want = ITEMS.map((id) => `${id}:${labels[id]}:${c.enabled.includes(id) ? 'on' : 'off'}`);
      assert.deepEqual(await menuState(menu), [want[0], '---', ...want.slice(1)]);
      if (c.shot) await shot(page, c.shot);
      if (c.logged) {
        const logged = (await calls(page, 'log_message')).filter((a) => a.level === 'warn').map((a) => a.message);
        assert.ok(logged.includes(c.logged), JSON.stringify(logged));
      }
      assert.deepEqual(page.errors, []);
    });
  }

  test('a double click on the chip plays the seed, and its × leaves the similar search', async () => {
    const page = await similarShown(LIB_SEED, "f.reply('get_file_detail', { file: { ...window.__row, absolutePath: '/sfx/doors/knock.wav' } }); f.reply('play_file', null)");
    await chip(page).dblclick();
    await waitCalls(page, 'play_file', 1);
    assert.equal((await calls(page, 'play_file'))[0].path, '/sfx/doors/knock.wav');
    const before = await lastSearchId(page);
    await chip(page).locator('button.x').click();
    await waitSearchDone(page, before);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').search.ranked), null);
    assert.equal(await page.locator('app-shell similar-seed-chip ov-chip').count(), 0);
  });
});

describe('the similar seed menu', () => {
  const found = "f.reply('get_file_detail', { file: { id: 3, libraryId: 1, fileName: 'knock.wav', absolutePath: '/sfx/doors/knock.wav' } });";
  const actions = [
    {
      name: 'Play plays the seed outside any list',
      item: 'seed-play',
      setup: `${found} f.reply('play_file', null)`,
      check: async (page) => {
        await waitCalls(page, 'play_file', 1);
        assert.equal((await calls(page, 'play_file'))[0].path, '/sfx/doors/knock.wav');
      },
    },
    {
      name: 'Show in Library lists the seed\'s place in the library',
      item: 'seed-reveal-in-library',
      setup: `${found} f.reply('resolve_file_scope', { libraryId: 1, dirId: null, dirPath: null })`,
      check: async (page) => {
        await waitCalls(page, 'resolve_file_scope', 1);
        assert.deepEqual((await calls(page, 'resolve_file_scope'))[0], { libraryId: 1, fileId: 3 });
      },
    },
    {
      name: 'Show in File Manager shows the seed\'s file in the file manager',
      item: 'seed-reveal-in-explorer',
      setup: `${found} f.reply('reveal_in_file_manager', null)`,
      check: async (page) => {
        await waitCalls(page, 'reveal_in_file_manager', 1);
        assert.deepEqual((await calls(page, 'reveal_in_file_manager'))[0], { path: '/sfx/doors/knock.wav' });
      },
    },
    {
      name: 'Show in File Manager that fails says so in the row menu\'s words',
      item: 'seed-reveal-in-explorer',
      setup: `${found} f.fail('reveal_in_file_manager', 'no file manager')`,
      check: async (page) => {
        await page.locator('app-shell ov-toast .toast.error', { hasText: "Couldn't show in the file manager: no file manager" }).waitFor({ timeout: WAIT_MS });
      },
    },
    {
      name: 'Select in List, the seed not listed, lists its place in the library',
      item: 'seed-select-in-list',
      setup: `${found} f.reply('resolve_file_scope', { libraryId: 1, dirId: null, dirPath: null })`,
      check: async (page) => {
        await waitCalls(page, 'resolve_file_scope', 1);
      },
    },
  ];
  for (const c of actions) {
    test(c.name, async () => {
      const page = await similarShown(LIB_SEED, c.setup);
      const menu = await openMenu(page);
      await menu.locator(`[data-testid="${c.item}"]`).click();
      await c.check(page);
      assert.equal(await page.locator('ov-context-menu.similar-seed-menu .menu').count(), 0, 'the menu closed');
    });
  }

  test('Select in List, a scratch seed not listed, opens the scratch tab and selects it there', async () => {
    const page = await similarShown(SCRATCH_SEED, "f.scratch([{ id: 4, fileName: 'other.wav' }, { id: 5, fileName: 'take_1.wav' }])");
    const menu = await openMenu(page);
    await menu.locator('[data-testid="seed-select-in-list"]').click();
    await page.waitForFunction(() => {
      const shell = document.querySelector('app-shell');
      return shell.collectionTabs.active === 'sys-scratch' && shell.selection.map((r) => r.fileName).join() === 'take_1.wav';
    }, null, { timeout: WAIT_MS });
    assert.equal((await calls(page, 'resolve_file_scope')).length, 0);
    assert.deepEqual(page.errors, []);
  });

  test('Select in List selects the seed where the list shows it', async () => {
    const page = await similarShown({ libraryId: 1, fileId: 8, fileName: 'creak_b.wav' },
      "f.reply('get_file_detail', { file: { absolutePath: '/sfx/doors/creak_b.wav' } })");
    const menu = await openMenu(page);
    await menu.locator('[data-testid="seed-select-in-list"]').click();
    await page.waitForFunction(() => document.querySelector('app-shell').selection.map((r) => r.fileName).join() === 'creak_b.wav', null, { timeout: WAIT_MS });
    assert.equal((await calls(page, 'resolve_file_scope')).length, 0);
  });
});
