// The trees' hit counts while a similar search is shown: those its reply
// brought, then, as scope and tags narrow it, counted again for the rows they
// let through; a reply overtaken by a newer request, or by the end of the
// similar search, changes nothing, and a failure is logged.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, lastSearchId, startShell, waitCalls, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const NEAR = [fileRow(7, 'creak_a.wav'), fileRow(8, 'creak_b.wav'), fileRow(9, 'wind.wav', { libraryId: 2, libraryName: 'Ambience' })];
const SIMILAR = {
  files: NEAR,
  similarScores: [0.9, 0.8, 0.7],
  similarFacets: {
    libraryMembers: { 1: [0, 1], 2: [2] }, dirMembers: {}, tagMembers: { 7: [1] },
    libraryHits: { 1: 2, 2: 1 }, dirHits: {}, tagHits: { 7: 1 },
  },
  indexGeneration: 3,
};
const AMBIENCE = { ref: { kind: 'lib', id: 2, libraryId: 2 }, name: 'Ambience', color: null, libraryIds: [2] };
const IMPACT = { id: 7, label: 'Impact', color: null };
const key = (r) => ({ libraryId: r.libraryId, fileId: r.id });

// The shell after a similar search, with two libraries and one tag in the trees.
async function similarShown(extra = () => {}) {
  const page = await startShell({
    setup: (f) => {
      f.reply('list_libraries', [
        { id: 1, name: 'Foley', rootPath: '/sfx/foley', fileCount: 12, parentFolderId: null, sortOrder: 0 },
        { id: 2, name: 'Ambience', rootPath: '/sfx/amb', fileCount: 8, parentFolderId: null, sortOrder: 1 },
      ]);
      f.reply('get_tag_tree', [{ id: 7, name: 'Impact', color: null, deepFileCount: 4, children: [] }]);
      f.reply('search_files', { files: [], indexGeneration: 3 });
      f.reply('log_message', null);
    },
  });
  await page.evaluate(`(${extra.toString()})(window.__fake)`);
  await page.evaluate((similar) => {
    window.__fake.reply('search_similar', similar);
    // The count cells of libraries 1 and 2 and of tag 7.
    window.__counts = () => {
      const shell = document.querySelector('app-shell').shadowRoot;
      const text = (root, sel) => root.shadowRoot.querySelector(sel)?.querySelector('.count').textContent;
      const libs = shell.querySelector('library-tree');
      return [text(libs, '.row[data-key="lib:1"]'), text(libs, '.row[data-key="lib:2"]'),
        text(shell.querySelector('tag-section').shadowRoot.querySelector('tag-tree'), '.row[data-tag-id="7"]')].join(' | ');
    };
  }, SIMILAR);
  await page.waitForFunction(() => window.__counts() === '12 | 8 | 4', null, { timeout: WAIT_MS });
  const before = await lastSearchId(page);
  await page.evaluate(() => document.querySelector('app-shell')
    .dispatchEvent(new CustomEvent('find-similar-requested', { detail: { libraryId: 1, fileId: 3, fileName: 'knock.wav' } })));
  await waitSearchDone(page, before);
  return page;
}

const until = (page, want) => page.waitForFunction((w) => window.__counts() === w, want, { timeout: WAIT_MS })
  .catch(async (e) => assert.fail(`${e.message}: ${await page.evaluate(() => window.__counts())}`));
const pickTags = (page, tags) => page.evaluate((t) => document.querySelector('app-shell').search.onTagSelectionChanged(t, 'user'), tags);
const pickScope = (page, nodes) => page.evaluate((n) => document.querySelector('app-shell').search.onScopeSelectionChanged(n, false, true), nodes);

describe('hit counts of a similar search', () => {
  test('the counts its reply brought show at once, without asking again', async () => {
    const page = await similarShown();
    await until(page, '2 / 12 | 1 / 8 | 1 / 4');
    assert.deepEqual(await calls(page, 'similar_facets_for_keys'), []);
    assert.deepEqual(page.errors, []);
  });

  test('narrowing asks once for the rows let through: per library those of the tags, per tag those of the scope', async () => {
    const page = await similarShown((f) => f.reply('similar_facets_for_keys', (a) => ({
      libraryHits: { 1: a.keysForLibraryCounts.length }, dirHits: {}, tagHits: { 7: a.keysForTagCounts.length }, indexGeneration: 3,
    })));
    await until(page, '2 / 12 | 1 / 8 | 1 / 4');
    // A tag and then a library chosen quickly: one request, for both.
    await pickTags(page, [IMPACT]);
    await pickScope(page, [AMBIENCE]);
    await until(page, '1 / 12 | 0 / 8 | 1 / 4');
    assert.deepEqual(await calls(page, 'similar_facets_for_keys'), [{ keysForLibraryCounts: [key(NEAR[1])], keysForTagCounts: [key(NEAR[2])] }]);
    await pickTags(page, []);
    await until(page, '3 / 12 | 0 / 8 | 1 / 4');
    assert.deepEqual((await calls(page, 'similar_facets_for_keys'))[1], { keysForLibraryCounts: NEAR.map(key), keysForTagCounts: [key(NEAR[2])] });
    assert.deepEqual(page.errors, []);
  });

  const overtaken = [
    { name: 'a newer request', then: async (page) => { await pickTags(page, []); }, want: '9 / 12 | 0 / 8 | 9 / 4' },
    {
      name: 'the end of the similar search',
      then: async (page) => {
        const before = await lastSearchId(page);
        await page.evaluate(() => document.querySelector('app-shell').search.clearSimilar());
        await waitSearchDone(page, before);
      },
      want: '12 | 8 | 4',
    },
  ];
  for (const c of overtaken) {
    test(`a reply that comes after ${c.name} is dropped; the counts shown stay while a request waits`, async () => {
      const page = await similarShown((f) => {
        window.__held = [];
        f.reply('similar_facets_for_keys', () => (window.__held.length === 0
          ? new Promise((resolve) => window.__held.push(() => resolve({ libraryHits: { 1: 5 }, dirHits: {}, tagHits: { 7: 5 }, indexGeneration: 3 })))
          : { libraryHits: { 1: 9 }, dirHits: {}, tagHits: { 7: 9 }, indexGeneration: 3 }));
      });
      await until(page, '2 / 12 | 1 / 8 | 1 / 4');
      await pickTags(page, [IMPACT]);
      await waitCalls(page, 'similar_facets_for_keys', 1);
      assert.equal(await page.evaluate(() => window.__counts()), '2 / 12 | 1 / 8 | 1 / 4');
      await c.then(page);
      if (c.want !== '12 | 8 | 4') await until(page, c.want);
      await page.evaluate(async () => {
        window.__held[0]();
        for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
        await document.querySelector('app-shell').updateComplete;
      });
      assert.equal(await page.evaluate(() => window.__counts()), c.want);
      assert.deepEqual(page.errors, []);
    });
  }

  test('a request that fails is logged and the counts shown stay', async () => {
    const page = await similarShown((f) => f.fail('similar_facets_for_keys', 'index rebuilding'));
    await until(page, '2 / 12 | 1 / 8 | 1 / 4');
    await pickTags(page, [IMPACT]);
    await page.waitForFunction(() => window.__fake.callsOf('log_message').some((a) => a.message === '[renderer] similar_facets_for_keys: index rebuilding'),
      null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__counts()), '2 / 12 | 1 / 8 | 1 / 4');
    assert.deepEqual(page.errors, []);
  });
});
