// Lines as odd clients and pastes write them, through the real bridge to the
// real headless program: a client that writes its requests and closes its
// standard input at once (a one-shot pipe) gets every answer and its change
// stands; white space of any kind around a message is trimmed; a stray
// character where the parser stops, bytes that are no UTF-8, or a nesting far
// past the bound, is refused with a parse error; and neither the bridge nor
// the program ends.
//
// usage: node raw_lines.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { sayAtOnce, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const initialize = (id) => JSON.stringify({ jsonrpc: '2.0', id, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
const initialized = '{"jsonrpc":"2.0","method":"notifications/initialized"}';
const ping = (id) => `{"jsonrpc":"2.0","id":${id},"method":"ping"}`;

// Writes `lines` (and `tail` without a line feed) to a fresh bridge, ends its
// standard input and, once it has exited by itself and its output is read,
// gives the answers it wrote by id (and the whole list).
async function oneShot(env, lines, tail = '') {
  const child = spawn(bridge, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const out = [];
  createInterface({ input: child.stdout }).on('line', (line) => out.push(JSON.parse(line)));
  const exited = new Promise((r) => child.on('close', (code) => r(code)));
  // A line is text, or bytes (which need not be UTF-8).
  child.stdin.end(Buffer.concat([...lines.map((l) => Buffer.concat([Buffer.isBuffer(l) ? l : Buffer.from(l), Buffer.from('\n')])), Buffer.from(tail)]));
  assert.equal(await exited, 0);
  const byId = new Map(out.filter((m) => m.id !== undefined).map((m) => [JSON.stringify(m.id), m]));
  byId.all = out;
  return byId;
}

const { env, close } = await startDrumLibrary(program, { prefix: 'orvane-mcp-raw-lines-' });
try {
  // The one-shot pipe: every request answered by the program, none -32001,
  // and the change it asked for made.
  const rules = 'ワンショットのルール: 爆発音は「Boom」タグで探す。';
  const answers = await oneShot(env, [
    initialize(1), initialized, ping(2),
    JSON.stringify({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'orvane_rules_update', arguments: { content: rules } } }),
  ]);
  assert.ok(answers.get('1')?.result, JSON.stringify([...answers.values()]));
  assert.deepEqual(answers.get('2')?.result, {}, JSON.stringify(answers.get('2')));
  assert.equal(answers.get('3')?.result?.isError, false, JSON.stringify(answers.get('3')));

  // A client that ends in the middle of its last line still hears that the
  // line could not be read: the bridge ends once the program has answered it.
  const cut = await oneShot(env, [initialize(1), initialized, ping(2)], '{"jsonrpc":"2.0","id":3,"method":"pi');
  assert.deepEqual(cut.get('2')?.result, {});
  assert.deepEqual(cut.all.filter((m) => m.id === null).map((m) => m.error.code), [-32700], JSON.stringify(cut.all));

  // White space of every kind around a message, and lines the parser stops in.
  const nested = (n) => '['.repeat(n) + ']'.repeat(n);
  const cases = [
    ['a no-break space before', `\u00a0${ping(11)}`, 11],
    ['an ideographic space before', `\u3000${ping(12)}`, 12],
    ['a line separator after', `${ping(13)}\u2028`, 13],
    ['a no-break space between members', '{"jsonrpc":"2.0",\u00a0"id":14,"method":"ping"}', null],
    ['a letter with an accent before', `é${ping(15)}`, null],
    ['a deep id', `{"jsonrpc":"2.0","id":${nested(80000)},"method":"ping"}`, null],
    ['deep arguments', `{"jsonrpc":"2.0","id":16,"method":"tools/call","params":{"name":"orvane_ping","arguments":{"a":${nested(100000)}}}}`, null],
    ['stray bytes that are no UTF-8', Buffer.from([0x00, 0xff, 0xfe, 0x80, 0x41]), null],
    ['a byte that is no UTF-8 inside a request', Buffer.concat([Buffer.from('{"jsonrpc":"2.0","id":17,"method":"pi'), Buffer.from([0xe3, 0x80]), Buffer.from('ng"}')]), 17, 'a string holds a byte that is not UTF-8'],
    ['an id of 5,000 digits', `{"jsonrpc":"2.0","id":${'7'.repeat(5000)},"method":"ping"}`, null],
  ];
  const lines = [initialize(1), initialized];
  cases.forEach(([, line], i) => lines.push(line, ping(100 + i)));
  const got = await oneShot(env, lines);
  cases.forEach(([what, , id, refusal], i) => {
    assert.deepEqual(got.get(JSON.stringify(100 + i))?.result, {}, `the ping after ${what}`);
    if (id === null) return;
    // A line refused for what it held is refused under its id where that could be read.
    const answer = got.get(JSON.stringify(id));
    if (refusal) {
      assert.equal(answer?.error?.code, -32700, `${what}: ${JSON.stringify(answer)}`);
      assert.match(answer.error.message, new RegExp(refusal), what);
    } else {
      assert.deepEqual(answer?.result, {}, what);
    }
  });
  const parseErrors = got.all.filter((m) => m.id === null);
  assert.equal(parseErrors.length, cases.filter(([, , id]) => id === null).length, JSON.stringify(parseErrors));
  for (const m of parseErrors) {
    assert.equal(m.error.code, -32700, JSON.stringify(m));
    // However long the line, the answer quotes only the head of what it read.
    assert.ok(m.error.message.length < 300, m.error.message.slice(0, 400));
  }

  // Characters of two, three and four bytes where the parser stops: the
  // error quotes what it read in whole characters, "; expected" after the
  // closing quote, and holds no replacement character.
  const wrong = ['{"jsonrpc":"2.0","id":1X2,"method":"ping"}', '{"jsonrpc":"2.0","id":"a"X,"method":"ping"}',
    '{X"jsonrpc":"2.0","id":1,"method":"ping"}', '{"jsonrpc":"2.0","id":tX,"method":"ping"}', 'X{"id":1}',
    '{"jsonrpc":"2.0","id":[1,X],"method":"ping"}'];
  const quoted = [];
  for (const shape of wrong) for (const ch of ['é', '€', 'ア', '🔊']) quoted.push(shape.replaceAll('X', ch));
  const stopped = await oneShot(env, [initialize(1), initialized, ...quoted, ping(500)]);
  assert.deepEqual(stopped.get('500')?.result, {}, 'the session goes on');
  const quotes = stopped.all.filter((m) => m.id === null);
  assert.equal(quotes.length, quoted.length, JSON.stringify(quotes));
  for (const m of quotes) {
    assert.equal(m.error.code, -32700, JSON.stringify(m));
    assert.equal(m.error.message.includes('\uFFFD'), false, m.error.message);
  }
  assert.ok(quotes.some((m) => m.error.message.includes("last read: '1é'; expected '}'")), JSON.stringify(quotes));

  // The program is still there, and the change from the one-shot pipe stands.
  const client = new Client({ name: 'raw-lines-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'inherit' }));
  assert.deepEqual(await client.ping(), {});
  await until('the rules from the one-shot pipe', async () => {
    const r = await client.callTool({ name: 'orvane_rules_get', arguments: {} });
    return r.content[0].text.includes('ワンショットのルール');
  }, 5);
  await client.close();
  console.log('raw lines through the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  await close();
}
