// An assistant's change while another program (an sqlite3 shell) holds the
// library's catalogue, through the real bridge and headless program with the
// official SDK client: the change waits for the file with the write gate let
// go, so a second assistant's searches, tag listings and collections answer
// while it waits; once the shell lets go the change goes through whole, and
// kept past the wait it is refused as busy, naming the catalogue, with
// nothing changed.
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
const waits = () => {
  try { return readFileSync(log, 'utf8').split(waitLine).length - 1; } catch { return 0; }
};
const ratings = () => sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)');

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
  assert.equal(ratings(), before, 'nothing is written while the catalogue is held');
  await shell.letGo();
  const done = await change.answer;
  assert.equal(done.isError, false, done.text);
  assert.deepEqual(JSON.parse(done.text), { target_files: 3, updated: 3, libraries_failed: 0 });
  assert.equal(Number(sql(metaDb, "SELECT count(*) FROM files WHERE file_name LIKE 'Snare%' AND rating = 4")), 3);

  // Kept past the wait: busy, naming the catalogue, nothing changed.
  const after = ratings();
  shell = await holdCatalogue(metaDb);
  change = pending(changer.attempt('orvane_rating_set', { rating: 1, result_handle: snares }));
  const refused = await change.answer;
  await shell.letGo();
  assert.equal(refused.isError, true, refused.text);
  assert.match(refused.text, /held by another program/);
  assert.doesNotMatch(refused.text, /\/db_v5\//, 'no path of the data folder reaches the assistant');
  assert.equal(ratings(), after, 'nothing was changed past the wait');

  console.log('an assistant change waiting for a held catalogue holds no other call and ends whole or busy: ok');
} finally {
  for (const c of clients) await c.close().catch(() => {});
  await close();
}
