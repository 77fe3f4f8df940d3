// The left pane's trees and the collection pane in Chromium against the fake
// back end. Prints:
//  1. first draw of a collection tree and of a library tree with 10,000 nodes;
//  2. filter-as-you-type in both: script time per keystroke, p50 and p95 over a
//     typed word and its deletion, five times over; target p95 < 16 ms;
//  3. opening a collection tab of 20,000 members: click to first rows painted.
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
const ROUNDS = 5;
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

// Draws the element, then types a word and deletes it into its filter box, timing each keystroke to the next frame.
async function treeRun(kind) {
  const p = await page();
  const result = await p.evaluate(async ([kind, n, ROUNDS]) => {
    const f = window.__fake;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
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
    document.body.append(el);
    const load = kind === 'collection' ? el.reload() : el.refresh();
    await load;
    const t0 = performance.now();
    el.filterOn = true;
    el.requestUpdate();
    await el.updateComplete;
    await frame();
    const firstDraw = performance.now() - t0;
    const box = el.shadowRoot.querySelector('tree-filter-box');
    await box.updateComplete;
    const input = box.shadowRoot.querySelector('input');
    const times = [];
    const word = 'door 1';
    const texts = [...[...word].map((_, i) => word.slice(0, i + 1)), ...[...word].map((_, i) => word.slice(0, word.length - i - 1))];
    // Several rounds, so one slow frame on a busy machine does not make the p95.
    for (let round = 0; round < ROUNDS; round++) {
      for (const t of texts) {
        const s = performance.now();
        input.value = t;
        input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
        await el.updateComplete;
        times.push(performance.now() - s);
        await frame();
      }
    }
    return { firstDraw, times };
  }, [kind, NODES, ROUNDS]);
  await p.close();
  return result;
}

for (const kind of ['collection', 'library']) {
  const r = await treeRun(kind);
  line(`${kind} tree, ${NODES} nodes: draw with filter box`, r.firstDraw, 'ms');
  line(`${kind} tree: filter keystroke p50`, pct(r.times, 0.5), 'ms');
  line(`${kind} tree: filter keystroke p95`, pct(r.times, 0.95), 'ms', 16);
}

const p = await page();
const open = await p.evaluate(async (members) => {
  const f = window.__fake;
  const rows = Array.from({ length: members }, (_, i) => ({ id: i + 1, libraryId: 1, libraryName: 'L', relativePath: `f${i}.wav`, fileName: `f${i}.wav`,
    extension: 'wav', absolutePath: `/l/f${i}.wav`, sizeBytes: 1, modifiedAt: 1, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false,
    channels: 2, bitRate: null, durationMs: 1000, hasLoop: false, rating: 0, ordinal: i }));
  // One pane at a time, so the list below is the collection's.
  f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], splitOrient: 'none' }));
  f.reply('get_collection_tree', { folders: [], collections: [{ id: 5, name: 'Big', kind: 'collection', parentFolderId: null, color: null, locked: false }] });
  f.reply('collection_list', rows);
  await window.__load('shell');
  const shell = document.createElement('app-shell');
  document.body.append(shell);
  const find = () => shell.shadowRoot?.querySelector('collection-section')?.shadowRoot?.querySelector('collection-tree')?.shadowRoot?.querySelector('[data-key="coll:5"]');
  for (let i = 0; i < 500 && !find(); i++) await new Promise((r) => setTimeout(r, 20));
  const t0 = performance.now();
  find().click();
  const list = () => shell.shadowRoot.querySelector('result-list');
  for (let i = 0; i < 2000; i++) {
    if (list()?.shadowRoot?.querySelector('.row .name')?.textContent === 'f0.wav') break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  await new Promise((r) => requestAnimationFrame(r));
  return performance.now() - t0;
}, MEMBERS);
line(`collection tab of ${MEMBERS} members: first rows painted`, open, 'ms');
await p.close();
await browser.close();
await server.close();
