// Open result tabs in the real window (WebKit under Xvfb, the real program
// over a generated catalogue of 36,000 sounds): ten searches of about 3,000
// rows each pinned as tabs, each tab shown in turn, then all closed; then ten
// collections of 3,000 sounds each opened as tabs and closed. Prints
// the web process's resident memory per open tab and what closing them gave
// back, beside its peer in the same run: the same ten searches shown one after
// the other on the search tab alone, which keeps no tab. Target: each tab
// under 10 MiB, and closing them gives back what they took.
//   node tabs_bench.mjs --program build/app/orvane --seed build/bench/frontend/seed_catalogue
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { Session, startDriver, startXvfb, stopAll, until, webProcessMemory, windowProfile } =
  await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const SOUNDS = 36_000;
const TABS = 10;
const MEMBERS = 3000;
const LIMIT_MIB = 10;
// Words no other word holds, each in about one name of twelve.
const WORDS = ['door', 'wind', 'metal', 'glass', 'wood', 'water', 'fire', 'paper', 'cloth', 'bird'];

const SHELL = `const shell = document.querySelector('app-shell');`;
const webMiB = () => webProcessMemory().reduce((a, p) => a + p.residentMiB, 0);
// Freed memory the page keeps for a while is what a step leaves behind: a
// pause lets it go before the figure is read.
const settled = async () => {
  await new Promise((r) => setTimeout(r, 2500));
  return webMiB();
};
const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(52)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);

async function search(session, word) {
  // Typed, then run as Enter runs it (a made-up key event does not reach the box's history list).
  await session.exec(`${SHELL} const bar = shell.shadowRoot.querySelector('search-bar'); const input = bar.shadowRoot.querySelector('input');
    input.value = ${JSON.stringify(word)}; input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    bar.run(undefined);`);
  await until(`the rows of ${word}`, () => session.exec(`${SHELL} const list = shell.centre.list;
    return !shell.searching && shell.rows.length > 0 && shell.query === ${JSON.stringify(word)} && !!list?.shadowRoot.querySelector('.row')`), 60000, 100);
  return session.exec(`${SHELL} return shell.rows.length`);
}

const showTab = (session, id) => session.exec(`${SHELL} shell.resultTabs.activate(${JSON.stringify(id)}); shell.requestUpdate();`);

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'orvane-tabs-bench-'));
  try {
    const data = join(work, 'data');
    execFileSync(seed, [data, String(SOUNDS), String(TABS), String(MEMBERS)]);
    const display = await startXvfb();
    const session = await Session.create(await startDriver(windowProfile(work, display, data), { gpuPainting: true }), program);
    await until('the window', () => session.exec(`${SHELL} return !!shell && shell.dataset.startupHomeDone === '1'`), 600000, 500);
    await session.exec(`document.querySelector('ov-info-popup')?.close(); document.querySelector('app-shell')
      .shadowRoot.querySelectorAll('[role="dialog"] .close, .dialog .close').forEach((b) => b.click?.())`);
    const load = loadavg()[0];
    const base = await settled();

    // The peer: the searches shown one after the other, no tab kept.
    const rows = [];
    for (const word of WORDS) rows.push(await search(session, word));
    const peer = await settled();

    // The tabs: each search pinned, then every tab shown in turn.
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
      await new Promise((r) => setTimeout(r, 300));
    }
    const open = await settled();
    for (const id of ids) await session.execAsync(`const done = arguments[arguments.length - 1]; ${SHELL}
      shell.resultTabs.close(${JSON.stringify(id)}).then(() => done(true), (e) => done(String(e)));`);
    const closed = await settled();

    const perTab = (open - peer) / ids.length;
    console.log(`${ids.length} result tabs of ${Math.min(...rows)}-${Math.max(...rows)} rows (${SOUNDS} sounds); load ${load.toFixed(2)} on ${cpus().length} processors`);
    line('web process resident at the start', base, 'MiB');
    line(`peer: after the ${WORDS.length} searches shown, no tab kept`, peer, 'MiB', `   (+${(peer - base).toFixed(1)} MiB)`);
    line(`with ${ids.length} tabs open, each shown once`, open, 'MiB', `   (+${(open - peer).toFixed(1)} MiB over the peer)`);
    line('per open tab', perTab, 'MiB', `   (target under ${LIMIT_MIB} MiB, ratio ${(perTab / LIMIT_MIB).toFixed(2)})`);
    line('after closing them all', closed, 'MiB', `   (${(open - closed).toFixed(1)} MiB given back of ${(open - peer).toFixed(1)} taken)`);

    // Collection tabs: each collection opened as a tab of its own, then all closed.
    const beforeCollections = await settled();
    const collections = await session.exec(`${SHELL} return shell.collectionSection.tree.data.collections.map((c) => [String(c.id), c.name])`);
    for (const [id, label] of collections) {
      await session.exec(`${SHELL} shell.collectionTabs.openFromTree({ selection: { id: ${JSON.stringify(id)}, label: ${JSON.stringify(label)} }, double: true });`);
      await until(`collection ${label} shown`, () => session.exec(`${SHELL} return shell.collectionTabs.active === ${JSON.stringify(id)}
        && (shell.collectionTabs.list?.rows?.length ?? 0) >= ${MEMBERS} && !!shell.centre.list?.shadowRoot.querySelector('.row')`), 60000, 100);
    }
    const collectionsOpen = await settled();
    for (const [id] of collections) await session.exec(`${SHELL} shell.collectionTabs.close(${JSON.stringify(id)}); shell.requestUpdate();`);
    const collectionsClosed = await settled();
    const perCollection = (collectionsOpen - beforeCollections) / collections.length;
    console.log(`${collections.length} collection tabs of ${MEMBERS} sounds`);
    line('web process resident before them', beforeCollections, 'MiB');
    line(`with ${collections.length} collection tabs open`, collectionsOpen, 'MiB', `   (+${(collectionsOpen - beforeCollections).toFixed(1)} MiB)`);
    line('per open collection tab', perCollection, 'MiB', `   (target under ${LIMIT_MIB} MiB, ratio ${(perCollection / LIMIT_MIB).toFixed(2)})`);
    line('after closing them all', collectionsClosed, 'MiB',
      `   (${(collectionsOpen - collectionsClosed).toFixed(1)} MiB given back of ${(collectionsOpen - beforeCollections).toFixed(1)} taken)`);
    await session.close();
  } finally {
    stopAll();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
