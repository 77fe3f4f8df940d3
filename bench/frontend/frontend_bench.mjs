// The window's speed. Prints, with the targets named for the window:
//  1. keystroke to first result rows painted in the real program (WebKitGTK
//     under Xvfb) over a generated catalogue: p50 and p95 over 50 queries, native
//     search included; target p50 < 50 ms; then keystroke to the whole result listed,
//     a re-sort of a long result (new order painted, native order listed) and a
//     small command's round trip (the bridge's own share); ORVANE_BENCH_SOUNDS sets the size; it is
//     100,000 by default (set it to 1000000 for the target's catalogue); the
//     time is split into the native search with its reply and the drawing,
//     and within the page into the reply's arrival and parse, the elements'
//     updates and the frames (ORVANE_BENCH_SCREENSHOT=file.png also saves the
//     window as the keystrokes left it);
//     last the page process's memory at start and at rest with a search of
//     the whole catalogue listed;
//  2. frame times scrolling through 100,000 result rows in Chromium; target p95 < 16 ms;
//  3. the JavaScript heap and drawn rows with 1,000 and 1,000,000 results listed
//     (the list is virtual: drawn rows stay flat);
//  4. the gzip size of the start page's scripts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const here = fileURLToPath(new URL('.', import.meta.url));
const frontend = join(here, '../../frontend');
const requireFrontend = createRequire(join(frontend, 'package.json'));
const { chromium } = requireFrontend('playwright-core');
const { createServer } = await import(pathToFileURL(requireFrontend.resolve('vite')).href);
const { Session, startDriver, startXvfb, stopAll, windowProfile } = await import(pathToFileURL(join(frontend, 'tests/e2e/webdriver.mjs')).href);
const { windowReady } = await import(pathToFileURL(join(here, 'window_start.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const dist = arg('--dist');
const SOUNDS = Number(process.env.ORVANE_BENCH_SOUNDS ?? 100_000);
const QUERIES = 50;

const pct = (values, p) => {
  const v = values.filter((x) => typeof x === 'number' && !Number.isNaN(x)).sort((a, b) => a - b);
  return v.length ? v[Math.min(v.length - 1, Math.floor(p * (v.length - 1)))] : NaN;
};
const line = (name, value, unit, target) =>
  console.log(`${name.padEnd(44)} ${value.toFixed(2).padStart(10)} ${unit}${target ? `   (target ${target} ${unit}, ratio ${(value / target).toFixed(2)})` : ''}`);

// The page's process on this display (the largest if there are several): its
// anonymous memory (the script heap and every allocation, no mapped files) and
// its resident size, in MiB.
function pageProcessMemory(display) {
  let best = null;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'WebKitWebProces') continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`DISPLAY=${display}`)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const kib = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm')) ?? [])[1] ?? NaN);
      const m = { anon: kib('RssAnon') / 1024, rss: kib('VmRSS') / 1024 };
      if (!best || m.anon > best.anon) best = m;
    } catch {}
  }
  return best ?? { anon: NaN, rss: NaN };
}

async function keystrokeToRows() {
  const work = mkdtempSync(join(tmpdir(), 'orvane-bench-'));
  try {
    const data = join(work, 'data');
    const t0 = Date.now();
    execFileSync(seed, [data, String(SOUNDS)]);
    console.log(`catalogue of ${SOUNDS} sounds written in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    const display = await startXvfb();
    const session = await Session.create(await startDriver(windowProfile(work, display, data), { gpuPainting: true }), program);
    console.log(`notices closed at start: ${(await windowReady(session)).join(', ') || 'none'}`);
    const idle = pageProcessMemory(display);
    // The split of one keystroke inside the page: every reply reaches the page
    // as text parsed by JSON.parse (its start is the reply's arrival), and the
    // elements' updates (rendering the rows) are timed where they run.
    await session.exec(`
      const parse = JSON.parse;
      window.__benchSplit = null;
      JSON.parse = function (text, reviver) {
        const s = window.__benchSplit;
        const t = performance.now();
        const value = parse.call(this, text, reviver);
        if (s && value && typeof value === 'object') {
          // Search replies carry rows; facet counts of an earlier keystroke may land here too.
          if (Array.isArray(value.files)) s.parses.push({ at: t - s.t0, ms: performance.now() - t, kib: text.length / 1024 });
          else if (value.dirHits || value.libraryHits) s.facets++;
        }
        return value;
      };
      let proto = customElements.get('app-shell').prototype;
      while (proto && !Object.prototype.hasOwnProperty.call(proto, 'performUpdate')) proto = Object.getPrototypeOf(proto);
      const update = proto.performUpdate;
      proto.performUpdate = function () {
        const s = window.__benchSplit;
        const t = performance.now();
        try { return update.call(this); } finally {
          if (s && !s.marked) s.updates[this.localName] = (s.updates[this.localName] ?? 0) + performance.now() - t;
        }
      };
      const list = customElements.get('result-list').prototype;
      for (const name of ['willUpdate', 'render', 'update', 'updated']) {
        const own = list[name];
        list[name] = function (...a) {
          const s = window.__benchSplit;
          const t = performance.now();
          try { return own.apply(this, a); } finally {
            if (s && !s.marked) s.updates['list ' + name] = (s.updates['list ' + name] ?? 0) + performance.now() - t;
          }
        };
      }`);
    const words = ['rain', 'door metal', 'wind 12', 'glass', 'fire wood', 'engine', 'bird 7', 'water city', 'bell', 'crowd'];
    const loadBefore = loadavg()[0];
    const times = [];
    const wholeTimes = [];
    const parts = [];
    for (let i = 0; i < QUERIES + 5; i++) {
      const { ms, wholeMs, timings } = await session.execAsync(`
        const done = arguments[arguments.length - 1];
        const shell = document.querySelector('app-shell');
        const input = shell.shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
        const before = Number(shell.dataset.lastSearchId || 0);
        const firstBefore = Number(shell.dataset.firstRowsId || 0);
        input.value = arguments[0];
        input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
        const t0 = performance.now();
        const split = window.__benchSplit = { t0, parses: [], updates: {}, marked: false, facets: 0 };
        // The page marks the first rows drawn and the whole result listed on
        // the shell's data attributes; an observer sees each mark as it is made
        // (a poll on timers lagged the page by up to tens of milliseconds).
        // The first rows count once the frame that shows them is painted: the
        // task after that frame's animation callbacks, as the page's own
        // after-paint signal; the whole result at its frame.
        let ms = NaN;
        let wholeMs = NaN;
        let timings = null;
        let firstSeen = false;
        let markedMs = NaN;
        let frameMs = NaN;
        const finish = () => {
          if (Number.isNaN(ms) || !timings) return;
          window.__benchSplit = null;
          const first = split.parses[0] ?? {};
          const top = Object.entries(split.updates).filter(([k]) => !k.startsWith('list ')).sort((a, b) => b[1] - a[1])[0] ?? ['', NaN];
          done({ ms, wholeMs, timings: { ...timings, markedMs, frameMs,
            keyFrameMs: split.keyFrameMs ?? NaN, keyPaintedMs: split.keyPaintedMs ?? NaN, firstArrivedMs: first.at ?? NaN, firstParseMs: first.ms ?? NaN,
            updatesMs: Object.entries(split.updates).filter(([k]) => !k.startsWith('list ')).reduce((a, [, b]) => a + b, 0), listParts: split.updates, topUpdate: top[0], topUpdateMs: top[1],
            pageArrivals: split.parses.slice(1).map((p) => p.at), pageParseMs: split.parses.slice(1).reduce((a, p) => a + p.ms, 0), facets: split.facets } });
        };
        const check = () => {
          const whole = Number(shell.dataset.lastSearchId || 0) > before;
          if (!firstSeen && (whole || Number(shell.dataset.firstRowsId || 0) > firstBefore)) {
            firstSeen = true;
            split.marked = true;
            markedMs = performance.now() - t0;
            requestAnimationFrame(() => {
              frameMs = performance.now() - t0;
              setTimeout(() => { ms = performance.now() - t0; finish(); }, 0);
            });
          }
          if (whole && !timings) {
            observer.disconnect();
            const t = JSON.parse(shell.dataset.lastSearchTimings || '{}');
            t.beforeMs = t.startedAt - t0;
            requestAnimationFrame(() => { wholeMs = performance.now() - t0; timings = t; finish(); });
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(shell, { attributes: true, attributeFilter: ['data-first-rows-id', 'data-last-search-id'] });
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));
        // The frame that shows the keystroke itself (the typed text, the busy
        // glyph): begun, and painted (the task after its animation callbacks).
        requestAnimationFrame(() => {
          split.keyFrameMs = performance.now() - t0;
          setTimeout(() => (split.keyPaintedMs = performance.now() - t0), 0);
        });
        check();`, [`${words[i % words.length]} ${i}`]);
      if (i >= 5) { // the first few warm the caches
        times.push(ms);
        wholeTimes.push(wholeMs);
        parts.push(timings);
      }
    }
    // The figures hold only at the load they were taken at: the machine is shared.
    console.log(`load average over ${cpus().length} processors during the keystrokes: ${loadBefore.toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end`);
    line('keystroke to rows painted, p50 (real program)', pct(times, 0.5), 'ms', 50);
    line('keystroke to rows painted, p95 (real program)', pct(times, 0.95), 'ms');
    line('  of which before the search is sent, p50', pct(parts.map((p) => p.beforeMs), 0.5), 'ms');
    line('  first reply (native search and transfer), p50', pct(parts.map((p) => p.firstReplyMs), 0.5), 'ms');
    line('  page free again after sending, p50', pct(parts.map((p) => p.pageFreeMs ?? NaN), 0.5), 'ms');
    line('  the keystroke\'s own frame begun, p50', pct(parts.map((p) => p.keyFrameMs), 0.5), 'ms');
    line('  the keystroke\'s own frame painted, p50', pct(parts.map((p) => p.keyPaintedMs), 0.5), 'ms');
    line('    first reply text in the page, p50', pct(parts.map((p) => p.firstArrivedMs), 0.5), 'ms');
    line('    its JSON.parse, p50', pct(parts.map((p) => p.firstParseMs), 0.5), 'ms');
    line('  first rows drawn, p50', pct(parts.map((p) => p.firstRowsMs), 0.5), 'ms');
    line('    element updates until then, p50', pct(parts.map((p) => p.updatesMs), 0.5), 'ms');
    const tops = {};
    for (const p of parts) tops[p.topUpdate] = (tops[p.topUpdate] ?? 0) + 1;
    const topName = Object.entries(tops).sort((a, b) => b[1] - a[1])[0]?.[0] ?? '';
    line(`      the costliest (${topName}), p50`, pct(parts.filter((p) => p.topUpdate === topName).map((p) => p.topUpdateMs), 0.5), 'ms');
    // The list's update holds its render and the writing of the rows into the page.
    for (const k of ['list willUpdate', 'list render', 'list update', 'list updated']) line(`        ${k}, p50`, pct(parts.map((p) => p.listParts[k] ?? 0), 0.5), 'ms');
    const others = {};
    for (const p of parts) for (const [k, v] of Object.entries(p.listParts)) if (!k.startsWith('list ')) others[k] = [...(others[k] ?? []), v];
    for (const [k, v] of Object.entries(others).sort((a, b) => pct(b[1], 0.5) - pct(a[1], 0.5)).slice(0, 5)) line(`        ${k} (in ${v.length}), p50`, pct(v, 0.5), 'ms');
    line('  rows in the first reply, p50', pct(parts.map((p) => p.firstRows), 0.5), 'rows');
    line('  first rows marked on the page, p50', pct(parts.map((p) => p.markedMs), 0.5), 'ms');
    line('  their frame begun, p50', pct(parts.map((p) => p.frameMs), 0.5), 'ms');
    line('keystroke to whole result listed, p50', pct(wholeTimes, 0.5), 'ms');
    line('keystroke to whole result listed, p95', pct(wholeTimes, 0.95), 'ms');
    line('  of which native search and reply, p50', pct(parts.map((p) => p.replyMs), 0.5), 'ms');
    line('    native: index query, p50', pct(parts.map((p) => p.indexMs ?? NaN), 0.5), 'ms');
    line('    native: loading the rows, p50', pct(parts.map((p) => p.rowsMs ?? NaN), 0.5), 'ms');
    line('    native: whole command, p50', pct(parts.map((p) => p.nativeMs ?? NaN), 0.5), 'ms');
    line('  of which drawing the rows, p50', pct(parts.map((p) => p.renderMs), 0.5), 'ms');
    for (let k = 0; k < 5; k++) line(`  later page ${k + 1} text in the page, p50`, pct(parts.map((p) => p.pageArrivals[k] ?? NaN), 0.5), 'ms');
    line('  keystrokes with facet counts arriving meanwhile', parts.filter((p) => p.facets > 0).length, 'of ' + parts.length);
    line('  JSON.parse of the later pages, summed, p50', pct(parts.map((p) => p.pageParseMs), 0.5), 'ms');
    line('  rows in a reply, p50', pct(parts.map((p) => p.rows), 0.5), 'rows');
    // ORVANE_BENCH_SCREENSHOT names a PNG file for the window as the last keystroke left it.
    if (process.env.ORVANE_BENCH_SCREENSHOT) {
      await new Promise((r) => setTimeout(r, 1000));
      writeFileSync(process.env.ORVANE_BENCH_SCREENSHOT, await session.screenshot());
    }
    // A first page of the keystrokes' size asked straight through the bridge
    // with the page idle: the peer of the keystroke's first reply (before the
    // long result below is searched, which the re-sorts then sort).
    const firstRows = pct(parts.map((p) => p.firstRows), 0.5);
    const firsts = await session.execAsync(`
      const done = arguments[arguments.length - 1];
      const out = { trip: [], native: [] };
      const req = (query) => ({ query, libraryId: null, libraryIds: null, limit: arguments[0], traceId: null, tagIds: null, tagMode: null,
        formatFilters: null, scopeDirId: null, scopeDirIds: null, sort: null, searchFields: null });
      (async () => {
        for (let k = 0; k < 25; k++) {
          await new Promise((r) => setTimeout(r, 20));
          const t0 = performance.now();
          const reply = await window.__orvane.invoke('search_files', { ensureIncluded: null, runId: null, req: req('rain ' + k) });
          if (k >= 5) {
            out.trip.push(performance.now() - t0);
            out.native.push(reply.perf?.totalNativeMs ?? NaN);
          }
        }
        done(out);
      })();`, [firstRows]);
    // Re-sorting a long result (everything, up to the reply's 5,000 rows) by
    // duration and by sample rate in turn: to the new order painted, and to the
    // native order listed.
    await session.execAsync(`
      const done = arguments[arguments.length - 1];
      const shell = document.querySelector('app-shell');
      const input = shell.shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
      const before = Number(shell.dataset.lastSearchId || 0);
      input.value = '*';
      input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));
      const check = () => (Number(shell.dataset.lastSearchId || 0) > before ? done() : setTimeout(check, 5));
      check();`, []);
    // One later page of a kept result, as the window reads it after the first
    // rows: there and back, the native share of it, and what parsing the same
    // text alone costs the page (the peer of the transfer).
    const pages = await session.execAsync(`
      const done = arguments[arguments.length - 1];
      const shell = document.querySelector('app-shell');
      const sort = shell.sort;
      const out = { trip: [], native: [], parse: [], bytes: 0 };
      (async () => {
        for (let k = 0; k < 25; k++) {
          const t0 = performance.now();
          const reply = await window.__orvane.invoke('sort_search_results', { req: { sort, limit: 1000, offset: 200 + (k % 4) * 1000, traceId: null } });
          const trip = performance.now() - t0;
          const text = JSON.stringify(reply);
          const p0 = performance.now();
          JSON.parse(text);
          if (k >= 5) {
            out.trip.push(trip);
            out.native.push(reply.perf?.totalNativeMs ?? NaN);
            out.parse.push(performance.now() - p0);
          }
          out.bytes = text.length;
        }
        done(out);
      })();`, []);
    line(`a first page of ${firstRows} rows asked alone: there and back, p50`, pct(firsts.trip, 0.5), 'ms');
    line('  of which native, p50', pct(firsts.native, 0.5), 'ms');
    line('a page of 1,000 rows: there and back, p50', pct(pages.trip, 0.5), 'ms');
    line('  of which native (reading the rows), p50', pct(pages.native, 0.5), 'ms');
    line('  JSON.parse of its text in the page, p50 (peer)', pct(pages.parse, 0.5), 'ms');
    line('  its text', pages.bytes / 1024, 'KiB');
    const sortFirst = [];
    const sortWhole = [];
    let sortedRows = 0;
    for (let i = 0; i < 12; i++) {
      const r = await session.execAsync(`
        const done = arguments[arguments.length - 1];
        const shell = document.querySelector('app-shell');
        const list = [...shell.shadowRoot.querySelectorAll('result-list')].find((l) => l.rows === shell.rows);
        const firstBefore = shell.dataset.firstSortedId;
        const wholeBefore = shell.dataset.lastSortId;
        const t0 = performance.now();
        list.shadowRoot.querySelector('.header [data-key="' + arguments[0] + '"]').click();
        let first = NaN;
        const rowsBefore = shell.rows;
        // A program that draws no interim order marks nothing: its one new order is the native one.
        const wholeDone = () => shell.dataset.lastSortId !== wholeBefore || (shell.dataset.firstSortedId === undefined && shell.rows !== rowsBefore);
        const whole = () => (wholeDone()
          ? requestAnimationFrame(() => done({ first, whole: performance.now() - t0, rows: shell.rows.length }))
          : setTimeout(whole, 1));
        const firstRows = () => {
          if (shell.dataset.firstSortedId !== firstBefore || wholeDone()) {
            requestAnimationFrame(() => {
              first = performance.now() - t0;
              whole();
            });
          } else setTimeout(firstRows, 1);
        };
        firstRows();`, [i % 4 < 2 ? 'duration' : 'sampleRate']);
      if (i >= 2) {
        sortFirst.push(r.first);
        sortWhole.push(r.whole);
        sortedRows = r.rows;
      }
    }
    line(`re-sort of ${sortedRows} rows to new order painted, p50`, pct(sortFirst, 0.5), 'ms');
    line('re-sort to new order painted, p95', pct(sortFirst, 0.95), 'ms');
    line('re-sort to native order listed, p50', pct(sortWhole, 0.5), 'ms');
    // With the whole catalogue found the page holds only the reply's rows;
    // measured once the script engine has had time to collect the searches'
    // garbage (between collections it runs well above).
    await new Promise((r) => setTimeout(r, 10000));
    const listed = pageProcessMemory(display);
    line('page process, anonymous memory at start', idle.anon, 'MiB');
    line(`page process, anonymous memory at rest, ${sortedRows} of ${SOUNDS} listed`, listed.anon, 'MiB');
    line('page process, resident at rest, listed', listed.rss, 'MiB');

    // The bridge's own share: a command that does next to nothing, there and back.
    const trips = [];
    for (let i = 0; i < 30; i++) {
      trips.push(await session.execAsync(`
        const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        window.__orvane.invoke('get_index_status', {}).then(() => done(performance.now() - t0), () => done(NaN));`, []));
    }
    line('bridge round trip of a small command, p50', pct(trips, 0.5), 'ms');
    await session.close();
  } finally {
    stopAll();
    rmSync(work, { recursive: true, force: true });
  }
}

async function chromiumLists() {
  const server = await createServer({ root: frontend, logLevel: 'error', server: { host: '127.0.0.1', port: 0, hmr: false } });
  await server.listen();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--enable-precise-memory-info', '--js-flags=--expose-gc'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`${server.resolvedUrls.local[0]}tests/component/harness.html`);
    await page.waitForFunction(() => window.__ready === true);
    await page.evaluate(async () => {
      await window.__load('list');
      const list = document.createElement('result-list');
      list.style.cssText = 'display:flex;height:700px';
      document.body.appendChild(list);
      window.__rows = (n) => Array.from({ length: n }, (_, i) => ({
        id: i + 1, libraryId: 1, libraryName: 'Library 1', relativePath: `Foley/door/${i % 50}/door slam ${i}.wav`,
        fileName: `door slam ${i}.wav`, extension: 'wav', absolutePath: `/data/door slam ${i}.wav`, sizeBytes: 100000 + i,
        modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2,
        bitRate: null, durationMs: 1000 + (i % 5000), hasLoop: false, rating: 0, ordinal: 0,
      }));
    });
    const measure = (n) => page.evaluate(async (count) => {
      const list = document.querySelector('result-list');
      list.rows = [];
      await list.updateComplete;
      window.gc?.();
      const base = performance.memory.usedJSHeapSize;
      const rows = window.__rows(count);
      window.gc?.();
      const data = performance.memory.usedJSHeapSize - base;
      list.rows = rows;
      list.query = 'door';
      await list.updateComplete;
      await new Promise((r) => requestAnimationFrame(() => r()));
      window.gc?.();
      const heap = performance.memory.usedJSHeapSize - base;
      return { heap, data, own: heap - data, drawn: list.shadowRoot.querySelectorAll('.row').length, nodes: list.shadowRoot.querySelectorAll('*').length };
    }, n);
    const small = await measure(1000);
    const large = await measure(1_000_000);
    line('JS heap for 1,000 results', small.heap / 1048576, 'MiB');
    line('JS heap for 1,000,000 results', large.heap / 1048576, 'MiB');
    line('  per result', large.heap / 1_000_000, 'B');
    line('  of which the rows\' own data (made by the page)', large.data / 1048576, 'MiB');
    line('  of which the list\'s own (keys, selection, drawn rows)', large.own / 1048576, 'MiB');
    line('rows drawn with 1,000 / 1,000,000 results', small.drawn, `/ ${large.drawn} rows`);
    line('DOM nodes of the list, 1,000 / 1,000,000', small.nodes, `/ ${large.nodes} nodes`);

    await measure(100_000);
    // Per frame: the scroll, the list's re-render of its window and the layout
    // that follows, i.e. the work a frame must fit in; and the frame interval
    // itself, which cannot go below the display's refresh.
    const frames = await page.evaluate(async () => {
      const list = document.querySelector('result-list');
      const scroller = list.shadowRoot.querySelector('.scroller');
      const work = [];
      const interval = [];
      let last = performance.now();
      for (let f = 0; f < 600; f++) {
        const t0 = performance.now();
        scroller.scrollTop += 99; // three rows a frame, a brisk wheel
        scroller.dispatchEvent(new Event('scroll'));
        await list.updateComplete;
        void scroller.offsetHeight;
        list.shadowRoot.querySelector('.row:last-child')?.getBoundingClientRect();
        work.push(performance.now() - t0);
        await new Promise((r) => requestAnimationFrame(() => r()));
        const now = performance.now();
        interval.push(now - last);
        last = now;
      }
      return { work, interval };
    });
    line('scroll 100,000 rows: work per frame p50 (Chromium)', pct(frames.work, 0.5), 'ms');
    line('scroll 100,000 rows: work per frame p95 (Chromium)', pct(frames.work, 0.95), 'ms', 16);
    line('scroll 100,000 rows: frame interval p95 (Chromium)', pct(frames.interval, 0.95), 'ms');

    // A 100,000-row list put in a new order by the window itself (collections,
    // pins, system lists), shuffled first: to the new order painted.
    const sorts = await page.evaluate(async () => {
      const { sortFileRows } = await import('/src/results/sort-file-rows.ts');
      const list = document.querySelector('result-list');
      const rows = window.__rows(100_000).map((r, i) => ({ ...r, sampleRate: [44100, 48000, 96000][i % 3] }));
      let seed = 7;
      for (let i = rows.length - 1; i > 0; i--) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        const j = seed % (i + 1);
        [rows[i], rows[j]] = [rows[j], rows[i]];
      }
      list.rows = rows;
      await list.updateComplete;
      const out = {};
      for (const key of ['filename', 'duration', 'folder', 'sampleRate']) {
        const times = [];
        const sortOnly = [];
        for (let k = 0; k < 3; k++) {
          const t0 = performance.now();
          const sorted = sortFileRows(rows, key, k % 2 ? 'desc' : 'asc');
          sortOnly.push(performance.now() - t0);
          list.rows = sorted;
          await list.updateComplete;
          await new Promise((r) => requestAnimationFrame(() => r()));
          times.push(performance.now() - t0);
        }
        out[key] = [times.sort((a, b) => a - b)[1], sortOnly.sort((a, b) => a - b)[1]];
      }
      return out;
    });
    for (const [key, [ms, sortMs]] of Object.entries(sorts)) {
      line(`re-sort of 100,000 rows in the window by ${key}, median`, ms, 'ms');
      line('  of which the sort itself, median', sortMs, 'ms');
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

function bundleSize() {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const assets = join(dist, 'assets');
  // The start-up script and the application bundle it loads at once.
  const start = [...html.matchAll(/src="\.\/assets\/([^"]+\.js)"/g)].map((m) => m[1]);
  const shell = readdirSync(assets).filter((f) => f.startsWith('app-shell-') && f.endsWith('.js'));
  let raw = 0;
  let gz = 0;
  for (const f of [...start, ...shell]) {
    const bytes = readFileSync(join(assets, f));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  line('start page scripts, raw', raw / 1024, 'KiB');
  line('start page scripts, gzip', gz / 1024, 'KiB');
}

// --only keystroke: just the real program's figure; --only lists: just Chromium's.
const only = argv.includes('--only') ? arg('--only') : null;
if (only !== 'keystroke') {
  if (only !== 'lists') bundleSize();
  await chromiumLists();
}
if (only !== 'lists') await keystrokeToRows();
process.exit(0);
