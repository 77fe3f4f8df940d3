// Smart collections and batches through the real bridge and headless program
// with an independent client (the official SDK): a smart collection made from
// search axes, read back by its number, patched by keyword with its filters
// kept; two rating ops as one batch, taken back by one undo.
//
// usage: node smart_batch.e2e.mjs --program <orvane> --bridge <orvane-mcp>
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

const work = mkdtempSync(join(tmpdir(), 'orvane-mcp-smart-'));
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
    + "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
    + "('mcp_op_index_enabled', '1'), ('mcp_tree_disclosure_enabled', '1');");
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

  const client = new Client({ name: 'smart-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    assert.equal(r.isError, false, r.content[0].text);
    return JSON.parse(r.content[0].text);
  };
  await until('the rebuilt index', async () => (await call('orvane_search', { queries: ['kick'] })).total_count === 12);

  const listed = await client.listTools();
  const batch = listed.tools.find((t) => t.name === 'orvane_batch');
  assert.deepEqual(batch.inputSchema.required, ['ops']);
  assert.equal(batch.inputSchema.$defs.BatchOpArgs.properties.positions.default, null);
  const smart = listed.tools.find((t) => t.name === 'orvane_smart_create');
  assert.ok(smart.inputSchema.properties.ucs_tags, 'the full schema, not a placeholder');

  const made = await call('orvane_smart_create', { name: ' Loved kicks ', queries: ['kick'], min_rating: 4 });
  assert.deepEqual(Object.keys(made), ['collectionId', 'name', 'matchCount']);
  assert.equal(made.name, 'Loved kicks');
  assert.equal(made.matchCount, 4);  // ratings 4, 5, 4, 5 among the twelve kicks

  const tree = await call('orvane_collection_tree', {});
  const node = tree.nodes.find((n) => n.name === 'Loved kicks');
  assert.equal(node.kind, 'smart');
  const rules = await call('orvane_smart_query_get', { index: node.index });
  assert.equal(rules.status, 'ok');
  assert.deepEqual(rules.ratings, [4, 5]);

  // Only the words change: the rating filter stays (the snares are rated 1 to 3).
  const patched = await call('orvane_smart_update', { collection_id: made.collectionId, keyword: 'snare' });
  assert.deepEqual(patched, { ok: true, matchCount: 0 });

  const kicks = await call('orvane_search', { queries: ['kick'] });
  const snares = await call('orvane_search', { queries: ['snare'] });
  const ran = await call('orvane_batch', {
    ops: [
      { op: 'rating_set', rating: 5, result_handle: snares.result_handle },
      { op: 'rating_set', rating: 0, result_handle: kicks.result_handle, take_top: 2, order_by: 'duration' },
    ],
  });
  assert.deepEqual(ran.ops.map((s) => [s.step, s.target_files, s.changed]), [[0, 3, 3], [1, 2, 2]]);
  assert.equal(sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)'),
    '0,0,3,4,5,0,1,2,3,4,5,0,5,5,5');
  await call('orvane_undo', {});
  assert.equal(sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)'),
    '1,2,3,4,5,0,1,2,3,4,5,0,1,2,3');

  await client.close();
  console.log('MCP smart collections and batch through the bridge: ok');
} finally {
  if (running) await running.stop();
  rmSync(work, { recursive: true, force: true });
}
