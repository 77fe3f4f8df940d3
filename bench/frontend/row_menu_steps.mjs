// The row menu's steps as a user takes them in the real window (WebKit under
// Xvfb, the real program over a generated catalogue), shared by the benchmarks
// of row menus and of collection changes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { Session, startDriver, startXvfb, stopAll, until, windowProfile } =
  await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);
const { windowReady } = await import(pathToFileURL(join(here, 'window_start.mjs')).href);

export const SHELL = `const shell = document.querySelector('app-shell');`;
export const LIST = `${SHELL} const list = shell.centre.list;`;
export const MENU = `${LIST} const menu = list.shadowRoot.querySelector('ov-context-menu');`;
export const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;

// Right-clicks the first row; resolves with the milliseconds until the menu was open.
export async function openRowMenu(session) {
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
export async function openAddToCollection(session, scroll) {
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

export const closeMenu = (session) => session.exec(`${MENU} menu.close();`);

// A word typed into the search box and run as Enter runs it (a made-up key
// event does not reach the box's history list, which takes Enter); resolves
// once the search tab lists its rows, with how many.
export async function search(session, word) {
  await session.exec(`${SHELL} const bar = shell.shadowRoot.querySelector('search-bar'); const input = bar.shadowRoot.querySelector('input');
    input.value = arguments[0]; input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    bar.run(undefined);`, [word]);
  await until(`the rows of "${word}" listed`, () => session.exec(`${LIST}
    return !shell.searching && shell.query === arguments[0] && shell.rows.length > 0 && !!list?.shadowRoot.querySelector('.row')`, [word]), 60000, 200);
  return session.exec(`${SHELL} return shell.rows.length`);
}

// A window over a fresh catalogue of `collections`, the rows of a search listed
// (unless `rows` is false); with how many rows the search found and the
// environment a command line beside the window takes. `prepare` is given the
// data folder before the program starts.
export async function start(seed, program, collections, sounds, { rows = true, prepare = () => {} } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'orvane-row-menu-bench-'));
  const data = join(work, 'data');
  execFileSync(seed, [data, String(sounds), String(collections)]);
  prepare(data);
  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const session = await Session.create(await startDriver(env, { gpuPainting: true }), program);
  await windowReady(session);
  await until('the collection pane holding the tree', async () =>
    (await session.exec(`${SHELL} return shell.collectionSection?.tree?.data?.collections?.length ?? 0`)) >= collections, 300000, 500);
  const listed = rows ? await search(session, 'rain') : 0;
  const stop = async () => {
    await session.close();
    stopAll();
    rmSync(work, { recursive: true, force: true });
  };
  return { session, stop, listed, env };
}

// A user's pace: one row menu every this many seconds.
export const PACE_S = 2;

// Least squares slope of `points` ([menu number, MiB]) in MiB per hour at the user's pace.
export function slopePerHour(points) {
  const n = points.length;
  const mx = mean(points.map((p) => p[0]));
  const my = mean(points.map((p) => p[1]));
  const sxy = points.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const sxx = points.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return n > 1 && sxx > 0 ? (sxy / sxx) * (3600 / PACE_S) : NaN;
}

