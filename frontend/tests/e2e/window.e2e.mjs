// The real program under Xvfb, driven through WebKitWebDriver: the window
// starts, the front-end takes over from the splash, a search over a catalogue
// of generated sounds lists the expected files (titles bound as text, never as
// markup), and screenshots of both themes are saved. With --full-road it also
// registers a library through the dialog and plays a sound.
import { execFileSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, sleep, startDriver, startXvfb, until, webProcesses, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');
const fullRoad = argv.includes('--full-road');
const appVersion = argv.includes('--app-version') ? arg('--app-version') : null;

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const XSS_NAME = '<img src=x onerror=window.__xss=1>';
const BULK_FILES = 3000;
const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');

function makeSound(path, seconds, freq) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('sox', ['-n', '-r', '48000', '-b', '24', '-c', '2', path, 'synth', String(seconds), 'sine', String(freq), 'fade', '0.01', String(seconds), '0.3']);
}

// Reads through the shadow roots: the rows the result list draws.
const ROWS = `
  const shell = document.querySelector('app-shell');
  const list = shell && shell.shadowRoot.querySelector('result-list');
  if (!list) return [];
  return [...list.shadowRoot.querySelectorAll('.row .name')].map((n) => ({ text: n.textContent, marks: [...n.querySelectorAll('mark')].map((m) => m.textContent), elements: n.querySelectorAll('*').length }));`;

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`
    const bar = document.querySelector('app-shell').shadowRoot.querySelector('search-bar');
    const input = bar.shadowRoot.querySelector('input');
    input.focus();
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}" done`, async () =>
    Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
  return session.exec(ROWS);
}

async function main() {
  makeSound(join(library, 'doors', 'door_slam_01.wav'), 1.5, 220);
  makeSound(join(library, 'doors', 'door_creak_02.wav'), 2, 330);
  makeSound(join(library, 'weather', 'rain_light.wav'), 3, 440);
  makeSound(join(library, 'weather', `${XSS_NAME}.wav`), 1, 550);
  if (!fullRoad) execFileSync(seed, [data, 'Foley', library]);
  // Enough files that the first scan is seen running.
  else for (let i = 1; i <= BULK_FILES; i++) {
    mkdirSync(join(library, 'bulk'), { recursive: true });
    linkSync(join(library, 'weather', 'rain_light.wav'), join(library, 'bulk', `tone_${String(i).padStart(4, '0')}.wav`));
  }

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const driver = await startDriver(env);
  const session = await Session.create(driver, program);

  await until('the front-end takes over from the splash', () =>
    session.exec(`const s = document.querySelector('app-shell'); return s && s.dataset.startupHomeDone === '1';`), 60000);
  // A first start greets with the user-guide hint; close it as a person would.
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  const state = await session.exec(`return document.querySelector('app-shell').dataset.startupState`);
  if (state !== 'ready') throw new Error(`start-up state ${state}`);

  // Files the build does not have answer "not found", not the start page; the
  // bridge cannot be replaced by a page script.
  const probe = await session.execAsync(`
    const done = arguments[arguments.length - 1];
    const status = (p) => fetch(p).then((r) => r.status, (e) => String(e));
    Promise.all([status('./assets/missing-00000000.js'), status('/resources/missing.png'), status('/settings'),
      status('/resources/app-icon.png')]).then((s) => {
      try { window.__orvane = null; } catch (e) {}
      // The page's own inline script ran by its hash; one added later has none and must not run.
      const injected = document.createElement('script');
      injected.textContent = 'window.__injectedRan = 1;';
      document.head.appendChild(injected);
      done({ statuses: s, frozen: Object.isFrozen(window.__orvane), kept: typeof window.__orvane.invoke,
        hashedRan: document.documentElement.dataset.os, injectedRan: window.__injectedRan === 1 });
    });`);
  const wanted = { statuses: [404, 404, 200, 200], frozen: true, kept: 'function', hashedRan: 'other', injectedRan: false };
  if (Object.entries(wanted).some(([k, v]) => JSON.stringify(probe[k]) !== JSON.stringify(v))) {
    throw new Error(`serving and bridge: ${JSON.stringify(probe)}`);
  }
  // Each page process carries the module that gives its heap's freed pages back.
  const pages = webProcesses();
  const bare = pages.filter((pid) => !readFileSync(`/proc/${pid}/maps`, 'utf8').includes('/web-extensions/orvane-page-heap.so'));
  if (!pages.length || bare.length) throw new Error(`page processes without the heap module: ${bare.join(', ') || 'none found'}`);

  if (fullRoad) {
    await firstStart(session);
  } else {
    // The seeded library is scanned at start; its rows reach the index shortly after.
    await until('the start-up scan to list the sounds', async () => (await search(session, 'door')).length === 2, 60000);
  }

  const doors = await search(session, 'door');
  const names = doors.map((r) => r.text).sort();
  if (JSON.stringify(names) !== JSON.stringify(['door_creak_02.wav', 'door_slam_01.wav'])) {
    throw new Error(`unexpected rows for "door": ${JSON.stringify(names)}`);
  }
  if (!doors.every((r) => r.marks.length === 1 && r.marks[0] === 'door')) throw new Error(`search term not highlighted: ${JSON.stringify(doors)}`);

  // A file name holding markup is shown as its text, highlighted or not.
  const xss = await search(session, 'onerror');
  if (xss.length !== 1 || xss[0].text !== `${XSS_NAME}.wav` || xss[0].marks[0] !== 'onerror' || xss[0].elements !== 1) throw new Error(`markup name: ${JSON.stringify(xss)}`);
  if (await session.exec(`return window.__xss === 1`)) throw new Error('a file name ran as markup');

  await checkTypingInSearchBox(session);
  await search(session, 'door');
  if (fullRoad) {
    await session.exec(`
      const list = document.querySelector('app-shell').shadowRoot.querySelector('result-list');
      list.shadowRoot.querySelector('.row').dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }));`);
    await until('the transport to move', () => session.exec(`
      const t = document.querySelector('app-shell').shadowRoot.querySelector('app-transport');
      const fill = t.shadowRoot.querySelector('.seek-fill');
      return parseFloat(fill.style.width) > 0;`), 20000);
  } else {
    await session.exec(`document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectIndex(0)`);
  }

  await checkNoTextSelection(session);
  await checkFocusStaysWithTheList(session);
  await checkTabRingsTheList(session);

  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    try {
      await session.exec(`
        const shell = document.querySelector('app-shell');
        if (document.documentElement.dataset.theme !== arguments[0]) shell.shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').click();
        return true;`, [theme]);
    } catch (e) {
      // The driver now and then fails to read back a script's result while the
      // page restyles itself; the theme itself is checked just below.
      if (!/Could not parse script result/.test(String(e?.message ?? e))) throw e;
    }
    await until(`${theme} theme`, () => session.exec(`return document.documentElement.dataset.theme === arguments[0]`, [theme]));
    await new Promise((r) => setTimeout(r, 300));
    writeFileSync(join(shots, `main-${theme}.png`), await session.screenshot());
  }
  await checkSettings(session);
  await checkResetLayout(session);
  await checkHelpWindow(session);
  await session.close();
  console.log(`window end to end: ok (screenshots in ${shots})`);
}

async function photograph(session, name) {
  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    try {
      await session.exec(`
        const shell = document.querySelector('app-shell');
        if (document.documentElement.dataset.theme !== arguments[0]) shell.shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').click();
        return true;`, [theme]);
    } catch (e) {
      // The driver now and then fails to read back a script's result while the
      // page restyles itself; the theme itself is checked just below.
      if (!/Could not parse script result/.test(String(e?.message ?? e))) throw e;
    }
    await until(`${theme} theme`, () => session.exec(`return document.documentElement.dataset.theme === arguments[0]`, [theme]));
    await sleep(300);
    writeFileSync(join(shots, `${name}-${theme}.png`), await session.screenshot());
  }
}

// A first start with nothing registered: the library tree says where a folder
// goes and offers the button that adds one. Registering runs the first scan as
// a toast in the lower right that ends as "registered", and the list then
// shows what the highlighted "all libraries" holds, without a search typed.
async function firstStart(session) {
  const TREE = `const tree = document.querySelector('app-shell').shadowRoot.querySelector('library-tree').shadowRoot;`;
  const welcome = await session.exec(`${TREE} const w = tree.querySelector('.welcome');
    return w && { text: w.querySelector('.welcome-text').textContent, button: !!w.querySelector('.welcome-add'), height: w.getBoundingClientRect().height };`);
  if (!welcome || !welcome.text || !welcome.button || welcome.height < 60) throw new Error(`first-start guidance: ${JSON.stringify(welcome)}`);
  await photograph(session, 'first-start');

  await session.exec(`document.querySelector('app-shell').addLibraryFolders([arguments[0]])`, [library]);
  await until('the registration dialog', () => session.exec(`return !!document.querySelector('add-library-dialog')?.shadowRoot?.querySelector('.primary')`));
  await session.exec(`document.querySelector('add-library-dialog').shadowRoot.querySelector('.primary').click()`);
  // While it runs, the scan shows in a progress toast at the lower right and along the library's row.
  const running = await until('the scan shown running', () => session.exec(`
    const sr = document.querySelector('app-shell').shadowRoot;
    const toast = sr.querySelector('ov-toast').shadowRoot.querySelector('.toast.progress');
    const row = sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key^="lib:"]');
    const box = toast && toast.getBoundingClientRect();
    return toast && row && row.querySelector('.scan-bar') && { text: toast.querySelector('.text').textContent, cancel: !!toast.querySelector('.cancel'),
      lowerRight: box.left > innerWidth / 2 && box.top > innerHeight / 2 };`), 30000, 20);
  if (!running.text.includes('Foley') || !running.cancel || !running.lowerRight) throw new Error(`scan progress: ${JSON.stringify(running)}`);
  console.log(`first scan shown running: ${JSON.stringify(running)}`);
  // The scan's toast turns into its result; no progress toast is left behind.
  const toast = await until('the registration toast', () => session.exec(`
    const toasts = [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')];
    const done = toasts.find((t) => t.classList.contains('info') && !t.classList.contains('progress') && t.textContent.includes('Foley'));
    return done && { text: done.querySelector('.text').textContent, progress: toasts.filter((t) => t.classList.contains('progress')).length };`), 60000);
  if (toast.progress !== 0) throw new Error(`a progress toast outlived the scan: ${JSON.stringify(toast)}`);
  const shown = await until('the registered sounds listed under the highlighted scope', () => session.exec(`
    const sr = document.querySelector('app-shell').shadowRoot;
    const rows = sr.querySelector('result-list').rows.length;
    const all = sr.querySelector('library-tree').shadowRoot.querySelector('.row.all');
    return rows === arguments[0] && { rows, allSelected: !!all && all.classList.contains('selected'), count: all && all.querySelector('.count').textContent };`, [BULK_FILES + 4]), 60000);
  if (!shown.allSelected || shown.count !== (BULK_FILES + 4).toLocaleString('en')) throw new Error(`after registering: ${JSON.stringify(shown)}`);
  await photograph(session, 'first-start-registered');
}

// A click on a top-bar button or a library tree row leaves the keys with the
// list: the arrow keys still move its cursor (WebKit focuses no button on a
// click, so the focus would otherwise fall to the page body).
async function checkFocusStaysWithTheList(session) {
  const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
  const at = (expr) => session.exec(`${SR} const el = ${expr}; const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + Math.min(r.width / 2, 12)), y: Math.round(r.top + r.height / 2) };`);
  const clickAt = (p) => session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
    actions: [{ type: 'pointerMove', duration: 0, x: p.x, y: p.y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
  const press = (key) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
  const cursor = () => session.exec(`${SR} return sr.querySelector('result-list').cursorRow?.fileName ?? null`);
  const firstRow = `sr.querySelector('result-list').shadowRoot.querySelector('.row .name')`;
  for (const [what, target] of [
    ['the detail panel switch', `sr.querySelector('app-topbar').shadowRoot.querySelector('.tb.detail')`],
    ['a library tree row', `sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key^="lib:"]')`],
    ['the detail panel switch again', `sr.querySelector('app-topbar').shadowRoot.querySelector('.tb.detail')`],
  ]) {
    await clickAt(await at(firstRow));
    await until(`the first row as the cursor before clicking ${what}`, async () => (await cursor()) !== null);
    await clickAt(await at(target));
    const before = await cursor();
    await press('\uE015');
    await until(`the arrow key to move the list after clicking ${what}`, async () => (await cursor()) !== before, 5000);
  }
  await session.cmd('DELETE', '/actions');
}

// Tab from the search box into the list: WebKit draws no ring for a focus
// moved from code, so the ring must be the list's own.
async function checkTabRingsTheList(session) {
  await session.exec(`document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').focus()`);
  await session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: '\uE004' }, { type: 'keyUp', value: '\uE004' }] }] });
  await session.cmd('DELETE', '/actions');
  const ring = await until('the list focused by Tab', () => session.exec(`
    let el = document.activeElement;
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    return el && el.classList.contains('scroller') ? getComputedStyle(el).boxShadow : null;`), 5000);
  if (!/inset/.test(ring)) throw new Error(`Tab into the list shows no ring: ${ring}`);
}

// Rows select no text, yet the search box still takes typed text and selects it.
async function checkTypingInSearchBox(session) {
  const move = (p) => ({ type: 'pointerMove', duration: 0, x: p.x, y: p.y });
  const click = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  const box = await session.exec(`
    const input = document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = '';
    const r = input.getBoundingClientRect();
    return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) };`);
  const keys = (text) => [...text].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]);
  await session.cmd('POST', '/actions', { actions: [
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [move(box), ...click] },
  ] });
  await session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [...keys('rain'),
    { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'a' }, { type: 'keyUp', value: 'a' }, { type: 'keyUp', value: '\uE009' }] }] });
  await session.cmd('DELETE', '/actions');
  const typed = await session.exec(`
    const input = document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
    return { value: input.value, start: input.selectionStart, end: input.selectionEnd };`);
  if (typed.value !== 'rain' || typed.start !== 0 || typed.end !== 4) throw new Error(`search box typing: ${JSON.stringify(typed)}`);
}

// A double-click on a row's name and a shift-click on another row select rows,
// never the page's text; WebKit honours only the prefixed user-select, so the
// real window is where this shows.
async function checkNoTextSelection(session) {
  const points = await session.exec(`
    const sr = document.querySelector('app-shell').shadowRoot;
    const names = [...sr.querySelector('result-list').shadowRoot.querySelectorAll('.row .name')];
    const label = sr.querySelector('library-tree').shadowRoot.querySelector('.row');
    return [names[0], names[1], label].map((el) => { const r = el.getBoundingClientRect(); return { x: Math.round(r.left + 8), y: Math.round(r.top + r.height / 2) }; });`);
  const move = (p) => ({ type: 'pointerMove', duration: 0, x: p.x, y: p.y });
  const click = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await session.cmd('POST', '/actions', { actions: [
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [move(points[0]), ...click, ...click,
      { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, move(points[1]), { type: 'pause', duration: 0 }, ...click,
      move(points[2]), ...click, ...click] },
    { type: 'key', id: 'keys', actions: [{ type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 },
      { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'keyDown', value: '\uE008' }, { type: 'pause', duration: 0 },
      { type: 'pause', duration: 0 }, { type: 'keyUp', value: '\uE008' }] },
  ] });
  await session.cmd('DELETE', '/actions');
  const state = await session.exec(`
    const sr = document.querySelector('app-shell').shadowRoot;
    const name = sr.querySelector('result-list').shadowRoot.querySelector('.row .name');
    const label = sr.querySelector('library-tree').shadowRoot.querySelector('.row');
    return { selected: String(document.getSelection()), styles: [name, label].map((el) => getComputedStyle(el).webkitUserSelect) };`);
  if (state.selected !== '' || state.styles.some((v) => v !== 'none')) throw new Error(`page text selectable: ${JSON.stringify(state)}`);

}

// The settings dialog reads the program's own system settings: the reconcile
// interval and the start-up check arrive in the shapes the dialog expects, and
// About shows the program's version.
async function checkSettings(session) {
  const dialog = `document.querySelector('app-shell').shadowRoot.querySelector('settings-dialog')`;
  await session.exec(`document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.settings').click()`);
  // The dialog's code loads on this first opening: it is drawn once it has.
  await until('the settings dialog', () => session.exec(`return !!${dialog}?.shadowRoot?.querySelector('.dialog')`));
  await session.exec(`${dialog}.shadowRoot.querySelector('.tab[data-tab="system"]').click()`);
  await until('the system settings from the program', () => session.exec(`
    const root = ${dialog}.shadowRoot;
    const check = root.querySelector('.root-check input');
    return root.querySelector('input.reconcile').value === '15' && check && !check.disabled && check.checked;`), 10000);
  // Only for the picture: software rendering under Xvfb paints a little late.
  await session.execAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 1000)));`);
  writeFileSync(join(shots, 'settings-window-light.png'), await session.screenshot());
  // About names the version the program was built as.
  if (appVersion) {
    await session.exec(`${dialog}.shadowRoot.querySelector('.tab[data-tab="about"]').click()`);
    await until('the About tab', () => session.exec(`return !!${dialog}.shadowRoot.querySelector('.version')`));
    const shown = await session.exec(`return ${dialog}.shadowRoot.querySelector('.version').textContent.trim()`);
    if (!shown.endsWith(` ${appVersion}`)) throw new Error(`About shows "${shown}", the program is ${appVersion}`);
  }
  await session.exec(`${dialog}.shadowRoot.querySelector('.x').click()`);
  await until('the settings dialog to close', () => session.exec(`return !${dialog}.shadowRoot.querySelector('.dialog')`));
}

// Reset Layout in the settings brings a moved and resized window back to
// 1200 x 800 in the middle of the screen (1400 x 900 here).
async function checkResetLayout(session) {
  const dialog = `document.querySelector('app-shell').shadowRoot.querySelector('settings-dialog')`;
  await session.cmd('POST', '/window/rect', { x: 15, y: 25, width: 900, height: 600 });
  await until('the window to move', async () => JSON.stringify(await session.cmd('GET', '/window/rect')) === '{"x":15,"y":25,"width":900,"height":600}');
  await session.exec(`document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.settings').click()`);
  await until('the settings dialog', () => session.exec(`return !!${dialog}?.shadowRoot?.querySelector('.dialog')`));
  await session.exec(`${dialog}.shadowRoot.querySelector('.tab[data-tab="appearance"]').click()`);
  await until('the appearance tab', () => session.exec(`return !!${dialog}.shadowRoot.querySelector('.reset-layout')`));
  await session.exec(`${dialog}.shadowRoot.querySelector('.reset-layout').click()`);
  await until('the reset confirmation', () => session.exec(`return !!document.querySelector('ov-confirm-dialog')?.shadowRoot?.querySelector('.confirm')`));
  await session.exec(`document.querySelector('ov-confirm-dialog').shadowRoot.querySelector('.confirm').click()`);
  const want = '{"x":100,"y":50,"width":1200,"height":800}';
  let rect = null;
  try {
    await until('the window back at its first size, centred', async () => JSON.stringify(rect = await session.cmd('GET', '/window/rect')) === want, 10000);
  } catch {
    throw new Error(`after Reset Layout the window is ${JSON.stringify(rect)}, not ${want}`);
  }
}

// The user guide opens in its own window from the top bar, in the window's
// theme and language, and runs its page script (allowed by its hash).
async function checkHelpWindow(session) {
  const main = await session.cmd('GET', '/window');
  const lang = await session.exec(`return document.documentElement.lang`);
  await session.exec(`document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.help').click()`);
  let help = null;
  await until('the help window', async () => {
    help = (await session.cmd('GET', '/window/handles')).find((h) => h !== main) ?? null;
    return help !== null;
  }, 20000);
  await session.cmd('POST', '/window', { handle: help });
  await until('the guide to show its language', () => session.exec(`
    return typeof window.switchLanguage === 'function' && document.documentElement.lang === arguments[0];`, [lang]), 20000);
  const page = await session.exec(`
    const shown = [...document.querySelectorAll('.content[data-lang]')].filter((e) => e.offsetParent !== null).map((e) => e.dataset.lang);
    return { title: document.title, theme: document.documentElement.dataset.theme, shown };`);
  if (page.title !== 'Orvane User Guide' || page.theme !== 'light' || JSON.stringify(page.shown) !== JSON.stringify([lang])) {
    throw new Error(`help window: ${JSON.stringify(page)}`);
  }
  await new Promise((r) => setTimeout(r, 300));
  writeFileSync(join(shots, 'help-window-light.png'), await session.screenshot());
  await session.cmd('POST', '/window', { handle: main });
}

runWindowTest('window end to end', main, { work });
