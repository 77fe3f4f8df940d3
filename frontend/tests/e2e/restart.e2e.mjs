// The real program under Xvfb, driven through WebKitWebDriver, closed and
// started again on the same data folder: a collection made from a selection,
// a sound added to it, its order rewritten, a rating and a tag set from the
// detail panel, a theme and open tabs must all be there after the restart.
// At the end each tree and the dialogs the window opens are photographed in
// both themes (build/screenshots/window-<name>-{dark,light}.png).
//   node restart.e2e.mjs --program build/app/orvane --seed build/frontend/tests/seed_library --screenshots build/screenshots
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { cropPng } from './png-crop.mjs';
import { Session, endProgram, requireTool, runWindowTest, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-restart-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const more = join(work, 'Ambience');
const SOUNDS = ['door_creak_02', 'door_knock_03', 'door_slam_01', 'rain_heavy', 'rain_light'];
const COLLECTION = 'Picks';
const TAG = 'Impact';

function makeSound(name, seconds, freq) {
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '2', join(library, `${name}.wav`), 'synth', String(seconds), 'sine', String(freq)]);
}

// Page-side helpers put before every script: `q(root, ...selectors)` walks
// through shadow roots, `shell` is the application element.
const H = `
  const q = (root, ...sels) => { let el = root; for (const s of sels) { if (!el) return null; el = (el.shadowRoot || el).querySelector(s); } return el; };
  const qa = (root, sel) => root ? [...(root.shadowRoot || root).querySelectorAll(sel)] : [];
  const shell = document.querySelector('app-shell');
  const list = q(shell, 'result-list');
  const detail = q(shell, 'detail-panel');
  const rowNames = () => qa(list, '.row .name').map((n) => n.textContent);
  const menuItem = async (menu, testid) => {
    const find = () => q(menu, '[data-testid="' + testid + '"]');
    if (find()) return find();
    for (const parent of qa(menu, '.item')) {
      if (parent.getAttribute('aria-haspopup') !== 'menu') continue;
      parent.dispatchEvent(new PointerEvent('pointerenter'));
      await menu.updateComplete;
      if (find()) return find();
    }
    return null;
  };
`;

const exec = (s, body, args = []) => s.exec(`${H}\n${body}`, args);
// An async body: `return` its value (or throw); the driver waits for it.
const run = (s, body, args = []) => s.execAsync(`${H}
  const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`, args)
  .then((r) => {
    if (!r.ok) throw new Error(r.e);
    return r.v;
  });
const invoke = (s, name, args) => run(s, `return await window.__orvane.invoke(arguments[0], arguments[1]);`, [name, args]);

async function search(s, text) {
  const before = Number(await exec(s, `return shell.dataset.lastSearchId || 0`));
  await exec(s, `const input = q(shell, 'search-bar', 'input');
    input.focus(); input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await exec(s, `return shell.dataset.lastSearchId || 0`)) > before);
  return exec(s, `return rowNames()`);
}

// Opens the result list's row menu on the selection and picks an item.
async function rowMenu(s, testid) {
  await run(s, `
    const row = qa(list, '.row.selected')[0] || qa(list, '.row')[0];
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5, button: 2 }));`);
  const menu = `q(list, 'ov-context-menu.row-menu')`;
  await until('the row menu', () => exec(s, `return ${menu}.open`), 10000);
  await run(s, `const item = await menuItem(${menu}, arguments[0]); if (!item) throw new Error('no menu item ' + arguments[0]); item.click();`, [testid]);
}

// Answers the modal dialog of the given tag with a name.
async function answerDialog(s, tag, text) {
  await until(`the dialog ${tag}`, () => exec(s, `return !!document.querySelector(arguments[0])`, [tag]), 10000);
  await run(s, `const d = document.querySelector(arguments[0]);
    await d.updateComplete;
    const input = q(d, 'input');
    input.value = arguments[1];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    await d.updateComplete;
    q(d, '.confirm').click();`, [tag, text]);
  await until(`the dialog ${tag} to close`, () => exec(s, `return !document.querySelector(arguments[0])`, [tag]), 10000);
}

// Picks an item of the open collection's order menu.
// The bar and its menu are drawn once the tab's list has loaded: each is
// waited for, never assumed (a busy machine draws late).
async function orderBy(s, testid) {
  await until('the order button', () => exec(s, `return !!q(shell, '.rb.order')`), 10000);
  await exec(s, `q(shell, '.rb.order').click()`);
  await until(`the order menu's ${testid}`, () => run(s, `const m = q(shell, '.coll-bar ov-context-menu');
    if (m) await m.updateComplete;
    return !!(m && q(m, '[data-testid="' + arguments[0] + '"]'));`, [testid]), 10000);
  await run(s, `const m = q(shell, '.coll-bar ov-context-menu'); q(m, '[data-testid="' + arguments[0] + '"]').click();`, [testid]);
}

async function collectionId(s, name) {
  const tree = await invoke(s, 'get_collection_tree', {});
  return tree.collections.find((c) => c.name === name)?.id ?? null;
}

// The labels of the tab bar's tabs, and a click on the one with the given label.
const tabLabels = (s) => exec(s, `return qa(q(shell, 'result-tab-bar'), '[role="tab"]').map((t) => t.getAttribute('title'))`);
const clickTab = (s, label) => exec(s, `const tab = qa(q(shell, 'result-tab-bar'), '[role="tab"]').find((t) => t.getAttribute('title') === arguments[0]);
  if (!tab) return false; tab.click(); return true;`, [label]);

// The detail panel's view of the one selected sound: lit stars and tag chips.
const detailState = (s) => exec(s, `return detail && { stars: qa(detail, '.star.on').length,
  chips: qa(detail, 'ov-chip').map((c) => c.textContent.trim()) };`);

async function startProgram(driver) {
  const s = await Session.create(driver, program);
  await until('the front-end takes over from the splash', () =>
    exec(s, `return !!shell && shell.dataset.startupHomeDone === '1'`), 60000);
  return s;
}

// A clean close: the program ends on SIGTERM as on a closed window, after the
// page has written its layout.
async function closeProgram(s) {
  await endProgram('SIGTERM');
  await s.close();
}

const step = (what) => console.log(`-- ${what}`);

async function buildState(s) {
  // The first start greets with the user-guide hint; close it as a person would.
  await until('the first-start hint', () => exec(s, `return !!document.querySelector('ov-info-popup')`), 10000);
  await exec(s, `q(document.querySelector('ov-info-popup'), 'button').click()`);
  step('first start');
  await until('the start-up scan to list the sounds', async () => (await search(s, 'door')).length === 3, 60000);

  step('layout');
  // Layout: the detail panel on, the light theme.
  await exec(s, `q(shell, 'app-topbar', '.tb.detail').click()`);
  await exec(s, `if (document.documentElement.dataset.theme !== 'light') q(shell, 'app-topbar', '.tb.theme').click()`);
  await until('the light theme', () => exec(s, `return document.documentElement.dataset.theme === 'light'`));
  // The format filter bar shown, with MP3 left out.
  await exec(s, `q(shell, 'app-topbar', '.tb.format').click()`);
  await until('the format filter bar', () => exec(s, `return !!q(shell, 'format-filter-bar', '.badge[data-item="MP3"]')`), 10000);
  await exec(s, `q(shell, 'format-filter-bar', '.badge[data-item="MP3"]').click()`);
  await until('MP3 left out', () => exec(s, `return q(shell, 'format-filter-bar', '.badge[data-item="MP3"]').off === true`), 10000);
  // The unified centre pane: one tab bar for the search results and the collections.
  await exec(s, `q(shell, '.split-buttons .split-none').click()`);
  await until('the unified centre pane', () => exec(s, `return !q(shell, '.pane') && !!q(shell, '.split-buttons .split-none[active]')`), 10000);

  step('collection from a selection');
  // A collection from a selection of two rows.
  const doors = await search(s, 'door');
  // The search pinned as a tab of its own.
  await exec(s, `q(shell, '.rb.pin').click()`);
  await until('the pin tab', async () => (await tabLabels(s)).length === 2, 10000);
  const pin = (await tabLabels(s))[1];
  await exec(s, `list.selectIndex(arguments[0]); list.navigateToIndex(arguments[1], true);`,
    [doors.indexOf('door_creak_02.wav'), doors.indexOf('door_knock_03.wav')]);
  await rowMenu(s, 'add-to-new-collection');
  await answerDialog(s, 'ov-input-dialog', COLLECTION);
  const id = await until('the new collection', () => collectionId(s, COLLECTION), 10000);

  step('a third sound');
  // A third sound joins it.
  await exec(s, `list.selectIndex(arguments[0])`, [doors.indexOf('door_slam_01.wav')]);
  await addToCollection(s, id);

  step('tab and order');
  // Its tab, opened from the tree, and its order rewritten by name, descending.
  await until('the collection in the tree', () => exec(s, `return !!q(shell, 'collection-section', 'collection-tree', '.row[data-key="coll:' + arguments[0] + '"]')`, [id]), 10000);
  // Two clicks in one script are a double click only if the page handles both
  // within the tree's double-click interval; a machine busy enough to stall the
  // page between them gets a preview instead, so the pair is tried again until
  // the collection is an open tab of the layout (a preview is not kept).
  const openTab = () => exec(s, `return (JSON.parse(document.querySelector('app-shell').dataset.layout || '{}').collectionTabs?.openIds ?? [])
    .includes(String(arguments[0]))`, [id]);
  for (let attempt = 0; attempt < 3 && !(await openTab()); attempt++) {
    await exec(s, `const row = q(shell, 'collection-section', 'collection-tree', '.row[data-key="coll:' + arguments[0] + '"]'); row.click(); row.click();`, [id]);
    await until('the collection opened as a tab', openTab, 5000).catch(() => {});
  }
  if (!(await openTab())) throw new Error('the collection never opened as a tab');
  await until('the collection tab to list three sounds', async () => (await exec(s, `return rowNames()`)).length === 3, 10000);
  await orderBy(s, '__desc');
  await orderBy(s, 'filename');
  const wanted = ['door_slam_01.wav', 'door_knock_03.wav', 'door_creak_02.wav'];
  await until('the new order', async () => JSON.stringify(await exec(s, `return rowNames()`)) === JSON.stringify(wanted), 10000);

  step('rating and tag');
  // A rating and a new tag for the first sound, from the detail panel.
  await exec(s, `list.selectIndex(0)`);
  await until('the detail panel', () => exec(s, `return !!detail && qa(detail, '.star').length === 5`), 10000);
  await exec(s, `q(detail, '.star[data-star="4"]').click()`);
  await until('four stars', async () => (await detailState(s)).stars === 4, 10000);
  await exec(s, `q(detail, '.edit').click()`);
  await until('the tag menu', () => exec(s, `return !!q(detail, 'ov-context-menu').open`), 10000);
  await exec(s, `q(detail, 'ov-context-menu', '[data-testid="tagedit:new"]').click()`);
  await answerDialog(s, 'ov-tag-create-dialog', TAG);
  await until('the tag chip', async () => (await detailState(s)).chips.includes(TAG), 10000);
  return { id, wanted, pin };
}

async function checkRestored(s, { id, wanted, pin }) {
  const failures = [];
  const expect = (what, got, want) => {
    if (JSON.stringify(got) !== JSON.stringify(want)) failures.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  };
  if (await exec(s, `return !!document.querySelector('ov-info-popup')`)) failures.push('the first-start hint came back');
  expect('theme', await exec(s, `return document.documentElement.dataset.theme`), 'light');
  expect('detail panel shown', await exec(s, `return !!detail`), true);
  expect('unified centre pane', await exec(s, `return !q(shell, '.pane') && !!q(shell, '.split-buttons .split-none[active]')`), true);
  expect('format filter', await exec(s, `const bar = q(shell, 'format-filter-bar');
    return bar && qa(bar, '.badge').filter((b) => b.off).map((b) => b.dataset.item);`), ['MP3']);
  const tabs = await until('the restored tabs', async () => {
    const labels = await tabLabels(s);
    return labels.includes(COLLECTION) && labels.includes(pin) ? labels : null;
  }, 10000).catch(() => tabLabels(s));
  expect('restored tabs', [tabs.filter((l) => l === pin).length, tabs.filter((l) => l === COLLECTION).length], [1, 1]);
  expect('collection tab opens', await clickTab(s, COLLECTION), true);
  await until('the collection tab to list its sounds', async () => (await exec(s, `return rowNames()`)).length === 3, 10000).catch(() => {});
  expect('collection order', await exec(s, `return rowNames()`), wanted);
  expect('stored collection order', (await invoke(s, 'collection_list', { listId: id })).files.map((m) => m.fileName), wanted);
  await exec(s, `list.selectIndex(0)`);
  const shown = await until('the restored detail', async () => {
    const d = await detailState(s);
    return d && d.chips.length ? d : null;
  }, 10000).catch(async () => detailState(s));
  expect('rating', shown?.stars, 4);
  expect('tags', shown?.chips, [TAG]);
  // The restored list's order fingerprint is accepted: sorting again works.
  // A failure here is reported with every earlier one, which usually says why.
  try {
    await orderBy(s, '__asc');
    await orderBy(s, 'filename');
  } catch (e) {
    failures.push(`${e.message}; tabs ${JSON.stringify(await tabLabels(s))}, rows ${JSON.stringify(await exec(s, `return rowNames()`))}`);
    throw new Error(`not restored after the restart:\n  ${failures.join('\n  ')}`);
  }
  const ascending = [...wanted].reverse();
  await until('the order rewritten after the restart', async () =>
    JSON.stringify(await exec(s, `return rowNames()`)) === JSON.stringify(ascending), 10000).catch(() => {});
  expect('order rewritten after the restart', (await invoke(s, 'collection_list', { listId: id })).files.map((m) => m.fileName), ascending);
  if (failures.length) throw new Error(`not restored after the restart:\n  ${failures.join('\n  ')}`);
}

// Adds the selected row to the collection from the row menu's "Add to
// Collection" (rows dragged onto the tree go through the system drag, which
// the window test cannot hold a button for; drag-out.e2e.mjs drags for real).
async function addToCollection(s, id) {
  const node = `q(shell, 'collection-section', 'collection-tree', '.row[data-key="coll:' + arguments[0] + '"]')`;
  await until('the collection in the tree', () => exec(s, `return !!${node}`, [id]), 10000);
  await rowMenu(s, `add-to-collection:${id}`);
  await until('three sounds in the collection', async () => (await invoke(s, 'collection_list', { listId: id })).files.length === 3, 10000);
}

// Each tree, and each dialog opened the way a person opens it, in both themes.
const TREES = {
  'library-tree': `q(shell, 'library-tree')`,
  'tag-tree': `q(shell, 'tag-section')`,
  'collection-tree': `q(shell, 'collection-section')`,
};
const ROW_MENU = `const row = qa(list, '.row')[0]; const r = row.getBoundingClientRect();
  row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5, button: 2 }));
  const m = q(list, 'ov-context-menu.row-menu'); await opened(m);`;
const DIALOGS = {
  'tag-create': {
    open: `q(detail, '.edit').click(); await opened(q(detail, 'ov-context-menu'));
      q(detail, 'ov-context-menu', '[data-testid="tagedit:new"]').click();`,
    shown: `!!document.querySelector('ov-tag-create-dialog')`,
  },
  'new-collection': {
    open: `${ROW_MENU} (await menuItem(m, 'add-to-new-collection')).click();`,
    shown: `!!document.querySelector('ov-input-dialog')`,
  },
  'smart-editor': {
    open: `q(shell, 'collection-section-actions', '.btn.add').click(); const m = q(shell, 'collection-section', 'collection-tree', 'ov-context-menu');
      await opened(m); qa(m, '[role="menuitem"]')[1].click();`,
    shown: `!!document.querySelector('ov-smart-editor-dialog')`,
  },
  // The same entry as a folder dropped on the window.
  'add-library': {
    open: `shell.addLibraryFolders([arguments[0]]);`,
    shown: `!!document.querySelector('add-library-dialog')`,
  },
  'search-config': {
    open: `q(shell, 'app-topbar', '.tb.config').click();`,
    shown: `!!q(shell, 'ov-search-config-popup')`,
    close: `q(shell, 'app-topbar', '.tb.config').click();`,
  },
};
const ESCAPE = `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, composed: true }));`;

async function screenshots(s) {
  mkdirSync(shots, { recursive: true });
  const save = (name, png) => writeFileSync(join(shots, `window-${name}.png`), png);
  for (const theme of ['dark', 'light']) {
    await exec(s, `if (document.documentElement.dataset.theme !== arguments[0]) q(shell, 'app-topbar', '.tb.theme').click()`, [theme]);
    await until(`${theme} theme`, () => exec(s, `return document.documentElement.dataset.theme === arguments[0]`, [theme]));
    // Two frames and a moment for the repaint, or the picture can mix both themes.
    await run(s, `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    await sleep(500);
    const whole = await s.screenshot();
    save(`main-${theme}`, whole);
    for (const [name, el] of Object.entries(TREES)) {
      const box = await exec(s, `const r = ${el}.getBoundingClientRect(); const k = window.devicePixelRatio || 1;
        return { x: r.left * k, y: r.top * k, width: r.width * k, height: r.height * k };`);
      save(`${name}-${theme}`, cropPng(whole, box));
    }
    for (const [name, d] of Object.entries(DIALOGS)) {
      await run(s, `const opened = async (el) => { for (let i = 0; i < 50 && !(el && el.open); i++) await new Promise((r) => setTimeout(r, 50)); };
        ${d.open}`, [more]);
      await until(`the ${name} dialog`, () => exec(s, `return ${d.shown}`), 10000);
      await sleep(300);
      save(`${name}-${theme}`, await s.screenshot());
      await exec(s, d.close ?? ESCAPE);
      await until(`the ${name} dialog to close`, async () => !(await exec(s, `return ${d.shown}`)), 10000);
    }
  }
}

async function main() {
  mkdirSync(library, { recursive: true });
  SOUNDS.forEach((name, i) => makeSound(name, 0.5 + i * 0.25, 220 + 110 * i));
  mkdirSync(more, { recursive: true });
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const driver = await startDriver(env);

  const first = await startProgram(driver);
  const built = await buildState(first);
  step('restart');
  await closeProgram(first);

  const second = await startProgram(driver);
  await checkRestored(second, built);
  step('screenshots');
  await screenshots(second);
  await closeProgram(second);
  console.log(`restart end to end: ok (screenshots in ${shots})`);
}

runWindowTest('restart end to end', main, { work });
