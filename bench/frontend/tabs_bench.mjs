// Open result tabs in the real window (WebKit under Xvfb, the real program
// over a generated catalogue of 36,000 sounds): ten searches of about 3,000
// rows each pinned as tabs, each tab shown in turn, then all closed; then ten
// collections of 3,000 sounds each opened as tabs and closed; each ROUNDS times. Every
// sound has a stored waveform, and each step waits until the shown rows draw
// theirs. Prints the web process's resident memory per open tab, what closing
// them gave back and what opening them again took beside the first opening,
// beside its peer in the same run: the same ten searches shown one after the
// other on the search tab alone, which keeps no tab. Target: each tab under
// 10 MiB, and closing them gives back what they took (freed pages stay with
// the process, so later openings growing little shows them used again).
//   node tabs_bench.mjs --program build/app/orvane --seed build/bench/frontend/seed_catalogue [--screenshot out.png]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { Session, startDriver, startXvfb, stopAll, until, webProcessMemory, windowProfile } =
  await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);
const { windowReady } = await import(pathToFileURL(join(here, 'window_start.mjs')).href);
const { SHELL, search, showTab, wavesDrawn } = await import(pathToFileURL(join(here, 'tab_steps.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
// A screenshot of the window with the last result tab shown, to look at.
const screenshot = argv.includes('--screenshot') ? arg('--screenshot') : null;
const SOUNDS = 36_000;
const TABS = 10;
const MEMBERS = 3000;
const LIMIT_MIB = 10;
// Each kind of tab opened and closed this often: a round's memory kept for
// good shows as growth that goes on round after round.
const ROUNDS = 4;
// Words no other word holds, each in about one name of twelve.
const WORDS = ['door', 'wind', 'metal', 'glass', 'wood', 'water', 'fire', 'paper', 'cloth', 'bird'];

const webMiB = () => webProcessMemory().reduce((a, p) => a + p.residentMiB, 0);
// Memory the page freed is collected and handed back some seconds after a
// step (a 2.5 s pause let each round of ten tabs opened and closed seem to
// keep 35-40 MiB more, which 20 s of quiet shows collected): each figure is
// read after that quiet.
const SETTLE_MS = 20_000;
const settled = async () => {
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  return webMiB();
};
const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(52)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);

// Each tab's figure over `before` at the first opening, what closing gave
// back, then each later opening's growth over the closing before it, and what
// the later rounds kept per tab and round beside the first opening's cost per
// tab (near 0: closed tabs' memory is used again; near 1: each round keeps it).
function report(kind, before, beforeName, rounds) {
  const [first] = rounds;
  const firstGrowth = first.open - before;
  const perTab = firstGrowth / first.tabs;
  line(`with ${first.tabs} ${kind}s open, each shown once`, first.open, 'MiB', `   (+${firstGrowth.toFixed(1)} MiB over ${beforeName})`);
  line(`per open ${kind}`, perTab, 'MiB', `   (target under ${LIMIT_MIB} MiB, ratio ${(perTab / LIMIT_MIB).toFixed(2)})`);
  line('after closing them all', first.closed, 'MiB', `   (${(first.open - first.closed).toFixed(1)} MiB given back of ${firstGrowth.toFixed(1)} taken)`);
  rounds.slice(1).forEach((r, i) => {
    line(`opened again (round ${i + 2}), then closed`, r.closed, 'MiB',
      `   (open ${r.open.toFixed(1)} MiB, +${(r.open - rounds[i].closed).toFixed(1)} over the closing before)`);
  });
  const last = rounds[rounds.length - 1];
  const kept = (last.closed - first.closed) / ((rounds.length - 1) * first.tabs);
  line(`kept per ${kind} and later round`, kept, 'MiB',
    `   (ratio to the first opening per tab ${(perTab > 0 ? kept / perTab : 0).toFixed(2)}; target near 0)`);
}

async function saveScreenshot(session, path) {
  writeFileSync(path, await session.screenshot());
  console.log(`screenshot of the last tab: ${path}`);
  return true;
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'orvane-tabs-bench-'));
  try {
    const data = join(work, 'data');
    execFileSync(seed, ['--waveforms', data, String(SOUNDS), String(TABS), String(MEMBERS)]);
    const display = await startXvfb();
    const session = await Session.create(await startDriver(windowProfile(work, display, data), { gpuPainting: true }), program);
    await windowReady(session);
    const load = loadavg()[0];
    const base = await settled();

    // The peer: the searches shown one after the other, no tab kept.
    const rows = [];
    for (const word of WORDS) {
      rows.push(await search(session, word));
      await wavesDrawn(session, word);
    }
    const peer = await settled();

    // The tabs: each search pinned, then every tab shown in turn; closed,
    // then the same again, so the later openings show whether what the
    // first gave back on close is used again (the web process keeps freed
    // pages, so resident memory barely falls on close).
    let shotTaken = false;
    const resultRound = async () => {
      for (const word of WORDS) {
        await search(session, word);
        await session.execAsync(`const done = arguments[arguments.length - 1]; ${SHELL}
          shell.resultTabs.pin().then(() => done(true), (e) => done(String(e)));`);
        await showTab(session, 'search');
      }
      const ids = await session.exec(`${SHELL} return shell.resultTabs.pins.map((p) => p.id)`);
      for (const id of ids) {
        await showTab(session, id);
        await until(`tab ${id} shown`, () => session.exec(`${SHELL} return !!shell.centre.list?.shadowRoot.querySelector('.row')`), 60000, 100);
        await wavesDrawn(session, `tab ${id}`);
      }
      if (screenshot && ids.length && !shotTaken) shotTaken = await saveScreenshot(session, screenshot);
      const open = await settled();
      for (const id of ids) await session.execAsync(`const done = arguments[arguments.length - 1]; ${SHELL}
        shell.resultTabs.close(${JSON.stringify(id)}).then(() => done(true), (e) => done(String(e)));`);
      const closed = await settled();
      return { tabs: ids.length, open, closed };
    };
    const results = [];
    for (let i = 0; i < ROUNDS; i++) results.push(await resultRound());
    const first = results[0];

    console.log(`${first.tabs} result tabs of ${Math.min(...rows)}-${Math.max(...rows)} rows (${SOUNDS} sounds, each with a stored waveform); load ${load.toFixed(2)} on ${cpus().length} processors`);
    line('web process resident at the start', base, 'MiB');
    line(`peer: after the ${WORDS.length} searches shown, no tab kept`, peer, 'MiB', `   (+${(peer - base).toFixed(1)} MiB)`);
    report('result tab', peer, 'the peer', results);

    // Collection tabs: each collection opened as a tab of its own, then all
    // closed; as often, as above.
    const collections = await session.exec(`${SHELL} return shell.collectionSection.tree.data.collections.map((c) => [String(c.id), c.name])`);
    const collectionRound = async () => {
      for (const [id, label] of collections) {
        await session.exec(`${SHELL} shell.collectionTabs.openFromTree({ selection: { id: ${JSON.stringify(id)}, label: ${JSON.stringify(label)} }, double: true });`);
        await until(`collection ${label} shown`, () => session.exec(`${SHELL} return shell.collectionTabs.active === ${JSON.stringify(id)}
          && (shell.collectionTabs.list?.rows?.length ?? 0) >= ${MEMBERS} && !!shell.centre.list?.shadowRoot.querySelector('.row')`), 60000, 100);
        await wavesDrawn(session, `collection ${label}`);
      }
      const open = await settled();
      for (const [id] of collections) await session.exec(`${SHELL} shell.collectionTabs.close(${JSON.stringify(id)}); shell.requestUpdate();`);
      const closed = await settled();
      return { tabs: collections.length, open, closed };
    };
    const beforeCollections = await settled();
    const collectionRounds = [];
    for (let i = 0; i < ROUNDS; i++) collectionRounds.push(await collectionRound());
    console.log(`${collections.length} collection tabs of ${MEMBERS} sounds`);
    line('web process resident before them', beforeCollections, 'MiB');
    report('collection tab', beforeCollections, 'the figure before them', collectionRounds);
    console.log(`load at the end ${loadavg()[0].toFixed(2)}`);
    await session.close();
  } finally {
    stopAll();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
