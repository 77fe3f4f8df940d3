// The program's other faces as a benchmark drives them beside its window:
// the command line and an assistant through the stdio bridge, each call timed
// from its start to its answer; and the program started headless over a data
// folder the benchmark seeded.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sql = (db, text) => execFileSync('sqlite3', [db, text], { encoding: 'utf8' }).trim();

// The switches an assistant needs to work on the collection tree by number
// and to read it whole, written before the program starts.
export function letAssistantIn(data) {
  sql(join(data, 'db_v5', 'core.db'), "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), " +
    "('mcp_op_index_enabled', '1'), ('mcp_tree_disclosure_enabled', '1')");
}

export function headlessProfile(work, data) {
  for (const d of ['run', 'home']) mkdirSync(join(work, d), { recursive: true, mode: 0o700 });
  return {
    PATH: '/usr/bin:/bin', HOME: join(work, 'home'), XDG_RUNTIME_DIR: join(work, 'run'), ORVANE_E2E_DATA_DIR: data,
    ORVANE_ALLOW_TEST_PROFILE_OVERRIDE: '1', ORVANE_HEADLESS: '1', ORVANE_AUDIO_NULL: '1', NO_COLOR: '1', TMPDIR: tmpdir(),
  };
}

// One command line run: its answer (parsed), exit code and milliseconds.
export function commandLine(cli, env) {
  return (args, input) => new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(cli, args, { env, stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('close', (code) => {
      const ms = performance.now() - t0;
      let json = null;
      try { json = JSON.parse(out); } catch {}
      resolve({ ms, code, json, out, err });
    });
    if (input !== undefined) {
      child.stdin.on('error', () => {});  // a command that answers without reading it all
      child.stdin.end(input);
    }
  });
}

// A command line run that must succeed.
export async function mustRun(cli, args, input) {
  const r = await cli(args, input);
  if (r.code !== 0) throw new Error(`orvane ${args.join(' ')} → ${r.code}: ${r.out.slice(0, 400)} ${r.err.slice(0, 400)}`);
  return r;
}

// The headless program over `data`, once its command line answers.
export async function startHeadless(program, cli, env) {
  const child = spawn(program, [], { env, stdio: 'ignore' });
  const exited = new Promise((r) => child.on('exit', r));
  const run = commandLine(cli, env);
  const end = Date.now() + 600_000;
  for (;;) {
    const status = await run(['get', 'status']);
    if (status.code === 0 && status.json?.result?.index_ready) break;
    if (Date.now() > end) throw new Error('the headless program did not answer');
    await new Promise((r) => setTimeout(r, 300));
  }
  return {
    pid: child.pid,
    stop: async () => {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

// An assistant through the real bridge, spoken to line by line: `call` gives
// a tool's answer parsed, or its refusal (a failed tool result or the
// request's error), with the milliseconds from the request to its answer.
export async function assistant(bridge, env, data) {
  const endpoint = join(data, 'mcp-endpoint.json');
  for (const end = Date.now() + 120_000; !existsSync(endpoint);) {
    if (Date.now() > end) throw new Error('no endpoint file');
    await new Promise((r) => setTimeout(r, 200));
  }
  const child = spawn(bridge, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    for (let at = buffered.indexOf('\n'); at >= 0; at = buffered.indexOf('\n')) {
      const line = buffered.slice(0, at);
      buffered = buffered.slice(at + 1);
      if (!line.trim()) continue;
      const message = JSON.parse(line);
      const w = waiting.get(message.id);
      if (w) {
        waiting.delete(message.id);
        w(message);
      }
    }
  });
  let next = 1;
  const request = (method, params) => new Promise((resolve) => {
    const id = next++;
    waiting.set(id, resolve);
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  });
  await request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');
  const call = async (name, args = {}) => {
    const t0 = performance.now();
    const answer = await request('tools/call', { name, arguments: args });
    const ms = performance.now() - t0;
    if (answer.error) return { ms, error: true, code: answer.error.code, text: answer.error.message };
    const text = answer.result.content?.[0]?.text ?? '';
    if (answer.result.isError) return { ms, error: true, text };
    let json = null;
    try { json = JSON.parse(text); } catch {}
    return { ms, error: false, text, json };
  };
  // Until the program has read its catalogue every tool is refused as still reading it.
  for (const end = Date.now() + 600_000; ;) {
    const r = await call('orvane_collection_list_own');
    if (!r.error) break;
    if (!/still reading its catalogue/.test(r.text) || Date.now() > end) throw new Error(`assistant refused: ${r.text}`);
    await new Promise((r) => setTimeout(r, 300));
  }
  const mustCall = async (name, args) => {
    const r = await call(name, args);
    if (r.error) throw new Error(`${name} ${JSON.stringify(args).slice(0, 200)} refused: ${r.text.slice(0, 400)}`);
    return r;
  };
  // The whole collection tree in its parts: each node by its name.
  const tree = async () => {
    const byName = new Map();
    let after = null;
    let revision = null;
    for (;;) {
      const args = after ? { after_index: after, tree_revision: revision } : {};
      const part = (await mustCall('orvane_collection_tree', args)).json;
      if (part.tree_changed) byName.clear();
      for (const node of part.nodes) byName.set(node.name, node);
      if (!part.continue_after_index) return byName;
      after = part.continue_after_index;
      revision = part.tree_revision;
    }
  };
  return { call, mustCall, tree, close: () => { child.stdin.end(); child.kill('SIGTERM'); } };
}

export const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
