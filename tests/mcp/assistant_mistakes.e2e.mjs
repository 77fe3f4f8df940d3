// What an assistant gets wrong, through the bridge the AI-client setup
// registers (the one beside the program) and the real headless program, with
// an independent client (the official SDK): a key the tool does not know on a
// changing tool (also inside its nested records), a wrong-typed value of
// megabytes, a message over the size limit, and a key given twice. Each is
// refused under the call's own id, nothing changes, and the session goes on.
//
// usage: node assistant_mistakes.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import { spawn } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { catalogueRead, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');

// Settings › AI integration writes the bridge beside the program into the
// client's configuration: that file must be there, and be the bridge built.
const bridge = join(dirname(program), 'orvane-mcp');
assert.ok(existsSync(bridge), `no bridge beside the program at ${bridge}`);
assert.equal(statSync(bridge).ino, statSync(arg('--bridge')).ino, 'the bridge beside the program is the one built');

const { env, coreDb, metaDb, close } = await startDrumLibrary(program, { prefix: 'orvane-mcp-mistakes-' });
try {
  const client = new Client({ name: 'mistakes-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  await catalogueRead(client);
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    return { isError: r.isError, text: r.content[0].text };
  };
  const ratings = () => sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)');
  await until('the rebuilt index', async () => JSON.parse((await call('orvane_search', { queries: ['kick'] })).text).total_count === 12);
  const before = ratings();

  // A typo on a changing tool is refused before anything runs, and its schema says so.
  const { tools } = await client.listTools();
  const schema = (name) => tools.find((t) => t.name === name).inputSchema;
  for (const name of ['orvane_ucs_autotag', 'orvane_rating_set', 'orvane_rules_update', 'orvane_undo']) {
    assert.equal(schema(name).additionalProperties, false, name);
  }
  assert.equal(schema('orvane_search').additionalProperties, undefined, 'reading tools stay open');
  const autotag = await call('orvane_ucs_autotag', { dry_run: true });
  assert.equal(autotag.isError, true);
  assert.equal(autotag.text, "failed to deserialize parameters: unknown field `dry_run`, expected `scope_index`");
  const kicks = JSON.parse((await call('orvane_search', { queries: ['kick'], verbose: true })).text);
  const typo = await call('orvane_rating_set', { result_handle: kicks.result_handle, rating: 5, dryrun: true });
  assert.equal(typo.isError, true);
  assert.match(typo.text, /^failed to deserialize parameters: unknown field `dryrun`, expected one of `collection_id`, /);
  assert.equal(ratings(), before, 'no rating changed');
  assert.equal(JSON.parse((await call('orvane_tag_stats', {})).text).ucs_tagged_files, 0, 'nothing was tagged');

  // One level down the same: a typo inside a batch op, a tree number or an
  // organize op is refused before anything runs, and every nested record of
  // a changing tool is published closed.
  for (const name of ['orvane_batch', 'orvane_collection_organize', 'orvane_rating_set', 'orvane_smart_create']) {
    for (const [record, body] of Object.entries(schema(name).$defs ?? {})) {
      assert.equal(body.additionalProperties, false, `${name} ${record}`);
    }
  }
  const own = JSON.parse((await call('orvane_tag_create', { path: 'Punchy' })).text).leaf_tag_id;
  const nested = [
    ['orvane_batch', { ops: [{ op: 'tag_apply', result_handle: kicks.result_handle, tag_ids: [own], take_tops: 3 }] }, 'ops[0].take_tops'],
    ['orvane_batch', { ops: [{ op: 'rating_set', result_handle: kicks.result_handle, rating: 2, dry_run: true }] }, 'ops[0].dry_run'],
    ['orvane_rating_set', { scope_index: [{ tree: 'library', index: '1', dry_run: true }], rating: 5 }, 'scope_index[0].dry_run'],
    ['orvane_collection_organize', { ops: [{ op: 'create_collection', ref: 'n1', name: 'Typo', parent: null, dry_run: true }] }, 'ops[0].dry_run'],
  ];
  for (const [name, args, key] of nested) {
    const r = await call(name, args);
    assert.equal(r.isError, true, `${name} ran: ${r.text}`);
    assert.ok(r.text.startsWith(`failed to deserialize parameters: unknown field \`${key}\`, expected `), `${name}: ${r.text}`);
  }
  assert.equal(ratings(), before, 'no rating changed');
  assert.equal(sql(metaDb, 'SELECT COUNT(*) FROM file_tags'), '0', 'nothing was tagged');
  assert.equal(sql(coreDb, "SELECT COUNT(*) FROM lists WHERE name = 'Typo'"), '0', 'no collection was made');

  // A wrong-typed value of megabytes (a 14 MB request, under the limit): a
  // short error naming the field, and the same again when sent again.
  const quotes = '"'.repeat(7 * 1000 * 1000);
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const wrong = await call('orvane_search', { queries: quotes });
    assert.equal(wrong.isError, true);
    assert.ok(wrong.text.length < 1024, `${wrong.text.length} characters`);
    assert.match(wrong.text, /^failed to deserialize parameters: invalid type: string "(\\"){100}…", expected a sequence \(field `queries`\)$/);
  }

  // A message over 16 MiB: refused under its id, with no advice to try it again.
  const huge = 'x'.repeat(16 * 1024 * 1024 + 10);
  await assert.rejects(client.callTool({ name: 'orvane_rules_update', arguments: { content: huge } }), (e) => {
    assert.equal(e.code, -32600);
    assert.match(e.message, /request too large: one message may be at most 16 MiB/);
    assert.match(e.message, /Sending it again will fail the same way/);
    assert.equal(e.message.includes('数秒待って'), false);
    return true;
  });
  assert.deepEqual(await client.ping(), {}, 'the same session goes on');
  assert.equal((await call('orvane_rules_get', {})).isError, false);

  // A name taken, written in other letters of the same name (the case
  // of a letter outside A-Z, an accent decomposed): refused as taken, with
  // the name, and nothing made; the assistant's own folder is found again.
  const spec = (n) => ({ name: n, from_handle: kicks.result_handle });
  assert.equal((await call('orvane_collect', { collections: [spec('Ärger'), spec('Café')] })).isError, false);
  const listsBefore = sql(coreDb, 'SELECT COUNT(*) FROM lists');
  const taken = async (name, args, message, input) => {
    await assert.rejects(client.callTool({ name, arguments: args }), (e) => {
      assert.equal(e.code, -32602, `${name}: ${e.message}`);
      assert.equal(e.message, `MCP error -32602: ${message}`);
      assert.deepEqual(e.data, { input });
      return true;
    });
  };
  await taken('orvane_collect', { collections: [spec('ärger')] }, 'collection creation failed (name may already exist)', 'ärger');
  await taken('orvane_collect', { collections: [spec('CAFE\u0301')] }, 'collection creation failed (name may already exist)', 'CAFE\u0301');
  await taken('orvane_collect', { collections: [spec('Ö1'), spec('ö1')] }, 'collection creation failed (name may already exist)', 'ö1');
  await taken('orvane_smart_create', { name: 'ärger', queries: ['kick'] }, 'smart collection creation failed (name may already exist)', 'ärger');
  assert.equal(sql(coreDb, 'SELECT COUNT(*) FROM lists'), listsBefore, 'no collection was made');
  const first = JSON.parse((await call('orvane_collect', { collections: [spec('Kicks A')], parent_folder_name: 'Über' })).text);
  const again = JSON.parse((await call('orvane_collect', { collections: [spec('Kicks B')], parent_folder_name: 'über' })).text);
  assert.equal(again.folder_id, first.folder_id, 'the folder made by the first call is found by the second');
  assert.equal(sql(coreDb, 'SELECT COUNT(*) FROM list_folders'), '1');
  await client.close();

  // A key given twice keeps the request's id. JSON.stringify cannot repeat a
  // key, so this one is written to the bridge by hand.
  const raw = spawn(bridge, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = new Map();
  createInterface({ input: raw.stdout }).on('line', (line) => {
    const m = JSON.parse(line);
    if (m.id !== undefined) answers.set(m.id, m);
  });
  const send = (text) => raw.stdin.write(`${text}\n`);
  send(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } }));
  await until('the initialize answer', () => answers.has(1));
  send('{"jsonrpc":"2.0","method":"notifications/initialized"}');
  send('{"jsonrpc":"2.0","id":9009,"method":"tools/call","params":{"name":"orvane_search","arguments":{"queries":["door"],"queries":["gun"]}}}');
  await until('the answer to the repeated key', () => answers.has(9009));
  const repeated = answers.get(9009);
  assert.equal(repeated.result.isError, true, JSON.stringify(repeated));
  assert.equal(repeated.result.content[0].text, 'failed to deserialize parameters: duplicate field `queries`');
  const exited = new Promise((r) => raw.on('exit', r));
  raw.stdin.end();
  assert.equal(await exited, 0);
  console.log('MCP mistakes through the bridge beside the program: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  await close();
}
