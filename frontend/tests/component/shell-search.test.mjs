// How the window turns scope, tags and history into searches.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, lastSearchId, startShell, waitCalls, waitSearchDone } from './shell-support.mjs';

const lib = (id) => ({ ref: { kind: 'lib', id, libraryId: id }, name: `Library ${id}`, color: null, libraryIds: [id] });
const org = (id, libraryIds) => ({ ref: { kind: 'org', id, libraryId: null }, name: `Folder ${id}`, color: null, libraryIds });

// What the library tree sends when the user picks nodes.
const pickScope = (page, nodes, extra = {}) => page.evaluate(([n, x]) => {
  const tree = document.querySelector('app-shell').shadowRoot.querySelector('library-tree');
  tree.dispatchEvent(new CustomEvent('scope-selection-changed', { detail: { nodes: n, userInitiated: true, removal: false, ...x }, bubbles: true, composed: true }));
}, [nodes, extra]);

const searchBoxValue = (page) =>
  page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').value);

async function type(page, text) {
  const input = page.locator('app-shell search-bar input');
  await input.fill(text);
  await input.press('Enter');
}

// The format filter letting only WAV files through.
const ONLY_WAV = {
  format: ['WAV'], channels: ['1', '2', '3', '4', '5', '6', '7', '8'], bits: ['8', '16', '24', '32', '32f', '64f'],
  sr: ['8000', '11025', '16000', '22050', '32000', '44100', '48000', '88200', '96000', '176400', '192000', '__other__'],
  loop: ['Yes', 'No'], length: ['short', 'medium', 'long', 'veryLong'], rating: ['0', '1', '2', '3', '4', '5'],
};

const echoRows = (f) => f.reply('search_files', (a) => ({ files: [], indexGeneration: 1, echo: a }));

describe('a page loaded again after its process died', () => {
  for (const [name, held, want] of [
    ['runs the search the native side still holds', JSON.stringify({ version: 1, query: 'door slam', sort: { key: 'filename', direction: 'asc' } }), 'door slam'],
    ['starts empty when none is held', null, ''],
  ]) {
    test(name, async () => {
      // Stringified into the page before the shell starts there.
      const setup = new Function('f', `history.replaceState(null, '', location.pathname + '?recovered=1');
        f.reply('search_files', { files: [], indexGeneration: 1 }).reply('get_search_snapshot', ${JSON.stringify(held)});`);
      const page = await startShell({ setup });
      await waitCalls(page, 'get_search_snapshot');
      if (want) {
        await page.waitForFunction((q) => window.__fake.callsOf('search_files').some((c) => c.req.query === q), want);
        assert.equal(await searchBoxValue(page), want);
      } else {
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        assert.deepEqual((await calls(page, 'search_files')).map((c) => c.req.query).filter((q) => q.trim()), []);
        assert.equal(await searchBoxValue(page), '');
      }
      await page.close();
    });
  }
});

describe('run ids', () => {
  test('a page loaded again asks with run ids above those of the page before it', async () => {
    const ids = [];
    for (const words of [['door', 'rain', 'wind'], ['door']]) {
      const page = await startShell({ setup: (f) => f.reply('search_files', { files: [], indexGeneration: 1 }) });
      for (const w of words) {
        const before = await lastSearchId(page);
        await type(page, w);
        await waitSearchDone(page, before);
      }
      ids.push((await calls(page, 'search_files')).map((c) => c.runId));
      await page.close();
    }
    const [first, second] = ids;
    assert.ok(first.every((id, i) => i === 0 || id > first[i - 1]), `rising within a page: ${first}`);
    assert.ok(second[0] > first.at(-1), `the page loaded later starts above the one before: ${JSON.stringify(ids)}`);
  });
});

describe('scope and searches', () => {
  test('an empty box with a library picked lists the whole library; an organising folder without libraries searches none', async () => {
    const page = await startShell({ setup: echoRows });
    for (const [nodes, libraryIds] of [[[lib(3)], [3]], [[org(9, [])], []], [[org(9, [1, 2])], [1, 2]]]) {
      const before = await lastSearchId(page);
      await pickScope(page, nodes);
      await waitSearchDone(page, before);
      const { req } = (await calls(page, 'search_files')).at(-1);
      assert.equal(req.query, '*');
      assert.deepEqual(req.libraryIds, libraryIds);
      assert.equal(await searchBoxValue(page), '*', 'the browse shows "*" in the box');
    }
    assert.deepEqual(page.errors, []);
  });

  test('the home scope selected at start-up does not browse, and is told to the native side', async () => {
    const home = { libraryId: 4, dirId: null, path: null, name: 'Home', folderId: null };
    // The home library exists: a home the tree does not know would be cleared.
    const page = await startShell({ layout: { homeNode: home }, setup: (f) => {
      f.reply('search_files', (a) => ({ files: [], indexGeneration: 1, echo: a }));
      f.reply('list_libraries', [{ id: 4, name: 'Home', rootPath: '/sfx/home', fileCount: 1, parentFolderId: null, sortOrder: 0 }]);
    } });
    await waitCalls(page, 'set_mcp_home_scope');
    assert.deepEqual((await calls(page, 'set_mcp_home_scope'))[0], { folderId: null, libraryId: 4, dirPath: null });
    assert.equal((await calls(page, 'search_files')).length, 0);
    // A typed search is then limited to the home.
    await type(page, 'door');
    await waitCalls(page, 'search_files');
    assert.deepEqual((await calls(page, 'search_files'))[0].req.libraryIds, [4]);
  });

  test('back restores the earlier scope and query; the tree is shown that scope', async () => {
    const page = await startShell({ setup: echoRows });
    await pickScope(page, [lib(1)]);
    await waitCalls(page, 'search_files', 1);
    await type(page, 'door');
    await waitCalls(page, 'search_files', 2);
    await pickScope(page, [lib(2)]);
    await waitCalls(page, 'search_files', 3);
    const moved = (await calls(page, 'search_files')).at(-1).req;
    assert.deepEqual([moved.query, moved.libraryIds], ['door', [2]], 'a typed query runs again in the new scope');
    await page.locator('app-shell button.back').click();
    await waitCalls(page, 'search_files', 4);
    const { req } = (await calls(page, 'search_files')).at(-1);
    assert.equal(req.query, 'door');
    assert.deepEqual(req.libraryIds, [1]);
    const shown = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').selection);
    assert.deepEqual(shown, [lib(1).ref]);
  });

  test('a picked tag with an empty box browses its sounds; a change of tags runs that search again quietly', async () => {
    const page = await startShell({ setup: echoRows });
    await page.evaluate(() => {
      const section = document.querySelector('app-shell').shadowRoot.querySelector('tag-section');
      section.dispatchEvent(new CustomEvent('tag-selection-changed', {
        detail: { tags: [{ id: 5, label: 'Metal', color: null }], cause: 'select' }, bubbles: true, composed: true }));
    });
    await waitCalls(page, 'search_files', 1);
    const first = (await calls(page, 'search_files'))[0].req;
    assert.deepEqual([first.query, first.tagIds, first.tagMode], ['*', [5], 'OR']);
    await page.evaluate(() => window.__fake.emit('data-changed', { domains: ['tags'] }));
    await waitCalls(page, 'search_files', 2);
    assert.deepEqual((await calls(page, 'search_files'))[1].req.tagIds, [5]);
  });

  test('a similar search with the population "current" sends the picked library as scope, clears the pick, and a format change keeps that scope', async () => {
    const page = await startShell({
      layout: { similarPopulation: 'current', formatOn: true },
      setup: (f) => {
        f.reply('search_files', { files: [], indexGeneration: 1 });
        f.reply('search_similar', { files: [], similarScores: [], similarFacets: { libraryMembers: {}, dirMembers: {}, tagMembers: {} }, indexGeneration: 1 });
      },
    });
    await pickScope(page, [lib(3)]);
    await waitCalls(page, 'search_files', 1);
    await page.evaluate(() => document.querySelector('app-shell').dispatchEvent(new CustomEvent('find-similar-requested', { detail: { libraryId: 3, fileId: 42, fileName: 'door.wav' } })));
    await waitCalls(page, 'search_similar', 1);
    const first = (await calls(page, 'search_similar'))[0].req;
    assert.deepEqual(first.seed, { libraryId: 3, fileId: 42 });
    assert.deepEqual(first.scope, { libraryIds: [3], tagIds: null, tagMode: 'OR' });
    const tree = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('library-tree').selection);
    assert.deepEqual(tree, [], 'the similar search starts from all of the seed\'s neighbours');

    // A format filter change runs the similar search again with the scope it had.
    await page.evaluate((ONLY_WAV) => document.querySelector('app-shell').shadowRoot.querySelector('format-filter-bar')
      .dispatchEvent(new CustomEvent('filter-changed', { detail: ONLY_WAV, bubbles: true, composed: true })), ONLY_WAV);
    await waitCalls(page, 'search_similar', 2);
    assert.deepEqual((await calls(page, 'search_similar'))[1].req.scope, { libraryIds: [3], tagIds: null, tagMode: 'OR' });
    assert.deepEqual(page.errors, []);
  });

  test('a search redraws the list, its tabs and the transport, not the trees beside it', async () => {
    const page = await startShell({ setup: (f) => {
      const row = (id) => ({ id, libraryId: 1, libraryName: 'Foley', relativePath: `d/s${id}.wav`, fileName: `s${id}.wav`, extension: 'wav',
        absolutePath: `/sfx/d/s${id}.wav`, sizeBytes: 1, modifiedAt: 0, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false,
        channels: 2, bitRate: null, durationMs: 1000, hasLoop: false, rating: 0, ordinal: 0 });
      f.reply('search_files', { files: [row(1), row(2)], indexGeneration: 1 });
    } });
    await type(page, 'first');
    await waitCalls(page, 'search_files');
    // Every element's draws from here on, by tag name.
    await page.evaluate(() => {
      window.__drawn = [];
      const seen = new Set();
      const walk = (root) => {
        for (const el of root.querySelectorAll('*')) {
          if (el.shadowRoot) walk(el.shadowRoot);
          const proto = Object.getPrototypeOf(el);
          if (typeof proto.update !== 'function' || seen.has(proto)) continue;
          seen.add(proto);
          const own = proto.update;
          proto.update = function (changed) { window.__drawn.push(this.localName); return own.call(this, changed); };
        }
      };
      walk(document);
    });
    const before = await lastSearchId(page);
    await type(page, 'second');
    await waitSearchDone(page, before);
    const drawn = new Set(await page.evaluate(() => window.__drawn));
    assert.ok(drawn.has('result-list'), 'the list shows the new rows');
    for (const tree of ['library-tree', 'tag-section', 'tag-tree', 'collection-section', 'collection-tree']) {
      assert.ok(!drawn.has(tree), `${tree} drew again for a search`);
    }
    assert.deepEqual(page.errors, []);
  });
});

// The semantic-search feature is off in this build, so these tests start the
// description search the way the search box would, through the orchestrator.
describe('description (semantic) search', () => {
  const startSemantic = (page, query) => page.evaluate((q) => document.querySelector('app-shell').search.runSemantic(q), query);
  const shownNames = (page) => page.evaluate(() => document.querySelector('app-shell').rows.map((r) => r.fileName));

  test('sends the description with the scope and format filters, and shows the ranked rows with the translation', async () => {
    const page = await startShell({
      layout: { similarPopulation: 'current' },
      setup: (f) => {
        f.reply('search_files', { files: [], indexGeneration: 1 });
        f.reply('search_semantic', (a) => ({
          files: ['rain_b.wav', 'rain_a.wav'].map((name, i) => ({
            id: i + 1, libraryId: 3, libraryName: 'Foley', relativePath: name, fileName: name, extension: 'wav',
            absolutePath: `/sfx/${name}`, sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24,
            isFloat: false, channels: 2, bitRate: null, durationMs: 1000, loopStartSample: null, loopEndSample: null,
            hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0,
          })),
          similarScores: [0.9, 0.5], similarFacets: { libraryMembers: { 3: [0, 1] }, dirMembers: {}, tagMembers: {} },
          indexGeneration: 2, translatedQuery: a.req.query === '雨' ? 'rain' : null,
        }));
      },
    });
    await pickScope(page, [lib(3)]);
    await waitCalls(page, 'search_files', 1);
    const before = await lastSearchId(page);
    await startSemantic(page, '雨');
    await waitSearchDone(page, before);
    const { req } = (await calls(page, 'search_semantic'))[0];
    assert.deepEqual(req, { query: '雨', scope: { libraryIds: [3], tagIds: null, tagMode: 'OR' }, formatFilters: null });
    assert.deepEqual(await shownNames(page), ['rain_b.wav', 'rain_a.wav'], 'in the ranked order');
    const state = await page.evaluate(() => {
      const s = document.querySelector('app-shell').search;
      return { semanticQuery: s.ranked.semanticQuery, seed: s.ranked.seed, translated: s.translatedQuery, scores: s.rankedScores };
    });
    assert.deepEqual(state, { semanticQuery: '雨', seed: null, translated: 'rain', scores: [0.9, 0.5] });
    assert.equal(await searchBoxValue(page), '雨', 'the description stays in the box');
    assert.deepEqual(page.errors, []);
  });

  test('missing model files show the reinstall notice and leave no ranked result', async () => {
    const page = await startShell({
      layout: { locale: 'en' },
      setup: (f) => f.fail('search_semantic', 'SEMANTIC_MODEL_MISSING'),
    });
    await startSemantic(page, 'door slam');
    await page.locator('app-shell ov-toast .toast.error >> text=The semantic search model files were not found. Please try reinstalling the app.')
      .waitFor();
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').search.ranked), null);
    assert.deepEqual(await shownNames(page), []);
    assert.deepEqual(page.errors, []);
  });
});
