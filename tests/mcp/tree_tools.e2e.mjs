// The collection-tree tools through the official SDK client and the real
// bridge against the running headless program: a collection created by an
// organize plan, read back from the tree, deleted with the preview's token,
// then brought back by undo and deleted again by redo; then tags the
// assistant creates, renames and deletes.
//
// usage: node tree_tools.e2e.mjs --program <orvane> --bridge <orvane-mcp>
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

const work = mkdtempSync(join(tmpdir(), 'orvane-mcp-tree-'));
for (const d of ['run', 'home', 'data']) mkdirSync(join(work, d));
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

const coreDb = join(work, 'data', 'db_v5', 'core.db');
const endpoint = join(work, 'data', 'mcp-endpoint.json');
const sql = (text) => execFileSync('sqlite3', [coreDb, text], { encoding: 'utf8' }).trim();
let running;
try {
  running = start();
  await until('the switch table', () => {
    if (!existsSync(coreDb)) return false;
    try { sql('SELECT 1 FROM app_config LIMIT 0'); return true; } catch { return false; }
  });
  await running.stop();
  sql("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), " +
      "('mcp_op_index_enabled', '1'), ('mcp_tree_disclosure_enabled', '1')");
  running = start();
  await until('the endpoint file', () => existsSync(endpoint));

  const client = new Client({ name: 'tree-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  await catalogueRead(client);
  // A refusal may come back as a failed tool result or as the JSON-RPC error.
  const tool = async (name, args = {}) => {
    try {
      const r = await client.callTool({ name, arguments: args });
      return { error: r.isError, text: r.content[0].text, json: r.isError ? undefined : JSON.parse(r.content[0].text) };
    } catch (e) {
      if (typeof e.code !== 'number') throw e;
      return { error: true, code: e.code, text: e.message.replace(/^MCP error -?\d+: /, '') };
    }
  };

  const nothing = await tool('orvane_undo');
  assert.equal(nothing.error, true);
  assert.equal(nothing.text, 'undo-nothing');

  const created = await tool('orvane_collection_organize', {
    ops: [{ op: 'create_collection', ref: 'new1', name: 'Rain takes', parent: null }],
  });
  assert.equal(created.error, false, created.text);
  assert.equal(created.json.ok, true, created.text);
  assert.equal(created.json.undo_available, true);

  const tree = await tool('orvane_collection_tree', { include_counts: true });
  assert.equal(tree.error, false, tree.text);
  const node = tree.json.nodes.find((n) => n.name === 'Rain takes');
  assert.ok(node, tree.text);
  assert.equal(node.kind, 'collection');
  assert.equal(node.item_count, 0);
  // A part's own continue_after_index sent back as the key is refused by name, not ignored.
  const misnamed = await tool('orvane_collection_tree', { continue_after_index: node.index });
  assert.equal(misnamed.error, true, misnamed.text);
  assert.match(misnamed.text, /unknown field `continue_after_index`, expected one of `after_index`/);

  const preview = await tool('orvane_collection_delete_preview', { indexes: [node.index] });
  assert.equal(preview.error, false, preview.text);
  assert.equal(preview.json.ok, true);
  assert.equal(preview.json.collections, 1);
  assert.match(preview.json.confirm_token, /^[0-9a-f]{32}$/);

  const deleted = await tool('orvane_collection_organize', {
    ops: [{ op: 'delete', target: node.index, confirm_token: preview.json.confirm_token }],
  });
  assert.equal(deleted.json.ok, true, deleted.text);
  assert.equal(sql("SELECT COUNT(*) FROM lists WHERE name = 'Rain takes'"), '0');

  const again = await tool('orvane_collection_organize', {
    ops: [{ op: 'delete', target: node.index, confirm_token: preview.json.confirm_token }],
  });
  assert.equal(again.json.ok, false, 'a token serves once');

  const undone = await tool('orvane_undo');
  assert.equal(undone.error, false, undone.text);
  assert.equal(sql("SELECT COUNT(*) FROM lists WHERE name = 'Rain takes'"), '1');
  const redone = await tool('orvane_redo');
  assert.equal(redone.error, false, redone.text);
  assert.equal(sql("SELECT COUNT(*) FROM lists WHERE name = 'Rain takes'"), '0');

  // The assistant's own tags: a path, a rename, a deletion that moves the
  // child up, and undo bringing the tag back.
  const path = await tool('orvane_tag_create', { path: 'Ambience/Rain' });
  assert.equal(path.error, false, path.text);
  assert.equal(path.json.created_nodes.length, 2);
  const [ambience] = path.json.created_nodes;
  const renamed = await tool('orvane_tag_rename', { tag_id: ambience.id, new_name: 'Weather' });
  assert.deepEqual(renamed.json, { ok: true }, renamed.text);
  const gone = await tool('orvane_tag_delete', { tag_id: ambience.id });
  assert.deepEqual(gone.json, { deleted: true, children_moved: 1, undo_available: true }, gone.text);
  assert.equal(sql("SELECT COALESCE(parent_id, 'top') FROM tags WHERE name = 'Rain'"), 'top');
  assert.equal((await tool('orvane_undo')).error, false);
  assert.equal(sql("SELECT COUNT(*) FROM tags WHERE name = 'Weather'"), '1');

  await client.close();
  console.log('MCP tree tools through the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  if (running) await running.stop();
  rmSync(work, { recursive: true, force: true });
}
