// SIGTERM while an assistant's change runs, through the real bridge and
// headless program with the official SDK client. The change here is made
// long by slowing each journal write (a test-profile switch), so a collect of
// a hundred collections on the drum fixture runs for minutes:
//  - steps that each take a while: the program ends soon after the signal,
//    the change stopped before its next step and already taken back whole;
//  - a step that never ends: the program ends all the same, and the next
//    start takes the cut change back whole.
//
// usage: node exit_during_change.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { connectClient, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';
import { patient } from '../support/patience.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const library = await startDrumLibrary(program, { prefix: 'orvane-mcp-exit-' });
const { env, coreDb, close, restart } = library;
const clients = [];

async function connect() {
  const { call, attempt } = await connectClient(bridge, env, 'exit-e2e', clients);
  await until('the index', async () => (await call('orvane_search', { queries: ['kick'] })).total_count === 12);
  return { call, attempt };
}

const specs = (n, handle) => Array.from({ length: n }, (_, i) => ({ name: `Spec ${i}`, from_handle: handle, take_top: 1 }));
const made = () => Number(sql(coreDb, "SELECT count(*) FROM lists WHERE name LIKE 'Spec %'"));
// Whether the program ended within `ms`: a bound on a hang, not a speed.
async function endsWithin(exited, ms) {
  let timer;
  const ended = await Promise.race([exited.then(() => true), new Promise((r) => { timer = setTimeout(() => r(false), ms); })]);
  clearTimeout(timer);
  return ended;
}

try {
  // Two hundred steps of 600 ms each: two minutes of change.
  let run = await restart({ ORVANE_E2E_SLOW_JOURNAL_WRITE: 'commit:600' });
  let { call, attempt } = await connect();
  let kicks = (await call('orvane_search', { queries: ['kick'] })).result_handle;
  void attempt('orvane_collect', { collections: specs(100, kicks) });
  await until('the change under way', () => made() >= 2);
  run.terminate();
  assert.equal(await endsWithin(run.exited, patient(15000)), true, 'SIGTERM ends the program while the change runs');
  assert.equal(made(), 0, 'the change was stopped and taken back before the program ended');

  // A step that never ends.
  run = await restart({ ORVANE_E2E_SLOW_JOURNAL_WRITE: 'commit:3600000' });
  ({ call, attempt } = await connect());
  kicks = (await call('orvane_search', { queries: ['kick'] })).result_handle;
  void attempt('orvane_collect', { collections: specs(2, kicks) });
  await until('the change under way', () => made() >= 1);
  run.terminate();
  assert.equal(await endsWithin(run.exited, patient(20000)), true, 'SIGTERM ends the program though the change never ends');

  await restart();
  ({ call, attempt } = await connect());
  assert.equal(made(), 0, 'the next start took the cut change back whole');
  assert.match((await attempt('orvane_undo', {})).text, /undo-nothing/);

  console.log('SIGTERM during an assistant change ends the program with the change wholly gone: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  for (const c of clients) await c.close().catch(() => {});
  await close();
}
