// Smart collections and batches through the real bridge and headless program
// with an independent client (the official SDK): a smart collection made from
// search axes, read back by its number, patched by keyword with its filters
// kept; two rating ops as one batch, taken back by one undo; a handle made
// with a tree number refused once the numbers are off.
//
// usage: node smart_batch.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { catalogueRead, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const { env, coreDb, metaDb, close } = await startDrumLibrary(program, {
  prefix: 'orvane-mcp-smart-', switches: ['mcp_op_index_enabled', 'mcp_tree_disclosure_enabled'],
});
try {
  const client = new Client({ name: 'smart-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  await catalogueRead(client);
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

  // A handle made with a tree number serves while the numbers are on; once
  // the user turns AI integration off it is not run again, and a batch that
  // names it changes nothing.
  const numbered = await call('orvane_search', { queries: ['kick'], scope_index: [{ tree: 'library', index: '1' }] });
  const top = (name) => ({ collections: [{ name, from_handle: numbered.result_handle, take_top: 3 }] });
  assert.equal((await call('orvane_collect', top('Three kicks'))).created[0].item_count, 3);
  sql(coreDb, "UPDATE app_config SET value = '0' WHERE key = 'ai_integration_enabled'");
  const before = sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)');
  for (const [name, args] of [
    ['orvane_collect', top('Three more')],
    ['orvane_batch', { ops: [{ op: 'rating_set', rating: 5, result_handle: numbered.result_handle, take_top: 2 }] }],
  ]) {
    await assert.rejects(client.callTool({ name, arguments: args }), (e) => {
      assert.equal(e.code, -32602, e.message);
      assert.match(e.message, /this handle was created with operation-index numbers .* but the operation index is now disabled;/);
      return true;
    }, name);
  }
  assert.equal(sql(coreDb, "SELECT COUNT(*) FROM lists WHERE name = 'Three more'"), '0');
  assert.equal(sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)'), before);

  await client.close();
  console.log('MCP smart collections and batch through the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  await close();
}
