// The left pane's trees and the collection pane in Chromium against the fake
// back end. Prints:
//  1. first draw of a collection tree and of a library tree with 10,000 nodes:
//     the script time of the tree's updates from its connection, data in hand,
//     to its rows drawn, then the time to draw it again with its filter box;
//  2. filter-as-you-type in both: script time per keystroke, p50 and p95 over a
//     typed word and its deletion, five words one after the other (each new to
//     the tree, so no answer is at hand from an earlier one); target p95 < 16 ms;
//  3. opening a collection tab of 20,000 members: click to first rows painted.
// With --profile, also the functions that took most of the trees' script time
// (self time from a Chromium CPU profile of the drawing and typing).
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const frontend = join(here, '../../frontend');
const requireFrontend = createRequire(join(frontend, 'package.json'));
const { chromium } = requireFrontend('playwright-core');
const { createServer } = await import(pathToFileURL(requireFrontend.resolve('vite')).href);

const NODES = 10_000;
const MEMBERS = 20_000;
// Five words with different first letters; the first and last match nearly every name.
const WORDS = ['door 1', 'rain 2', 'wind 3', 'folder 4', 'c*n 5'];
const PROFILE = process.argv.includes('--profile');
const pct = (values, p) => {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor(p * (v.length - 1)))];
};
const line = (name, value, unit, target) =>
  console.log(`${name.padEnd(48)} ${value.toFixed(2).padStart(10)} ${unit}${target ? `   (target ${target} ${unit}, ratio ${(value / target).toFixed(2)})` : ''}`);

const server = await createServer({ root: frontend, logLevel: 'error', server: { host: '127.0.0.1', port: 0, hmr: false } });
await server.listen();
const base = server.resolvedUrls.local[0].replace(/\/$/, '');
const browser = await chromium.launch({ executablePath: process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox'] });

async function page() {
  const p = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await p.goto(`${base}/tests/component/trees-harness.html`);
  await p.waitForFunction(() => window.__ready === true, null, { timeout: 10000 });
  return p;
}

// Draws the element, then types each word and deletes it in its filter box, timing each keystroke to the next frame.
async function treeRun(kind) {
  const p = await page();
  const cdp = PROFILE ? await p.context().newCDPSession(p) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
  }
  const result = await p.evaluate(async ([kind, n, words]) => {
    const f = window.__fake;
    // Past the next frame's layout and paint, so a keystroke never pays for the one before it.
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    let el;
    if (kind === 'collection') {
      const folders = Array.from({ length: n / 10 }, (_, i) => ({ id: i + 1, name: `Folder ${i}`, parentFolderId: i < 20 ? null : (i % 20) + 1, color: null }));
      const collections = Array.from({ length: n - folders.length }, (_, i) => ({ id: i + 1, name: `Collection ${i} ${['door', 'rain', 'wind'][i % 3]}`,
        parentFolderId: (i % folders.length) + 1, color: null, kind: 'collection', locked: false }));
      f.reply('get_collection_tree', { folders, collections }).reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
      await window.__load('collections');
      el = document.createElement('collection-tree');
    } else {
      const libs = Array.from({ length: 100 }, (_, i) => ({ id: i + 1, name: `Library ${i}`, rootPath: `/l/${i}`, fileCount: 10, parentFolderId: null }));
      const tree = Array.from({ length: n / 100 - 1 }, (_, i) => ({ name: `folder ${i} ${['door', 'rain', 'wind'][i % 3]}`, path: `folder ${i}`, dirId: i + 1, deepFileCount: 1, children: [] }));
      f.reply('list_libraries', libs).reply('get_organizing_tree', []).reply('get_folder_tree', tree);
      await window.__load('libraries');
      el = document.createElement('library-tree');
      el.expanded = { libs: libs.map((l) => l.id), folders: [] };
    }
    el.style.cssText = 'display:flex;height:700px';
    let drawing = 0;
    const perform = el.performUpdate;
    el.performUpdate = function () {
      const s = performance.now();
      perform.call(this);
      drawing += performance.now() - s;
    };
    document.body.append(el);
    const load = kind === 'collection' ? el.reload() : el.refresh();
    await load;
    await el.updateComplete;
    await frame();
    const firstDraw = drawing;
    const t0 = performance.now();
    el.filterOn = true;
    el.requestUpdate();
    await el.updateComplete;
    await frame();
    const filterBoxDraw = performance.now() - t0;
    const box = el.shadowRoot.querySelector('tree-filter-box');
    await box.updateComplete;
    const input = box.shadowRoot.querySelector('input');
    const times = [];
    for (const word of words) {
      const texts = [...[...word].map((_, i) => word.slice(0, i + 1)), ...[...word].map((_, i) => word.slice(0, word.length - i - 1))];
      for (const t of texts) {
        const s = performance.now();
        input.value = t;
        input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
        await el.updateComplete;
        times.push(performance.now() - s);
        await frame();
      }
    }
    return { firstDraw, filterBoxDraw, times };
  }, [kind, NODES, WORDS]);
  if (cdp) result.hot = hottest((await cdp.send('Profiler.stop')).profile);
  await p.close();
  return result;
}

// Self time per function over a CPU profile, the largest first.
function hottest(profile, top = 20) {
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  const self = new Map();
  for (const n of profile.nodes) {
    const f = n.callFrame;
    const name = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\/(src|node_modules)\//, '$1/').replace(/\?.*$/, '')}:${f.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (dt.get(n.id) ?? 0) / 1000);
  }
  return [...self].filter(([n]) => !n.startsWith('(idle)') && !n.startsWith('(program)')).sort((a, b) => b[1] - a[1]).slice(0, top);
}

for (const kind of ['collection', 'library']) {
  const r = await treeRun(kind);
  line(`${kind} tree, ${NODES} nodes: first draw (script)`, r.firstDraw, 'ms');
  line(`${kind} tree: draw with filter box`, r.filterBoxDraw, 'ms');
  line(`${kind} tree: filter keystroke p50`, pct(r.times, 0.5), 'ms');
  line(`${kind} tree: filter keystroke p95`, pct(r.times, 0.95), 'ms', 16);
  for (const [name, ms] of r.hot ?? []) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${name}`);
}

const p = await page();
const open = await p.evaluate(async (members) => {
  const f = window.__fake;
  const rows = Array.from({ length: members }, (_, i) => ({ id: i + 1, libraryId: 1, libraryName: 'L', relativePath: `f${i}.wav`, fileName: `f${i}.wav`,
    extension: 'wav', absolutePath: `/l/f${i}.wav`, sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false,
    channels: 2, bitRate: null, durationMs: 1000, hasLoop: false, rating: 0, ordinal: i }));
  f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'] }));
  f.reply('get_collection_tree', { folders: [], collections: [{ id: 5, name: 'Big', kind: 'collection', parentFolderId: null, color: null, locked: false }] });
  f.reply('collection_list', rows);
  await window.__load('shell');
  const shell = document.createElement('app-shell');
  document.body.append(shell);
  // The first element matching `selector` in the page, looking through shadow roots.
  const deep = (root, selector) => {
    const hit = root.querySelector(selector);
    if (hit) return hit;
    for (const el of root.querySelectorAll('*')) {
      const inner = el.shadowRoot && deep(el.shadowRoot, selector);
      if (inner) return inner;
    }
    return null;
  };
  const find = () => deep(shell.shadowRoot ?? shell, '[data-key="coll:5"]');
  for (let i = 0; i < 500 && !find(); i++) await new Promise((r) => setTimeout(r, 20));
  if (!find()) return null;
  const t0 = performance.now();
  find().click();
  const painted = () => [...(deep(shell.shadowRoot, 'result-list')?.shadowRoot?.querySelectorAll('.row .name') ?? [])].some((n) => n.textContent === 'f0.wav');
  let shown = false;
  for (let i = 0; i < 600 && !(shown = painted()); i++) await new Promise((r) => requestAnimationFrame(r));
  await new Promise((r) => requestAnimationFrame(r));
  return shown ? performance.now() - t0 : null;
}, MEMBERS);
if (open === null) {
  console.error(`collection tab of ${MEMBERS} members: no rows painted`);
  process.exitCode = 1;
} else {
  line(`collection tab of ${MEMBERS} members: first rows painted`, open, 'ms');
}
await p.close();
await browser.close();
await server.close();
