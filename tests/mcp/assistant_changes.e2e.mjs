// An assistant's changes through the real bridge and headless program with an
// independent client (the official SDK): a rating, tags attached and taken
// off, a collection filled, a batch of several ops, each undone and redone as
// one step, as the assistant's own searches see them. Then the program is
// killed part way through a batch (it kills itself before the second step's
// journal record is marked done) and started again: the assistant finds
// every sound as before the batch and nothing to undo.
//
// usage: node assistant_changes.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { connectClient, sayAtOnce, startDrumLibrary, sql, until, within } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const library = await startDrumLibrary(program, { prefix: 'orvane-mcp-changes-' });
const { env, metaDb, close, restart } = library;
const clients = [];

// A client of the running program, once it answers.
const connect = () => connectClient(bridge, env, 'changes-e2e', clients);

const ratings = () => sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)');
const tagged = (tag) => Number(sql(metaDb, `SELECT count(*) FROM file_tags WHERE tag_id = ${tag}`));

try {
  let { call, attempt } = await connect();
  await until('the rebuilt index', async () => (await call('orvane_search', { queries: ['kick'] })).total_count === 12);
  // What the assistant's own searches say.
  const count = async (args) => (await call('orvane_search', { queries: [], ...args })).total_count;
  const handle = async (word) => (await call('orvane_search', { queries: [word] })).result_handle;

  const punchy = (await call('orvane_tag_create', { path: 'Punchy' })).leaf_tag_id;
  const kicks = await handle('kick');
  const snares = await handle('snare');
  assert.equal(await count({ ratings: [5] }), 2);  // Kick 5 and Kick 11

  // A rating: the reply, the search, then undo and redo as one step each.
  assert.deepEqual(await call('orvane_rating_set', { rating: 5, result_handle: snares }),
    { target_files: 3, updated: 3, libraries_failed: 0 });
  assert.equal(await count({ ratings: [5] }), 5);
  const ratingStep = 'a change made through MCP (3 rating changes)';
  assert.deepEqual(await call('orvane_undo', {}), { reverted: 3, skipped: 0, operation: ratingStep });
  assert.equal(await count({ ratings: [5] }), 2);
  assert.deepEqual(await call('orvane_redo', {}), { reverted: 3, skipped: 0, operation: ratingStep });
  assert.equal(await count({ ratings: [5] }), 5);

  // Tags attached to three kicks, then taken off one of them.
  assert.deepEqual(await call('orvane_tag_apply', { tag_ids: [punchy], result_handle: kicks, take_top: 3, order_by: 'duration' }),
    { target_files: 3, added: 3, auto_detached: 0, libraries_failed: 0 });
  assert.equal(await count({ tag_ids: [punchy] }), 3);
  assert.deepEqual(await call('orvane_tag_remove', { tag_ids: [punchy], result_handle: kicks, take_top: 1, order_by: 'duration' }),
    { target_files: 1, removed: 1, libraries_failed: 0 });
  assert.equal(await count({ tag_ids: [punchy] }), 2);
  assert.deepEqual(await call('orvane_undo', {}), { reverted: 1, skipped: 0, operation: 'a change made through MCP (1 tag change)' });
  assert.equal(await count({ tag_ids: [punchy] }), 3);
  const undoneTwice = await attempt('orvane_undo', {});
  assert.equal(undoneTwice.isError, true);
  assert.match(undoneTwice.text, /undo-already-undone/);

  // A collection made from the snares, then a batch over all three kinds of change.
  await call('orvane_collect', { collections: [{ name: 'Picks', from_handle: snares }] });
  const picks = (await call('orvane_collection_list_own', {})).collections.find((c) => c.name === 'Picks');
  assert.ok(picks, 'the assistant lists its collection');
  const members = () => Number(sql(library.coreDb, `SELECT count(*) FROM list_items WHERE list_id = ${picks.id}`));
  assert.equal(members(), 3);
  const beforeBatch = { ratings: ratings(), punchy: tagged(punchy), members: members() };
  const ran = await call('orvane_batch', {
    ops: [
      { op: 'rating_set', rating: 1, result_handle: kicks },
      { op: 'tag_apply', tag_ids: [punchy], result_handle: snares },
      { op: 'collection_add_items', collection_id: picks.id, result_handle: kicks, take_top: 2, order_by: 'duration' },
    ],
  });
  assert.deepEqual(ran.ops.map((s) => [s.step, s.target_files, s.changed]), [[0, 12, 10], [1, 3, 3], [2, 2, 2]]);
  assert.equal(await count({ ratings: [1] }), 12);
  assert.equal(await count({ tag_ids: [punchy] }), 6);
  assert.equal(members(), 5);
  const undoBatch = await call('orvane_undo', {});
  assert.equal(undoBatch.reverted, 10 + 3 + 2, 'one undo takes the whole batch back');
  assert.deepEqual({ ratings: ratings(), punchy: tagged(punchy), members: members() }, beforeBatch);
  assert.equal(await count({ ratings: [1] }), 2);
  assert.equal(await count({ tag_ids: [punchy] }), 3);
  assert.equal((await call('orvane_redo', {})).reverted, 15);
  assert.equal(await count({ tag_ids: [punchy] }), 6);
  assert.equal(members(), 5);
  await call('orvane_undo', {});

  // Killed part way through a batch: the next start takes back what it made.
  const killed = await restart({ ORVANE_E2E_KILL_AT_JOURNAL_WRITE: 'commit:2' });
  ({ call, attempt } = await connect());
  const heavy = (await call('orvane_tag_create', { path: 'Heavy' })).leaf_tag_id;
  const all = (await call('orvane_search', { queries: ['kick', 'snare'] })).result_handle;
  const before = { ratings: ratings(), heavy: tagged(heavy), fives: await count({ ratings: [5] }) };
  const cut = await attempt('orvane_batch', {
    ops: [
      { op: 'tag_apply', tag_ids: [heavy], result_handle: all },
      { op: 'rating_set', rating: 4, result_handle: all },
      { op: 'rating_set', rating: 2, result_handle: all },
    ],
  });
  // The bridge answers a call whose program died under it with -32001. Any
  // other refusal leaves the program alive, short of the step it dies at.
  assert.equal(cut.code, -32001, `the assistant is told the program went away during the batch: ${cut.text}`);
  assert.equal(await within('the program to die at the batch\'s second step', killed.exited), 'SIGKILL',
    'the program died where it was asked to');
  assert.equal(tagged(heavy), 15, 'the first step had been written when the program died');

  await restart();
  ({ call, attempt } = await connect());
  await until('the index', async () => (await call('orvane_search', { queries: ['kick'] })).total_count === 12);
  assert.deepEqual({ ratings: ratings(), heavy: tagged(heavy), fives: await count({ ratings: [5] }) }, before);
  assert.equal(await count({ ratings: [4] }), 2);
  assert.equal(tagged(punchy), 3, 'tags made before the batch stay');
  const nothing = await attempt('orvane_undo', {});
  assert.equal(nothing.isError, true);
  assert.match(nothing.text, /undo-nothing/);

  console.log('MCP ratings, tags, collections, batches, undo, redo and a killed batch through the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  for (const c of clients) await c.close().catch(() => {});
  await close();
}
