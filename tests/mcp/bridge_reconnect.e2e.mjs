// The bridge between an independent MCP client (the SDK's Client) and a fake
// program (the SDK's Server behind a Unix socket, with the token line first):
// no endpoint, a stale endpoint, the program appearing, and the program
// restarting with a new socket and token while a request is in flight.
//
// usage: node bridge_reconnect.e2e.mjs --bridge <orvane-mcp>
import { createServer } from 'node:net';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { ReadBuffer, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';
import {
  CallToolRequestSchema, ListToolsRequestSchema, ToolListChangedNotificationSchema,
} from '@modelcontextprotocol/sdk/types.js';
import { sayAtOnce, until } from './drum_library.mjs';

const bridge = process.argv[process.argv.indexOf('--bridge') + 1];
const work = mkdtempSync(join(tmpdir(), 'orvane-bridge-e2e-'));
const endpointFile = join(work, 'mcp-endpoint.json');

// One run of the fake program: its socket, its token, the initialize ids it
// was sent, and a tool call that never finishes until the program goes away.
async function startProgram(generation) {
  const pipe = join(work, `mcp-${randomBytes(16).toString('hex')}.sock`);
  const token = randomBytes(32).toString('hex');
  const seen = { initializeIds: [], sockets: new Set(), slowCalls: 0 };
  const server = createServer((socket) => {
    seen.sockets.add(socket);
    socket.on('close', () => seen.sockets.delete(socket));
    let authed = false;
    const buffer = new ReadBuffer();
    const transport = {
      start: async () => {},
      send: async (message) => { socket.write(serializeMessage(message)); },
      close: async () => { socket.end(); },
    };
    const mcp = new Server({ name: 'fake-program', version: String(generation) }, { capabilities: { tools: { listChanged: true } } });
    mcp.setRequestHandler(ListToolsRequestSchema, async () => ({
      tools: [{ name: `fake_tool_${generation}`, inputSchema: { type: 'object', properties: {} } }],
    }));
    mcp.setRequestHandler(CallToolRequestSchema, async (request) => {
      if (request.params.name === 'slow') {
        seen.slowCalls += 1;
        return new Promise(() => {});  // answered by the bridge when the program goes
      }
      return { content: [{ type: 'text', text: `generation ${generation}` }] };
    });
    void mcp.connect(transport);
    let pending = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      if (!authed) {
        pending = Buffer.concat([pending, chunk]);
        const nl = pending.indexOf('\n');
        if (nl < 0) return;
        if (pending.subarray(0, nl).toString().trimEnd() !== token) { socket.destroy(); return; }
        authed = true;
        chunk = pending.subarray(nl + 1);
      }
      buffer.append(chunk);
      for (let m; (m = buffer.readMessage()) !== null;) {
        if (m.method === 'initialize') seen.initializeIds.push(m.id);
        transport.onmessage?.(m);
      }
    });
  });
  await new Promise((r) => server.listen(pipe, r));
  writeFileSync(endpointFile, JSON.stringify({ pipe, token }, null, 2));
  return {
    seen,
    stop: async () => {
      for (const s of seen.sockets) s.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}

const env = { PATH: '/usr/bin:/bin', ORVANE_MCP_ENDPOINT: endpointFile, HOME: work };
let program;
try {
  const client = new Client({ name: 'bridge-e2e', version: '1.0.0' });
  const listChanged = [];
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => { listChanged.push(Date.now()); });

  // No endpoint: the bridge answers by itself, as a server with no tools yet.
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'ignore' }));
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
  // Only the start-up exchange and the empty tool list are answered as a
  // server; everything else, ping included, tells the user what to check.
  await assert.rejects(client.ping(), (e) => e.code === -32001 && e.message.includes('接続先の情報が見つかりません'));
  assert.deepEqual((await client.listTools()).tools, []);
  await assert.rejects(client.callTool({ name: 'orvane_ping', arguments: {} }), (e) => e.code === -32001);

  // A stale endpoint (its socket is gone): still answered, with the other message.
  writeFileSync(endpointFile, JSON.stringify({ pipe: join(work, 'gone.sock'), token: 'x' }));
  await assert.rejects(client.callTool({ name: 'orvane_ping', arguments: {} }),
    (e) => e.code === -32001 && e.message.includes('接続先はありますが'));

  // The program appears: the bridge reconnects by itself, replaying the
  // client's initialize under an id of its own, and tells the client.
  program = await startProgram(1);
  await until('the first tools/list_changed', () => listChanged.length === 1);
  assert.ok(program.seen.initializeIds.every((id) => /^orvane-mcp-reinit-\d+$/.test(id)), program.seen.initializeIds.join());
  assert.deepEqual((await client.listTools()).tools.map((t) => t.name), ['fake_tool_1']);

  // A request in flight when the program goes away is answered, not left hanging.
  const slow = client.callTool({ name: 'slow', arguments: {} });
  await until('the slow call to arrive', () => program.seen.slowCalls === 1);
  await program.stop();
  await assert.rejects(slow, (e) => e.code === -32001);

  // It comes back with a new socket and token: found again, announced again.
  program = await startProgram(2);
  await until('the second tools/list_changed', () => listChanged.length === 2);
  assert.deepEqual((await client.listTools()).tools.map((t) => t.name), ['fake_tool_2']);
  const answered = await client.callTool({ name: 'anything', arguments: {} });
  assert.equal(answered.content[0].text, 'generation 2');
  const ids = program.seen.initializeIds;
  assert.equal(ids.length, 1);
  assert.match(ids[0], /^orvane-mcp-reinit-\d+$/);

  await client.close();
  console.log('bridge reconnects to a fake program: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  if (program) await program.stop();
  rmSync(work, { recursive: true, force: true });
}
