// A headless program whose one library holds twelve kicks and three snares,
// as a finished scan leaves the catalogue, for the end-to-end clients.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from './patient_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { patient } from '../support/patience.mjs';

// Each wait of the journeys says when it began and ended on standard error,
// so a run stopped from outside shows the step it was in.
const step = (text) => console.error(`[${new Date().toISOString()}] ${text}`);

export async function until(what, check, seconds = patient(30000) / 1000) {
  const began = Date.now();
  const end = began + seconds * 1000;
  step(`waiting for ${what}`);
  while (Date.now() < end) {
    if (await check()) {
      step(`${what}: after ${Date.now() - began} ms`);
      return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// What `promise` comes to, once it settles within `ms`; past that a failure
// naming `what`, so that a journey never waits on a process for ever.
export async function within(what, promise, ms = patient(30000)) {
  const began = Date.now();
  step(`waiting for ${what}`);
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  try {
    const value = await Promise.race([promise, late]);
    step(`${what}: after ${Date.now() - began} ms`);
    return value;
  } finally {
    clearTimeout(timer);
  }
}

// A journey's failure, said the moment it happens: its clean-up may take long
// (a program slow to end), and a run stopped from outside meanwhile would
// otherwise end without it.
export function sayAtOnce(e) {
  step(`failed: ${e?.stack ?? e}`);
  throw e;
}

// Ends a program the journey started (`exited` settles when it has): one
// that does not end on SIGTERM is killed, so no failed run outlives its test.
export async function stopProgram(child, exited) {
  step(`SIGTERM to the program (pid ${child.pid})`);
  child.kill('SIGTERM');
  let timer;
  const ended = await Promise.race([exited.then(() => true), new Promise((r) => { timer = setTimeout(() => r(false), patient(30000)); })]);
  clearTimeout(timer);
  if (!ended) child.kill('SIGKILL');
  await exited;
  step(`the program (pid ${child.pid}) ${ended ? 'ended' : 'was killed, as SIGTERM did not end it'}`);
}

export const sql = (db, text) => execFileSync('sqlite3', [db, text], { encoding: 'utf8' }).trim();

// Another program's write transaction on the catalogue `db` (an sqlite3
// shell), until let go.
export async function holdCatalogue(db) {
  const shell = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  shell.stdout.on('data', (d) => { out += d; });
  shell.stdin.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
  await until('the shell holding the catalogue', () => out.includes('held'));
  const ended = new Promise((r) => shell.on('exit', r));
  return { letGo: async () => { shell.stdin.end('ROLLBACK;\n'); await ended; } };
}

// Files i = 1..15: "Kick i.wav" up to 12, then "Snare i.wav"; i * 100 ms long,
// size 1000 + i, rating i % 6. `switches` are app_config keys set to '1'.
// `second`, when given, names a second library (id 2) holding a file of each
// of its `files` names, rating 0; its catalogue is `secondMetaDb`.
export async function startDrumLibrary(program, { prefix, switches = [], second = undefined }) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  for (const d of ['run', 'home', 'data', 'lib']) mkdirSync(join(work, d));
  const env = {
    PATH: '/usr/bin:/bin', HOME: join(work, 'home'), XDG_RUNTIME_DIR: join(work, 'run'),
    ORVANE_E2E_DATA_DIR: join(work, 'data'), ORVANE_ALLOW_TEST_PROFILE_OVERRIDE: '1', ORVANE_HEADLESS: '1',
    ORVANE_AUDIO_NULL: '1', TMPDIR: tmpdir(),
  };
  const coreDb = join(work, 'data', 'db_v5', 'core.db');
  const uuid = '0000000000000000000000000000a001';
  const metaDb = join(work, 'data', 'db_v5', 'libs', uuid, 'meta.db');
  const secondUuid = '0000000000000000000000000000a002';
  const secondMetaDb = join(work, 'data', 'db_v5', 'libs', secondUuid, 'meta.db');
  const endpoint = join(work, 'data', 'mcp-endpoint.json');
  const tableReady = (db, table) => () => {
    try { sql(db, `SELECT 1 FROM ${table} LIMIT 0`); return true; } catch { return false; }
  };
  let running;
  // `extra`: environment for this run only. `exited` resolves with the
  // signal that ended the program, or null when it exited by itself.
  const start = (extra = {}) => {
    const child = spawn(program, [], { env: { ...env, ...extra }, stdio: ['ignore', 'ignore', 'inherit'] });
    step(`program started (pid ${child.pid})`);
    const exited = new Promise((r) => child.on('exit', (code, signal) => r(signal)));
    running = { exited, terminate: () => child.kill('SIGTERM'), stop: () => stopProgram(child, exited) };
  };
  const stop = async () => { if (running) await running.stop(); running = undefined; };
  const close = async () => { await stop(); rmSync(work, { recursive: true, force: true }); };
  try {
    start();
    await until('the core database', tableReady(coreDb, 'app_config'));
    await stop();
    const on = ['ai_integration_enabled', ...switches].map((k) => `('${k}', '1')`).join(', ');
    sql(coreDb, `INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '${uuid}', 'lib', '${join(work, 'lib')}', 0);`
      + `INSERT OR REPLACE INTO app_config (key, value) VALUES ${on};`);
    mkdirSync(join(work, 'data', 'db_v5', 'libs', uuid), { recursive: true });
    sql(metaDb, 'CREATE TABLE seed (x); DROP TABLE seed;');
    if (second) {
      mkdirSync(join(work, 'lib2'));
      sql(coreDb, `INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (2, '${secondUuid}', '${second.name}', '${join(work, 'lib2')}', 0);`);
      mkdirSync(join(work, 'data', 'db_v5', 'libs', secondUuid), { recursive: true });
      sql(secondMetaDb, 'CREATE TABLE seed (x); DROP TABLE seed;');
    }
    start();
    await until('the library catalogue', tableReady(metaDb, 'files'));
    if (second) await until('the second catalogue', tableReady(secondMetaDb, 'files'));
    await until('the endpoint file', () => existsSync(endpoint));
    await stop();
    let rows = '';
    for (let i = 1; i <= 15; i += 1) {
      const name = i <= 12 ? `Kick ${i}.wav` : `Snare ${i}.wav`;
      rows += `INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, duration_ms, rating) VALUES (${i}, 'Drums/${name}', '${name}', 'wav', ${1000 + i}, 1, 1, ${i * 100}, ${i % 6});`;
    }
    sql(metaDb, rows);
    if (second) {
      sql(secondMetaDb, second.files.map((name, i) => `INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, duration_ms, rating) VALUES (${i + 1}, '${name}', '${name}', 'wav', 100, 1, 1, 500, 0);`).join(''));
    }
    rmSync(join(work, 'data', 'index'), { recursive: true, force: true });
    start();
    await until('the endpoint file', () => existsSync(endpoint));
  } catch (e) {
    await close();
    throw e;
  }
  // The program started again (after it was stopped or it died), its
  // environment with `extra` for this run; `exited` as for `start`,
  // `terminate` sends it SIGTERM.
  const restart = async (extra = {}) => {
    await stop();
    start(extra);
    return { exited: running.exited, terminate: running.terminate };
  };
  return { env, coreDb, metaDb, secondMetaDb, close, restart, stop, start };
}

// An assistant's client through the bridge, once the program answers it:
// `attempt` gives a tool's answer or refusal (with the error's code when the
// call was refused as a request), `call` the parsed answer of a call that
// must succeed, `client` the SDK's client itself. The client joins `clients`,
// for closing at the end.
export async function connectClient(bridge, env, name, clients, callOptions = undefined) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridge, env, stderr: 'ignore' }));
  clients.push(client);
  const attempt = async (tool, args) => {
    try {
      const r = await client.callTool({ name: tool, arguments: args }, undefined, callOptions);
      return { isError: r.isError === true, text: r.content[0].text };
    } catch (e) {
      return { isError: true, text: e.message, code: e.code };
    }
  };
  const call = async (tool, args) => {
    const r = await attempt(tool, args);
    assert.equal(r.isError, false, `${tool}: ${r.text}`);
    return JSON.parse(r.text);
  };
  await until('the program answering', async () => !(await attempt('orvane_ping', {})).isError);
  await catalogueRead(client);
  return { call, attempt, client };
}

// Waits until the program has read its catalogue after its start: until
// then every tool of the library is refused as still reading it.
export async function catalogueRead(client) {
  await until('the catalogue read', async () => {
    try {
      await client.callTool({ name: 'orvane_collection_list_own', arguments: {} });
      return true;
    } catch (e) {
      if (/still reading its catalogue/.test(String(e?.message))) return false;
      throw e;
    }
  });
}
