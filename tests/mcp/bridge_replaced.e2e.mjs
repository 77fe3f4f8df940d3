// A change applied after its bridge died, through real bridges and the
// headless program with the official SDK client: the assistant's bridge is
// killed while its rating runs (each journal write is slowed, a test-profile
// switch, so the call is still running when the bridge goes), the rating is
// made all the same, and the bridge the assistant starts next, under the same
// client name, is told on its first reply. Another assistant, connected all
// along under another name, is never told.
//
// usage: node bridge_replaced.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { catalogueRead, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const library = await startDrumLibrary(program, { prefix: 'orvane-mcp-replaced-' });
const { env, metaDb, close, restart } = library;
const clients = [];

async function connect(name) {
  const client = new Client({ name, version: '1.0.0' });
  const transport = new StdioClientTransport({ command: bridge, env, stderr: 'ignore' });
  await client.connect(transport);
  clients.push(client);
  // Every text block of the reply: the answer, then any notices.
  const attempt = async (tool, args) => {
    try {
      const r = await client.callTool({ name: tool, arguments: args });
      return { isError: r.isError === true, texts: r.content.map((c) => c.text) };
    } catch (e) {
      return { isError: true, texts: [e.message] };
    }
  };
  let first;
  await until('the program answering', async () => !(first = await attempt('orvane_ping', {})).isError);
  await catalogueRead(client);
  return { attempt, pid: transport.pid, first };
}

const fives = () => Number(sql(metaDb, 'SELECT count(*) FROM files WHERE rating = 5'));
const gone = (pid) => { try { process.kill(pid, 0); return false; } catch { return true; } };

try {
  await restart({ ORVANE_E2E_SLOW_JOURNAL_WRITE: 'commit:1500' });
  const first = await connect('assistant-a');
  const other = await connect('assistant-b');
  await until('the index', async () => JSON.parse((await first.attempt('orvane_search', { queries: ['snare'] })).texts[0]).total_count === 3);
  const snares = JSON.parse((await first.attempt('orvane_search', { queries: ['snare'] })).texts[0]).result_handle;
  assert.equal(fives(), 2);

  const cut = first.attempt('orvane_rating_set', { rating: 5, result_handle: snares });
  await until('the rating written', () => fives() === 5);
  process.kill(first.pid, 'SIGKILL');
  await until('the first bridge gone', () => gone(first.pid));
  assert.equal((await cut).isError, true, 'the killed bridge answered nothing');

  // A change of its own waits for the rating to end, so the rating's outcome is kept by then.
  const made = await other.attempt('orvane_tag_create', { path: 'Other' });
  assert.equal(made.isError, false, made.texts[0]);
  assert.equal(made.texts.length, 1, `another assistant is not told: ${made.texts.join(' | ')}`);

  const second = await connect('assistant-a');
  const told = second.first;
  assert.equal(told.texts.length, 2, 'the new bridge of the same assistant is told on its first reply');
  assert.match(told.texts[1], /orvane_rating_set .*WAS APPLIED/);
  assert.equal(fives(), 5);
  assert.equal((await other.attempt('orvane_ping', {})).texts.length, 1, 'and the other assistant never is');
  assert.equal((await second.attempt('orvane_ping', {})).texts.length, 1, 'told once');

  console.log('A change applied after its bridge died is told to the next bridge of the same assistant: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  for (const c of clients) await c.close().catch(() => {});
  await close();
}
