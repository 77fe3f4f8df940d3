// The program's memory while the result list's row menu opens again and again
// over 100,000 collections (the most a collection file may bring in). The
// menu's "Add to Collection" offers the collection tree the collection pane
// already holds; the peer, run afterwards in the same window, is the road the
// menu took before: asking the program for the whole tree on every right-click.
// Prints the program's resident memory after the first menu, after ten menus
// and after ten tree requests, the time each menu took to open and each request
// to answer, and the machine's load; target: ten menus within +150 MiB of the
// first.
//   node row_menu_bench.mjs --program build/app/orvane --seed build/bench/frontend/seed_catalogue
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { Session, programMemory, startDriver, startXvfb, stopAll, until, windowProfile } =
  await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const COLLECTIONS = Number(process.env.ORVANE_BENCH_COLLECTIONS ?? 100_000);
const SOUNDS = 2000;
const ROUNDS = 10;
const LIMIT_MIB = 150;

const SHELL = `const shell = document.querySelector('app-shell');`;
const LIST = `${SHELL} const list = shell.centre.list;`;
// Freed memory the program's allocator keeps is what the peer leaves behind:
// a pause lets a reply's buffers go before the figure is read.
const settled = async () => {
  await new Promise((r) => setTimeout(r, 2000));
  return programMemory()?.residentMiB ?? NaN;
};
const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(52)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);

// Right-clicks the first row; resolves with the milliseconds until the menu was open.
async function rowMenu(session) {
  return session.execAsync(`
    const done = arguments[arguments.length - 1];
    ${LIST}
    const row = list.shadowRoot.querySelector('.row');
    const r = row.getBoundingClientRect();
    const menu = list.shadowRoot.querySelector('ov-context-menu');
    const t0 = performance.now();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5, button: 2 }));
    const wait = () => (menu.open ? (menu.close(), done(performance.now() - t0)) : requestAnimationFrame(wait));
    wait();`);
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'orvane-row-menu-bench-'));
  try {
    const data = join(work, 'data');
    execFileSync(seed, [data, String(SOUNDS), String(COLLECTIONS)]);
    const display = await startXvfb();
    const session = await Session.create(await startDriver(windowProfile(work, display, data), { gpuPainting: true }), program);
    await until('the window', () => session.exec(`${SHELL} return !!shell && shell.dataset.startupHomeDone === '1'`), 600000, 500);
    await session.exec(`document.querySelector('ov-info-popup')?.close()`);
    await until('the collection pane holding the tree', async () =>
      (await session.exec(`${SHELL} return shell.collectionSection?.tree?.data?.collections?.length ?? 0`)) >= COLLECTIONS, 300000, 500);
    await session.exec(`${SHELL} const input = shell.shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
      input.value = 'rain'; input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`);
    await until('the rows listed', () => session.exec(`${LIST} return !!list?.shadowRoot.querySelector('.row')`), 60000, 200);

    const load = loadavg()[0];
    const opens = [await rowMenu(session)];
    const first = await settled();
    for (let i = 1; i < ROUNDS; i++) opens.push(await rowMenu(session));
    const afterMenus = await settled();
    const asks = [];
    for (let i = 0; i < ROUNDS; i++) {
      asks.push(await session.execAsync(`
        const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        window.__orvane.invoke('get_collection_tree', {}).then((tree) => done([performance.now() - t0, tree.collections.length]), (e) => done([NaN, String(e)]));`));
    }
    const afterAsks = await settled();
    const menusGrew = afterMenus - first;
    const asksGrew = afterAsks - afterMenus;
    console.log(`row menus over ${COLLECTIONS} collections (${SOUNDS} sounds); load ${load.toFixed(2)} on ${cpus().length} processors`);
    line('program resident after the first row menu', first, 'MiB');
    line(`after ${ROUNDS} row menus`, afterMenus, 'MiB', `   (+${menusGrew.toFixed(1)} MiB; target within +${LIMIT_MIB} MiB, ratio ${(menusGrew / LIMIT_MIB).toFixed(2)})`);
    line(`peer: after ${ROUNDS} whole-tree requests as well`, afterAsks, 'MiB', `   (+${asksGrew.toFixed(1)} MiB)`);
    const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
    line('row menu, right-click to open (mean)', mean(opens), 'ms');
    line('peer: whole-tree request answered (mean)', mean(asks.map((a) => a[0])), 'ms', `   (${asks[0][1]} collections in each answer)`);
    await session.close();
  } finally {
    stopAll();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
