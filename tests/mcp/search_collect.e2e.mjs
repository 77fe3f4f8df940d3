// The assistant's main road through the real bridge and the real headless
// program with an independent client (the official SDK): search into a handle,
// narrow it, collect it into a collection, and take that back with the one
// undo step the command line shares.
//
// usage: node search_collect.e2e.mjs --program <orvane> --bridge <orvane-mcp> --cli <orvane-cli>
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { catalogueRead, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');
const cli = arg('--cli');

const { env, coreDb, close } = await startDrumLibrary(program, { prefix: 'orvane-mcp-search-' });
try {
  const client = new Client({ name: 'search-e2e', version: '1.0.0' });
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
} catch (e) {
  sayAtOnce(e);
} finally {
  await close();
}
