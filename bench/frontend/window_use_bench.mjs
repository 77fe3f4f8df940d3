// A long session in the real window (WebKit under Xvfb, the real program
// over a generated catalogue of 36,000 sounds, each with a stored waveform):
// for ORVANE_BENCH_LOOP_MIN minutes (20) a user searches, pins the results as
// tabs until 14 are open and then closes the oldest for each new one, shows an
// older tab again, scrolls its rows, opens a collection as a tab (three at
// most, the oldest closed), and goes back to the search tab, one step every
// ORVANE_BENCH_PACE_S seconds (4). Prints the web process's anonymous memory
// (what its pages hold: scripts, DOM, canvases, caches) at the start, the
// peak and the end, the first and second half's slope per hour (target under
// 10 MiB an hour in the second half: a session that levels), and what
// closing every tab at the end gives back of what the tabs took, beside the
// page's elements and canvases with the tabs open and after they close (what
// the page itself still holds of them).
//   node window_use_bench.mjs --program build/app/orvane --seed build/bench/frontend/seed_catalogue
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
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
const MINUTES = Number(process.env.ORVANE_BENCH_LOOP_MIN ?? 20);
const PACE_MS = Number(process.env.ORVANE_BENCH_PACE_S ?? 4) * 1000;
const SOUNDS = 36_000;
const COLLECTIONS = 10;
const MEMBERS = 3000;
const MAX_TABS = 14;  // the search tab and 13 pinned
const MAX_COLLECTION_TABS = 3;
const SLOPE_LIMIT = 10;
const SETTLE_MS = 20_000;
const WORDS = ['door', 'wind', 'metal', 'glass', 'wood', 'water', 'fire', 'paper', 'cloth', 'bird', 'rain', 'engine', 'crowd', 'forest'];

const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(52)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);
// The anonymous memory of the program's web processes, in MiB.
const anonMiB = () => webProcessMemory().reduce((a, p) => {
  try {
    return a + Number(/RssAnon:\s+(\d+)/.exec(readFileSync(`/proc/${p.pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
  } catch {
    return a;
  }
}, 0);
const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
// Least squares slope of [seconds, MiB] points, in MiB an hour.
function slopePerHour(points) {
  const mx = mean(points.map((p) => p[0]));
  const my = mean(points.map((p) => p[1]));
  const sxy = points.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const sxx = points.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return points.length > 1 && sxx > 0 ? (sxy / sxx) * 3600 : NaN;
}

// What the page holds as the user could see it: its elements, inside every
// shadow root too, and its canvases.
const pageElements = (session) => session.exec(`let elements = 0, canvases = 0;
  const walk = (root) => { for (const el of root.querySelectorAll('*')) { elements++; if (el.localName === 'canvas') canvases++; if (el.shadowRoot) walk(el.shadowRoot); } };
  walk(document); return { elements, canvases };`);

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'orvane-window-use-bench-'));
  try {
    const data = join(work, 'data');
    execFileSync(seed, ['--waveforms', data, String(SOUNDS), String(COLLECTIONS), String(MEMBERS)]);
    const display = await startXvfb();
    const session = await Session.create(await startDriver(windowProfile(work, display, data), { gpuPainting: true }), program);
    await windowReady(session);
    const load = loadavg()[0];
    const collections = await session.exec(`${SHELL} return shell.collectionSection.tree.data.collections.map((c) => [String(c.id), c.name])`);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const start = anonMiB();
    const pageStart = await pageElements(session);

    const pins = () => session.exec(`${SHELL} return shell.resultTabs.pins.map((p) => p.id)`);
    const closePin = (id) => session.execAsync(`const done = arguments[arguments.length - 1]; ${SHELL}
      shell.resultTabs.close(${JSON.stringify(id)}).then(() => done(true), (e) => done(String(e)));`);
    const openCollection = async ([id, label]) => {
      await session.exec(`${SHELL} shell.collectionTabs.openFromTree({ selection: { id: ${JSON.stringify(id)}, label: ${JSON.stringify(label)} }, double: true });`);
      await until(`collection ${label} shown`, () => session.exec(`${SHELL} return shell.collectionTabs.active === ${JSON.stringify(id)}
        && (shell.collectionTabs.list?.rows?.length ?? 0) >= ${MEMBERS} && !!shell.centre.list?.shadowRoot.querySelector('.row')`), 60000, 100);
      await wavesDrawn(session, `collection ${label}`);
    };
    const collectionTabs = [];
    const points = [];
    let peak = start;
    let mostTabs = 1;
    let step = 0;
    const t0 = Date.now();
    const pause = () => new Promise((r) => setTimeout(r, PACE_MS));
    const noted = () => {
      const now = anonMiB();
      peak = Math.max(peak, now);
      points.push([(Date.now() - t0) / 1000, now]);
    };
    while (Date.now() - t0 < MINUTES * 60_000) {
      const word = WORDS[step % WORDS.length];
      await search(session, word);
      await wavesDrawn(session, word);
      noted();
      await pause();
      let open = await pins();
      if (open.length >= MAX_TABS - 1) await closePin(open[0]);
      await session.execAsync(`const done = arguments[arguments.length - 1]; ${SHELL}
        shell.resultTabs.pin().then(() => done(true), (e) => done(String(e)));`);
      open = await pins();
      mostTabs = Math.max(mostTabs, open.length + 1);
      const older = open[Math.floor(open.length / 2)];
      await showTab(session, older);
      await until(`tab ${older} shown`, () => session.exec(`${SHELL} return !!shell.centre.list?.shadowRoot.querySelector('.row')`), 60000, 100);
      await wavesDrawn(session, `tab ${older}`);
      noted();
      await pause();
      await session.exec(`${SHELL} const s = shell.centre.list.shadowRoot.querySelector('.scroller'); if (s) s.scrollTop += s.clientHeight * 3;`);
      await wavesDrawn(session, `tab ${older} scrolled`);
      noted();
      await pause();
      const collection = collections[step % collections.length];
      if (!collectionTabs.includes(collection[0])) {
        if (collectionTabs.length >= MAX_COLLECTION_TABS) {
          const oldest = collectionTabs.shift();
          await session.exec(`${SHELL} shell.collectionTabs.close(${JSON.stringify(oldest)}); shell.requestUpdate();`);
        }
        collectionTabs.push(collection[0]);
      }
      await openCollection(collection);
      noted();
      await pause();
      await showTab(session, 'search');
      step++;
    }
    const seconds = (Date.now() - t0) / 1000;
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const withTabs = anonMiB();
    const pageBefore = await pageElements(session);
    const openAtEnd = (await pins()).length + collectionTabs.length;
    for (const id of await pins()) await closePin(id);
    for (const id of collectionTabs) await session.exec(`${SHELL} shell.collectionTabs.close(${JSON.stringify(id)}); shell.requestUpdate();`);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const closed = anonMiB();
    const pageAfter = await pageElements(session);
    const half = Math.floor(points.length / 2);
    const first = slopePerHour(points.slice(0, half));
    const second = slopePerHour(points.slice(half));

    console.log(`${(seconds / 60).toFixed(1)} minutes of use, ${step} rounds of search, pin, older tab, scroll, collection tab ` +
      `(${SOUNDS} sounds with waveforms, up to ${mostTabs} tabs open); load ${load.toFixed(2)} at the start, ${loadavg()[0].toFixed(2)} at the end, on ${cpus().length} processors`);
    line('web process anonymous memory at the start (one tab)', start, 'MiB');
    line('... at its peak', peak, 'MiB');
    line(`... ${SETTLE_MS / 1000} s after the last step, tabs open`, withTabs, 'MiB');
    line("... the first half's slope", first, 'MiB/h');
    line("... the second half's slope", second, 'MiB/h', `   (target under ${SLOPE_LIMIT} MiB/h, ratio ${(second / SLOPE_LIMIT).toFixed(2)})`);
    line(`... the ${openAtEnd} tabs closed`, closed, 'MiB',
      `   (${(withTabs - closed).toFixed(1)} MiB given back of ${(withTabs - start).toFixed(1)} the session took over the start)`);
    console.log(`the page's elements (shadow roots included) ${pageBefore.elements} with the tabs open, ${pageAfter.elements} after closing them; ` +
      `canvases ${pageBefore.canvases} and ${pageAfter.canvases}; at the start ${pageStart.elements} and ${pageStart.canvases}`);
    await session.close();
  } finally {
    stopAll();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
