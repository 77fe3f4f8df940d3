// The views in headless Chromium against the fake back end: the splash page, the start-up hand-over, the stored layout and the left pane.
// What a person types, sees and hears, and what the native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, baseUrl, harness, newPage, row, shell, stopClock } from './views-support.mjs';
import { shot } from './browser-support.mjs';

describe('splash page', () => {
  async function splash(replies) {
    const page = await newPage({ viewport: { width: 400, height: 280 } });
    await page.addInitScript((r) => {
      const listeners = {};
      window.__calls = [];
      window.__orvane = {
        invoke(cmd) {
          window.__calls.push(cmd);
          return cmd in r ? Promise.resolve(r[cmd]) : Promise.reject('not available');
        },
        listen(event, cb) { (listeners[event] ??= []).push(cb); return () => {}; },
      };
      window.__emit = (event, payload) => (listeners[event] ?? []).forEach((cb) => cb({ event, payload }));
    }, replies);
    await page.goto(`${baseUrl()}/splashscreen.html`);
    await page.waitForFunction(() => window.__calls.includes('show_splashscreen'), null, { timeout: WAIT_MS });
    return page;
  }
  const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

  test('an unknown locale stays English; a known one switches texts and lang', async () => {
    const fr = await splash({ get_splash_locale: 'fr', get_splash_phase: 'index-loading' });
    await fr.waitForFunction(() => document.getElementById('phase-text').textContent === 'Loading search index…', null, { timeout: WAIT_MS });
    const tw = await splash({ get_splash_locale: 'zh-Hant', get_splash_phase: 'config', get_splash_theme: 'light' });
    await tw.waitForFunction(() => document.documentElement.lang === 'zh-Hant', null, { timeout: WAIT_MS });
    assert.equal(await text(tw, 'phase-text'), '正在套用設定…');
    assert.equal(await tw.evaluate(() => document.documentElement.dataset.theme), 'light');
  });

  test('matching progress shows only while matching, and Skip is sent once', async () => {
    const page = await splash({ get_splash_locale: 'en', cancel_startup_matching: null });
    assert.equal(await text(page, 'phase-text'), 'Starting up…', 'failed replies keep the defaults');
    await page.evaluate(() => {
      window.__emit('splash-phase', 'library-matching');
      window.__emit('splash-match-progress', { current: 3, total: 10, visited: 0 });
    });
    assert.equal(await text(page, 'match-detail'), '3/10');
    await page.evaluate(() => window.__emit('splash-match-progress', { current: 3, total: 10, visited: 12345 }));
    assert.equal(await text(page, 'match-detail'), `3/10 · ${(12345).toLocaleString()} folders scanned`);
    await page.click('#match-skip');
    await page.click('#match-skip', { force: true });
    assert.equal((await page.evaluate(() => window.__calls)).filter((c) => c === 'cancel_startup_matching').length, 1);
    await page.evaluate(() => {
      window.__emit('splash-phase', 'not-a-phase');
    });
    assert.equal(await page.evaluate(() => document.getElementById('match-row').hidden), false, 'an unknown phase changes nothing');
    await page.evaluate(() => {
      window.__emit('splash-phase', 'config');
      window.__emit('splash-match-progress', { current: 4, total: 10, visited: 1 });
    });
    assert.equal(await page.evaluate(() => document.getElementById('match-row').hidden), true);
  });
});

describe('start-up hand-over', () => {
  test('a failing readiness query is retried, shown as an error, and the window still appears', async () => {
    const page = await shell(await harness(), (f) => f.fail('is_startup_index_ready', 'index service down'));
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupState === 'failed', null, { timeout: WAIT_MS });
    const asked = await page.evaluate(() => window.__fake.callsOf('is_startup_index_ready').length);
    assert.ok(asked > 1, `asked ${asked} times`);
    assert.match(await page.locator('app-shell .start-error').textContent(), /index service down/);
    await page.waitForFunction(() => window.__fake.callsOf('close_splashscreen').length === 1, null, { timeout: WAIT_MS });
  });

  test('the splash closes only after the index-ready event and not before two seconds', async () => {
    const page = await harness({ clock: true });
    await stopClock(page);
    await shell(page, (f) => f.reply('is_startup_index_ready', false));
    await page.waitForFunction(() => window.__fake.callsOf('is_startup_index_ready').length > 0, null, { timeout: WAIT_MS });
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('close_splashscreen').length), 0, 'not before the index is ready');
    await page.evaluate(() => window.__fake.emit('startup-index-ready', null));
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('close_splashscreen').length), 0, 'held back until the page has been up two seconds');
    await page.clock.runFor(1000);
    await page.waitForFunction(() => window.__fake.callsOf('close_splashscreen').length === 1, null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').dataset.startupState), 'ready');
  });

  // The library tree reads the folder trees as soon as it is shown; they come
  // from the search index, which may still be building: once it is, they are
  // read again and an open library shows its folders.
  test('the folder trees are read again once the index is built', async () => {
    const page = await shell(await harness(), (f) => {
      let built = false;
      f.reply('is_startup_index_ready', () => built);
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
        treeExpanded: { libs: [1], folders: [] } }));
      f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 2, parentFolderId: null, sortOrder: 0 }]);
      f.reply('get_folder_tree', () => (built ? [{ name: 'doors', path: 'doors', dirId: 7, deepFileCount: 2, children: [] }] : []));
      window.__buildIndex = () => { built = true; f.emit('startup-index-ready', null); };
    });
    await page.locator('app-shell library-tree .row[data-key="lib:1"]').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => window.__fake.callsOf('get_folder_tree').length > 0, null, { timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell library-tree .row[data-key="dir:1:doors"]').count(), 0, 'no folders before the index is built');
    await page.evaluate(() => window.__buildIndex());
    await page.locator('app-shell library-tree .row[data-key="dir:1:doors"]').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
  });
});

describe('layout', () => {
  test('an unreadable stored layout is not overwritten by defaults; a change is saved whole, once', async () => {
    const page = await shell(await harness({ clock: true }), (f) => f.reply('load_layout', '{"leftW": 300,'));
    // The unreadable layout counts as a first start: the hint comes up; nothing is saved meanwhile.
    await page.locator('ov-info-popup button').waitFor({ timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(2000);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('save_layout').length), 0);
    // Closing the hint is written at once, whole.
    await page.click('ov-info-popup button');
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').length === 1, null, { timeout: WAIT_MS });
    const dismissed = await page.evaluate(() => window.__fake.callsOf('save_layout')[0].payload);
    assert.ok(dismissed.startsWith('{"__schema_version":39,'));
    assert.deepEqual(JSON.parse(dismissed).shownPopups, ['user-guide-intro']);
    // Time stands still: both changes fall inside one save delay, however slow the clicks.
    const before = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.click('app-shell .tb.theme');
    await page.click('app-shell .tb.recent');
    assert.equal(await page.evaluate(() => window.__fake.callsOf('save_layout').length), 1, 'saved only after the delay');
    await page.clock.runFor(400);
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').length > 1, null, { timeout: WAIT_MS });
    await page.clock.runFor(2000);
    const saves = await page.evaluate(() => window.__fake.callsOf('save_layout').map((c) => c.payload));
    assert.equal(saves.length, 2, 'quick changes make one save');
    const doc = JSON.parse(saves[1]);
    assert.equal(doc.theme, before === 'dark' ? 'light' : 'dark');
    assert.equal(doc.recentOn, true);
    assert.deepEqual(doc.shownPopups, ['user-guide-intro']);
  });
});

describe('left pane', () => {
  test('the tree buttons hide their sections; with the library section gone the tag section fills', async () => {
    const page = await shell(await harness());
    const sections = () => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('left-pane')
      .shadowRoot.querySelectorAll('ov-section-card')].map((c) => [c.dataset.section, c.classList.contains('fill')]));
    assert.deepEqual(await sections(), [['libraries', true], ['tags', false], ['collections', false]]);
    await page.click('app-shell .tb.librariesVisible');
    assert.deepEqual(await sections(), [['tags', true], ['collections', false]]);
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.equal(layout.librariesVisible, false);
  });
});

describe('the window at its smallest', () => {
  test('every top bar button is inside the window, clear of the others and of the search bar', async () => {
    const page = await shell(await harness());
    const boxes = () => page.evaluate(() => {
      const bar = document.querySelector('app-shell').shadowRoot.querySelector('app-topbar');
      const search = bar.querySelector('[slot="search"]');
      const items = [...bar.shadowRoot.querySelectorAll('.tb'), search];
      const place = (el) => {
        const r = el.getBoundingClientRect();
        return { name: el.className || el.localName, left: r.left, right: r.right };
      };
      return {
        bar: items.map(place).sort((a, b) => a.left - b.left),
        inSearch: [...search.shadowRoot.querySelectorAll('.box > *')].map(place),
      };
    });
    for (const width of [1200, 600]) {
      await page.setViewportSize({ width, height: width === 600 ? 400 : 800 });
      await page.waitForFunction((w) => document.documentElement.clientWidth === w, width);
      const { bar: placed, inSearch } = await boxes();
      assert.ok(placed.length >= 10, JSON.stringify(placed));
      for (const [i, b] of placed.entries()) {
        assert.ok(b.left >= 0 && b.right <= width, `${b.name} at ${b.left}–${b.right} in ${width} px`);
        if (i > 0) assert.ok(placed[i - 1].right <= b.left, `${placed[i - 1].name} overlaps ${b.name} in ${width} px`);
      }
      // The search bar's own field and buttons stay inside it.
      const search = placed.find((b) => b.name === 'search-bar');
      for (const b of inSearch) {
        assert.ok(b.left >= search.left && b.right <= search.right, `${b.name} leaves the search bar in ${width} px`);
      }
      await shot(page, `topbar-${width}`);
    }
  });
});
