// An independent MCP client (the official SDK) starts the real orvane-mcp
// bridge against the running headless program and uses it as an AI client
// would: initialize, tools/list with every schema checked against JSON Schema
// 2020-12, orvane_ping, and the user rules round trip.
//
// usage: node sdk_client.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { catalogueRead, sayAtOnce, stopProgram, until } from './drum_library.mjs';
import Ajv2020 from 'ajv/dist/2020.js';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const work = mkdtempSync(join(tmpdir(), 'orvane-mcp-e2e-'));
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
let running;
try {
  // First run makes the databases; the AI switch is then stored on, as the
  // window's switch would, and the second run serves MCP.
  running = start();
  await until('the core database', () => existsSync(coreDb));
  await until('the switch table', () => {
    try {
      execFileSync('sqlite3', [coreDb, "SELECT 1 FROM app_config LIMIT 0"], { stdio: 'ignore' });
      return true;
    } catch { return false; }
  });
  assert.equal(existsSync(endpoint), false, 'no endpoint while the switch is off');
  await running.stop();
  execFileSync('sqlite3', [coreDb, "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1')"]);
  running = start();
  await until('the endpoint file', () => existsSync(endpoint));
  const record = JSON.parse(readFileSync(endpoint, 'utf8'));
  assert.match(record.token, /^[0-9a-f]{64}$/);

  const client = new Client({ name: 'sdk-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  await catalogueRead(client);
  assert.ok(client.getServerCapabilities().tools, 'tools capability');
  assert.match(client.getInstructions(), /^orvane sound-library MCP server\./);

  const { tools } = await client.listTools();
  assert.equal(tools.length, 47);
  const names = tools.map((t) => t.name);
  assert.deepEqual(names, [...names].sort());
  const ajv = new Ajv2020({ strict: false });
  for (const t of tools) {
    assert.equal(ajv.validateSchema(t.inputSchema), true, `${t.name}: ${ajv.errorsText(ajv.errors)}`);
    assert.equal(t.inputSchema.type, 'object');
  }

  const ping = await client.callTool({ name: 'orvane_ping', arguments: {} });
  assert.equal(ping.isError, false);
  const pong = JSON.parse(ping.content[0].text);
  assert.equal(pong.ok, true);
  assert.equal(pong.edition, 'standard');
  assert.match(pong.protocol_version, /^\d{4}-\d{2}-\d{2}$/);

  const missing = await client.callTool({ name: 'orvane_rules_update', arguments: {} });
  assert.equal(missing.isError, true);
  assert.equal(missing.content[0].text, 'failed to deserialize parameters: missing field `content`');

  const updated = await client.callTool({ name: 'orvane_rules_update', arguments: { content: 'No mono explosions.\r\n' } });
  assert.equal(updated.isError, false);
  const got = JSON.parse((await client.callTool({ name: 'orvane_rules_get', arguments: {} })).content[0].text);
  assert.equal(got.exists, true);
  assert.equal(got.content, 'No mono explosions.\n');
  assert.equal(readFileSync(join(work, 'data', 'ai-rules.md'), 'utf8'), 'No mono explosions.\n');

  await client.ping();
  await client.close();

  // A session still open when the program exits is ended by it, and the
  // socket goes with the program.
  const raw = createConnection(record.pipe);
  const ended = new Promise((r) => raw.on('close', r));
  let received = '';
  raw.on('data', (d) => { received += d; });
  raw.write(`${record.token}\n${JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } })}\n`);
  await until('the raw session', () => received.includes('"id":1'));
  await running.stop();
  running = undefined;
  await ended;
  assert.equal(existsSync(endpoint), false, 'the exit removes the endpoint file');
  const sockets = readdirSync(join(work, 'run', 'orvane')).filter((n) => n.startsWith('mcp-'));
  assert.deepEqual(sockets, [], 'the exit removes the MCP socket');
  console.log('MCP SDK client against the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  if (running) await running.stop();
  rmSync(work, { recursive: true, force: true });
}
