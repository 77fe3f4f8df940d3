// The views in headless Chromium against the fake back end: what a person
// types, sees and hears, and what the native side is asked. Chromium is
// Debian's (playwright-core drives it; no browser is downloaded).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { SKIPPED, startViteServer } from './vite-server.mjs';

const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
const WAIT_MS = 5000;

let server;
let browser;
let base;

if (!existsSync(CHROMIUM)) {
  if (process.env.CI) throw new Error(`chromium is not installed (${CHROMIUM})`);
  console.log(`chromium is not installed (${CHROMIUM}); skipping`);
  process.exit(SKIPPED);
}

before(async () => {
  ({ server, base } = await startViteServer());
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--lang=ja'] });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// `clock`: the page's timers run on a clock the test can stop and move (see stopClock).
async function harness({ clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 }, locale: 'ja-JP' });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) await page.clock.install();
  await page.goto(`${base}/tests/component/harness.html`);
  await page.waitForFunction(() => window.__ready === true, null, { timeout: WAIT_MS });
  page.errors = errors;
  return page;
}

const row = (id, fileName, extra = {}) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000 * id, modifiedAt: 1700000000, formatType: 'wav',
  sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 1500, loopStartSample: null,
  loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0, ...extra,
});

// The shell with a ready index and an empty layout; replies can be adjusted first.
async function shell(page, setup = () => {}) {
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    const f = window.__fake;
    if (!f.callsOf) return;
    const layout = JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'] });
    for (const [name, value] of [['is_startup_index_ready', true], ['load_layout', layout], ['close_splashscreen', null], ['list_libraries', []]]) {
      if (!f['replies'].has(name) && !f['failures'].has(name)) f.reply(name, value);
    }
    await window.__load('shell');
    document.body.appendChild(document.createElement('app-shell'));
  });
  return page;
}

// From here on the page's time moves only by `page.clock.runFor`: a second
// passes first, then every timer fires when the test moves time past it.
async function stopClock(page) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
}

const inShell = (sel) => `document.querySelector('app-shell').shadowRoot.querySelector('${sel}')`;
const listRows = (page) =>
  page.evaluate(`[...${inShell('result-list')}.shadowRoot.querySelectorAll('.row')].map((r) => ({
    name: r.querySelector('.name').textContent, selected: r.classList.contains('selected'), html: r.querySelector('.name').innerHTML }))`);

async function typeSearch(page, text) {
  const input = page.locator('app-shell search-bar input');
  await input.fill(text);
  await input.press('Enter');
}

describe('search to list', () => {
  test('Enter sends search_files with the query, sort and fields, then draws the rows', async () => {
    const page = await shell(await harness(), (f) =>
      f.reply('search_files', (a) => ({ files: [{ id: 1 }, { id: 2 }].map((r) => r), indexGeneration: 3, _q: a })));
    await page.evaluate((rows) => window.__fake.reply('search_files', () => ({ files: rows, indexGeneration: 3 })), [row(1, 'door_slam.wav'), row(2, 'door_creak.wav')]);
    await typeSearch(page, 'door');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const calls = await page.evaluate(() => window.__fake.callsOf('search_files'));
    assert.equal(calls.length, 1, 'typing alone runs nothing; Enter runs one search');
    const { runId, ensureIncluded, req } = calls[0];
    assert.equal(typeof runId, 'number');
    assert.equal(ensureIncluded, null);
    assert.deepEqual(req, {
      query: 'door', libraryId: null, libraryIds: null, limit: 200, traceId: null, tagIds: null, tagMode: 'OR',
      formatFilters: null, scopeDirId: null, scopeDirIds: null, sort: { key: 'filename', direction: 'asc' },
      searchFields: { fileName: true, folderPath: false, title: true, artist: true, description: true, genre: true, ucs: true },
    });
    assert.deepEqual((await listRows(page)).map((r) => r.name), ['door_slam.wav', 'door_creak.wav']);
    const snapshot = await page.evaluate(() => window.__fake.callsOf('report_search_snapshot').at(-1).json);
    assert.equal(JSON.parse(snapshot).query, 'door');
    assert.deepEqual(page.errors, []);
  });

  test('search settings: a field switched off is told to the native side and the search runs again without it', async () => {
    const page = await shell(await harness(), (f) => f.reply('set_mcp_search_fields', null));
    await page.evaluate(() => window.__fake.reply('search_files', { files: [], indexGeneration: 1 }));
    await typeSearch(page, 'door');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    await page.click('app-shell .tb.config');
    await page.click('app-shell ov-search-config-popup [data-field="title"]');
    await page.waitForFunction(() => window.__fake.callsOf('search_files').length === 2, null, { timeout: WAIT_MS });
    const told = await page.evaluate(() => window.__fake.callsOf('set_mcp_search_fields').at(-1).fields);
    assert.equal(told.title, false);
    const req = await page.evaluate(() => window.__fake.callsOf('search_files').at(-1).req);
    assert.equal(req.searchFields.title, false);
    assert.equal(req.searchFields.fileName, true);
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.equal(layout.searchFieldTitle, false);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => !!document.querySelector('app-shell').shadowRoot.querySelector('ov-search-config-popup')), false);
  });

  for (const [what, open] of [
    ['the top bar\'s help button', (page) => page.click('app-shell .tb.help')],
    ['F1', (page) => page.keyboard.press('F1')],
  ]) {
    test(`${what} opens the user guide in the theme and language shown`, async () => {
      const page = await shell(await harness(), (f) => f.reply('open_help_window', null));
      await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
      await open(page);
      await page.waitForFunction(() => window.__fake.callsOf('open_help_window').length === 1, null, { timeout: WAIT_MS });
      const shown = await page.evaluate(() => document.documentElement.dataset.theme);
      assert.ok(shown === 'light' || shown === 'dark');
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('open_help_window')[0]), { theme: shown, lang: 'ja' });
    });
  }

  test('closing the first-start hint about the user guide points at its button', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none' })));
    await shell(page);
    await page.click('ov-info-popup button');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.help.pulse'), null, { timeout: WAIT_MS });
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.deepEqual(layout.shownPopups, ['user-guide-intro']);
  });

  test('back and forward run earlier searches again without recording them', async () => {
    const page = await shell(await harness(), (f) => f.reply('search_files', { files: [], indexGeneration: 1 }));
    for (const [i, q] of ['rain', 'wind'].entries()) {
      await typeSearch(page, q);
      await page.waitForFunction((n) => document.querySelector('app-shell').dataset.lastSearchId === String(n), i + 1, { timeout: WAIT_MS });
    }
    await page.click('app-shell .tb.back');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '3', null, { timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell search-bar input').inputValue(), 'rain');
    await page.keyboard.press('Alt+ArrowRight');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '4', null, { timeout: WAIT_MS });
    const queries = await page.evaluate(() => window.__fake.callsOf('search_files').map((c) => c.req.query));
    assert.deepEqual(queries, ['rain', 'wind', 'rain', 'wind']);
    assert.equal(await page.locator('app-shell .tb.forward').isDisabled(), true);
  });

  test('the keyword pool offers past words, most used first; a click adds one, one already in the box is greyed', async () => {
    const page = await shell(await harness(), (f) => f.reply('search_files', { files: [], indexGeneration: 1 }));
    for (const [i, q] of ['door slam', 'door', 'wind'].entries()) {
      await typeSearch(page, q);
      await page.waitForFunction((n) => document.querySelector('app-shell').dataset.lastSearchId === String(n), i + 1, { timeout: WAIT_MS });
    }
    await page.click('app-shell .tb.recent');
    const words = () => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('keyword-pool')
      .shadowRoot.querySelectorAll('ov-badge')].map((b) => [b.dataset.word, b.disabled]));
    assert.deepEqual(await words(), [['door', false], ['wind', true], ['slam', false]]);
    await page.click('app-shell keyword-pool ov-badge[data-word="slam"]', { modifiers: ['Alt'] });
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '4', null, { timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell search-bar input').inputValue(), 'wind -slam');
    assert.deepEqual((await words()).find((w) => w[0] === 'slam'), ['slam', true]);
  });

  test('a right click on back lists the earlier searches; choosing one runs it', async () => {
    const page = await shell(await harness(), (f) => f.reply('search_files', { files: [], indexGeneration: 1 }));
    for (const [i, q] of ['rain', 'wind', 'fire'].entries()) {
      await typeSearch(page, q);
      await page.waitForFunction((n) => document.querySelector('app-shell').dataset.lastSearchId === String(n), i + 1, { timeout: WAIT_MS });
    }
    await page.click('app-shell .tb.back', { button: 'right' });
    const labels = await page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('ov-menu.history')
      .shadowRoot.querySelectorAll('.item')].map((b) => b.textContent.trim()));
    assert.deepEqual(labels, ['wind', 'rain']);
    await page.click('app-shell ov-menu.history .item[data-id="history:-2"]');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '4', null, { timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell search-bar input').inputValue(), 'rain');
    assert.equal(await page.locator('app-shell .tb.forward').isDisabled(), false);
  });

  test('a long result: the first screenful is drawn from a short reply, then the whole result takes its place; a re-sort waits for it', async () => {
    const page = await shell(await harness());
    await page.evaluate((rows) => {
      window.__release = [];
      // A native side that honours the limit; the whole result waits for the test.
      window.__fake.reply('search_files', (a) => {
        const files = a.req.limit === null ? rows : rows.slice(0, a.req.limit);
        if (a.req.limit !== null) return { files, indexGeneration: 1 };
        return new Promise((resolve) => window.__release.push(() => resolve({ files, indexGeneration: 1 })));
      });
      window.__fake.reply('sort_search_results', () => ({ files: [...rows].reverse(), indexGeneration: 1 }));
    }, Array.from({ length: 450 }, (_, i) => row(i + 1, `take_${String(i + 1).padStart(3, '0')}.wav`)));
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.firstRowsId === '1', null, { timeout: WAIT_MS });
    const shown = await page.evaluate(() => document.querySelector('app-shell').rows.length);
    assert.equal(shown, 200, 'the first reply carries one screenful');
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').dataset.firstRowsWhole), '0');
    // The keyboard moves in the first rows at once; the selection survives the whole result.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    // A re-sort asked now waits for the whole result.
    await page.click(`app-shell >> result-list >> .header [data-key="duration"]`);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('sort_search_results').length), 0);
    await page.waitForFunction(() => window.__release.length === 1, null, { timeout: WAIT_MS });
    const asked = await page.evaluate(() => window.__fake.callsOf('search_files').map((c) => ({ limit: c.req.limit, runId: c.runId })));
    assert.deepEqual(asked.map((c) => c.limit), [200, null]);
    assert.equal(asked[0].runId, asked[1].runId, 'both requests are the same search');
    await page.evaluate(() => window.__release[0]());
    await page.waitForFunction(() => window.__fake.callsOf('sort_search_results').length === 1, null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').rows[0]?.id === 450, null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').rows.length), 450);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id), 3,
      'the row chosen in the first screenful stays chosen');
    assert.deepEqual(page.errors, []);
  });

  test('a re-sort draws the rows in the window\'s order at once, then the native order; an older sort\'s late reply is dropped', async () => {
    const page = await shell(await harness());
    await page.evaluate((rows) => {
      window.__release = [];
      window.__fake.reply('search_files', { files: rows, indexGeneration: 1 });
      // Each re-sort's native reply waits for the test; it lists the rows in a telltale order.
      window.__fake.reply('sort_search_results', (a) => new Promise((resolve) => window.__release.push(() =>
        resolve({ files: a.req.sort.direction === 'desc' ? [rows[1], rows[2], rows[0]] : [rows[2], rows[0], rows[1]], indexGeneration: 1 }))));
    }, [row(1, 'b.wav', { durationMs: 300 }), row(2, 'c.wav', { durationMs: 100 }), row(3, 'a.wav', { durationMs: 200 })]);
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const names = async () => (await listRows(page)).map((r) => r.name);
    await page.click(`app-shell >> result-list >> .header [data-key="duration"]`);
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.firstSortedId === '1', null, { timeout: WAIT_MS });
    assert.deepEqual(await names(), ['c.wav', 'a.wav', 'b.wav'], 'shortest first, before the native reply');
    await page.click(`app-shell >> result-list >> .header [data-key="duration"]`);
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.firstSortedId === '2', null, { timeout: WAIT_MS });
    assert.deepEqual(await names(), ['b.wav', 'a.wav', 'c.wav'], 'longest first');
    await page.waitForFunction(() => window.__release.length === 2, null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__release[1]());
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSortId === '2', null, { timeout: WAIT_MS });
    assert.deepEqual(await names(), ['c.wav', 'a.wav', 'b.wav'], 'the native order of the newer sort');
    // The first sort's reply arrives late; once handled, the list keeps the newer order.
    await page.evaluate(async () => {
      window.__release[0]();
      await new Promise((r) => setTimeout(r, 0));
      await document.querySelector('app-shell').updateComplete;
    });
    assert.deepEqual(await names(), ['c.wav', 'a.wav', 'b.wav']);
    assert.deepEqual(page.errors, []);
  });

  test('a quiet re-run of a long result asks for it whole and keeps the chosen row', async () => {
    const page = await shell(await harness(), (f) => f.reply('set_mcp_search_fields', null));
    await page.evaluate((rows) => window.__fake.reply('search_files', (a) => ({ files: rows.slice(0, a.req.limit ?? rows.length), indexGeneration: 1 })),
      Array.from({ length: 450 }, (_, i) => row(i + 1, `take_${i + 1}.wav`)));
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const list = `document.querySelector('app-shell').shadowRoot.querySelector('result-list')`;
    await page.evaluate(`${list}.selectIndex(300)`);
    // Switching a search field off runs the same search again, quietly.
    await page.click('app-shell .tb.config');
    await page.click('app-shell ov-search-config-popup [data-field="title"]');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '2', null, { timeout: WAIT_MS });
    const limits = await page.evaluate(() => window.__fake.callsOf('search_files').map((c) => c.req.limit));
    assert.deepEqual(limits, [200, null, null]);
    assert.equal(await page.evaluate(`${list}.cursorRow?.id`), 301);
  });

  test('a short result is whole in its first reply: one request', async () => {
    const page = await shell(await harness());
    await page.evaluate((rows) => window.__fake.reply('search_files', (a) => ({ files: rows.slice(0, a.req.limit ?? rows.length), indexGeneration: 1 })),
      Array.from({ length: 199 }, (_, i) => row(i + 1, `take_${i + 1}.wav`)));
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__fake.callsOf('search_files').length), 1);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').dataset.firstRowsWhole), '1');
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').rows.length), 199);
  });

  test('a late reply of an older search never replaces the newer results', async () => {
    const page = await shell(await harness());
    await page.evaluate((rows) => {
      let n = 0;
      window.__release = [];
      window.__fake.reply('search_files', (a) => new Promise((resolve) => {
        const files = n++ === 0 ? [rows[0]] : [rows[1]];
        window.__release.push(() => resolve({ files, indexGeneration: 1, runId: a.runId }));
      }));
    }, [row(1, 'old.wav'), row(2, 'new.wav')]);
    await typeSearch(page, 'old');
    await typeSearch(page, 'new');
    await page.waitForFunction(() => window.__release.length === 2, null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__release[1]());
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    // The older reply arrives; once its handling and any drawing it caused are done, the list is unchanged.
    await page.evaluate(async () => {
      window.__release[0]();
      await new Promise((r) => setTimeout(r, 0));
      const sr = document.querySelector('app-shell');
      await sr.updateComplete;
      await sr.shadowRoot.querySelector('result-list').updateComplete;
    });
    assert.deepEqual((await listRows(page)).map((r) => r.name), ['new.wav']);
  });

  test('a title holding markup shows as text in the list and in the highlighting', async () => {
    const page = await shell(await harness());
    const evil = '<img src=x onerror="window.__xss=1">slam.wav';
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), [row(1, evil)]);
    await typeSearch(page, 'img slam');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const [r] = await listRows(page);
    assert.equal(r.name, evil);
    const found = await page.evaluate(`({
      imgs: ${inShell('result-list')}.shadowRoot.querySelectorAll('.row img').length,
      marks: [...${inShell('result-list')}.shadowRoot.querySelectorAll('.row mark')].map((m) => m.textContent),
      xss: window.__xss })`);
    assert.deepEqual(found, { imgs: 0, marks: ['img', 'slam'], xss: undefined });
  });

  test('a failing search shows the failure toast with the native error', async () => {
    const page = await shell(await harness(), (f) => f.fail('search_files', 'index unavailable'));
    await typeSearch(page, 'door');
    const toast = page.locator('app-shell ov-toast .toast.error');
    await toast.waitFor({ timeout: WAIT_MS });
    assert.match(await toast.textContent(), /index unavailable/);
  });
});

describe('list keyboard and playback', () => {
  async function listed(page, n = 30) {
    const rows = Array.from({ length: n }, (_, i) => row(i + 1, `take_${i + 1}.wav`));
    await page.evaluate((r) => window.__fake.reply('search_files', { files: r, indexGeneration: 1 }), rows);
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
  }

  test('arrows, End and Shift select rows; Space plays the current row with a play-end stamp', async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('play_file', null);
      f.reply('get_playback_state', { positionSeconds: 0.2, playing: true, confirmedGeneration: 1 });
    });
    await listed(page);
    // Enter after a search focuses the list with the first row selected.
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.length === 1, null, { timeout: WAIT_MS });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    let selected = (await listRows(page)).filter((r) => r.selected).map((r) => r.name);
    assert.deepEqual(selected, ['take_2.wav', 'take_3.wav']);
    await page.keyboard.press('End');
    const last = await page.evaluate(`${inShell('result-list')}.selectedRows.map((r) => r.fileName)`);
    assert.deepEqual(last, ['take_30.wav']);
    assert.ok(await page.evaluate(`!!${inShell('result-list')}.shadowRoot.querySelector('.row[data-index="29"]')`), 'the last row was scrolled into the drawn window');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
    const [play] = await page.evaluate(() => window.__fake.callsOf('play_file'));
    assert.equal(play.path, '/sfx/doors/take_30.wav');
    assert.equal(play.playEndSeq, 7 * 4294967296 + 1);
    await page.waitForFunction(() => window.__fake.callsOf('history_record').length === 1, null, { timeout: WAIT_MS });
  });

  test('shortcuts: Space plays, NumpadAdd raises the volume, Escape in the search box stops, typed keys type', async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('play_file', null).reply('stop_audio', null).reply('set_audio_volume', null).reply('set_audio_speed', null);
      f.reply('get_playback_state', { positionSeconds: 0.1, playing: true });
    });
    await listed(page, 5);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
    await page.keyboard.press('NumpadSubtract');
    await page.waitForFunction(() => window.__fake.callsOf('set_audio_volume').some((c) => Math.abs(c.volume - 0.9) < 1e-9), null, { timeout: WAIT_MS });
    const input = page.locator('app-shell search-bar input');
    await input.fill('');
    await page.keyboard.type('lap');
    assert.equal(await input.inputValue(), 'lap', 'single-key shortcuts type in the search box');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__fake.callsOf('stop_audio').length === 1, null, { timeout: WAIT_MS });
  });

  test('the header context menu opens the display settings; a column switched on appears and is kept', async () => {
    const page = await shell(await harness());
    await listed(page, 3);
    await page.click('app-shell result-list .header [data-key="duration"]', { button: 'right' });
    await page.click('app-shell result-list ov-column-settings .col[data-key="library"]');
    await page.waitForFunction(() => !!document.querySelector('app-shell').shadowRoot.querySelector('result-list')
      .shadowRoot.querySelector('.header [data-key="library"]'), null, { timeout: WAIT_MS });
    const layout = JSON.parse(await page.evaluate(() => document.querySelector('app-shell').dataset.layout));
    assert.equal(layout.columnConfig.visibility.library, true);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => !!document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot.querySelector('ov-column-settings')), false);
  });

  test('a waveform command that fails is not asked again in a loop', async () => {
    const page = await shell(await harness({ clock: true }), (f) => f.fail('get_waveform_peaks', 'not available'));
    await listed(page, 5);
    await page.waitForFunction(() => window.__fake.callsOf('get_waveform_peaks').length >= 1, null, { timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(5000);
    const asked = await page.evaluate(() => window.__fake.callsOf('get_waveform_peaks').length);
    assert.ok(asked >= 1 && asked <= 2, `asked ${asked} times in six seconds`);
  });

  test('only the visible rows exist in the page, however long the list', async () => {
    const page = await shell(await harness());
    await listed(page, 5000);
    const drawn = await page.evaluate(`${inShell('result-list')}.shadowRoot.querySelectorAll('.row').length`);
    assert.ok(drawn > 10 && drawn < 80, `drew ${drawn} rows`);
  });

  // A new search keeps only the selected rows it still lists, and the status line says so.
  for (const [what, next, status] of [
    ['none', [], /^0 件$/],
    ['one', [2, 3], /^2 件 1 件選択 /],
  ]) {
    test(`after a search that lists ${what} of the selected rows, the status line counts what is left`, async () => {
      const page = await shell(await harness());
      await listed(page, 3);
      await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.length === 1, null, { timeout: WAIT_MS });
      await page.keyboard.press('Shift+ArrowDown');
      const statusText = `document.querySelector('app-shell').shadowRoot.querySelector('ov-status-bar').textContent.replace(/\\s+/g, ' ').trim()`;
      await page.waitForFunction(`/2 件選択/.test(${statusText})`, null, { timeout: WAIT_MS });
      await page.evaluate((r) => window.__fake.reply('search_files', { files: r, indexGeneration: 1 }), next.map((i) => row(i, `take_${i}.wav`)));
      await typeSearch(page, 'other');
      await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '2', null, { timeout: WAIT_MS });
      await page.evaluate(async () => {
        const sh = document.querySelector('app-shell');
        await sh.shadowRoot.querySelector('result-list').updateComplete;
        await sh.updateComplete;
      });
      assert.match(await page.evaluate(statusText), status);
    });
  }

  // Engine events as the program sends them: {type, payload}; a play's end comes after its start.
  const startedFirst = { type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: '/sfx/doors/take_1.wav' } };
  for (const [what, events, seen] of [
    ['the end of a sound with continuous play on plays the next row', [startedFirst, { type: 'Stopped', payload: { reason: { type: 'EndOfFile' } } }],
      () => window.__fake.callsOf('play_file').at(-1)?.path === '/sfx/doors/take_2.wav'],
    ['a playback error toast carries the engine message', [{ type: 'Error', payload: { message: 'decoder refused' } }],
      () => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error')]
        .some((t) => t.textContent.includes('take_1.wav') && t.textContent.includes(': decoder refused'))],
  ]) {
    test(what, async () => {
      const page = await shell(await harness(), (f) => {
        f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], continuousOn: true }));
        f.reply('play_file', null).reply('get_playback_state', { positionSeconds: 0.1, playing: true });
      });
      await listed(page, 3);
      await page.keyboard.press('Space');
      await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
      await page.evaluate((es) => es.forEach((e) => window.__fake.emit('audio:playback-event', e)), events);
      await page.waitForFunction(seen, null, { timeout: WAIT_MS });
    });
  }

  test('a play the program cannot do is a failure toast, and the view keeps working', async () => {
    const page = await shell(await harness());
    await listed(page, 3);
    await page.keyboard.press('Space');
    const toast = page.locator('app-shell ov-toast .toast.error');
    await toast.waitFor({ timeout: WAIT_MS });
    assert.match(await toast.textContent(), /take_1\.wav/);
    assert.match(await toast.textContent(), /play_file/);
    await page.keyboard.press('ArrowDown');
    const selected = await page.evaluate(`${inShell('result-list')}.selectedRows.map((r) => r.fileName)`);
    assert.deepEqual(selected, ['take_2.wav']);
  });
});

describe('library registration', () => {
  // The program answers scan_library_async at once; the records follow.
  for (const ucs of [false, true]) test(`the first scan (UCS auto-tag ${ucs ? 'on' : 'off'}) is flagged as such; its progress toast turns into the result when the last record arrives after the reply`, async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('check_library_containment', { kind: 'ok' }).reply('register_library', 5);
      f.reply('scan_library_async', (a) => {
        f.progressLater(a.onProgress, [
          { libraryId: 5, phase: 'queued' },
          { libraryId: 5, phase: 'scanning', processed: 1, total: 4, currentFile: 'a.wav' },
          { libraryId: 5, phase: 'done', processed: 4, total: 4 },
        ]);
        return null;
      });
    });
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
    await page.evaluate(() => void document.querySelector('app-shell').addLibraryFolders(['/sfx/Clicks']));
    if (ucs) await page.click('add-library-dialog .toggle >> nth=0');
    await page.click('add-library-dialog .primary');
    const toasts = () => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast')
      .shadowRoot.querySelectorAll('.toast')].map((e) => [e.dataset.kind, e.querySelector('.text').textContent]));
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast')
      .shadowRoot.querySelectorAll('.toast')].some((e) => e.dataset.kind === 'info'), null, { timeout: WAIT_MS });
    assert.deepEqual(await toasts(), [['info', 'ライブラリ「Clicks」を登録しました']]);
    const { onProgress, ...args } = await page.evaluate(() => window.__fake.callsOf('scan_library_async')[0]);
    assert.equal(typeof onProgress, 'number');
    assert.deepEqual(args, { libraryId: 5, deleteOnCancel: true, ucsAutotag: ucs, fullScan: false });
  });
});

describe('transport', () => {
  test('polls the engine while playing, moves the cursor and stops when the engine stops', async () => {
    const page = await harness({ clock: true });
    await page.evaluate(async (item) => {
      window.__state = { positionSeconds: 0.5, playing: true };
      window.__fake.reply('get_playback_state', () => window.__state);
      window.__fake.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [{ min: [-0.5, -1, -0.2], max: [0.5, 1, 0.2] }] } }]);
      await window.__load('transport');
      const t = document.createElement('app-transport');
      t.style.cssText = 'display:flex;height:180px';
      document.body.appendChild(t);
      t.item = item;
      t.playing = true;
      t.playSeq = 1;
      window.__ended = 0;
      t.addEventListener('playback-ended', () => window.__ended++);
    }, { ...row(1, 'rain.wav'), durationMs: 2000 });
    await page.waitForFunction(() => window.__fake.callsOf('get_playback_state').length >= 3, null, { timeout: WAIT_MS });
    const width = await page.evaluate(() => parseFloat(document.querySelector('app-transport').shadowRoot.querySelector('.seek-fill').style.width));
    assert.ok(width > 20, `cursor at ${width}% after the engine said 0.5 s of 2 s`);
    await stopClock(page);
    const polls = await page.evaluate(() => window.__fake.callsOf('get_playback_state').length);
    await page.clock.runFor(1000);
    const later = await page.evaluate(() => window.__fake.callsOf('get_playback_state').length);
    assert.ok(later - polls >= 2 && later - polls <= 6, `polled ${later - polls} times in a second: every 200 ms, not every frame`);
    await page.evaluate(() => (window.__state = { positionSeconds: 0, playing: false }));
    await page.clock.runFor(1000);
    await page.waitForFunction(() => window.__ended > 0, null, { timeout: WAIT_MS });
  });

  test('after a stop, another sound shows its own time from zero', async () => {
    const page = await harness();
    await page.evaluate(async (item) => {
      window.__fake.reply('get_playback_state', { positionSeconds: 3, playing: true });
      window.__fake.reply('get_waveform_peaks', []);
      await window.__load('transport');
      const t = document.createElement('app-transport');
      document.body.appendChild(t);
      t.item = item;
      t.playing = true;
      t.playSeq = 1;
    }, { ...row(1, 'drone.wav'), durationMs: 300000 });
    const time = `document.querySelector('app-transport').shadowRoot.querySelector('.time').textContent.replace(/\\s+/g, ' ').trim()`;
    await page.waitForFunction(`${time}.startsWith('00:03')`, null, { timeout: WAIT_MS });
    await page.evaluate((item) => {
      const t = document.querySelector('app-transport');
      t.playing = false;
      t.item = item;
    }, { ...row(2, 'click.wav'), durationMs: 2500 });
    await page.evaluate(() => document.querySelector('app-transport').updateComplete);
    assert.equal(await page.evaluate(time), '00:00.0 / 00:02.5');
  });
});

describe('transport waveform', () => {
  // True once the tallest painted column of the transport's canvas covers `share` of its height.
  const drawnAtLeast = (share) => {
    const c = document.querySelector('app-transport').shadowRoot.querySelector('canvas.wave');
    const { data, width, height } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    let tallest = 0;
    for (let x = 0; x < width; x += 8) {
      let n = 0;
      for (let y = 0; y < height; y++) if (data[(y * width + x) * 4 + 3] > 0) n++;
      tallest = Math.max(tallest, n);
    }
    return tallest >= share * height;
  };
  const flat = (a, n = 50) => ({ channels: [{ min: Array(n).fill(-a), max: Array(n).fill(a) }] });
  for (const [what, stored] of [['no stored overview', []], ['a stored overview', [{ libraryId: 1, fileId: 1, waveform: flat(0.1) }]]]) {
    test(`with ${what}, the transport draws the waveform the program computes from the file`, async () => {
      const page = await harness();
      await page.evaluate(async ({ item, stored, computed }) => {
        window.__fake.reply('get_waveform_peaks', stored);
        window.__fake.reply('extract_transport_waveform', { waveform: computed, zoomBaseBucket: null });
        await window.__load('transport');
        const t = document.createElement('app-transport');
        t.style.cssText = 'display:flex;height:180px';
        document.body.appendChild(t);
        t.item = item;
      }, { item: row(1, 'rain.wav'), stored, computed: flat(0.9) });
      await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length === 1, null, { timeout: WAIT_MS });
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('extract_transport_waveform')[0]),
        { path: '/sfx/doors/rain.wav', targetWidth: 1600 });
      await page.waitForFunction(drawnAtLeast, 0.8, { timeout: WAIT_MS });
    });
  }

  test('zoomed in, the transport asks the program for the visible part and draws its finer peaks', async () => {
    const page = await harness();
    await page.evaluate(async ({ item, coarse }) => {
      const f = window.__fake;
      f.reply('get_waveform_peaks', []);
      f.reply('extract_transport_waveform', { waveform: coarse, zoomBaseBucket: 16 });
      f.reply('get_transport_waveform_range', (a) => ({
        channels: [{ min: Array(a.bins).fill(-0.9), max: Array(a.bins).fill(0.9) }],
        startFrame: a.startFrame, endFrame: a.endFrame, bucketFrames: 16, baseBucket: 16, totalFrames: 480000 }));
      await window.__load('transport');
      const t = document.createElement('app-transport');
      t.style.cssText = 'display:flex;height:180px;width:800px';
      document.body.appendChild(t);
      t.item = item;
    }, { item: { ...row(1, 'rain.wav'), durationMs: 10000 }, coarse: flat(0.1) });
    await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length === 1, null, { timeout: WAIT_MS });
    const box = await page.locator('app-transport canvas.wave').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -300);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.__fake.callsOf('get_transport_waveform_range').length >= 1, null, { timeout: WAIT_MS });
    const [call, view, width] = await page.evaluate(() => {
      const t = document.querySelector('app-transport');
      return [window.__fake.callsOf('get_transport_waveform_range').at(-1), t.viewport, t.shadowRoot.querySelector('canvas.wave').clientWidth];
    });
    assert.deepEqual(call, { path: '/sfx/doors/rain.wav', startFrame: Math.round(view.start), endFrame: Math.round(view.start + view.span), bins: Math.round(width) });
    await page.waitForFunction(drawnAtLeast, 0.8, { timeout: WAIT_MS });
  });

  test('a drag over the waveform selects a range and plays it; Ctrl+wheel zooms around the pointer', async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('play_file_from', null);
      f.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [{ min: Array(100).fill(-0.5), max: Array(100).fill(0.5) }] } }]);
    });
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), [{ ...row(1, 'rain.wav'), durationMs: 10000 }]);
    await typeSearch(page, 'rain');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const wave = page.locator('app-shell app-transport canvas.wave');
    const box = await wave.boundingBox();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__fake.callsOf('play_file_from').length === 1, null, { timeout: WAIT_MS });
    const [call] = await page.evaluate(() => window.__fake.callsOf('play_file_from'));
    const frames = 48000 * 10;
    assert.ok(Math.abs(call.fileFrame - 0.2 * frames) < frames * 0.01, `start ${call.fileFrame}`);
    assert.ok(Math.abs(call.playEnd - 0.5 * frames) < frames * 0.01, `end ${call.playEnd}`);
    await page.keyboard.down('Control');
    await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2);
    await page.mouse.wheel(0, -300);
    await page.keyboard.up('Control');
    const zoomed = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').viewport);
    assert.ok(zoomed && zoomed.span < frames, `viewport ${JSON.stringify(zoomed)}`);
    const anchor = zoomed.start + 0.25 * zoomed.span;
    assert.ok(Math.abs(anchor - 0.25 * frames) < frames * 0.01, 'the frame under the pointer stayed');
  });
});

describe('pressed toggles', () => {
  // WCAG contrast of an element's text against the background it is drawn on
  // (translucent backgrounds laid over their ancestors', across shadow roots).
  function contrastOf(el) {
    const parse = (c) => {
      const n = c.match(/[\d.]+/g).map(Number);
      const scale = c.startsWith('color(') ? 255 : 1;
      return { r: n[0] * scale, g: n[1] * scale, b: n[2] * scale, a: n.length > 3 ? n[3] : 1 };
    };
    const layers = [];
    for (let n = el; n; n = n.parentElement ?? n.getRootNode().host) {
      const bg = parse(getComputedStyle(n).backgroundColor);
      if (bg.a > 0) layers.push(bg);
      if (bg.a >= 1) break;
    }
    let base = { r: 255, g: 255, b: 255 };
    for (const l of layers.reverse()) base = { r: l.r * l.a + base.r * (1 - l.a), g: l.g * l.a + base.g * (1 - l.a), b: l.b * l.a + base.b * (1 - l.a) };
    const lum = ({ r, g, b }) => [r, g, b].map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4))
      .reduce((t, v, i) => t + v * [0.2126, 0.7152, 0.0722][i], 0);
    const [hi, lo] = [lum(parse(getComputedStyle(el).color)), lum(base)].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  }

  for (const theme of ['dark', 'light']) {
    test(`${theme} theme: pressed toggles (search fields, continuous play, dialog choices) stay readable`, async () => {
      const page = await harness();
      await page.evaluate((t) => window.__fake.reply('load_layout', JSON.stringify({
        __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], theme: t, continuousOn: true })), theme);
      await shell(page);
      await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme, { timeout: WAIT_MS });
      await page.click('app-shell .tb.config');
      await page.locator('app-shell ov-search-config-popup [data-field="title"][aria-pressed="true"]').waitFor({ timeout: WAIT_MS });
      await page.evaluate(() => {
        window.__fake.reply('check_library_containment', { kind: 'ok' });
        void document.querySelector('app-shell').addLibraryFolders(['/sfx/Clicks']);
      });
      await page.click('add-library-dialog .toggle >> nth=0');
      const ratios = await page.evaluate(`({
        chip: (${contrastOf.toString()})(${inShell('ov-search-config-popup')}.shadowRoot.querySelector('[data-field="title"]')),
        continuous: (${contrastOf.toString()})(${inShell('app-transport')}.shadowRoot.querySelector('.toggle.continuous[aria-pressed="true"]')),
        dialogToggle: (${contrastOf.toString()})(document.querySelector('add-library-dialog').shadowRoot.querySelector('.toggle[aria-pressed="true"]')) })`);
      for (const [what, ratio] of Object.entries(ratios)) assert.ok(ratio >= 4.5, `${what}: contrast ${ratio.toFixed(2)}:1`);
    });
  }
});

describe('splash page', () => {
  async function splash(replies) {
    const page = await browser.newPage({ viewport: { width: 400, height: 280 } });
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
    await page.goto(`${base}/splashscreen.html`);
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
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupState === 'failed', null, { timeout: 10000 });
    const asked = await page.evaluate(() => window.__fake.callsOf('is_startup_index_ready').length);
    assert.ok(asked > 1, `asked ${asked} times`);
    assert.match(await page.locator('app-shell .start-error').textContent(), /index service down/);
    await page.waitForFunction(() => window.__fake.callsOf('close_splashscreen').length === 1, null, { timeout: 5000 });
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
});

describe('layout', () => {
  test('an unreadable stored layout is not overwritten by defaults; a change is saved whole, once', async () => {
    const page = await shell(await harness({ clock: true }), (f) => f.reply('load_layout', '{"leftW": 300,'));
    // The unreadable layout counts as a first start: the hint comes up; nothing is saved meanwhile.
    await page.locator('ov-info-popup button').waitFor({ timeout: 5000 });
    await stopClock(page);
    await page.clock.runFor(2000);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('save_layout').length), 0);
    // Time stands still: both changes fall inside one save delay, however slow the clicks.
    await page.click('ov-info-popup button');
    const before = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.click('app-shell .tb.theme');
    await page.click('app-shell .tb.recent');
    assert.equal(await page.evaluate(() => window.__fake.callsOf('save_layout').length), 0, 'saved only after the delay');
    await page.clock.runFor(400);
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').length > 0, null, { timeout: WAIT_MS });
    await page.clock.runFor(2000);
    const saves = await page.evaluate(() => window.__fake.callsOf('save_layout').map((c) => c.payload));
    assert.equal(saves.length, 1, 'quick changes make one save');
    assert.ok(saves[0].startsWith('{"__schema_version":39,'));
    const doc = JSON.parse(saves[0]);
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

describe('toasts and locale', () => {
  test('toasts show texts literally and go away by themselves', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('toasts');
      document.body.appendChild(document.createElement('ov-toast'));
      const { notify } = await window.__load('notify');
      notify.info('<b>saved</b>');
      notify.error('failed');
    });
    const kinds = () => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((e) => e.dataset.kind));
    const t = await page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((e) => [e.dataset.kind, e.querySelector('.text').textContent, e.querySelectorAll('b').length]));
    assert.deepEqual(t, [['info', '<b>saved</b>', 0], ['error', 'failed', 0]]);
    // Info stays 3 s, an error 5 s.
    await page.waitForFunction(() => document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length === 1, null, { timeout: 4500 });
    assert.deepEqual(await kinds(), ['error']);
    await page.waitForFunction(() => document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length === 0, null, { timeout: 4500 });
  });

  test('a progress toast stays until finished and then becomes its result', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('toasts');
      document.body.appendChild(document.createElement('ov-toast'));
      const { notify } = await window.__load('notify');
      window.__p = notify.progress();
      window.__p.update('Scanning: Foley', 0.25);
      window.__p.update('Scanning: Foley', 0.5);
    });
    const toasts = () => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((e) => [e.dataset.kind, e.querySelector('.text').textContent]));
    assert.deepEqual(await toasts(), [['progress', 'Scanning: Foley']]);
    await page.click('ov-toast .toast');
    assert.equal((await toasts()).length, 1, 'a click does not dismiss a running progress');
    await page.evaluate(() => {
      window.__p.finish('error', 'Failed to scan "Foley": disk gone');
      window.__p.update('late', 1);
    });
    assert.deepEqual(await toasts(), [['error', 'Failed to scan "Foley": disk gone']]);
  });

  test('the same playback failure within two seconds raises one toast', async () => {
    const page = await harness();
    const count = await page.evaluate(async () => {
      await window.__load('toasts');
      document.body.appendChild(document.createElement('ov-toast'));
      const { notifications } = await window.__load('notify');
      notifications.playbackError('rain.wav', 'device busy');
      notifications.playbackError('rain.wav', 'device busy');
      notifications.playbackError('rain.wav', 'other reason');
      await new Promise((r) => setTimeout(r, 0));
      return document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length;
    });
    assert.equal(count, 2);
  });

  test('switching to English and back before the catalogue arrives leaves Japanese', async () => {
    const page = await shell(await harness());
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: 5000 });
    const placeholder = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').placeholder);
    await page.evaluate(async () => {
      const { switchLocale } = await window.__load('i18n');
      void switchLocale('en');
      await switchLocale('ja');
      // The abandoned switch's catalogue arrives (the same module the runtime
      // asked for, so the runtime has seen it first): it must not switch now.
      await import('/src/i18n/generated/locales/en.ts');
      await new Promise((r) => setTimeout(r, 0));
      await document.querySelector('app-shell').updateComplete;
      await document.querySelector('app-shell').shadowRoot.querySelector('search-bar').updateComplete;
    });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    assert.equal(await placeholder(), 'キーワード検索 (Enter で実行)');
    await page.evaluate(async () => (await window.__load('i18n')).switchLocale('zh-Hans'));
    await page.waitForFunction(() => document.documentElement.lang === 'zh-Hans', null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot
      .querySelector('input').placeholder === '关键词搜索 (按 Enter 执行)', null, { timeout: WAIT_MS });
    const told = await page.evaluate(() => window.__fake.callsOf('set_effective_locale').map((c) => c.locale));
    assert.ok(!told.includes('en'), `the abandoned switch was never announced: ${told}`);
    assert.equal(told.at(-1), 'zh-Hans');
  });
});

describe('dialogs', () => {
  test('a confirmation without a cancel text shows one button; Escape still says no; two Enters answer once', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      const answers = [];
      const first = confirmDialog({ message: 'Sure?', cancelText: '' }).then((a) => answers.push(a));
      await new Promise((res) => setTimeout(res, 50));
      const buttons = document.querySelector('ov-confirm-dialog').shadowRoot.querySelectorAll('button').length;
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await first;
      const second = confirmDialog({ message: 'Again?' }).then((a) => answers.push(a));
      await new Promise((res) => setTimeout(res, 50));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await second;
      return { buttons, answers, left: document.querySelectorAll('ov-confirm-dialog').length };
    });
    assert.deepEqual(r, { buttons: 1, answers: [false, true], left: 0 });
  });

  test('the option confirmation takes the focus (Cancel while its button is refused) and gives it back', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      const { deleteConfirmDialog } = await window.__load('dialogs');
      const input = document.createElement('input');
      document.body.append(input);
      const focused = () => {
        const d = document.querySelector('ov-delete-confirm-dialog');
        return d && document.activeElement === d ? d.shadowRoot.activeElement?.textContent : document.activeElement === input ? 'input' : document.activeElement?.localName;
      };
      const pause = () => new Promise((res) => setTimeout(res, 50));
      const seen = [];
      for (const refused of [false, true]) {
        input.focus();
        const done = deleteConfirmDialog({ title: 'Rescan', messageFor: () => 'Sure?', confirmText: 'Go', danger: false, confirmDisabledFor: () => refused });
        await pause();
        seen.push(focused());
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
        await done;
        seen.push(focused());
      }
      return seen;
    });
    assert.deepEqual(r, ['Go', 'input', 'キャンセル', 'input']);
  });

  test('with a confirmation opened over another, Escape answers the newest one only', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      const answers = [];
      const pause = () => new Promise((res) => setTimeout(res, 50));
      const under = confirmDialog({ message: 'Under' }).then((a) => answers.push(['under', a]));
      await pause();
      const over = confirmDialog({ message: 'Over' }).then((a) => answers.push(['over', a]));
      await pause();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await over;
      await pause();
      const left = document.querySelectorAll('ov-confirm-dialog').length;
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await under;
      return { answers, left };
    });
    assert.deepEqual(r, { answers: [['over', false], ['under', true]], left: 1 });
  });

  test('a press inside dragged out onto the overlay does not cancel', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      window.__answer = 'open';
      confirmDialog({ message: 'Keep?' }).then((a) => (window.__answer = a));
    });
    const box = await page.locator('ov-confirm-dialog .dialog').boundingBox();
    await page.mouse.move(box.x + 20, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__answer), 'open');
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => window.__answer === false, null, { timeout: WAIT_MS });
  });

  test('the input dialog trims, and refuses a blank text', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      const { inputDialog } = await window.__load('dialogs');
      window.__answer = 'open';
      inputDialog({ title: 'Name', initialValue: '  Drums  ' }).then((a) => (window.__answer = a));
    });
    const input = page.locator('ov-input-dialog input');
    await input.fill('   ');
    assert.equal(await page.locator('ov-input-dialog .confirm').isDisabled(), true);
    await input.press('Enter');
    assert.equal(await page.evaluate(() => window.__answer), 'open');
    await input.fill('  Drums  ');
    await input.press('Enter');
    await page.waitForFunction(() => window.__answer === 'Drums', null, { timeout: WAIT_MS });
  });

  test('the deletion message follows the contents toggle without closing', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      const { deleteConfirmDialog, folderDeleteCase, folderDeleteMessage } = await window.__load('dialogs');
      window.__answer = 'open';
      deleteConfirmDialog({
        title: 'Delete',
        toggles: [{ key: 'contents', label: 'Delete contents', initial: false, warning: true }],
        messageFor: (t) => folderDeleteMessage(folderDeleteCase({ hasContents: true, deleteContents: t.contents, hasLibraries: true, allowLibrary: false }), 'Drums'),
      }).then((a) => (window.__answer = a));
    });
    const lines = () => page.evaluate(() => [...document.querySelector('ov-delete-confirm-dialog').shadowRoot.querySelectorAll('.line')].map((l) => l.textContent));
    assert.deepEqual(await lines(), ['フォルダ「Drums」を削除しますか?', '中の項目は 1 つ上の階層に移動します']);
    await page.click('ov-delete-confirm-dialog [data-key="contents"]');
    assert.deepEqual(await lines(), ['フォルダ「Drums」とその中身をすべて削除しますか?', '中のライブラリは削除されず、1 つ上の階層に移動します']);
    await page.click('ov-delete-confirm-dialog .confirm');
    assert.deepEqual(await page.evaluate(() => window.__answer), { ok: true, toggles: { contents: true } });
  });

  test('closing a dialog whose opener has gone sends ov-focus-orphaned', async () => {
    const page = await harness();
    const orphaned = await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      const opener = document.createElement('button');
      document.body.appendChild(opener);
      opener.focus();
      let seen = 0;
      window.addEventListener('ov-focus-orphaned', () => seen++);
      const done = confirmDialog({ message: 'x' });
      opener.remove();
      await new Promise((res) => setTimeout(res, 20));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await done;
      return seen;
    });
    assert.equal(orphaned, 1);
  });
});

describe('shared controls', () => {
  test('tabs reorder by drag within their group; a short press is a click', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('controls');
      const bar = document.createElement('ov-tab-bar');
      bar.reorderable = true;
      bar.innerHTML = '<ov-tab data-group="pin">A</ov-tab><ov-tab data-group="pin">B</ov-tab><ov-tab data-group="pin">C</ov-tab><ov-tab data-group="collection">X</ov-tab>';
      document.body.appendChild(bar);
      window.__events = [];
      bar.addEventListener('tab-reorder', (e) => window.__events.push(['reorder', e.detail]));
      bar.addEventListener('tab-click', (e) => window.__events.push(['click', e.target.textContent]));
    });
    const box = async (i) => page.locator('ov-tab').nth(i).boundingBox();
    const a = await box(0);
    const c = await box(2);
    const x = await box(3);
    // A 3 px wobble is a click.
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(a.x + 8, a.y + 5);
    await page.mouse.up();
    // A onto the right half of C: after C.
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(a.x + 40, a.y + 5, { steps: 4 });
    await page.mouse.move(c.x + c.width - 2, c.y + 5, { steps: 4 });
    await page.mouse.up();
    // A onto the other group's tab: refused.
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(x.x + 3, x.y + 5, { steps: 6 });
    await page.mouse.up();
    const events = await page.evaluate(() => window.__events);
    assert.deepEqual(events.filter((e) => e[0] === 'reorder'), [['reorder', { from: 0, to: 2, group: 'pin' }]]);
    assert.deepEqual(events.filter((e) => e[0] === 'click').map((e) => e[1]), ['A']);
  });

  test('menus: arrows skip disabled items, Right opens a submenu, Enter selects, a press outside closes', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('controls');
      const menu = document.createElement('ov-menu');
      document.body.appendChild(menu);
      window.__sel = [];
      window.__closed = 0;
      menu.addEventListener('menu-select', (e) => window.__sel.push(e.detail.id));
      menu.addEventListener('menu-closed', () => window.__closed++);
      menu.openAt(20, 20, [
        { id: 'a', label: 'A' },
        { id: 'b', label: 'B', disabled: true },
        { id: 'c', label: 'C', children: [{ id: 'c1', label: 'C1', disabled: true }, { id: 'c2', label: 'C2' }] },
      ]);
      await menu.updateComplete;
    });
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight', 'Enter']) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [window.__sel, window.__closed]), [['c2'], 1]);
    await page.evaluate(() => document.querySelector('ov-menu').openAt(20, 20));
    const outside = await page.evaluate(async () => {
      const b = document.createElement('button');
      document.body.appendChild(b);
      b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, composed: true }));
      const m = document.querySelector('ov-menu');
      return [m.open, m.closedBy(b), m.closedBy(b)];
    });
    assert.deepEqual(outside, [false, true, false]);
  });

  test('the remove button of a chip removes without clicking the chip; a section card toggles by keyboard', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      await window.__load('controls');
      const chip = document.createElement('ov-chip');
      chip.kind = 'tag';
      chip.color = '#e5484d';
      chip.removable = true;
      chip.textContent = 'Impacts';
      const card = document.createElement('ov-section-card');
      card.heading = 'Info';
      card.textContent = 'body';
      document.body.append(chip, card);
      await chip.updateComplete;
      await card.updateComplete;
      const seen = [];
      chip.addEventListener('click', () => seen.push('chip-click'));
      chip.addEventListener('chip-removed', () => seen.push('removed'));
      card.addEventListener('section-toggled', (e) => seen.push(`open=${e.detail.open}`));
      chip.shadowRoot.querySelector('.x').click();
      card.shadowRoot.querySelector('.header').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await card.updateComplete;
      return { seen, hidden: card.shadowRoot.querySelector('.body').hidden, bg: chip.shadowRoot.querySelector('.chip').style.getPropertyValue('--chip-bg') };
    });
    assert.deepEqual(r, { seen: ['removed', 'open=false'], hidden: true, bg: 'rgba(229, 72, 77, 0.16)' });
  });
});

describe('shortcut settings', () => {
  test('a reserved key and a taken key are refused with a notice; a free key replaces the binding', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('shortcutDialog');
      const d = document.createElement('shortcut-settings-dialog');
      window.__changes = 0;
      d.addEventListener('shortcuts-changed', () => window.__changes++);
      document.body.appendChild(d);
      window.__dialog = d;
    });
    const chip = 'shortcut-settings-dialog [data-action="loop"] .key';
    await page.click(chip);
    await page.keyboard.press('ArrowUp');
    const notice = () => page.locator('shortcut-settings-dialog [data-action="loop"] .capturing').textContent();
    assert.equal(await notice(), 'システムで予約されています');
    assert.equal(await page.locator('shortcut-settings-dialog [data-action="loop"] .capturing.conflict').count(), 1, 'a refusal shows in the conflict style');
    await page.keyboard.press('Space');
    assert.equal(await notice(), '「再生」と競合しています');
    await page.keyboard.press('KeyK');
    assert.equal(await page.locator(chip).textContent(), 'K');
    assert.equal(await page.evaluate(() => window.__changes), 1);
    assert.equal(await page.evaluate(() => window.__dialog.shortcuts.findAction({ code: 'KeyK', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false })), 'loop');
    await page.click('shortcut-settings-dialog [data-action="loop"] .reset');
    assert.equal(await page.locator(chip).textContent(), 'L');
  });

  test('two wheel gestures on one modifier set warn and change nothing', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('shortcutDialog');
      document.body.appendChild(document.createElement('shortcut-settings-dialog'));
    });
    await page.click('shortcut-settings-dialog .tab >> nth=1');
    await page.click('shortcut-settings-dialog [data-gesture="waveScroll"] .seg >> nth=0');
    assert.equal(await page.locator('shortcut-settings-dialog .warning').isVisible(), true);
    const stored = await page.evaluate(() => document.querySelector('shortcut-settings-dialog').mouse.current().waveScroll.ctrlOrCmd);
    assert.equal(stored, false);
  });
});

describe('library sets', () => {
  async function opened(replies) {
    const page = await harness();
    await page.evaluate(async (r) => {
      const f = window.__fake;
      f.reply('load_library_set_prefs', null).reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/a', fileCount: 1200 }, { id: 2, name: 'Amb', rootPath: '/b', fileCount: 3 }]);
      f.reply('list_library_sets', { sets: [{ uuid: 'u1', name: 'Work', libraryIds: [1] }, { uuid: 'u2', name: 'Home', libraryIds: [2] }] });
      for (const [k, v] of Object.entries(r)) f.reply(k, v);
      if (r.__failApply) f.fail('apply_library_sets', r.__failApply);
      await window.__load('librarySets');
      const dlg = document.createElement('library-set-dialog');
      window.__applied = 0;
      dlg.addEventListener('library-sets-applied', () => window.__applied++);
      document.body.appendChild(dlg);
      await dlg.openDialog();
    }, replies);
    return page;
  }

  test('deleting a stored set sends its uuid; a new set gets a unique name and every library', async () => {
    const page = await opened({ apply_library_sets: null });
    await page.click('library-set-dialog li[data-key="u2"] .row-menu');
    await page.click('library-set-dialog ov-menu .item[data-id="del:u2"]');
    await page.click('library-set-dialog .new');
    await page.click('library-set-dialog .new');
    await page.click('library-set-dialog .apply');
    await page.waitForFunction(() => window.__applied === 1, null, { timeout: WAIT_MS });
    const [call] = await page.evaluate(() => window.__fake.callsOf('apply_library_sets'));
    assert.deepEqual(call.input, {
      deleted: ['u2'],
      sets: [
        { uuid: 'u1', name: 'Work', libraryIds: [1] },
        { uuid: null, name: '新しいライブラリセット', libraryIds: [1, 2] },
        { uuid: null, name: '新しいライブラリセット (1)', libraryIds: [1, 2] },
      ],
      knownLibraryIds: [1, 2],
    });
  });

  test('a failing apply keeps the dialog open with the error text', async () => {
    const page = await opened({ __failApply: 'database is busy' });
    await page.click('library-set-dialog .apply');
    await page.locator('library-set-dialog .error').filter({ hasText: 'database is busy' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__applied), 0);
    assert.equal(await page.locator('library-set-dialog .dialog').isVisible(), true);
  });
});

describe('licences and progress', () => {
  test('the licence text is shown as text; a failure says so; a full bar shows the count past the total', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      window.__fake.reply('get_license_text', 'MIT <b>License</b>');
      await window.__load('license');
      const d = document.createElement('license-dialog');
      document.body.appendChild(d);
      await new Promise((res) => setTimeout(res, 50));
      const pre = d.shadowRoot.querySelector('pre');
      window.__fake.fail('get_license_text', 'nope');
      const d2 = document.createElement('license-dialog');
      document.body.appendChild(d2);
      await new Promise((res) => setTimeout(res, 50));
      const bar = document.createElement('progress-bar');
      bar.current = 7;
      bar.total = 5;
      document.body.appendChild(bar);
      await bar.updateComplete;
      return {
        text: pre.textContent, bold: pre.querySelectorAll('b').length, error: !!d2.shadowRoot.querySelector('.error'),
        fill: bar.shadowRoot.querySelector('.fill').style.width, count: bar.shadowRoot.querySelector('.count').textContent,
      };
    });
    assert.deepEqual(r, { text: 'MIT <b>License</b>', bold: 0, error: true, fill: '100%', count: '7 / 5' });
  });
});
