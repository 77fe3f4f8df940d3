// What narrows the search, on screen: the libraries and tags chosen in the
// trees as chips in the search bar and in the results bar, their removal, the
// scope menu from the bar, the history menu's chips, the seed of a similar
// search, and the note while a ranked result may still lack sounds.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, lastSearchId, shot, startShell, waitCalls, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const lib = (id, name, color = null) => ({ ref: { kind: 'lib', id, libraryId: id }, name, color, libraryIds: [id] });
const ROWS = [fileRow(1, 'door_a.wav'), fileRow(2, 'door_b.wav')];
const SIMILAR = [fileRow(7, 'creak_a.wav'), fileRow(8, 'creak_b.wav')];
const FACETS = { libraryMembers: { 1: [0, 1] }, dirMembers: {}, tagMembers: {} };

const replies = ({ rows, similar, facets }) => {
  const f = window.__fake;
  f.reply('search_files', { files: rows, indexGeneration: 1 });
  f.reply('get_facet_counts', { libraryHits: {}, dirHits: {}, tagHits: {}, indexGeneration: 1 });
  f.reply('search_similar', { files: similar, similarScores: [0.9, 0.8], similarFacets: facets, indexGeneration: 1 });
  f.reply('similar_segments_prefetch', null);
  f.reply('get_tag_tree', [{ id: 5, name: 'Impact', color: '#e5484d', children: [{ id: 6, name: 'Metal', color: null, children: [] }] }]);
};

async function window_(layout = {}) {
  const page = await startShell({ layout });
  await page.evaluate(replies, { rows: ROWS, similar: SIMILAR, facets: FACETS });
  return page;
}

// What the library tree sends when the user picks nodes.
async function pickScope(page, nodes) {
  const before = await lastSearchId(page);
  await page.evaluate((n) => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').dispatchEvent(
    new CustomEvent('scope-selection-changed', { detail: { nodes: n, userInitiated: true, removal: false }, bubbles: true, composed: true })), nodes);
  await waitSearchDone(page, before);
}

// What the tag tree sends when the user picks tags.
async function pickTags(page, tags) {
  const before = await lastSearchId(page);
  await page.evaluate((t) => document.querySelector('app-shell').shadowRoot.querySelector('tag-section').dispatchEvent(
    new CustomEvent('tag-selection-changed', { detail: { tags: t, cause: 'select' }, bubbles: true, composed: true })), tags);
  await waitSearchDone(page, before);
}

async function type(page, text) {
  const before = await lastSearchId(page);
  await page.locator('app-shell search-bar input').fill(text);
  await page.locator('app-shell search-bar input').press('Enter');
  await waitSearchDone(page, before);
}

// The chips' texts in a place: the bar (`search-bar`) or the search tab's bar (`.search-conditions`).
const chipsIn = (page, where) => page.evaluate((w) => {
  const host = document.querySelector('app-shell').shadowRoot.querySelector(w === 'bar' ? 'search-bar' : 'result-conditions.search-conditions');
  if (!host) return null;
  const root = host.shadowRoot;
  const texts = (sel) => [...(root.querySelector(sel)?.shadowRoot.querySelectorAll('ov-chip') ?? [])].map((c) => c.textContent.trim());
  return {
    scope: texts('scope-chips'), tags: texts('tag-chips'),
    word: root.querySelector('ov-chip[kind="word"]')?.textContent.trim() ?? null,
    // The results bar holds the seed chip element, which draws the chip itself.
    seed: (w === 'bar' ? root.querySelector('ov-chip[kind="similarSeed"]')
      : host.querySelector('similar-seed-chip')?.shadowRoot?.querySelector('ov-chip[kind="similarSeed"]'))?.textContent.trim() ?? null,
  };
}, where);

const scopeMenu = (page) => page.evaluate(() => {
  const m = document.querySelector('ov-context-menu.scope-menu');
  return m && m.open ? { x: m.x, y: m.y } : null;
});

describe('the chosen scope and tags on screen', () => {
  test('a library and a tag chosen in the trees stand as chips in the search bar and in the results bar, with the words searched', async () => {
    const page = await window_();
    await pickScope(page, [lib(1, 'Foley', '#3e63dd')]);
    await pickTags(page, [{ id: 6, label: 'Impact / Metal', color: '#e5484d' }]);
    assert.deepEqual(await chipsIn(page, 'bar'), { scope: ['Foley'], tags: ['Impact / Metal'], word: null, seed: null });
    assert.deepEqual(await chipsIn(page, 'results'), { scope: ['Foley'], tags: ['Impact / Metal'], word: null, seed: null },
      'the browse of the scope shows no word');
    await type(page, 'door');
    assert.deepEqual(await chipsIn(page, 'results'), { scope: ['Foley'], tags: ['Impact / Metal'], word: 'door', seed: null });
    await shot(page, 'search-chips-bar-and-results');
    // An emptied box searches nothing: no conditions are shown for it.
    await type(page, '');
    assert.deepEqual(await chipsIn(page, 'results'), { scope: [], tags: [], word: null, seed: null });
    assert.deepEqual(page.errors, []);
  });

  test('a scope chip\'s × and a tag chip\'s × search again without them, and the trees let go of them', async () => {
    const page = await window_();
    await pickScope(page, [lib(1, 'Foley'), lib(2, 'Rain')]);
    await type(page, 'door');
    let before = await lastSearchId(page);
    await page.locator('app-shell search-bar scope-chips ov-chip[data-key="lib:2"] .x').click();
    await waitSearchDone(page, before);
    assert.deepEqual((await calls(page, 'search_files')).at(-1).req.libraryIds, [1]);
    assert.deepEqual((await chipsIn(page, 'bar')).scope, ['Foley']);
    await pickTags(page, [{ id: 6, label: 'Metal', color: null }]);
    before = await lastSearchId(page);
    await page.locator('app-shell search-bar tag-chips ov-chip .x').click();
    await waitSearchDone(page, before);
    assert.equal((await calls(page, 'search_files')).at(-1).req.tagIds, null);
    assert.deepEqual((await chipsIn(page, 'bar')).tags, []);
  });

  test('Backspace in the empty box takes the last tag, then the last library', async () => {
    const page = await window_();
    await pickScope(page, [lib(1, 'Foley'), lib(2, 'Rain')]);
    await pickTags(page, [{ id: 6, label: 'Metal', color: null }]);
    await page.locator('app-shell search-bar input').fill('');
    for (const want of [{ scope: ['Foley', 'Rain'], tags: [] }, { scope: ['Foley'], tags: [] }]) {
      const before = await lastSearchId(page);
      await page.locator('app-shell search-bar input').press('Backspace');
      await waitSearchDone(page, before);
      const { scope, tags } = await chipsIn(page, 'bar');
      assert.deepEqual({ scope, tags }, want);
    }
  });

  test('the scope menu opens from the scope button, from a context click on the box at the pointer, and from Ctrl+Shift+F under the button', async () => {
    const page = await window_();
    const button = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot
      .querySelector('.scope').getBoundingClientRect().toJSON());
    await page.locator('app-shell search-bar .scope').click();
    assert.deepEqual(await scopeMenu(page), { x: button.left, y: button.bottom + 2 });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('ov-context-menu.scope-menu')?.open, null, { timeout: WAIT_MS });
    const box = await page.locator('app-shell search-bar input').boundingBox();
    await page.mouse.click(box.x + 30, box.y + 6, { button: 'right' });
    const at = await scopeMenu(page);
    assert.ok(at && Math.abs(at.x - (box.x + 30)) < 1 && Math.abs(at.y - (box.y + 6)) < 1, JSON.stringify(at));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('ov-context-menu.scope-menu')?.open, null, { timeout: WAIT_MS });
    await page.locator('app-shell search-bar input').focus();
    await page.keyboard.press('Control+Shift+F');
    assert.deepEqual(await scopeMenu(page), { x: button.left, y: button.bottom + 2 });
  });
});

describe('a pin\'s bar', () => {
  test('a pin shows the conditions it was found with in the same chips: the library\'s colour mark, the tag\'s path with its ancestors muted, the words', async () => {
    const pin = { id: '31', label: 'Doors', query: 'door', similarSeed: null, semanticQuery: null,
      scope: [{ kind: 'library', name: 'Foley', libraryId: 1, dirPath: null, folderId: null, color: '#e5484d' }],
      tags: [{ id: 6, label: 'Impact / Metal', color: '#3e63dd' }] };
    const page = await startShell({ layout: { pinnedTabs: { tabs: [pin], activeId: 'search' } },
      // The pin keeps the chip of a library the tree still knows.
      setup: (f) => f.reply('list_pins', [{ id: 31, name: 'Doors' }]).reply('collection_list', [])
        .reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/sfx/foley', parentFolderId: null, sortOrder: 0, color: '#e5484d', fileCount: 2 }]) });
    await page.locator('app-shell result-tab-bar .tab', { hasText: 'Doors' }).click();
    await page.locator('app-shell .results-bar .pin-conditions scope-chips ov-chip').waitFor({ timeout: WAIT_MS });
    const chips = await page.evaluate(() => {
      const root = document.querySelector('app-shell').shadowRoot.querySelector('.results-bar .pin-conditions').shadowRoot;
      const scope = root.querySelector('scope-chips').shadowRoot.querySelector('ov-chip');
      const tag = root.querySelector('tag-chips').shadowRoot.querySelector('ov-chip');
      return { scope: [scope.textContent.trim(), scope.querySelector('.mark')?.style.background, scope.removable],
        tag: [tag.querySelector('.ancestor')?.textContent, tag.querySelector('.name')?.textContent, tag.removable],
        word: root.querySelector('ov-chip[kind="word"]')?.textContent.trim() };
    });
    assert.deepEqual(chips, { scope: ['Foley', 'rgb(229, 72, 77)', false], tag: ['Impact / ', 'Metal', false], word: 'door' });
  });
});

describe('the similar search\'s seed and the back menu', () => {
  async function similarFromFirstRow(page) {
    await type(page, 'door');
    const before = await lastSearchId(page);
    await page.evaluate(() => {
      const list = document.querySelector('app-shell').centre.list;
      list.focus();
      list.selectIndex(0);
    });
    await page.keyboard.press('Control+r');
    await waitSearchDone(page, before);
  }

  test('the seed chip stands in the search bar with an empty placeholder and in the results bar; its × in the bar leaves the similar search', async () => {
    const page = await window_();
    await similarFromFirstRow(page);
    assert.deepEqual(await chipsIn(page, 'bar'), { scope: [], tags: [], word: null, seed: 'door_a.wav' });
    assert.equal((await chipsIn(page, 'results')).seed, 'door_a.wav');
    assert.equal(await page.locator('app-shell search-bar input').getAttribute('placeholder'), '');
    const before = await lastSearchId(page);
    await page.locator('app-shell search-bar ov-chip.seed .x').click();
    await waitSearchDone(page, before);
    assert.equal((await chipsIn(page, 'bar')).seed, null);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').search.ranked), null);
  });

  test('while a ranked library is still analysed, the results bar says the similarity search is being prepared', async () => {
    const page = await window_();
    await similarFromFirstRow(page);
    const note = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('.results-bar .coverage-note')?.textContent ?? null);
    assert.equal(await note(), null);
    const progress = (p) => page.evaluate((x) => window.__fake.emit('similarity-index-progress',
      { done: 0, total: 10, active: true, pending: false, etaSecs: null, failed: 0, lampOnly: false, ...x }), p);
    // The scratch list's analysis is not a library's.
    await progress({ libraryId: 0 });
    await page.evaluate(() => document.querySelector('app-shell').updateComplete);
    assert.equal(await note(), null);
    await progress({ libraryId: 1 });
    await page.waitForFunction(() => !!document.querySelector('app-shell').shadowRoot.querySelector('.results-bar .coverage-note'), null, { timeout: WAIT_MS });
    assert.equal(await note(), '類似検索を準備しています…');
    await shot(page, 'similar-seed-and-coverage-note');
    // A lamp record says nothing of the run; its end does.
    await progress({ libraryId: 1, active: false, done: 0, total: 0, lampOnly: true });
    await page.evaluate(() => document.querySelector('app-shell').updateComplete);
    assert.equal(await note(), '類似検索を準備しています…');
    await progress({ libraryId: 1, active: false, done: 10 });
    await page.waitForFunction(() => !document.querySelector('app-shell').shadowRoot.querySelector('.results-bar .coverage-note'), null, { timeout: WAIT_MS });
    // A run's end overtaken by its progress, made before it: the note stays away.
    await progress({ libraryId: 1, active: false, done: 10, seq: 21 });
    await progress({ libraryId: 1, done: 4, seq: 20 });
    await page.evaluate(() => document.querySelector('app-shell').updateComplete);
    assert.equal(await note(), null);
    // Keyword results never show it.
    await progress({ libraryId: 1 });
    await type(page, 'door');
    assert.equal(await note(), null);
  });

  test('going back to a search with tags takes them as the tag tree has them now: renamed read anew, deleted left out', async () => {
    const page = await startShell();
    await page.evaluate(replies, { rows: ROWS, similar: SIMILAR, facets: FACETS });
    await page.evaluate(() => window.__fake.reply('get_tag_tree', [
      { id: 5, name: 'Impact', color: '#e5484d', children: [] }, { id: 7, name: 'Wood', color: null, children: [] }]));
    await page.evaluate(() => window.__fake.emit('data-changed', { domains: ['tags'] }));
    const tagRow = (id) => page.locator(`app-shell tag-tree [data-tag-id="${id}"]`);
    await tagRow(7).waitFor({ timeout: WAIT_MS });
    let before = await lastSearchId(page);
    await tagRow(5).click();
    await waitSearchDone(page, before);
    before = await lastSearchId(page);
    await tagRow(7).click({ modifiers: ['Control'] });
    await waitSearchDone(page, before);
    await type(page, 'wind');
    assert.deepEqual((await chipsIn(page, 'bar')).tags, ['Impact', 'Wood']);

    // Meanwhile "Impact" is renamed and "Wood" deleted.
    await page.evaluate(() => {
      window.__fake.reply('get_tag_tree', [{ id: 5, name: 'Impacts', color: '#e5484d', children: [] }]);
      window.__fake.emit('data-changed', { domains: ['tags'] });
    });
    await tagRow(7).waitFor({ state: 'detached', timeout: WAIT_MS });
    before = await lastSearchId(page);
    await page.locator('app-shell .tb.back').click();
    await waitSearchDone(page, before);
    assert.deepEqual((await calls(page, 'search_files')).at(-1).req.tagIds, [5]);
    assert.deepEqual((await chipsIn(page, 'bar')).tags, ['Impacts']);
  });

  test('the back menu shows each earlier search as its chips: scope and words, a similar search\'s seed', async () => {
    const page = await window_();
    await pickScope(page, [lib(1, 'Foley')]);
    await similarFromFirstRow(page);
    await type(page, 'wind');
    await page.locator('app-shell .tb.back').click({ button: 'right' });
    await page.locator('app-shell ov-menu.history .item').first().waitFor({ timeout: WAIT_MS });
    const items = await page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot
      .querySelector('ov-menu.history').shadowRoot.querySelectorAll('.item')].map((b) => {
      const scope = b.querySelector('scope-chips');
      return {
        scope: scope ? [...scope.shadowRoot.querySelectorAll('ov-chip')].map((c) => c.textContent.trim()) : [],
        chips: [...b.querySelectorAll('.history-chips > ov-chip')].map((c) => [c.getAttribute('kind'), c.textContent.trim()]),
        name: b.getAttribute('aria-label'),
      };
    }));
    await shot(page, 'history-menu-chips');
    assert.deepEqual(items.slice(0, 3), [
      { scope: [], chips: [['similarSeed', 'door_a.wav']], name: '類似' },
      { scope: ['Foley'], chips: [['word', 'door']], name: 'Foley · door' },
      { scope: ['Foley'], chips: [], name: 'Foley' },
    ]);
  });
});

describe('the search box from the keyboard', () => {
  test('Ctrl+F puts the keys in the box with its words selected, so typing replaces them', async () => {
    const page = await window_();
    await type(page, 'door');
    await page.evaluate(() => document.querySelector('app-shell').centre.list.focus());
    await page.keyboard.press('Control+f');
    const sel = await page.evaluate(() => {
      const input = document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
      return [input.matches(':focus'), input.selectionStart, input.selectionEnd];
    });
    assert.deepEqual(sel, [true, 0, 4]);
  });
});

describe('the top bar\'s own labels', () => {
  test('the search settings button says what it sets and declares its dialog; the keyword pool button says what it shows', async () => {
    const page = await window_();
    const attrs = await page.evaluate(() => {
      const root = document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot;
      const config = root.querySelector('.tb.config');
      const pool = root.querySelector('.tb.recent');
      return [config.getAttribute('aria-label'), config.title, config.getAttribute('aria-haspopup'), config.getAttribute('aria-expanded'),
        pool.getAttribute('aria-label'), pool.title];
    });
    assert.deepEqual(attrs, ['検索設定 (検索対象と一致モード)', '検索設定', 'dialog', 'false', 'よく使うキーワードを表示', 'よく使うキーワードを表示']);
    await waitCalls(page, 'get_tag_tree');
  });
});
