// The left pane's trees and the collection pane in Chromium against the fake
// back end. Prints:
//  1. first draw of a collection tree and of a library tree with 10,000 nodes:
//     the script time of the tree's updates from its connection, data in hand,
//     to its rows drawn, then the time to draw it again with its filter box;
//  2. filter-as-you-type in both: script time per keystroke, p50 and p95 over a
//     typed word and its deletion, five words one after the other (each new to
//     the tree, so no answer is at hand from an earlier one); target p95 < 16 ms;
//  3. opening a collection tab of 20,000 members: click to first rows painted.
//  4. huge levels in the shell's own left pane (the fake back end, the real
//     layout): a library folder of 45,000 subfolders (each with one of its
//     own) and a tag of 10,000 children among 20,000 tags, restored open at
//     start, collapsed, expanded, scrolled to the end, "Expand all" and
//     "Collapse all": the time of each to its rows painted and the page
//     process's growth, beside the same at a tenth of the size in the same
//     run; targets within 1 s and +150 MiB, and the large within 2x the small.
//     Also a wheel step over each open level, and the smart editor's ▦ ›
//     Libraries picker over the same library opened to the big folder's level
//     and a subfolder chosen there.
//  5. the collection pane with 100,000 collections at its top level (each
//     with its operation number) beside 10,000: a wheel step over it to its
//     rows painted, and the pane's script in it; target within 1.2x.
// With --profile, also the functions that took most of the trees' script time
// (self time from a Chromium CPU profile of the drawing and typing).
import { readFileSync } from 'node:fs';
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

// The resident memory of the browser's page processes, in MiB.
async function pageProcessMiB() {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  let kib = 0;
  for (const p of processInfo.filter((i) => i.type === 'renderer')) {
    try {
      kib += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.id}/status`, 'utf8'))?.[1] ?? 0);
    } catch { /* gone */ }
  }
  return kib / 1024;
}

// The shell with a library folder of `folders` subfolders and a tag of
// `tags / 2` children, both restored open; then what a user does to them.
async function hugeLevels(folders, tags) {
  const p = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await p.goto(`${base}/tests/component/trees-harness.html`);
  await p.waitForFunction(() => window.__ready === true, null, { timeout: 10000 });
  const before = await pageProcessMiB();
  let started = 0;
  await p.exposeFunction('__mark', async () => {
    started = await pageProcessMiB();
  });
  const steps = await p.evaluate(async ([n, t]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
      tagsH: 260, collsH: 200, tagTreeExpanded: { tags: [1] }, treeExpanded: { libs: [1], folders: ['1:big'] } }));
    const half = t / 2;
    const rest = Array.from({ length: half - 1 }, (_, i) => ({ id: 100000 + i, name: `Tag ${i}`, color: null, deepFileCount: 1,
      children: i % 10 ? [] : [{ id: 200000 + i, name: `Tag ${i} child`, color: null, deepFileCount: 1, children: [] }] }));
    f.reply('get_tag_tree', [{ id: 1, name: 'Steps', color: null, deepFileCount: 1, children: Array.from({ length: half }, (_, i) =>
      ({ id: 10 + i, name: `Step ${i}`, color: null, deepFileCount: 1, children: [] })) }, ...rest.slice(0, Math.floor(rest.length * 10 / 11))]);
    f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/l/foley', fileCount: 1, parentFolderId: null }]);
    f.reply('get_organizing_tree', []);
    f.reply('get_folder_tree', [{ name: 'big', path: 'big', dirId: 1, deepFileCount: 1, children: Array.from({ length: n }, (_, i) =>
      ({ name: `take ${i}`, path: `big/take ${i}`, dirId: 2 + 2 * i, deepFileCount: 1,
        children: [{ name: 'alt', path: `big/take ${i}/alt`, dirId: 3 + 2 * i, deepFileCount: 1, children: [] }] })) }]);
    f.reply('get_collection_tree', { folders: [], collections: [] });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const root = () => document.querySelector('app-shell')?.shadowRoot;
    const libTree = () => root()?.querySelector('library-tree');
    const tagTree = () => root()?.querySelector('tag-section')?.shadowRoot.querySelector('tag-tree');
    const rowText = (tree) => [...(tree?.shadowRoot.querySelectorAll('.scroll .row') ?? [])].map((r) => r.textContent.replace(/\s+/g, ' ').trim());
    // Until `done` holds of the drawn rows, then one more frame painted.
    const until = async (done) => {
      for (let i = 0; i < 20000 && !done(); i++) await frame();
      await frame();
    };
    const timed = async (act, done) => {
      const t0 = performance.now();
      await act();
      await until(done);
      return performance.now() - t0;
    };
    const has = (tree, text) => rowText(tree).some((r) => r.includes(text));
    const out = {};
    await window.__load('shell');
    out.restore = await timed(() => document.body.append(document.createElement('app-shell')),
      () => has(libTree(), 'take 0') && has(tagTree(), 'Step 0'));
    // The rest of the start (the home scope, the first search) is over before anything else is timed.
    await until(() => document.querySelector('app-shell').dataset.startupHomeDone === '1');
    await new Promise((r) => setTimeout(r, 500));
    await window.__mark();
    const chevron = (tree, text) => [...tree.shadowRoot.querySelectorAll('.scroll .row')].find((r) => r.textContent.includes(text))?.querySelector('.chev');
    out.collapse = await timed(() => chevron(libTree(), 'big').click(), () => !has(libTree(), 'take 0'));
    out.expand = await timed(() => chevron(libTree(), 'big').click(), () => has(libTree(), 'take 0'));
    out.scroll = await timed(() => {
      const s = libTree().shadowRoot.querySelector('.scroll');
      s.scrollTop = s.scrollHeight;
    }, () => has(libTree(), `take ${n - 1}`));
    // Wheel steps back up the open level from its end: each redraws what comes into view.
    const wheel = async (tree) => {
      const s = tree.shadowRoot.querySelector('.scroll');
      const times = [];
      for (let i = 0; i < 20; i++) times.push(await timed(() => { s.scrollTop = Math.max(0, s.scrollTop - 100); }, () => true));
      return times.reduce((a, b) => a + b, 0) / times.length;
    };
    out.wheel = await wheel(libTree());
    out.expandAll = await timed(() => libTree().expandAll(), () => has(libTree(), 'alt'));
    out.collapseAll = await timed(() => libTree().collapseAll(), () => !has(libTree(), 'take 0'));
    out.tagCollapse = await timed(() => chevron(tagTree(), 'Steps').click(), () => !has(tagTree(), 'Step 0'));
    out.tagExpand = await timed(() => chevron(tagTree(), 'Steps').click(), () => has(tagTree(), 'Step 0'));
    {
      const s = tagTree().shadowRoot.querySelector('.scroll');
      s.scrollTop = s.scrollHeight;
      await until(() => true);
      out.tagWheel = await wheel(tagTree());
      s.scrollTop = 0;
      await until(() => has(tagTree(), 'Step 0'));
    }
    // Every tag is drawn open once the tree took the new state, leaves too.
    out.tagExpandAll = await timed(() => tagTree().expandAll(), () => has(tagTree(), '▾ Step 0'));
    out.rows = [rowText(libTree()).length, rowText(tagTree()).length];
    // The smart editor's ▦ › Libraries picker over the same library: opened
    // to its library, then the big folder's level, then one subfolder chosen.
    const { openSmartEditor } = await window.__load('smart');
    f.reply('load_smart_templates', null).reply('smart_query_preview', { count: 1, broken: false });
    void openSmartEditor({ mode: 'create', initialName: '', existingNameKeys: [],
      initial: { query: 'a', libraryIds: [], scopeDirIds: [], scopeFolderIds: [], tagIds: [], tagMode: 'OR', matchMode: 'all', conditions: [] } });
    const dialog = () => document.querySelector('ov-smart-editor-dialog')?.shadowRoot;
    await until(() => !!dialog()?.querySelector('.scope'));
    await new Promise((r) => setTimeout(r, 300));
    const menu = () => dialog().querySelector('ov-context-menu').shadowRoot;
    const items = (level) => [...(menu().querySelectorAll(`.panel[data-level="${level}"] .item`) ?? [])];
    const itemOf = (level, text) => items(level).find((b) => b.textContent.replace(/\s+/g, ' ').trim().replace(/^✓ /, '').replace(/ ›$/, '') === text);
    out.pickerOpen = await timed(() => {
      dialog().querySelector('.scope').click();
    }, () => !!menu()?.querySelector('.panel .item'));
    out.pickerLibraries = await timed(() => items(0)[0].dispatchEvent(new PointerEvent('pointerenter')), () => !!itemOf(1, 'Foley'));
    // A flat picker holds every folder in the Libraries level; a nested one
    // opens the library's level, then the big folder's.
    const flat = !!itemOf(1, 'take 0');
    out.pickerLevel = 0;
    if (!flat) {
      out.pickerLevel += await timed(() => itemOf(1, 'Foley').dispatchEvent(new PointerEvent('pointerenter')), () => !!itemOf(2, 'big'));
      out.pickerLevel += await timed(() => itemOf(2, 'big').dispatchEvent(new PointerEvent('pointerenter')), () => !!itemOf(3, 'take 0'));
    }
    const deepest = flat ? 1 : 3;
    out.pickerToggle = await timed(() => itemOf(deepest, 'take 1').click(), () => items(deepest).some((b) => b.textContent.includes('✓') && b.textContent.includes('take 1')));
    out.pickerItems = menu().querySelectorAll('.item').length;
    return out;
  }, [folders, tags]);
  const after = await pageProcessMiB();
  await p.close();
  return { ...steps, start: started - before, grew: after - started };
}

{
  const FOLDERS = 45_000;
  const TAGS = 20_000;
  const small = await hugeLevels(FOLDERS / 10, TAGS / 10);
  const large = await hugeLevels(FOLDERS, TAGS);
  console.log(`huge levels in the shell's left pane: ${FOLDERS} subfolders and ${TAGS} tags, peer a tenth of each`);
  for (const [key, what] of [['restore', 'start with both open: rows painted'], ['collapse', 'collapse the folder'], ['expand', 'expand the folder'],
    ['scroll', 'scroll to its last subfolder'], ['expandAll', 'Expand all (library tree)'], ['collapseAll', 'Collapse all (library tree)'],
    ['tagCollapse', 'collapse the tag'], ['tagExpand', 'expand the tag'], ['tagExpandAll', 'Expand all (tag tree)'],
    ['wheel', 'a wheel step over the open folder (mean)'], ['tagWheel', 'a wheel step over the open tag (mean)'],
    ['pickerOpen', 'smart editor: ▦ opened'], ['pickerLibraries', 'smart editor: ▦ › Libraries painted'],
    ['pickerLevel', "smart editor: the big folder's subfolders painted"], ['pickerToggle', 'smart editor: a subfolder chosen, redrawn']]) {
    const ratio = large[key] / Math.max(small[key], 1);
    line(`  ${what}`, large[key], 'ms', 1000);
    console.log(`${''.padEnd(48)} ${small[key].toFixed(2).padStart(10)} ms at a tenth   (ratio ${ratio.toFixed(2)}, target 2)`);
  }
  line('  page processes: the start, app included', large.start, 'MiB');
  console.log(`${''.padEnd(48)} ${small.start.toFixed(2).padStart(10)} MiB at a tenth   (+${(large.start - small.start).toFixed(1)} MiB for the larger trees, target 150)`);
  line('  page processes grew over the steps after it', large.grew, 'MiB', 150);
  console.log(`${''.padEnd(48)} ${small.grew.toFixed(2).padStart(10)} MiB at a tenth`);
  console.log(`  rows in the page at the end: library ${large.rows[0]}, tags ${large.rows[1]} (a tenth: ${small.rows[0]}, ${small.rows[1]})`);
  console.log(`  items in the smart editor's menu at the end: ${large.pickerItems} (a tenth: ${small.pickerItems})`);
}

// The shell's collection pane holding `n` collections at its top level, each
// with its operation number as the assistant's users have them: the pane
// scrolled to its end, then wheel steps back up; the mean of a step to its
// rows painted, and the script time of the pane's updates in it.
async function collectionPane(n) {
  const p = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await p.goto(`${base}/tests/component/trees-harness.html`);
  await p.waitForFunction(() => window.__ready === true, null, { timeout: 10000 });
  const out = await p.evaluate(async (n) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
      tagsH: 120, collsH: 500 }));
    const words = ['rain', 'wind', 'door', 'metal'];
    const collections = Array.from({ length: n }, (_, i) => ({ id: i + 1, uuid: `u${i + 1}`, name: `${words[i % 4]} ${i + 1}`, kind: 'collection',
      parentFolderId: null, color: null, locked: false, sortOrder: i, itemCount: i % 7 }));
    f.reply('get_collection_tree', { folders: [], collections, revision: 1 });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: collections.map((c) => ({ id: c.id, count: c.itemCount })) });
    f.reply('get_op_index_snapshot', { generation: 1, toggleEnabled: true, collectionOpsEnabled: true, enabled: true, library: [], tag: [],
      collection: collections.map((c) => ({ id: `list:${c.id}`, label: String(c.id + 40) })) });
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
    const pane = () => document.querySelector('app-shell')?.shadowRoot?.querySelector('collection-section')?.shadowRoot.querySelector('collection-tree');
    const rows = () => [...(pane()?.shadowRoot.querySelectorAll('.scroll .row') ?? [])].map((r) => r.textContent);
    for (let i = 0; i < 20000 && !rows().some((t) => t.includes('rain 1')); i++) await frame();
    await new Promise((r) => setTimeout(r, 500));
    const tree = pane();
    let script = 0;
    const perform = tree.performUpdate;
    tree.performUpdate = function () {
      const s = performance.now();
      perform.call(this);
      script += performance.now() - s;
    };
    // The pane scrolls its body, which holds the system rows and the tree.
    const s = tree.shadowRoot.querySelector('.body');
    s.scrollTop = s.scrollHeight;
    for (let i = 0; i < 20000 && !rows().some((t) => t.includes(` ${n}`)); i++) await frame();
    await frame();
    const times = [];
    script = 0;
    for (let i = 0; i < 40; i++) {
      const t0 = performance.now();
      s.scrollTop = Math.max(0, s.scrollTop - 100);
      await frame();
      times.push(performance.now() - t0);
    }
    return { step: times.reduce((a, b) => a + b, 0) / times.length, script: script / times.length, rows: rows().length,
      badges: tree.shadowRoot.querySelectorAll('.scroll .row .op').length };
  }, n);
  await p.close();
  return out;
}

{
  const COLLECTIONS = 100_000;
  const small = await collectionPane(COLLECTIONS / 10);
  const large = await collectionPane(COLLECTIONS);
  console.log(`the collection pane with ${COLLECTIONS} collections at its top level, each numbered, peer a tenth`);
  line('  a wheel step over the pane to its rows painted (mean)', large.step, 'ms');
  console.log(`${''.padEnd(48)} ${small.step.toFixed(2).padStart(10)} ms at a tenth   (ratio ${(large.step / small.step).toFixed(2)}, target 1.2)`);
  line("  ... the pane's own script in it (mean)", large.script, 'ms');
  console.log(`${''.padEnd(48)} ${small.script.toFixed(2).padStart(10)} ms at a tenth   (ratio ${(large.script / Math.max(small.script, 0.01)).toFixed(2)})`);
  console.log(`  rows drawn: ${large.rows} with ${large.badges} badges (a tenth: ${small.rows}, ${small.badges})`);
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
