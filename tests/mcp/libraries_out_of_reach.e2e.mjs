// A library the program cannot reach, held by another program (an sqlite3
// shell) and then damaged (its catalogue zeroed in part while the program was
// stopped, its saved index still holding its sounds), through the real bridge
// with the official SDK client beside the real command line: every search and
// rating that names no library, that library, or a smart collection of it
// answers by one rule. A search leaves a damaged library's sounds out and
// says so (a held one it reads as ever); a change that cannot reach it (UCS
// auto-tagging of every library, a rating of the library or its smart
// collection) counts it among the libraries that failed, and one that reaches
// nothing else is refused, as the command line exits 5 naming it.
//
// usage: node libraries_out_of_reach.e2e.mjs --program <orvane> --bridge <orvane-mcp> --cli <orvane-cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, writeSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { connectClient, holdCatalogue, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');
const cli = arg('--cli');

// Twelve kicks in "lib", three in "Rain" (library #2).
const library = await startDrumLibrary(program, {
  prefix: 'orvane-mcp-out-of-reach-',
  switches: ['mcp_op_index_enabled'],
  second: { name: 'Rain', files: ['Kick rain 1.wav', 'Kick rain 2.wav', 'Kick rain 3.wav'] },
});
const { env, secondMetaDb, close } = library;
const clients = [];

const orvane = (...args) => {
  const run = spawnSync(cli, args, { env, encoding: 'utf8' });
  return { code: run.status, reply: JSON.parse(run.stdout || '{}') };
};
const warningsOf = (reply) => JSON.stringify(reply.warnings ?? []);
const leftOut = 'library #2 could not be read (its catalogue is damaged), so its sounds are left out';

// The first page of a table zeroed, as a bad sector leaves it.
function zeroRootPage(db, table) {
  const root = Number(sql(db, `SELECT rootpage FROM sqlite_master WHERE name = '${table}'`));
  const size = Number(sql(db, 'PRAGMA page_size'));
  const fd = openSync(db, 'r+');
  writeSync(fd, Buffer.alloc(size), 0, size, (root - 1) * size);
  closeSync(fd);
}

try {
  await until('the command line', () => orvane('search', 'sounds', '--limit', '1').code === 0);
  assert.equal(orvane('create', 'collection', '--name', 'ByRain', '--smart', '{"in":"library:Rain"}').code, 0);
  let client = await connectClient(bridge, env, 'out-of-reach', clients);
  await until('the index', async () => (await client.call('orvane_search', { queries: ['kick'] })).total_count === 15);
  // The library tree's number of Rain, as the window shows it.
  let rainNumber;
  for (const index of ['1', '2']) {
    const got = await client.call('orvane_search', { queries: [''], scope_index: [{ tree: 'library', index }] });
    if (got.total_count === 3) rainNumber = index;
  }
  assert.ok(rainNumber, 'Rain has a number in the library tree');
  // No library, the library, and a smart collection of it (the only collection: number 1).
  const scopes = [
    { name: 'no library', search: { queries: ['kick'] }, healthy: 15, readable: 12 },
    { name: 'the library', search: { queries: [''], scope_index: [{ tree: 'library', index: rainNumber }] }, healthy: 3, readable: 0 },
    { name: 'its smart collection', search: { queries: [''], scope_index: [{ tree: 'collection', index: '1' }] }, healthy: 3, readable: 0 },
  ];
  // The change of each: tagging every library, or a rating of the scope.
  const change = (scope, rating) => (scope.search.scope_index
    ? client.attempt('orvane_rating_set', { rating, scope_index: scope.search.scope_index })
    : client.attempt('orvane_ucs_autotag', {}));

  // Held: searches answer as ever; a rating waits, then leaves Rain as it is.
  const shell = await holdCatalogue(secondMetaDb);
  for (const scope of scopes) {
    const found = await client.call('orvane_search', scope.search);
    assert.equal(found.total_count, scope.healthy, `held, ${scope.name}: ${JSON.stringify(found)}`);
    assert.doesNotMatch(warningsOf(found), /could not be read/, scope.name);
    const rated = await change(scope, 2);
    if (scope.readable > 0) {
      assert.equal(rated.isError, false, rated.text);
      assert.equal(JSON.parse(rated.text).libraries_failed, 1, `held, ${scope.name}: ${rated.text}`);
    } else {
      assert.equal(rated.isError, true, `held, ${scope.name}: ${rated.text}`);
      assert.match(rated.text, /held by another program/);
    }
  }
  await shell.letGo();
  assert.equal(sql(secondMetaDb, 'SELECT group_concat(rating) FROM files'), '0,0,0', 'the held library was written');

  // Damaged: zeroed while the program is stopped, its saved index kept.
  await until('the saved index', () => existsSync(join(dirname(library.coreDb), '..', 'index', 'libs', '0000000000000000000000000000a002')));
  for (const c of clients.splice(0)) await c.close().catch(() => {});
  await library.stop();
  zeroRootPage(secondMetaDb, 'files');
  const damaged = readFileSync(secondMetaDb);
  library.start();
  client = await connectClient(bridge, env, 'out-of-reach-damaged', clients);
  await until('the index', async () => (await client.call('orvane_search', { queries: ['kick'] })).total_count === 12);
  for (const scope of scopes) {
    const found = await client.call('orvane_search', scope.search);
    assert.equal(found.total_count, scope.readable, `damaged, ${scope.name}: ${JSON.stringify(found)}`);
    assert.match(warningsOf(found), new RegExp(leftOut.replace(/[()#]/g, '\\$&')), scope.name);
    assert.doesNotMatch(warningsOf(found), /\/db_v5\//, 'no path of the data folder reaches the assistant');
    const rated = await change(scope, 3);
    if (scope.readable > 0) {
      assert.equal(rated.isError, false, rated.text);
      assert.equal(JSON.parse(rated.text).libraries_failed, 1, `damaged, ${scope.name}: ${rated.text}`);
    } else {
      assert.equal(rated.isError, true, `damaged, ${scope.name}: ${rated.text}`);
      assert.match(rated.text, /catalogue \(its meta\.db\) in Orvane's data folder is damaged/);
    }
  }
  // The command line gives the same verdict: the sounds left out and said,
  // a change of the library alone exit 5 naming it as damaged.
  const listed = orvane('search', 'sounds', '--q', 'kick');
  assert.equal(listed.code, 0);
  assert.equal(listed.reply.total, 12);
  assert.match(warningsOf(listed.reply), /library #2 cannot be searched, as its catalogue is damaged/);
  const refused = orvane('update', 'sounds', '--in', 'library:Rain', '--rating', '4');
  assert.equal(refused.code, 5);
  assert.equal(refused.reply.error.code, 'damaged');
  assert.equal(refused.reply.error.details.failed_libraries[0].library, 'Rain');
  assert.ok(readFileSync(secondMetaDb).equals(damaged), 'the damaged catalogue was written');
  console.log('a damaged or held library answers every read and change by one rule, through the bridge and the command line: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  for (const c of clients) await c.close().catch(() => {});
  await close();
}
