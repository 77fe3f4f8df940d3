// Deleted nodes through the real bridge and the real headless program with
// an independent client (the official SDK) beside the command line: a
// collection deleted from the command line leaves its id naming nothing, not
// the next collection made; a folder deletion undone gives the folder back
// under the id the assistant holds; a tag deletion undone gives a smart
// collection by that tag its sounds back in the assistant's stats; and a
// program without its window says at once that there is no search of the
// user's to save.
//
// usage: node deleted_nodes.e2e.mjs --program <orvane> --bridge <orvane-mcp> --cli <orvane-cli>
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { connectClient, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');
const cli = arg('--cli');

const { env, coreDb, close } = await startDrumLibrary(program, {
  prefix: 'orvane-mcp-deleted-', switches: ['mcp_op_index_enabled', 'mcp_tree_disclosure_enabled'],
});
const clients = [];
try {
  const { call, attempt } = await connectClient(bridge, env, 'deleted-e2e', clients);
  const orvane = (...args) => JSON.parse(execFileSync(cli, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] }));
  await until('the rebuilt index', async () => (await call('orvane_search', { queries: ['kick'] })).total_count === 12);
  const kicks = (await call('orvane_search', { queries: ['kick'] })).result_handle;
  const snares = (await call('orvane_search', { queries: ['snare'] })).result_handle;

  // Collect A, delete A from the command line, collect B: A's id is refused
  // as gone and B keeps its sounds.
  const a = (await call('orvane_collect', { collections: [{ name: 'ReuseA', from_handle: kicks }] })).created[0].collection_id;
  orvane('delete', 'collection', `collection:#${a}`, '--yes');
  const b = (await call('orvane_collect', { collections: [{ name: 'ReuseB', from_handle: snares }] })).created[0].collection_id;
  assert.notEqual(b, a, 'a new collection takes no deleted collection\'s id');
  const stale = await attempt('orvane_collection_add_items', { collection_id: a, result_handle: kicks });
  assert.equal(stale.isError, true, stale.text);
  assert.match(stale.text, /no longer exists/);
  assert.equal(sql(coreDb, `SELECT COUNT(*) FROM list_items WHERE list_id = ${b}`), '3');

  // A folder the assistant made, deleted from the command line and the
  // deletion undone: it is back under its old id, which the assistant's own
  // tools take again.
  const folder = (await call('orvane_collection_create_folder', { name: 'Undone' })).folder_id;
  orvane('delete', 'folder', `colfolder:#${folder}`, '--yes');
  assert.equal(orvane('undo').result.reverted, 1);
  assert.equal(sql(coreDb, "SELECT id FROM list_folders WHERE name = 'Undone'"), String(folder));
  const renamed = await attempt('orvane_collection_rename', { id: folder, kind: 'folder', new_name: 'Back' });
  assert.equal(renamed.isError, false, renamed.text);
  assert.equal(sql(coreDb, `SELECT name FROM list_folders WHERE id = ${folder}`), 'Back');

  // A smart collection by a tag: the tag deleted and the deletion undone,
  // the assistant's stats count its sounds again.
  orvane('create', 'tag', '--name', 'Punchy');
  execFileSync(cli, ['update', 'sounds', '--q', 'kick', '--add-tag', 'Punchy'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  orvane('create', 'collection', '--name', 'ByPunchy', '--smart', '{"tag":"Punchy"}');
  const stats = async () => {
    const node = (await call('orvane_collection_tree', {})).nodes.find((n) => n.name === 'ByPunchy');
    const entry = (await call('orvane_collection_stats', { indexes: [node.index] })).collections[0];
    return [entry.status, entry.total_files];
  };
  assert.deepEqual(await stats(), ['ok', 12]);
  orvane('delete', 'tag', 'tag:Punchy', '--yes');
  assert.equal(orvane('undo').result.reverted, 1);
  assert.deepEqual(await stats(), ['ok', 12]);

  // No window, so no search of the user's can be saved: the road that works
  // here is named.
  const fromSearch = await attempt('orvane_smart_create_from_search', { name: 'Saved' });
  assert.equal(fromSearch.isError, true, fromSearch.text);
  assert.match(fromSearch.text, /runs without its window/);
  assert.match(fromSearch.text, /orvane_smart_create with the same axes/);
  assert.doesNotMatch(fromSearch.text, /ask the user to run a search/);

  console.log('MCP deleted collections, an undone tag deletion and a search to save without a window: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  for (const c of clients) await c.close();
  await close();
}
