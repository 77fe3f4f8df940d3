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
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { Session, programMemory, startDriver, startXvfb, stopAll, until, webProcessMemory, windowProfile } =
  await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);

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

const SHELL = `const shell = document.querySelector('app-shell');`;
const LIST = `${SHELL} const list = shell.centre.list;`;
const MENU = `${LIST} const menu = list.shadowRoot.querySelector('ov-context-menu');`;
// Freed memory the allocators keep is what a step leaves behind: a pause lets
// a reply's buffers go before the figure is read.
const settle = () => new Promise((r) => setTimeout(r, 2000));
const webMiB = () => webProcessMemory().reduce((a, p) => a + p.residentMiB, 0);
const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(56)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);
const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;

// Right-clicks the first row; resolves with the milliseconds until the menu was open.
async function openRowMenu(session) {
  return session.execAsync(`
    const done = arguments[arguments.length - 1];
    ${MENU}
    const row = list.shadowRoot.querySelector('.row');
    const r = row.getBoundingClientRect();
    const t0 = performance.now();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5, button: 2 }));
    const wait = () => (menu.open && menu.shadowRoot.querySelector('.panel') ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(wait));
    wait();`);
}

// Hovers "Add to Collection" of the open menu; resolves with the milliseconds
// until its submenu was painted, then those until its last item was, scrolled to.
async function openAddToCollection(session, scroll) {
  return session.execAsync(`
    const done = arguments[arguments.length - 1];
    ${MENU}
    const item = menu.shadowRoot.querySelector('.item[data-testid="add-to-collection"]');
    const t0 = performance.now();
    item.dispatchEvent(new PointerEvent('pointerenter'));
    const sub = () => menu.shadowRoot.querySelector('.panel[data-level="1"]');
    const last = (p) => [...p.querySelectorAll('.item')].at(-1);
    const scrolled = (opened) => {
      const p = sub();
      const want = p.scrollHeight - p.clientHeight;
      if (p.scrollTop < want - 1) p.scrollTop = want;
      const t1 = performance.now();
      const wait = () => {
        const l = last(p);
        const r = p.getBoundingClientRect();
        const b = l?.getBoundingClientRect();
        if (b && b.bottom <= r.bottom + 1 && b.bottom > r.bottom - 60 && !p.querySelector('.room:last-child[style*="height:"]:not([style*="height:0px"])'))
          requestAnimationFrame(() => done([opened, performance.now() - t1, p.querySelectorAll('.item').length]));
        else requestAnimationFrame(wait);
      };
      wait();
    };
    const wait = () => {
      const p = sub();
      if (p && p.querySelector('.item')) requestAnimationFrame(() => {
        const opened = performance.now() - t0;
        ${scroll ? 'scrolled(opened)' : 'done([opened, 0, p.querySelectorAll(".item").length])'};
      });
      else requestAnimationFrame(wait);
    };
    wait();`);
}

const closeMenu = (session) => session.exec(`${MENU} menu.close();`);

// A window over a fresh catalogue of `collections`, the rows of a search listed.
async function start(collections) {
  const work = mkdtempSync(join(tmpdir(), 'orvane-row-menu-bench-'));
  const data = join(work, 'data');
  execFileSync(seed, [data, String(SOUNDS), String(collections)]);
  const display = await startXvfb();
  const session = await Session.create(await startDriver(windowProfile(work, display, data), { gpuPainting: true }), program);
  await until('the window', () => session.exec(`${SHELL} return !!shell && shell.dataset.startupHomeDone === '1'`), 600000, 500);
  await session.exec(`document.querySelector('ov-info-popup')?.close()`);
  await until('the collection pane holding the tree', async () =>
    (await session.exec(`${SHELL} return shell.collectionSection?.tree?.data?.collections?.length ?? 0`)) >= collections, 300000, 500);
  await session.exec(`${SHELL} const input = shell.shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = 'rain'; input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`);
  await until('the rows listed', () => session.exec(`${LIST} return !!list?.shadowRoot.querySelector('.row')`), 60000, 200);
  const stop = async () => {
    await session.close();
    stopAll();
    rmSync(work, { recursive: true, force: true });
  };
  return { session, stop };
}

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

// A user's pace: one row menu every this many seconds.
const PACE_S = 2;

// Least squares slope of `points` ([menu number, MiB]) in MiB per hour at the user's pace.
function slopePerHour(points) {
  const n = points.length;
  const mx = mean(points.map((p) => p[0]));
  const my = mean(points.map((p) => p[1]));
  const sxy = points.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const sxx = points.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return n > 1 && sxx > 0 ? (sxy / sxx) * (3600 / PACE_S) : NaN;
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
