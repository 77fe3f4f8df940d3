// The collection pane's counts after each kind of change the program
// announces: every smart collection whose rule reads what the change moved is
// counted again, with the folders above it, and nothing else; the counts
// drawn then equal the program's. A smart collection of each rule kind sits
// in a folder (and one folder down, and at the top level).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, WAIT_MS } from './browser-support.mjs';

const rule = (doc) => JSON.stringify({ version: 2, query: '*', matchMode: 'all', ...doc });
const cond = (field, operator, value) => ({ conditions: [{ field, operator, value }] });
const smart = (id, parentFolderId, name, query) =>
  ({ id, uuid: `u${id}`, kind: 'smart', name, parentFolderId, color: null, sortOrder: id, itemCount: 0, locked: false, query });
const plain = (id, parentFolderId, name, itemCount) =>
  ({ id, uuid: `u${id}`, kind: 'collection', name, parentFolderId, color: null, sortOrder: id, itemCount, locked: false });

// F(1) ⊃ G(2); the smart collections by the kind of rule they hold.
const TREE = {
  folders: [{ id: 1, name: 'F', parentFolderId: null, color: null, sortOrder: 0 }, { id: 2, name: 'G', parentFolderId: 1, color: null, sortOrder: 0 }],
  collections: [
    smart(101, 1, 'S_rate', rule(cond('rating', 'gte', { type: 'number', value: 4 }))),
    smart(102, 1, 'S_tag', rule({ tagIds: [7], tagMode: 'OR' })),
    smart(103, 1, 'S_untagged', rule(cond('untagged', 'eq', { type: 'stringList', value: ['ucs'] }))),
    smart(104, 1, 'S_library', rule({ libraryIds: [2] })),
    smart(105, 1, 'S_folder', rule({ scopeDirIds: [40] })),
    smart(106, 1, 'S_format', rule(cond('fileType', 'in', { type: 'stringList', value: ['wav'] }))),
    smart(107, 1, 'S_length', rule(cond('duration', 'gte', { type: 'number', value: 1000 }))),
    smart(108, 1, 'S_size', rule(cond('size', 'gte', { type: 'number', value: 1048576 }))),
    smart(109, 1, 'S_date', rule(cond('modifiedAt', 'gte', { type: 'relativeDays', value: 7 }))),
    smart(110, 1, 'S_text', rule({ query: 'door' })),
    smart(112, 1, 'S_every', rule({})),
    smart(111, 2, 'S_rate_filter', rule({ formatFilters: { ratings: [5], hasLoop: null, sampleRateOther: false } })),
    smart(113, 2, 'S_no_loop', rule({ formatFilters: { hasLoop: false } })),
    smart(120, null, 'S_rate_top', rule(cond('rating', 'eq', { type: 'number', value: 5 }))),
    plain(130, 2, 'P', 2),
  ],
};
const ALL_SMART = TREE.collections.filter((c) => c.kind === 'smart').map((c) => c.id);

// Each announcement, what it moves (the program's counts change there), and
// what the pane is to read: these nodes alone, every count, or nothing.
const CASES = [
  { what: 'a rating (the list\'s star, the command line, an assistant, an undo)', event: ['rating-changed', { keys: [{ libraryId: 1, fileId: 5 }], rating: 5, indexGeneration: 2 }],
    moves: { smart: [101, 111, 120], folders: [1, 2] }, reads: { collections: [], smart: [101, 111, 120], folders: [1, 2] } },
  { what: 'tags', event: ['data-changed', { domains: ['tags'] }],
    moves: { smart: [102, 103], folders: [1] }, reads: { collections: [], smart: [102, 103], folders: [1] } },
  { what: 'a plan: a tag applied and a collection\'s members added, and its redo', event: ['data-changed', { domains: ['tags', 'collections'], collectionRevision: 2 }],
    treeChange: [plain(130, 2, 'P', 3)],
    moves: { smart: [102, 103], collections: [130], folders: [1, 2] }, reads: { collections: [130], smart: [102, 103], folders: [1, 2] } },
  { what: 'a collection\'s members alone', event: ['data-changed', { domains: ['collections'], collectionRevision: 3 }],
    treeChange: [plain(130, 2, 'P', 4)],
    moves: { collections: [130], folders: [1, 2] }, reads: { collections: [130], smart: [], folders: [2, 1] } },
  { what: 'check marks', event: ['data-changed', { domains: ['check'] }], moves: {}, reads: null },
  { what: 'the play history', event: ['data-changed', { domains: ['history'] }], moves: {}, reads: null },
  { what: 'a rescan (libraries)', event: ['data-changed', { domains: ['libraries'] }],
    moves: { smart: ALL_SMART, collections: [130], folders: [1, 2] }, reads: 'whole' },
  { what: 'a library deleted (every domain)', event: ['data-changed', { domains: ['libraries', 'tags', 'collections', 'check', 'history'], collectionRevision: 4 }],
    treeChange: [], moves: { smart: [104], collections: [130], folders: [1, 2] }, reads: 'whole' },
];

const setup = (tree) => {
  const truth = { smart: new Map(), collections: new Map(), folders: new Map() };
  for (const c of tree.collections) truth[c.kind === 'smart' ? 'smart' : 'collections'].set(c.id, 10 + c.id % 100);
  for (const f of tree.folders) truth.folders.set(f.id, 50 + f.id);
  let revision = 1;
  window.__truth = truth;
  window.__treeChange = [];
  window.__fake.reply('get_collection_tree', (a) => (typeof a.since === 'number'
    ? { revision: ++revision, since: a.since, folders: [], collections: window.__treeChange, removedFolders: [], removedCollections: [] }
    : { ...tree, revision }));
  const entries = (kind, only) => [...truth[kind]].filter(([id]) => !only || only.includes(id));
  window.__fake.reply('collection_tree_counts', (a) => {
    const some = a.collections || a.smart || a.folders;
    return {
      generation: 1, epoch: revision,
      smart: entries('smart', some && (a.smart ?? [])).map(([id, count]) => ({ id, count, broken: false, refsBroken: false })),
      folders: entries('folders', some && (a.folders ?? [])).map(([id, count]) => ({ id, count, includedCount: 1, errorSmartCount: 0 })),
      collections: entries('collections', some && (a.collections ?? [])).map(([id, count]) => ({ id, count })),
    };
  });
};

// The counts each row draws, by its key, and the program's own, in the same text.
const drawnAndTrue = (page) => page.evaluate(() => {
  const tree = document.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
  const drawn = {};
  for (const row of tree.shadowRoot.querySelectorAll('.scroll .row')) drawn[row.dataset.key] = row.querySelector('.count')?.textContent.trim();
  const want = {};
  for (const [id, n] of window.__truth.folders) want[`folder:${id}`] = String(n);
  for (const kind of ['smart', 'collections']) for (const [id, n] of window.__truth[kind]) want[`coll:${id}`] = String(n);
  return { drawn, want };
});

describe('the collection pane follows every kind of change in its counts', () => {
  test('each change reads the counts it can move, and the counts drawn equal the program\'s', async () => {
    const page = await harnessPage({ height: 900 });
    await page.evaluate(`(${setup.toString()})(${JSON.stringify(TREE)})`);
    await page.evaluate(async () => {
      await window.__load('collectionSection');
      const s = document.createElement('collection-section');
      s.style.cssText = 'display:flex;height:860px';
      document.body.append(s, document.createElement('ov-toast'));
      await s.updateComplete;
      const tree = s.shadowRoot.querySelector('collection-tree');
      tree.expanded = new Set([1, 2]);
      await tree.settled();
    });
    const agree = async (what) => {
      try {
        await page.waitForFunction(() => {
          const tree = document.querySelector('collection-section').shadowRoot.querySelector('collection-tree');
          const rows = [...tree.shadowRoot.querySelectorAll('.scroll .row')];
          return rows.length > 0 && rows.every((r) => {
            const [kind, id] = r.dataset.key.split(':');
            const map = kind === 'folder' ? window.__truth.folders : window.__truth.smart.has(Number(id)) ? window.__truth.smart : window.__truth.collections;
            return r.querySelector('.count')?.textContent.trim() === String(map.get(Number(id)));
          });
        }, null, { timeout: WAIT_MS });
      } catch {
        const { drawn, want } = await drawnAndTrue(page);
        assert.deepEqual(drawn, want, `${what}: the counts drawn are the program's`);
      }
    };
    await agree('the first read');
    for (const c of CASES) {
      const before = (await calls(page, 'collection_tree_counts')).length;
      await page.evaluate(([moves, change]) => {
        for (const kind of ['smart', 'collections', 'folders']) for (const id of moves[kind] ?? []) window.__truth[kind].set(id, window.__truth[kind].get(id) + 100);
        if (change) window.__treeChange = change;
      }, [c.moves, c.treeChange ?? null]);
      await page.evaluate(([name, payload]) => window.__fake.emit(name, payload), c.event);
      await agree(c.what);
      await settle(page);
      const asked = (await calls(page, 'collection_tree_counts')).slice(before);
      const sorted = (a) => a && { collections: [...a.collections].sort(), smart: [...a.smart].sort(), folders: [...a.folders].sort() };
      if (c.reads === null) assert.deepEqual(asked, [], `${c.what}: no count is read`);
      else if (c.reads === 'whole') assert.deepEqual(asked, [{}], `${c.what}: every count is read`);
      else assert.deepEqual(asked.map(sorted), [sorted(c.reads)], `${c.what}: the counts it moves are read, and no others`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
