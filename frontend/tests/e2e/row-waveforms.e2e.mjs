// The real window on a sound designer's first day: a library seeded on disk is
// scanned at start, the background analysis stores every sound's overview and
// the result list draws it (no flat line); then the main window is
// photographed in both themes at 100 % and 130 % text, and at 1,200 px with
// the detail panel open, its columns checked, alone and, in every language
// with a wide library pane, beside a collection.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { switchLanguage } from './window-keys.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');

function makeSound(path, seconds, synth) {
  mkdirSync(join(path, '..'), { recursive: true });
  const fade = seconds > 1 ? ['0.01', String(seconds), '0.5'] : ['0.005', String(seconds), String(seconds / 4)];
  execFileSync('sox', ['-n', '-r', '48000', '-b', '24', '-c', '2', path, 'synth', String(seconds), ...synth, 'fade', ...fade]);
}

// Enough takes that the collection beside the results has more rows than its
// pane shows (so its list has a scrollbar), and a click of 50 ms, whose length
// is written in milliseconds ("00:00.050"), the widest a Length cell holds.
const TAKES = 24;
const takeName = (n) => `footstep_gravel_walk_take_${String(n).padStart(2, '0')}.wav`;
const SOUNDS = 3 + TAKES + 1;

// How much of each drawn row waveform is inked: a flat line inks one row of pixels.
const INKED = `
  const list = document.querySelector('app-shell').shadowRoot.querySelector('result-list');
  return [...list.shadowRoot.querySelectorAll('canvas.wave')].map((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rows = new Set();
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) rows.add(Math.floor(i / 4 / c.width));
    return rows.size / Math.max(1, c.height);
  });`;

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`
    const input = document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
}

// At 1,200 px with the detail panel open, at 100 % and 130 % text: the
// lengths, rates and loop marks are not cut (a header cut for room keeps its
// text in its tooltip), and a row wider than the list shows a scrollbar
// (WebKit's own overlay one would show only while scrolling).
async function detailPanelAt1200(session) {
  await session.cmd('POST', '/window/rect', { width: 1200, height: 800 });
  await until('a window 1,200 px wide', async () => Math.abs((await session.exec('return window.innerWidth')) - 1200) <= 2, 10000);
  await session.exec(`const shell = document.querySelector('app-shell');
    if (shell.layout.detailOn !== true) shell.setLayout({ detailOn: true });
    if (document.documentElement.dataset.theme !== 'dark') shell.shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').click();`);
  await until('the detail panel', () => session.exec(`const d = document.querySelector('app-shell').shadowRoot.querySelector('detail-panel');
    return !!d && d.getBoundingClientRect().width > 0`));
  for (const scale of [100, 130]) {
    await session.exec(`document.documentElement.style.setProperty('--text-scale', String(arguments[0] / 100))`, [scale]);
    await new Promise((r) => setTimeout(r, 400));
    const m = await session.exec(`
      const root = document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot;
      const scroller = root.querySelector('.scroller');
      const keep = ['duration', 'channels', 'bitDepth', 'sampleRate', 'hasLoop'];
      return {
        cut: [...root.querySelectorAll('.row [data-col]')]
          .filter((c) => keep.includes(c.dataset.col) && c.scrollWidth > c.clientWidth)
          .map((c) => c.dataset.col + ': ' + c.textContent.trim()),
        headersCut: [...root.querySelectorAll('.header [data-key]')].filter((h) => h.scrollWidth > h.clientWidth)
          .map((h) => h.dataset.key + (h.title === h.querySelector('.htext').textContent.replace(/ [▲▼]$/, '') ? '' : ' (no tooltip)')),
        waveform: Math.round(root.querySelector('.header [data-key="waveform"]')?.getBoundingClientRect().width ?? 0),
        rowWidth: root.querySelector('.header').scrollWidth, listWidth: scroller.clientWidth,
        scrollbar: scroller.offsetHeight - scroller.clientHeight,
      };`);
    if (m.cut.length) throw new Error(`at ${scale} % text cells are cut: ${JSON.stringify(m)}`);
    if (m.headersCut.some((h) => h.endsWith('(no tooltip)'))) throw new Error(`at ${scale} % text a cut header has no tooltip: ${JSON.stringify(m)}`);
    if (m.rowWidth > m.listWidth + 1 && m.scrollbar < 8) throw new Error(`at ${scale} % text a wider row shows no scrollbar: ${JSON.stringify(m)}`);
    console.log(`1,200 px, detail panel, ${scale} %: ${JSON.stringify(m)}`);
    writeFileSync(join(shots, `result-list-detail-1200-${scale}.png`), await session.screenshot());
  }
}

// At 1,200 px with the detail panel open, a 333 px library pane and a
// collection beside the results, in every language of the window (Japanese
// headers of the numbers are the widest): neither pane scrolls sideways, each
// waveform keeps 120 px (the collection's `#` gives up the room its numbers
// do not need, as the other numbers do) while its pane's names are cut to the
// width that still shows a take's number and extension, and the cut names
// still tell their takes apart.
async function besideACollection(session) {
  const made = await session.execAsync(`const done = arguments[arguments.length - 1];
    const invoke = window.__orvane.invoke;
    invoke('create_collection', { name: 'Takes', parentFolderId: null })
      .then((id) => invoke('add_collection_items', { listId: id, keys: Array.from({ length: arguments[0] }, (_, i) => ({ libraryId: 1, fileId: i + 1 })) }).then(() => id))
      .then((id) => done({ id }), (e) => done({ error: String(e) }));`, [SOUNDS]);
  if (made.error) throw new Error(`the collection: ${made.error}`);
  await session.exec(`document.querySelector('app-shell').setLayout({ leftW: 333, splitOrient: 'h' })`);
  // Opened as the user opens it: a double click on its row in the collection tree.
  const TREE_ROW = `const deep = (root, sel) => root.querySelector(sel)
      ?? [...root.querySelectorAll('*')].map((e) => e.shadowRoot && deep(e.shadowRoot, sel)).find(Boolean) ?? null;
    const tree = deep(document, 'collection-tree');
    const row = tree ? [...tree.shadowRoot.querySelectorAll('.scroll .row')].find((r) => r.textContent.includes('Takes')) : null;`;
  await until('the collection in the tree', () => session.exec(`${TREE_ROW} return !!row;`), 10000);
  const at = await session.exec(`${TREE_ROW} row.scrollIntoView({ block: 'center' }); const r = row.getBoundingClientRect();
    return { x: Math.round(r.left + Math.min(60, r.width / 2)), y: Math.round(r.top + r.height / 2) };`);
  const click = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
    actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: at.x, y: at.y }, ...click, ...click] }] });
  const PANES = `return Object.fromEntries([...document.querySelector('app-shell').shadowRoot.querySelectorAll('.pane')].map((p) => {
    const list = p.querySelector('result-list');
    const scroller = list?.shadowRoot.querySelector('.scroller');
    const width = (key) => Math.round(list?.shadowRoot.querySelector('.header [data-key="' + key + '"]')?.getBoundingClientRect().width ?? 0);
    const all = Object.fromEntries([...(list?.shadowRoot.querySelectorAll('.header [data-key]') ?? [])].map((h) => [h.dataset.key, Math.round(h.getBoundingClientRect().width)]));
    return [p.classList[1], { rows: list ? list.shadowRoot.querySelectorAll('.row').length : 0, waveform: width('waveform'), name: width('filename'),
      columns: all, listWidth: scroller?.clientWidth ?? 0, scrollbar: scroller ? scroller.offsetWidth - scroller.clientWidth : 0,
      names: [...(list?.shadowRoot.querySelectorAll('.row .name') ?? [])].map((n) => n.textContent.trim()),
      cut: [...(list?.shadowRoot.querySelectorAll('.row [data-col]') ?? [])]
        .filter((c) => !['filename', 'waveform'].includes(c.dataset.col) && c.scrollWidth > c.clientWidth)
        .map((c) => c.dataset.col + ': ' + c.textContent.trim()),
      // A header cut for want of room keeps its whole text in its tooltip.
      headersCut: [...(list?.shadowRoot.querySelectorAll('.header [data-key]') ?? [])]
        .filter((h) => h.scrollWidth > h.clientWidth).map((h) => h.dataset.key),
      untitled: [...(list?.shadowRoot.querySelectorAll('.header [data-key]') ?? [])]
        .filter((h) => h.scrollWidth > h.clientWidth && h.title !== h.querySelector('.htext').textContent.replace(/ [▲▼]$/, '')).map((h) => h.dataset.key),
      sideways: !!scroller && scroller.scrollWidth > scroller.clientWidth + 1 }];
  }));`;
  for (const locale of ['ja', 'en', 'zh-Hans', 'zh-Hant']) {
    await switchLanguage(session, locale);
    await search(session, 'wav');
    let m = null;
    await until('both panes with their rows', async () => {
      m = await session.exec(PANES);
      return m.result?.rows >= 3 && m.collection?.rows >= 3;
    }, 20000).catch((e) => { throw new Error(`${locale}, ${e.message}: ${JSON.stringify(m)}`); });
    // The columns are fitted once the rows are drawn: measured when two reads agree.
    let previous = '';
    await until(`${locale}, the columns settled`, async () => {
      m = await session.exec(PANES);
      const now = JSON.stringify(m);
      const same = now === previous;
      previous = now;
      return same;
    }, 20000);
    for (const pane of ['result', 'collection']) {
      const p = m[pane];
      const seen = `${locale}, ${pane}: ${JSON.stringify(m)}`;
      if (p.scrollbar < 8) throw new Error(`the list is not longer than its pane: ${seen}`);
      if (p.sideways) throw new Error(`scrolls sideways: ${seen}`);
      if (p.cut.length) throw new Error(`numbers are cut: ${seen}`);
      if (p.untitled.length) throw new Error(`a cut header has not its whole text in its tooltip: ${seen}`);
      if (p.waveform !== 120) throw new Error(`the waveform is not kept at 120 px: ${seen}`);
      if (p.name < 88) throw new Error(`the name is cut below the width that shows its end: ${seen}`);
      if (new Set(p.names).size !== p.names.length) throw new Error(`cut names no longer tell the takes apart: ${seen}`);
    }
    console.log(`1,200 px, a 333 px library pane, a collection beside, ${locale}: ${JSON.stringify(m)}`);
    writeFileSync(join(shots, `result-list-detail-1200-collection-333-${locale}.png`), await session.screenshot());
  }
}

async function main() {
  makeSound(join(library, 'doors', 'door_slam_heavy_wooden_interior_close_take_01.wav'), 1.5, ['pinknoise']);
  makeSound(join(library, 'doors', 'door_creak_02.wav'), 2, ['sine', '330']);
  makeSound(join(library, 'weather', 'rain_light_on_roof.wav'), 3, ['brownnoise']);
  for (let n = 1; n <= TAKES; n++) makeSound(join(library, 'steps', takeName(n)), 0.4, ['pinknoise']);
  makeSound(join(library, 'clicks', 'click_tiny.wav'), 0.05, ['square', '2000']);
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  let last = '';
  // Searched again until the analysis has stored the overviews and the rows draw them.
  await until('rows with their waveforms', async () => {
    await search(session, 'wav');
    const inked = await session.exec(INKED);
    last = JSON.stringify(inked);
    return inked.length >= 3 && inked.every((share) => share > 0.2);
  }, 60000, 1000).catch((e) => { throw new Error(`${e.message}: inked shares ${last}`); });

  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    for (const scale of [100, 130]) {
      await session.exec(`
        const shell = document.querySelector('app-shell');
        if (document.documentElement.dataset.theme !== arguments[0]) shell.shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').click();
        document.documentElement.style.setProperty('--text-scale', String(arguments[1] / 100));`, [theme, scale]);
      await until(`${theme} theme`, () => session.exec(`return document.documentElement.dataset.theme === arguments[0]`, [theme]));
      await new Promise((r) => setTimeout(r, 400));
      writeFileSync(join(shots, `first-day-${theme}-${scale}.png`), await session.screenshot());
    }
  }
  await detailPanelAt1200(session);
  await session.exec(`document.documentElement.style.setProperty('--text-scale', '1')`);
  await besideACollection(session);
  await session.close();
  console.log(`row waveforms end to end: ok (screenshots in ${shots})`);
}

runWindowTest('row waveforms end to end', main, { work });
