// The real window driven with real keys and a real right button. A first
// check mark opens the Checked tab beside the results while the keys stay in
// the results: search, click row 0, C, ↓, C checks two rows and shows the
// second in the transport, and Ctrl+S then pins the results; photographed.
// With a row menu open, the list keys (End, Home, the page keys,
// Ctrl+A, Delete, Backspace), the list's and the tab bar's shortcuts (C,
// Ctrl+Tab, Ctrl+W, Ctrl+S) and typing reach neither list, tab bar nor search
// box (the collection's members stay as stored, read back through the
// command line), and the menu's "Add to Collection" and rating then go to
// the right-clicked sound alone. Last, at 1,200 × 800 with the detail panel on and the collection
// open beside the results, both panes draw their waveform 120 px wide;
// photographed.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { fromUsualMachine } from '../../../tests/support/patience.mjs';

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
const NAMES = ['knock_01.wav', 'knock_02.wav', 'knock_03.wav', 'knock_04.wav', 'knock_05.wav', 'knock_06.wav'];

const KEY = { End: '\uE010', Home: '\uE011', PageUp: '\uE00E', PageDown: '\uE00F', Delete: '\uE017', Backspace: '\uE003', ArrowDown: '\uE015', Escape: '\uE00C',
  Control: '\uE009', Shift: '\uE008', Tab: '\uE004' };
const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const LIST = (pane) => `${SR} const list = sr.querySelector('.pane.${pane} result-list');`;

const keys = (session, ...values) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys',
  actions: values.map((v) => ({ type: 'keyDown', value: v })).concat([...values].reverse().map((v) => ({ type: 'keyUp', value: v }))) }] });
const press = (session, x, y, button) => session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
  actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button }, { type: 'pointerUp', button }] }] });

// The centre of row `index` of a pane's list, in the window.
const rowAt = (session, pane, index) => session.exec(`${LIST(pane)}
  const row = list.shadowRoot.querySelector('.row[data-index="' + arguments[0] + '"]');
  if (!row) return null;
  const r = row.getBoundingClientRect();
  return { x: r.left + Math.min(120, r.width / 3), y: r.top + r.height / 2 };`, [index]);
const clickRow = async (session, pane, index, button = 0) => {
  const at = await until(`row ${index} of the ${pane} pane`, () => rowAt(session, pane, index));
  await press(session, at.x, at.y, button);
};

// What a pane's list shows and has chosen.
const listState = (session, pane) => session.exec(`${LIST(pane)}
  return { rows: list.rows.map((r) => r.fileName), selected: list.selectedRows.map((r) => r.fileName), current: list.cursorRow?.fileName ?? null };`);
// Everything else the keys could change: the tabs, the pins, the checks, the search box.
const windowState = (session) => session.exec(`${SR} const shell = document.querySelector('app-shell');
  return { resultTab: shell.resultTabs.active, pins: shell.resultTabs.pins.length, collectionTab: shell.collectionTabs.active,
    collectionTabs: [...shell.collectionTabs.openIds], checked: shell.playback.checkedKeys.size,
    search: sr.querySelector('search-bar').shadowRoot.querySelector('input').value };`);
const menuOpen = (session, pane) => session.exec(`${LIST(pane)} return list.rowMenu()?.open === true`);
const menuItem = (session, pane, id) => session.exec(`${LIST(pane)}
  const item = list.rowMenu().shadowRoot.querySelector('[data-testid="' + arguments[0] + '"]');
  if (!item) return null;
  const r = item.getBoundingClientRect();
  return r.width > 0 && { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [id]);
const choose = async (session, pane, id) => {
  const at = await until(`the row menu's ${id}`, () => menuItem(session, pane, id), 15000);
  await press(session, at.x, at.y, 0);
};

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
  await until(`the rows of "${text}"`, async () => (await listState(session, 'result')).rows.length === NAMES.length);
}

function fail(what, seen) {
  throw new Error(`${what}: ${JSON.stringify(seen)}`);
}

async function main() {
  for (const [i, name] of NAMES.entries()) {
    mkdirSync(join(library, 'doors'), { recursive: true });
    execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', join(library, 'doors', name), 'synth', String(0.5 + i * 0.1), 'pinknoise', 'fade', '0.01', String(0.5 + i * 0.1), '0.2']);
  }
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const cli = (...args) => JSON.parse(execFileSync(program, args, { env, encoding: 'utf8', timeout: fromUsualMachine(30000) }).replace(/^\uFEFF/, ''));
  const session = await Session.create(await startDriver(env), program);
  await session.cmd('POST', '/window/rect', { width: 1200, height: 800 });
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  await until('the library scanned', async () => {
    await search(session, 'knock').catch(() => {});
    return (await listState(session, 'result')).rows.length === NAMES.length;
  }, 60000, 500);

  // A first check mark: the Checked tab opens beside the results, which keep the keys.
  await clickRow(session, 'result', 0);
  await keys(session, 'c');
  await until('the Checked tab beside the results', () => session.exec(`${SR} return sr.querySelector('.pane.collection result-list')?.rows.length === 1`), 10000);
  await keys(session, KEY.ArrowDown);
  await keys(session, 'c');
  const checked = await until('two checked rows', () => session.exec(`${SR}
    const list = sr.querySelector('.pane.collection result-list');
    return list.rows.length === 2 && list.rows.map((r) => r.fileName).sort();`), 10000);
  if (JSON.stringify(checked) !== JSON.stringify(NAMES.slice(0, 2))) fail('the rows checked', checked);
  // What the user sees: the transport's name, the pane outlined as active (the other one is veiled).
  const shown = await session.exec(`${SR} return { transport: sr.querySelector('app-transport').shadowRoot.querySelector('.name')?.textContent.trim() ?? null,
    pane: document.querySelector('app-shell').centre.activePane, current: sr.querySelector('.pane.result result-list').cursorRow?.fileName,
    veiled: [...sr.querySelectorAll('.pane')].filter((p) => p.querySelector(':scope > .inactive-overlay')).map((p) => p.classList[1]) }`);
  if (shown.transport !== NAMES[1] || shown.pane !== 'result' || shown.current !== NAMES[1] || JSON.stringify(shown.veiled) !== '["collection"]') {
    fail('after C, ↓, C', shown);
  }
  console.log(`checked ${checked.join(', ')}; the transport shows ${shown.transport}`);
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, 'keys-checked-beside-results.png'), await session.screenshot());
  // Ctrl+S pins the results, the list the keys are in; the Checked tab stays as it was.
  await keys(session, KEY.Control, 's');
  const pinned = await until('the results pinned', async () => { const w = await windowState(session); return w.pins === 1 && w; }, 10000)
    .catch(async (e) => fail(e.message, await windowState(session)));
  if (pinned.collectionTab !== 'sys-check' || pinned.checked !== 2) fail('after Ctrl+S', pinned);
  const pinTab = await session.exec(`${SR} return [...sr.querySelector('.pane.result result-tab-bar').shadowRoot.querySelectorAll('.tab')].map((t) => t.dataset.id)`);
  if (pinTab.length !== 2) fail('the result pane\'s tabs after Ctrl+S', pinTab);
  writeFileSync(join(shots, 'keys-checked-pinned.png'), await session.screenshot());
  console.log(`Ctrl+S pinned the results: the result pane holds the tabs ${pinTab.join(', ')}`);

  // A collection of four of the sounds, open beside the results.
  const made = cli('create', 'collection', '--name', 'Hits', '--in', 'library:Foley', '--q', 'knock', '--take', '4').result;
  const members = () => cli('search', 'sounds', '--in', 'collection:Hits', '--all').items.map((s) => s.name ?? s.file_name ?? s.path?.split('/').pop()).sort();
  const stored = members();
  if (stored.length !== 4) fail('the collection made', { made, stored });
  await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: String(arguments[0]), label: 'Hits', smart: false } })`, [made.id]);
  await until('the collection listed', async () => (await listState(session, 'collection')).rows.length === 4, 15000);
  await search(session, 'knock');

  // Keys with a row menu open act on nothing behind it.
  for (const pane of ['result', 'collection']) {
    for (const [name, values] of [['End', [KEY.End]], ['Home', [KEY.Home]], ['Page Down', [KEY.PageDown]], ['Page Up', [KEY.PageUp]],
      ['Shift+End', [KEY.Shift, KEY.End]], ['Ctrl+A', [KEY.Control, 'a']], ['C', ['c']], ['Delete', [KEY.Delete]], ['Backspace', [KEY.Backspace]],
      ['Ctrl+Tab', [KEY.Control, KEY.Tab]], ['Ctrl+W', [KEY.Control, 'w']], ['Ctrl+S', [KEY.Control, 's']], ['typing', ['x']]]) {
      await clickRow(session, pane, 1, 2);
      await until(`the ${pane} list's row menu`, () => menuOpen(session, pane), 10000);
      const before = { result: await listState(session, 'result'), collection: await listState(session, 'collection'), window: await windowState(session) };
      await keys(session, ...values);
      await sleep(300);
      const after = { result: await listState(session, 'result'), collection: await listState(session, 'collection'), window: await windowState(session) };
      if (JSON.stringify(after) !== JSON.stringify(before)) fail(`${name} with the ${pane} list's row menu open`, { before, after });
      if (!(await menuOpen(session, pane))) fail(`${name} closed the ${pane} list's row menu`, after);
      const now = members();
      if (JSON.stringify(now) !== JSON.stringify(stored)) fail(`${name} with the ${pane} list's row menu open changed the collection`, { stored, now });
      await keys(session, KEY.Escape);
      await until('the menu closed', async () => !(await menuOpen(session, pane)), 10000);
    }
  }
  console.log('no key reached a list behind an open row menu');

  // The menu's items go to the sound it was opened on: knock_06 is not in Hits.
  const outside = NAMES.find((n) => !stored.includes(n));
  const at = (await listState(session, 'result')).rows.indexOf(outside);
  await clickRow(session, 'result', at, 2);
  await until('the row menu', () => menuOpen(session, 'result'), 10000);
  await keys(session, KEY.Control, 'a');
  await choose(session, 'result', 'add-to-collection');
  await choose(session, 'result', `add-to-collection:${made.id}`);
  const grown = await until('one sound added', () => { const m = members(); return m.length === 5 && m; }, 15000, 500);
  if (JSON.stringify(grown) !== JSON.stringify([...stored, outside].sort())) fail('Add to Collection', { stored, grown, outside });
  await clickRow(session, 'result', at, 2);
  await until('the row menu', () => menuOpen(session, 'result'), 10000);
  await keys(session, KEY.Control, 'a');
  await choose(session, 'result', 'rating');
  await choose(session, 'result', 'rating:5');
  const rated = await until('the rating stored', () => {
    const r = cli('search', 'sounds', '--in', 'library:Foley', '--q', 'knock', '--all').items.filter((s) => (s.rating ?? 0) === 5);
    return r.length > 0 && r.map((s) => s.name ?? s.file_name ?? s.path?.split('/').pop());
  }, 15000, 500);
  if (JSON.stringify(rated) !== JSON.stringify([outside])) fail('the rating', rated);
  console.log(`the row menu added and rated ${outside} alone`);

  // The collection beside the results, with the detail panel on: a waveform 120 px wide in both panes.
  await session.exec(`const shell = document.querySelector('app-shell'); if (shell.layout.detailOn !== true) shell.setLayout({ detailOn: true });`);
  await until('the detail panel', () => session.exec(`${SR} const d = sr.querySelector('detail-panel'); return !!d && d.getBoundingClientRect().width > 0`));
  await sleep(400);
  const widths = await session.exec(`${SR} return [...sr.querySelectorAll('.pane')].map((p) => {
    const root = p.querySelector('result-list').shadowRoot;
    const w = (k) => Math.round(root.querySelector('.header [data-key="' + k + '"]')?.getBoundingClientRect().width ?? 0);
    const s = root.querySelector('.scroller');
    return { pane: p.classList[1], waveform: w('waveform'), name: w('filename'), sideways: s.scrollWidth > s.clientWidth + 1 };
  });`);
  console.log(`1,200 × 800 with the detail panel: ${JSON.stringify(widths)}`);
  if (widths.length !== 2 || widths.some((p) => p.waveform !== 120 || p.sideways)) fail('the waveform columns', widths);
  writeFileSync(join(shots, 'keys-behind-menus-split-detail.png'), await session.screenshot());
  await session.close();
  console.log('keys behind menus end to end: ok');
}

runWindowTest('keys behind menus end to end', main, { work });
