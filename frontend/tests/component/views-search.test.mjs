// The views in headless Chromium against the fake back end: the search box, its settings and history, and the rows a search draws.
// What a person types, sees and hears, and what the native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, firstPageRows, harness, inShell, listRows, row, shell, typeSearch } from './views-support.mjs';

describe('search to list', () => {
  test('Enter sends search_files with the query, sort and fields, then draws the rows', async () => {
    const page = await shell(await harness(), (f) =>
      f.reply('search_files', (a) => ({ files: [{ id: 1 }, { id: 2 }].map((r) => r), indexGeneration: 3, _q: a })));
    await page.evaluate((rows) => window.__fake.reply('search_files', () => ({ files: rows, indexGeneration: 3 })), [row(1, 'door_slam.wav'), row(2, 'door_creak.wav')]);
    const first = await firstPageRows(page);
    assert.ok(first < 200, `a first page of ${first} rows: what fills the list, not the 200 of a list of unknown height`);
    await typeSearch(page, 'door');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const calls = await page.evaluate(() => window.__fake.callsOf('search_files'));
    assert.equal(calls.length, 1, 'typing alone runs nothing; Enter runs one search');
    const { runId, ensureIncluded, req } = calls[0];
    assert.equal(typeof runId, 'number');
    assert.equal(ensureIncluded, null);
    assert.deepEqual(req, {
      query: 'door', libraryId: null, libraryIds: null, limit: first, traceId: null, tagIds: null, tagMode: 'OR',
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

  test('a long result: the first screenful from a short reply, the rest read ahead in pages of the one kept search, listed in order; a re-sort waits for them', async () => {
    const page = await shell(await harness());
    await page.evaluate((rows) => {
      window.__release = [];
      // A native side that keeps the whole result of its one search; each page waits for the test.
      window.__fake.reply('search_files', (a) => ({ files: rows.slice(0, a.req.limit ?? rows.length), indexGeneration: 1 }));
      window.__fake.reply('sort_search_results', (a) => {
        // The re-sort's order lists the rows backwards, and its pages come at once.
        const resort = a.req.sort.key !== 'filename';
        const ordered = resort ? [...rows].reverse() : rows;
        if (a.req.offset === undefined) return { files: ordered, indexGeneration: 1 };
        const files = ordered.slice(a.req.offset, a.req.limit === null ? rows.length : a.req.offset + a.req.limit);
        if (resort) return { files, indexGeneration: 1 };
        return new Promise((resolve) => window.__release.push(() => resolve({ files, indexGeneration: 1 })));
      });
    }, Array.from({ length: 2450 }, (_, i) => row(i + 1, `take_${String(i + 1).padStart(4, '0')}.wav`)));
    const shellRows = () => page.evaluate(() => document.querySelector('app-shell').rows.length);
    // Pages are asked ahead of the one listed: the nth is released once asked.
    const releasePage = async (n) => {
      await page.waitForFunction((k) => window.__release.length >= k, n, { timeout: WAIT_MS });
      await page.evaluate((k) => window.__release[k - 1](), n);
    };
    const first = await firstPageRows(page);
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.firstRowsId === '1', null, { timeout: WAIT_MS });
    assert.equal(await shellRows(), first, 'the first reply carries what fills the list');
    const drawn = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot.querySelectorAll('.row').length);
    assert.ok(drawn > 0 && drawn < first, `the ${drawn} rows drawn and a screenful more are in the first reply`);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').dataset.firstRowsWhole), '0');
    // The keyboard moves in the first rows at once; the selection survives the pages.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    // A re-sort asked now waits for the rest.
    await page.click(`app-shell >> result-list >> .header [data-key="duration"]`);
    await releasePage(1);
    await page.waitForFunction((n) => document.querySelector('app-shell').rows.length === n, first + 1000, { timeout: WAIT_MS });
    await releasePage(2);
    await page.waitForFunction((n) => document.querySelector('app-shell').rows.length === n, first + 2000, { timeout: WAIT_MS });
    const asked = await page.evaluate(() => window.__fake.callsOf('sort_search_results').map((c) => c.req));
    assert.deepEqual(asked.map((r) => [r.offset, r.limit, r.sort.key, r.sort.direction]),
      [[first, 1000, 'filename', 'asc'], [first + 1000, 1000, 'filename', 'asc'], [first + 2000, 1000, 'filename', 'asc'],
        [first + 3000, 1000, 'filename', 'asc'], [first + 4000, 1000, 'filename', 'asc']],
      'pages in the search\'s own order: the next alone, then every one to the kept end at once, and no re-sort yet');
    await releasePage(3);
    await page.waitForFunction(() => document.querySelector('app-shell').rows[0]?.id === 2450, null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').rows.at(-1)?.id === 1, null, { timeout: WAIT_MS });
    // The re-sort asks a first page in its order, then the rest after it: never the whole result at once.
    const resorts = (await page.evaluate(() => window.__fake.callsOf('sort_search_results').map((c) => c.req))).slice(5);
    assert.deepEqual(resorts.slice(0, 2).map((r) => [r.offset, r.limit, r.sort.key]), [[0, first, 'duration'], [first, 1000, 'duration']]);
    assert.ok(resorts.every((r) => r.offset !== undefined && r.limit !== null), 'every re-sort reply is a page');
    assert.equal(await page.evaluate(() => window.__fake.callsOf('search_files').length), 1, 'the search ran once');
    assert.equal(await shellRows(), 2450);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').cursorRow?.id), 3,
      'the row chosen in the first screenful stays chosen');
    assert.deepEqual(page.errors, []);
  });

  test('rows of later pages are reached by the keyboard and by scrolling, and keep a selection made in them', async () => {
    const page = await shell(await harness());
    await page.evaluate((rows) => {
      window.__fake.reply('search_files', (a) => ({ files: rows.slice(0, a.req.limit ?? rows.length), indexGeneration: 1 }));
      window.__fake.reply('sort_search_results', (a) => ({
        files: rows.slice(a.req.offset, a.req.limit === null ? rows.length : a.req.offset + a.req.limit), indexGeneration: 1 }));
    }, Array.from({ length: 1500 }, (_, i) => row(i + 1, `take_${String(i + 1).padStart(4, '0')}.wav`)));
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const list = `document.querySelector('app-shell').shadowRoot.querySelector('result-list')`;
    await page.evaluate(`${list}.focus()`);
    await page.keyboard.press('End');
    await page.waitForFunction(`${list}.cursorRow?.id === 1500`, null, { timeout: WAIT_MS });
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot
      .querySelectorAll('.row')].some((r) => r.querySelector('.name').textContent === 'take_1500.wav'), null, { timeout: WAIT_MS });
    await page.keyboard.press('Shift+ArrowUp');
    assert.equal(await page.evaluate(`${list}.selectedRows.length`), 2);
    // Scrolled to the middle of the second page: its rows are drawn.
    await page.evaluate((l) => {
      const scroller = eval(l).shadowRoot.querySelector('.scroller');
      scroller.scrollTop = scroller.scrollHeight * (700 / 1500);
    }, list);
    await page.waitForFunction((l) => [...eval(l).shadowRoot.querySelectorAll('.row')].some((r) => {
      const n = Number(r.querySelector('.name').textContent.slice(5, 9));
      return n > 600 && n < 800;
    }), list, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(`${list}.selectedRows.length`), 2, 'the selection made in the last page stays');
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
    await page.evaluate((rows) => {
      window.__fake.reply('search_files', (a) => ({ files: rows.slice(0, a.req.limit ?? rows.length), indexGeneration: 1 }));
      window.__fake.reply('sort_search_results', (a) => ({ files: rows.slice(a.req.offset, a.req.offset + a.req.limit), indexGeneration: 1 }));
    }, Array.from({ length: 450 }, (_, i) => row(i + 1, `take_${i + 1}.wav`)));
    const first = await firstPageRows(page);
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const list = `document.querySelector('app-shell').shadowRoot.querySelector('result-list')`;
    await page.evaluate(`${list}.selectIndex(300)`);
    // Switching a search field off runs the same search again, quietly.
    await page.click('app-shell .tb.config');
    await page.click('app-shell ov-search-config-popup [data-field="title"]');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '2', null, { timeout: WAIT_MS });
    const limits = await page.evaluate(() => window.__fake.callsOf('search_files').map((c) => c.req.limit));
    assert.deepEqual(limits, [first, null]);
    assert.equal(await page.evaluate(`${list}.cursorRow?.id`), 301);
  });

  test('a short result is whole in its first reply: one request', async () => {
    const page = await shell(await harness());
    const short = (await firstPageRows(page)) - 1;
    await page.evaluate((rows) => window.__fake.reply('search_files', (a) => ({ files: rows.slice(0, a.req.limit ?? rows.length), indexGeneration: 1 })),
      Array.from({ length: short }, (_, i) => row(i + 1, `take_${i + 1}.wav`)));
    await typeSearch(page, 'take');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__fake.callsOf('search_files').length), 1);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').dataset.firstRowsWhole), '1');
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').rows.length), short);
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
