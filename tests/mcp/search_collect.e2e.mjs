// The assistant's main road through the real bridge and the real headless
// program with an independent client (the official SDK): search into a handle,
// narrow it, collect it into a collection, and take that back with the one
// undo step the command line shares.
//
// usage: node search_collect.e2e.mjs --program <orvane> --bridge <orvane-mcp> --cli <orvane-cli>
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');
const cli = arg('--cli');

const work = mkdtempSync(join(tmpdir(), 'orvane-mcp-search-'));
for (const d of ['run', 'home', 'data', 'lib']) mkdirSync(join(work, d));
const env = {
  PATH: '/usr/bin:/bin', HOME: join(work, 'home'), XDG_RUNTIME_DIR: join(work, 'run'),
  ORVANE_E2E_DATA_DIR: join(work, 'data'), ORVANE_ALLOW_TEST_PROFILE_OVERRIDE: '1', ORVANE_HEADLESS: '1',
  ORVANE_AUDIO_NULL: '1', TMPDIR: tmpdir(),
};

async function until(what, check, seconds = 90) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function start() {
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((r) => child.on('exit', r));
  return { child, stop: async () => { child.kill('SIGTERM'); await exited; } };
}

const sql = (db, text) => execFileSync('sqlite3', [db, text], { encoding: 'utf8' }).trim();
const coreDb = join(work, 'data', 'db_v5', 'core.db');
const uuid = '0000000000000000000000000000a001';
const metaDb = join(work, 'data', 'db_v5', 'libs', uuid, 'meta.db');
const endpoint = join(work, 'data', 'mcp-endpoint.json');
const tableReady = (db, table) => () => {
  try { sql(db, `SELECT 1 FROM ${table} LIMIT 0`); return true; } catch { return false; }
};

let running;
try {
  // The catalogue as a finished scan leaves it: a library row, its meta.db
  // (migrated by the program itself), twelve kicks and three snares.
  running = start();
  await until('the core database', tableReady(coreDb, 'app_config'));
  await running.stop();
  sql(coreDb, `INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '${uuid}', 'lib', '${join(work, 'lib')}', 0);`
    + "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1');");
  mkdirSync(join(work, 'data', 'db_v5', 'libs', uuid), { recursive: true });
  sql(metaDb, 'CREATE TABLE seed (x); DROP TABLE seed;');
  running = start();
  await until('the library catalogue', tableReady(metaDb, 'files'));
  await until('the endpoint file', () => existsSync(endpoint));
  await running.stop();
  let rows = '';
  for (let i = 1; i <= 15; i += 1) {
    const name = i <= 12 ? `Kick ${i}.wav` : `Snare ${i}.wav`;
    rows += `INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, duration_ms, rating) VALUES (${i}, 'Drums/${name}', '${name}', 'wav', ${1000 + i}, 1, 1, ${i * 100}, ${i % 6});`;
  }
  sql(metaDb, rows);
  rmSync(join(work, 'data', 'index'), { recursive: true, force: true });
  running = start();
  await until('the endpoint file', () => existsSync(endpoint));

  const client = new Client({ name: 'search-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    return { isError: r.isError, text: r.content[0].text };
  };
  const search = async (args) => {
    const r = await call('orvane_search', args);
    assert.equal(r.isError, false, r.text);
    return JSON.parse(r.text);
  };

  // The index is rebuilt in the background after the start: wait for it.
  await until('the rebuilt index', async () => (await search({ queries: ['kick'] })).total_count === 12);
  const kicks = await search({ queries: ['kick'] });
  assert.match(kicks.result_handle, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(kicks.capped, false);
  assert.equal(kicks.summary.duration_histogram.length, 6);
  assert.equal(kicks.summary.duration_histogram[1].count, 3);  // 1000, 1100, 1200 ms
  assert.equal(JSON.stringify(kicks).includes('Kick'), false, 'no file name ever reaches the client');
  assert.equal((await search({ queries: [] })).total_count, 0);

  const narrowed = await search({ queries: [], min_rating: 4, base_handle: kicks.result_handle });
  assert.equal(narrowed.total_count, 4);  // ratings 4, 5, 4, 5 among the twelve kicks

  await assert.rejects(client.callTool({ name: 'orvane_search', arguments: { queries: [], base_handle: 'abc' } }),
    (e) => e.code === -32602 && e.message.includes('invalid handle format') && e.data.input === 'abc');

  const made = await call('orvane_collect', {
    collections: [
      { name: 'Short kicks', from_handle: kicks.result_handle, take_top: 5, order_by: 'duration' },
      { name: 'Loved kicks', from_handle: narrowed.result_handle },
    ],
    parent_folder_name: 'Assistant',
  });
  assert.equal(made.isError, false, made.text);
  const reply = JSON.parse(made.text);
  assert.deepEqual(reply.created.map((c) => [c.name, c.item_count]), [['Short kicks', 5], ['Loved kicks', 4]]);
  assert.equal(typeof reply.folder_id, 'number');
  const shortId = reply.created[0].collection_id;
  assert.equal(sql(coreDb, `SELECT group_concat(file_id) FROM (SELECT file_id FROM list_items WHERE list_id = ${shortId} ORDER BY position)`), '1,2,3,4,5');

  // One undo takes the folder, both collections and their sounds.
  execFileSync(cli, ['undo'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  assert.equal(sql(coreDb, "SELECT COUNT(*) FROM lists WHERE kind = 'collection'"), '0');
  assert.equal(sql(coreDb, 'SELECT COUNT(*) FROM list_folders'), '0');
  assert.equal(sql(coreDb, 'SELECT COUNT(*) FROM list_items'), '0');

  await client.close();
  console.log('MCP search, collect and undo through the bridge: ok');
} finally {
  if (running) await running.stop();
  rmSync(work, { recursive: true, force: true });
}
