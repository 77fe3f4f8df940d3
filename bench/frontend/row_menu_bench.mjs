// The result list's row menu in the real window (WebKit under Xvfb, the real
// program over a generated catalogue), as a user opens it.
//  1. At 100,000 collections (the most a collection file may bring in): the
//     menu opened, "Add to Collection" hovered so that its submenu of every
//     collection opens, and that submenu scrolled to its last collection; the
//     time of each and the web process's growth, beside the same at a tenth
//     of the collections in the same run; targets within 1 s and +150 MiB.
//     Also the program's memory after ten menus against ten requests for the
//     whole tree (the road the menu took before), which stay in the program.
//  2. An hour's steady use squeezed: 500 row menus at 2,000 collections, each
//     with its submenu opened; the program's and the web process's resident
//     memory over them and the second half's slope, beside the first half's,
//     per hour of a user who opens one every 2 s (the loop itself runs as
//     fast as the window answers); target: a second-half slope under 10 MiB/h.
//   node row_menu_bench.mjs --program build/app/orvane --seed build/bench/frontend/seed_catalogue
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { programMemory, webProcessMemory } = await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);
const { closeMenu, mean, openAddToCollection, openRowMenu, slopePerHour, start: startWindow } = await import(pathToFileURL(join(here, 'row_menu_steps.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const COLLECTIONS = Number(process.env.ORVANE_BENCH_COLLECTIONS ?? 100_000);
const STEADY_COLLECTIONS = 2000;
const STEADY_MENUS = Number(process.env.ORVANE_BENCH_MENUS ?? 500);
const SOUNDS = 2000;
const ROUNDS = 10;
const LIMIT_MIB = 150;
const LIMIT_MS = 1000;
const SLOPE_LIMIT = 10;

// Freed memory the allocators keep is what a step leaves behind: a pause lets
// a reply's buffers go before the figure is read.
const settle = () => new Promise((r) => setTimeout(r, 2000));
const webMiB = () => webProcessMemory().reduce((a, p) => a + p.residentMiB, 0);
const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(56)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);
const start = (collections) => startWindow(seed, program, collections, SOUNDS);

// The menu and its submenu of every collection, and the program beside the peer of whole-tree requests.
async function submenuRun(collections, withPeer) {
  const { session, stop } = await start(collections);
  try {
    await settle();
    const web0 = webMiB();
    const menuOpen = await openRowMenu(session);
    const [subOpen, scrolled, drawn] = await openAddToCollection(session, true);
    await settle();
    const web1 = webMiB();
    await closeMenu(session);
    const out = { menuOpen, subOpen, scrolled, drawn, webGrew: web1 - web0 };
    if (withPeer) {
      const first = programMemory()?.residentMiB ?? NaN;
      for (let i = 1; i < ROUNDS; i++) {
        await openRowMenu(session);
        await openAddToCollection(session, false);
        await closeMenu(session);
      }
      await settle();
      const afterMenus = programMemory()?.residentMiB ?? NaN;
      const asks = [];
      for (let i = 0; i < ROUNDS; i++) {
        asks.push(await session.execAsync(`
          const done = arguments[arguments.length - 1];
          const t0 = performance.now();
          window.__orvane.invoke('get_collection_tree', {}).then((tree) => done([performance.now() - t0, tree.collections.length]), (e) => done([NaN, String(e)]));`));
      }
      await settle();
      const afterAsks = programMemory()?.residentMiB ?? NaN;
      Object.assign(out, { first, afterMenus, afterAsks, asks });
    }
    return out;
  } finally {
    await stop();
  }
}

// Many menus one after the other, each with its submenu: the resident memory after each.
async function steadyRun() {
  const { session, stop } = await start(STEADY_COLLECTIONS);
  try {
    await settle();
    const t0 = Date.now();
    const program = [];
    const web = [];
    for (let i = 0; i < STEADY_MENUS; i++) {
      await openRowMenu(session);
      await openAddToCollection(session, i % 10 === 0);
      await closeMenu(session);
      program.push([i, programMemory()?.residentMiB ?? NaN]);
      web.push([i, webMiB()]);
    }
    const half = Math.floor(STEADY_MENUS / 2);
    return {
      seconds: (Date.now() - t0) / 1000,
      program: { start: program[0][1], end: program.at(-1)[1], first: slopePerHour(program.slice(0, half)), second: slopePerHour(program.slice(half)) },
      web: { start: web[0][1], end: web.at(-1)[1], first: slopePerHour(web.slice(0, half)), second: slopePerHour(web.slice(half)) },
    };
  } finally {
    await stop();
  }
}

async function main() {
  const load = loadavg()[0];
  const small = await submenuRun(Math.round(COLLECTIONS / 10), false);
  const large = await submenuRun(COLLECTIONS, true);
  console.log(`row menus over ${COLLECTIONS} collections (${SOUNDS} sounds), peer ${Math.round(COLLECTIONS / 10)}; load ${load.toFixed(2)} on ${cpus().length} processors`);
  const beside = (key, unit, limit) => `   (a tenth: ${small[key].toFixed(1)} ${unit}; target ${limit} ${unit}, ratio ${(large[key] / limit).toFixed(2)})`;
  line('row menu, right-click to open', large.menuOpen, 'ms', beside('menuOpen', 'ms', LIMIT_MS));
  line('"Add to Collection" hovered to its submenu painted', large.subOpen, 'ms', beside('subOpen', 'ms', LIMIT_MS));
  line('its submenu scrolled to the last collection', large.scrolled, 'ms', beside('scrolled', 'ms', LIMIT_MS));
  line('web process growth over the menu and its submenu', large.webGrew, 'MiB', beside('webGrew', 'MiB', LIMIT_MIB));
  console.log(`${''.padEnd(56)} ${String(large.drawn).padStart(9)} items in the submenu's page (a tenth: ${small.drawn})`);
  const menusGrew = large.afterMenus - large.first;
  line('program resident after the first row menu', large.first, 'MiB');
  line(`after ${ROUNDS} row menus with their submenus`, large.afterMenus, 'MiB', `   (+${menusGrew.toFixed(1)} MiB; target within +${LIMIT_MIB} MiB, ratio ${(menusGrew / LIMIT_MIB).toFixed(2)})`);
  line(`peer: after ${ROUNDS} whole-tree requests as well`, large.afterAsks, 'MiB', `   (+${(large.afterAsks - large.afterMenus).toFixed(1)} MiB)`);
  line('peer: whole-tree request answered (mean)', mean(large.asks.map((a) => a[0])), 'ms', `   (${large.asks[0][1]} collections in each answer)`);

  const steady = await steadyRun();
  console.log(`${STEADY_MENUS} row menus at ${STEADY_COLLECTIONS} collections, each with its submenu, over ${steady.seconds.toFixed(0)} s`);
  for (const [name, m] of [['program', steady.program], ['web process', steady.web]]) {
    line(`${name} resident, first menu to last`, m.end, 'MiB', `   (from ${m.start.toFixed(1)} MiB)`);
    line(`${name}: second half's slope`, m.second, 'MiB/h', `   (first half ${m.first.toFixed(1)} MiB/h; target under ${SLOPE_LIMIT} MiB/h, ratio ${(m.second / SLOPE_LIMIT).toFixed(2)})`);
  }
}

await main();
process.exit(0);
