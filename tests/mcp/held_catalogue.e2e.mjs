// An assistant's change while another program (an sqlite3 shell) holds the
// library's catalogue, through the real bridge and headless program with the
// official SDK client: the change waits for the file with the write gate let
// go, so a second assistant's searches, tag listings and collections, and a
// search the same assistant sends meanwhile, answer while it waits; once the
// shell lets go the change goes through whole, and kept past the wait it is
// refused as busy, naming the catalogue, with nothing changed. A batch with a
// step of every kind it names waits and ends the same way; and while a change
// waits for core.db, an assistant that connects is served.
//
// usage: node held_catalogue.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { connectClient, holdCatalogue, startDrumLibrary, sql, until } from './drum_library.mjs';
import { patient } from '../support/patience.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const library = await startDrumLibrary(program, { prefix: 'orvane-mcp-held-' });
const { env, metaDb, close } = library;
const log = join(dirname(metaDb), '..', '..', '..', 'logs', 'current.log');
const clients = [];
const waitLine = 'カタログが他のプログラムに保持中';
const waits = (line = waitLine) => {
  try { return readFileSync(log, 'utf8').split(line).length - 1; } catch { return 0; }
};
const ratings = () => sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)');
const links = () => sql(metaDb, 'SELECT count(*) FROM file_tags');

// A tool call's answer, and whether it came yet.
function pending(promise) {
  const state = { settled: false };
  state.answer = promise.then((r) => { state.settled = true; return r; });
  return state;
}

try {
  const changer = await connectClient(bridge, env, 'held-changer', clients, { timeout: patient(40000) });
  const reader = await connectClient(bridge, env, 'held-reader', clients);
  await until('the index', async () => (await reader.call('orvane_search', { queries: ['kick'] })).total_count === 12);
  const snares = (await changer.call('orvane_search', { queries: ['snare'] })).result_handle;
  const before = ratings();

  // Let go during the wait: every other call answered first, then the change goes through.
  let shell = await holdCatalogue(metaDb);
  const seen = waits();
  let change = pending(changer.attempt('orvane_rating_set', { rating: 4, result_handle: snares }));
  await until('the change waiting for the catalogue', () => waits() > seen);
  const meanwhile = [
    ['orvane_search', { queries: ['kick'] }],
    ['orvane_tag_list_own', {}],
    ['orvane_library_stats', {}],
    ['orvane_collection_list_own', {}],
  ];
  for (const [tool, args] of meanwhile) {
    const got = await reader.attempt(tool, args);
    assert.equal(got.isError, false, `${tool} answered while the change waited: ${got.text}`);
    assert.equal(change.settled, false, `the held change answered before ${tool}, which may have waited for it`);
  }
  // The waiting change's own connection answers what it is sent meanwhile.
  const own = await changer.attempt('orvane_search', { queries: ['kick'] });
  assert.equal(own.isError, false, own.text);
  assert.equal(JSON.parse(own.text).total_count, 12);
  assert.equal(change.settled, false, 'the search on the held change\'s connection waited for the change');
  assert.equal(ratings(), before, 'nothing is written while the catalogue is held');
  await shell.letGo();
  const done = await change.answer;
  assert.equal(done.isError, false, done.text);
  assert.deepEqual(JSON.parse(done.text), { target_files: 3, updated: 3, libraries_failed: 0 });
  assert.equal(Number(sql(metaDb, "SELECT count(*) FROM files WHERE file_name LIKE 'Snare%' AND rating = 4")), 3);

  // A batch with a step of every kind it names, let go during its wait: it
  // goes through whole.
  const listed = await reader.client.listTools();
  const opWords = JSON.stringify(listed.tools.find((t) => t.name === 'orvane_batch').inputSchema)
    .match(/op の種別: ([^。]*)。/)[1];
  const kinds = [...opWords.matchAll(/\\"([a-z_]+)\\"/g)].map((m) => m[1]);
  const kicks = (await changer.call('orvane_search', { queries: ['kick'] })).result_handle;
  const heldTag = (await changer.call('orvane_tag_create', { path: 'Held' })).leaf_tag_id;
  await changer.call('orvane_collect', { collections: [{ name: 'Picks', from_handle: snares }] });
  const picks = (await changer.call('orvane_collection_list_own', {})).collections.find((c) => c.name === 'Picks').id;
  const members = () => Number(sql(library.coreDb, `SELECT count(*) FROM list_items WHERE list_id = ${picks}`));
  const stepOf = {
    tag_apply: { op: 'tag_apply', tag_ids: [heldTag], result_handle: kicks },
    tag_remove: { op: 'tag_remove', tag_ids: [heldTag], result_handle: kicks, take_top: 2, order_by: 'duration' },
    rating_set: { op: 'rating_set', rating: 2, result_handle: kicks },
    collection_add_items: { op: 'collection_add_items', collection_id: picks, result_handle: kicks, take_top: 4, order_by: 'duration' },
    collection_remove_items: { op: 'collection_remove_items', collection_id: picks, positions: [1] },
  };
  assert.ok(kinds.length >= 5, `the batch names its step kinds: ${opWords}`);
  for (const kind of kinds) assert.ok(stepOf[kind], `a step of the kind ${kind}`);
  const ops = kinds.map((kind) => stepOf[kind]);
  const stored = () => ({ ratings: ratings(), links: links(), members: members() });
  const beforeBatch = stored();
  shell = await holdCatalogue(metaDb);
  let seenBatch = waits();
  let batch = pending(changer.attempt('orvane_batch', { ops }));
  await until('the batch waiting for the catalogue', () => waits() > seenBatch);
  assert.equal(batch.settled, false, 'the batch answered while the catalogue was held');
  assert.deepEqual(stored(), beforeBatch, 'nothing is written while the catalogue is held');
  await shell.letGo();
  const ran = await batch.answer;
  assert.equal(ran.isError, false, ran.text);
  assert.deepEqual(JSON.parse(ran.text).ops.map((o) => o.changed), kinds.map((kind) => (
    { tag_apply: 12, tag_remove: 2, rating_set: 10, collection_add_items: 4, collection_remove_items: 1 }[kind])));
  assert.deepEqual(stored(), { ratings: '2,2,2,2,2,2,2,2,2,2,2,2,4,4,4', links: '10', members: 3 + 4 - 1 });

  // Kept past the wait: the rating and the batch busy, naming the catalogue,
  // nothing changed.
  const after = stored();
  shell = await holdCatalogue(metaDb);
  seenBatch = waits();
  change = pending(changer.attempt('orvane_rating_set', { rating: 1, result_handle: snares }));
  batch = pending(reader.attempt('orvane_batch', { ops }));
  const refused = await change.answer;
  const refusedBatch = await batch.answer;
  await shell.letGo();
  assert.ok(waits() >= seenBatch + 2, 'both waited for the catalogue');
  assert.equal(refused.isError, true, refused.text);
  assert.match(refused.text, /held by another program/);
  assert.doesNotMatch(refused.text, /\/db_v5\//, 'no path of the data folder reaches the assistant');
  assert.equal(refusedBatch.code, -32003, `the batch is answered busy as its steps' tools are: ${refusedBatch.text}`);
  assert.match(refusedBatch.text, /the library's catalogue \(its meta\.db\) is held by another program/);
  assert.deepEqual(stored(), after, 'nothing was changed past the wait');

  // core.db held while a tag is made: an assistant connecting meanwhile is
  // served, and the tag is made once core.db is let go.
  shell = await holdCatalogue(library.coreDb);
  const seenCore = waits('core.db が他のプログラムに保持中');
  const made = pending(changer.attempt('orvane_tag_create', { path: 'Waited' }));
  await until('the tag waiting for core.db', () => waits('core.db が他のプログラムに保持中') > seenCore);
  const late = await connectClient(bridge, env, 'held-late', clients);
  assert.equal((await late.call('orvane_search', { queries: ['kick'] })).total_count, 12);
  assert.equal(made.settled, false, 'the tag was made while core.db was held, or the new assistant waited for it');
  await shell.letGo();
  const tagged = await made.answer;
  assert.equal(tagged.isError, false, tagged.text);
  assert.equal(sql(library.coreDb, "SELECT count(*) FROM tags WHERE name = 'Waited'"), '1');

  console.log('an assistant change waiting for a held catalogue holds no other call and ends whole or busy: ok');
} finally {
  for (const c of clients) await c.close().catch(() => {});
  await close();
}
