// The collection tools through the real bridge and the real headless program
// with an independent client (the official SDK): a folder of the assistant's,
// a collection filled into it, members added, removed, moved and filtered,
// each call one undo step, and the schemas the client was given.
//
// usage: node collection_tools.e2e.mjs --program <orvane> --bridge <orvane-mcp> --cli <orvane-cli>
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { catalogueRead, sayAtOnce, stopProgram, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');
const cli = arg('--cli');

const work = mkdtempSync(join(tmpdir(), 'orvane-mcp-collections-'));
for (const d of ['run', 'home', 'data', 'lib']) mkdirSync(join(work, d));
const env = {
  PATH: '/usr/bin:/bin', HOME: join(work, 'home'), XDG_RUNTIME_DIR: join(work, 'run'),
  ORVANE_E2E_DATA_DIR: join(work, 'data'), ORVANE_ALLOW_TEST_PROFILE_OVERRIDE: '1', ORVANE_HEADLESS: '1',
  ORVANE_AUDIO_NULL: '1', TMPDIR: tmpdir(),
};

function start() {
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((r) => child.on('exit', r));
  return { child, stop: () => stopProgram(child, exited) };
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

  const client = new Client({ name: 'collections-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  await catalogueRead(client);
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
  const ok = async (name, args) => {
    const r = await call(name, args);
    assert.equal(r.isError, false, `${name}: ${r.text}`);
    return JSON.parse(r.text);
  };
  const members = (id) => sql(coreDb,
    `SELECT group_concat(file_id) FROM (SELECT file_id FROM list_items WHERE list_id = ${id} ORDER BY position, added_at, file_id)`);

  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  for (const name of ['orvane_collection_rename', 'orvane_collection_move', 'orvane_collection_create_folder',
    'orvane_collection_sort_children', 'orvane_collection_add_items', 'orvane_collection_remove_items',
    'orvane_collection_reorder', 'orvane_collection_filter', 'orvane_collection_stats']) {
    assert.ok(Object.keys(byName[name].inputSchema.properties).length > 0, name);
  }
  assert.deepEqual(byName.orvane_collection_remove_items.inputSchema.required, ['positions']);

  const folder = await ok('orvane_collection_create_folder', { name: ' Assistant ' });
  assert.deepEqual(Object.keys(folder), ['folder_id', 'name', 'parent_folder_id']);
  assert.equal(folder.parent_folder_id, null);
  const kicks = await search({ queries: ['kick'] });
  const snares = await search({ queries: ['snare'] });
  const made = await ok('orvane_collect', {
    collections: [{ name: 'Picks', from_handle: kicks.result_handle, take_top: 4 }], parent_folder_name: 'Assistant',
  });
  assert.equal(made.folder_id, folder.folder_id, 'our own folder is reused');
  const id = made.created[0].collection_id;
  assert.equal(members(id), '1,2,3,4');

  assert.deepEqual(await ok('orvane_collection_add_items', { collection_id: id, result_handle: snares.result_handle }),
    { added: 3, total: 7, limit_exceeded: false });
  assert.deepEqual(await ok('orvane_collection_remove_items', { collection_id: id, positions: [2] }),
    { removed: 1, remaining: 6 });
  assert.equal(members(id), '1,3,4,13,14,15');
  assert.deepEqual(await ok('orvane_collection_reorder', { collection_id: id, from_positions: [5], before_position: 1 }),
    { reordered: 1 });
  assert.equal(members(id), '14,1,3,4,13,15');
  // Ratings are i % 6: 1 1, 3 3, 4 4, 13 1, 14 2, 15 3.
  assert.deepEqual(await ok('orvane_collection_filter', { collection_id: id, action: 'keep_matching', min_rating: 3 }),
    { matched: 3, removed: 3, remaining: 3 });
  assert.equal(members(id), '3,4,15');
  assert.deepEqual(await ok('orvane_collection_rename', { id, kind: 'collection', new_name: 'Best' }), { ok: true });

  await assert.rejects(client.callTool({ name: 'orvane_collection_filter', arguments: { collection_id: id } }),
    (e) => e.code === -32602 && e.message.includes('action is required'));

  // The rename was the last change: one undo takes only it back.
  execFileSync(cli, ['undo'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  assert.equal(sql(coreDb, `SELECT name FROM lists WHERE id = ${id}`), 'Picks');
  assert.equal(members(id), '3,4,15');

  await client.close();
  console.log('MCP collection tools through the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  if (running) await running.stop();
  rmSync(work, { recursive: true, force: true });
}
