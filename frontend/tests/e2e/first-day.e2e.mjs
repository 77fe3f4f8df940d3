// A sound designer's first day in the real window, each step checked on what
// the page shows: a folder dropped on the library pane (not on the list) and
// registered with "Auto-tag with UCS" on gets its UCS
// tag; the library and a tag chosen in the trees shown as chips in the search
// bar and the results bar; a search; rows checked with C while the Checked tab is open beside the
// results; rows tagged from the window and the command line move the tag
// tree's hit counts; Ctrl+R without the audio model keeps the list and says where the
// model goes; sounds added to Scratch draw their row waveforms; a library
// bundle exported; the page's process killed under the window, the page comes
// back by itself with the last search. On the way, in English and in Chinese, the search tab's
// row menu offers to save the search as a smart collection and a pin opens with no row chosen.
// Closed with a pin shown and, beside it, the Checked and Scratch tabs open while Play History
// is previewed, the program starts again with a (tiny) audio model: the pin and the Checked tab
// come back shown with their waveforms drawn, in English and in Chinese; Ctrl+R lists similar
// sounds, their row menu offers "Play Similar Segment", and E or that menu item in the list
// selects a segment.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, expectPageLoss, output, outputSince, requireTool, runWindowTest, signalPages, sleep, startDriver, startXvfb, stopAll, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const shots = arg('--screenshots');
const tinyModels = arg('--tiny-models');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const outside = join(work, 'outside');
const exports = join(work, 'exports');

function makeSound(path, seconds, synth) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', path, 'synth', String(seconds), ...synth, 'fade', '0.01', String(seconds), '0.3']);
}

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const keys = (session, ...values) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys',
  actions: values.flatMap((v) => [{ type: 'keyDown', value: v }]).concat([...values].reverse().map((v) => ({ type: 'keyUp', value: v }))) }] });
const CTRL = '\uE009';
const SHIFT = '\uE008';
const toasts = (session) => session.exec(`${SR} return [...sr.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
  .map((t) => ({ kind: t.className, text: t.querySelector('.text')?.textContent ?? '' }))`);

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.focus();
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
}

// The rows of the result list (of the result pane when the centre is split).
const resultRows = (session) => session.exec(`${SR}
  const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');
  return list.rows.map((r) => r.fileName);`);

// Selects a row of the result pane's list and gives that list the keys.
const selectResultRow = (session, index) => session.exec(`${SR}
  const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');
  list.focus();
  list.selectIndex(arguments[0]);`, [index]);

// Both themes; `open` (if given) puts up what is photographed once the theme
// is in place, and `close` takes it down again.
async function photograph(session, name, { open = null, close = null } = {}) {
  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await session.exec(`${SR} if (document.documentElement.dataset.theme !== arguments[0]) sr.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').click(); return true;`, [theme])
      .catch((e) => { if (!/Could not parse script result/.test(String(e?.message ?? e))) throw e; });
    await until(`${theme} theme`, () => session.exec(`return document.documentElement.dataset.theme === arguments[0]`, [theme]));
    if (open) await open();
    await sleep(300);
    writeFileSync(join(shots, `${name}-${theme}.png`), await session.screenshot());
    if (close) await close();
  }
}

// The result pane's list, and an item of its open row menu (found through the shadow roots).
const LIST = `const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');`;
const DEEP = `const deep = (root, sel) => {
    const hit = root.querySelector(sel);
    if (hit) return hit;
    for (const el of root.querySelectorAll('*')) {
      const found = el.shadowRoot && deep(el.shadowRoot, sel);
      if (found) return found;
    }
    return null;
  };`;

// Right-clicks a row of the result pane's list and waits for the menu's item `id`:
// its text and whether it can be chosen.
async function openRowMenu(session, index, id) {
  await session.exec(`${SR} ${LIST}
    const row = list.shadowRoot.querySelector('.row[data-index="' + arguments[0] + '"]');
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, button: 2, clientX: r.left + 80, clientY: r.top + r.height / 2 }));
    return true;`, [index]);
  return until(`the row menu's ${id}`, () => session.exec(`${SR} ${LIST} ${DEEP}
    const item = deep(list.shadowRoot, '[data-testid="' + arguments[0] + '"]');
    return item && item.getBoundingClientRect().width > 0 && { text: item.querySelector('.label').textContent.trim(), enabled: item.getAttribute('aria-disabled') !== 'true' };`, [id]), 15000);
}

const closeRowMenu = (session) => session.exec(`${SR} ${LIST} list.rowMenu().close(); return true;`);

const chooseRowMenuItem = (session, id) => session.exec(`${SR} ${LIST} ${DEEP} deep(list.shadowRoot, '[data-testid="' + arguments[0] + '"]').click(); return true;`, [id]);

// What the result pane's list shows: its tab, its rows and the rows chosen.
const listState = (session) => session.exec(`${SR} ${LIST}
  return { tab: document.querySelector('app-shell').resultTabs.active, rows: list.rows.length, selected: list.selectedRows.length,
    drawnSelected: list.shadowRoot.querySelectorAll('.row.selected').length };`);

const showResultTab = (session, id) => session.exec(`${SR}
  sr.querySelector('result-tab-bar').shadowRoot.querySelector('ov-tab[data-id="' + arguments[0] + '"]').click();
  return true;`, [id]);

async function startWindow(env) {
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  return session;
}

// The folder dragged in from the file manager, dropped on an element of the
// window (the page's own drop events; the program is asked whether it is a folder).
const dropFolder = (session, element) => session.exec(`${SR}
  const el = ${element};
  const r = el.getBoundingClientRect();
  const dt = new DataTransfer();
  dt.setData('text/uri-list', 'file://' + encodeURI(arguments[0]));
  const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
  for (const type of ['dragenter', 'dragover', 'drop']) el.dispatchEvent(new DragEvent(type, at));`, [library]);

// As the guide says: the folder dropped on the library pane becomes a library;
// dropped on the list first, it is not one (the same folder question answers
// both drops, the list's first).
async function registerWithAutotag(session) {
  await dropFolder(session, `sr.querySelector('result-list')`);
  await dropFolder(session, `sr.querySelector('library-tree')`);
  await until('the registration dialog', () => session.exec(`return !!document.querySelector('add-library-dialog')?.shadowRoot?.querySelector('.primary')`));
  const pressed = await session.exec(`const d = document.querySelector('add-library-dialog').shadowRoot;
    const ucs = d.querySelector('.toggles .btn.toggle');
    if (ucs.getAttribute('aria-pressed') !== 'true') ucs.click();
    return new Promise((r) => requestAnimationFrame(() => r(ucs.getAttribute('aria-pressed'))));`);
  if (pressed !== 'true') throw new Error(`the UCS switch: ${pressed}`);
  await session.exec(`document.querySelector('add-library-dialog').shadowRoot.querySelector('.primary').click()`);
  await until('the registered sounds listed', async () => (await session.exec(`${SR} return sr.querySelector('result-list').rows.length`)) === 5, 60000);
  const after = await session.exec(`return [document.querySelectorAll('add-library-dialog').length, document.querySelector('app-shell').libraries.length]`);
  if (JSON.stringify(after) !== '[0,1]') throw new Error(`the drop on the list registered a library too: dialogs, libraries ${JSON.stringify(after)}`);
  // The scan tagged the UCS names: the tag tree shows UCS › DOORS › WOOD.
  const tags = await until('the UCS tag in the tag tree', () => session.exec(`${SR}
    const tree = sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree');
    const names = [];
    const walk = (nodes, path) => nodes.forEach((n) => { names.push([...path, n.label].join('/')); walk(n.children ?? [], [...path, n.label]); });
    walk(tree.roots ?? [], []);
    return names.includes('UCS/DOORS/WOOD') && names;`), 30000);
  console.log(`tags after registering: ${JSON.stringify(tags)}`);
}

async function checkWithTheCheckedTabOpen(session) {
  // Side by side: the results above, the Checked list below.
  await session.execAsync(`const done = arguments[arguments.length - 1]; document.querySelector('app-shell').centre.setSplitOrient('h').then(() => done(true));`);
  await until('the split centre', () => session.exec(`${SR} return !!sr.querySelector('.panes.h')`));
  await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: '', smart: false } })`);
  const hits = `${SR} return sr.querySelector('.pane.collection result-list')?.rows.length ?? -1`;
  await until('the Checked tab open', async () => (await session.exec(hits)) === 0);
  await search(session, 'DOORWood');
  if ((await resultRows(session)).length !== 2) throw new Error(`rows for DOORWood: ${await resultRows(session)}`);
  await selectResultRow(session, 0);
  await keys(session, 'c');
  await until('one checked row in the Checked tab', async () => (await session.exec(hits)) === 1, 10000);
  await selectResultRow(session, 1);
  await keys(session, 'c');
  await until('two checked rows in the Checked tab', async () => (await session.exec(hits)) === 2, 10000);
  await photograph(session, 'first-day-checked-beside');
  await session.exec(`document.querySelector('app-shell').collectionTabs.close('sys-check')`);
  await session.execAsync(`const done = arguments[arguments.length - 1]; document.querySelector('app-shell').centre.setSplitOrient('none').then(() => done(true));`);
}

async function similarWithoutModel(session) {
  await search(session, 'door');
  const before = await resultRows(session);
  await selectResultRow(session, 0);
  await keys(session, CTRL, 'r');
  const notice = await until('the missing model notice', async () =>
    (await toasts(session)).find((t) => t.text.includes('clap/audio_model_quantized.onnx')), 15000);
  console.log(`without a model: ${notice.text}`);
  const after = await resultRows(session);
  if (JSON.stringify(after) !== JSON.stringify(before)) throw new Error(`the list changed: ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
  const box = await session.exec(`${SR} return sr.querySelector('search-bar').shadowRoot.querySelector('input').value`);
  if (box !== 'door') throw new Error(`the search box: ${box}`);
}

// Sounds from outside the libraries, dropped on the Scratch tab's list.
async function scratchWaveforms(session) {
  await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-scratch', label: '', smart: false } })`);
  await until('the Scratch tab shown', () => session.exec(`return document.querySelector('app-shell').collectionTabs.active === 'sys-scratch'`));
  const paths = readdirSync(outside).map((f) => join(outside, f));
  await session.exec(`${SR}
    const list = sr.querySelector('result-list');
    const r = list.getBoundingClientRect();
    const dt = new DataTransfer();
    dt.setData('text/uri-list', arguments[0].map((p) => 'file://' + encodeURI(p)).join('\\r\\n'));
    const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
    for (const type of ['dragenter', 'dragover', 'drop']) list.dispatchEvent(new DragEvent(type, at));`, [paths]);
  await until('the scratch rows', async () => (await session.exec(`${SR} return sr.querySelector('result-list').rows.length`)) === paths.length, 30000);
  let last = '';
  await until('the scratch rows drawing their waveforms', async () => {
    const inked = await session.exec(`${SR}
      const list = sr.querySelector('result-list');
      return [...list.shadowRoot.querySelectorAll('canvas.wave')].map((c) => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const rows = new Set();
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) rows.add(Math.floor(i / 4 / c.width));
        return rows.size / Math.max(1, c.height);
      });`);
    last = JSON.stringify(inked);
    return inked.length === paths.length && inked.every((share) => share > 0.2);
  }, 60000, 500).catch((e) => { throw new Error(`${e.message}: inked shares ${last}`); });
  await photograph(session, 'first-day-scratch');
  await session.exec(`document.querySelector('app-shell').collectionTabs.close('sys-scratch')`);
}

async function exportBundle(session) {
  mkdirSync(exports, { recursive: true });
  await session.exec(`document.querySelector('app-shell').libs.menuHost.openTransfer('export', null)`);
  await until('the export dialog', () => session.exec(`return !!document.querySelector('app-shell').libraryIoDialog?.shadowRoot?.querySelector('tr[data-library]')`), 20000);
  await session.exec(`const d = document.querySelector('app-shell').libraryIoDialog.shadowRoot;
    const dest = d.querySelector('input.dest');
    dest.value = arguments[0];
    dest.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    dest.dispatchEvent(new Event('change', { bubbles: true, composed: true }));`, [exports]);
  await session.exec(`document.querySelector('app-shell').libraryIoDialog.shadowRoot.querySelector('.run').click()`);
  const row = await until('the exported row', () => session.exec(`const d = document.querySelector('app-shell').libraryIoDialog.shadowRoot;
    const state = d.querySelector('tr[data-library] .state');
    return state && state.querySelector('.tone-done') && state.textContent;`), 60000);
  const written = readdirSync(exports).filter((f) => f.endsWith('.ovlib'));
  if (written.length !== 1 || !row.includes(written[0])) throw new Error(`exported: ${row} / ${written}`);
  await photograph(session, 'first-day-export');
  await session.exec(`document.querySelector('app-shell').libraryIoDialog.shadowRoot.querySelector('.cancel').click()`);
}

// What a chosen library and tag leave on screen: their chips in the search
// bar and in the results bar, in English and in Chinese; the clear button
// takes them away again.
const chipTexts = (session) => session.exec(`${SR}
  const texts = (root, sel) => [...(root?.querySelector(sel)?.shadowRoot.querySelectorAll('ov-chip') ?? [])].map((c) => c.textContent.trim());
  const bar = sr.querySelector('search-bar').shadowRoot;
  const results = sr.querySelector('result-conditions.search-conditions')?.shadowRoot;
  return JSON.stringify({ bar: [texts(bar, 'scope-chips'), texts(bar, 'tag-chips')], results: [texts(results, 'scope-chips'), texts(results, 'tag-chips')] });`);

async function switchLanguage(session, code) {
  await session.exec(`document.querySelector('app-shell').settingsHost.openSettings(null)`);
  await until('the settings dialog', () => session.exec(`${SR} return !!sr.querySelector('settings-dialog')`), 10000);
  await session.exec(`${SR} sr.querySelector('settings-dialog').dispatchEvent(new CustomEvent('locale-changed', { detail: { value: arguments[0] } }))`, [code]);
  await until(`the ${code} texts`, () => session.exec(`return document.documentElement.lang === arguments[0] || document.querySelector('app-shell').layout.locale === arguments[0]`, [code]), 10000);
  await keys(session, '\uE00C');
  await until('the settings dialog closed', () => session.exec(`const d = document.querySelector('app-shell').shadowRoot.querySelector('settings-dialog'); return !d || !d.open;`), 10000);
  await sleep(300);
}

async function chosenScopeAsChips(session) {
  const libraryId = await session.exec(`return document.querySelector('app-shell').libraries[0]?.id ?? null`);
  let before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR} sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key="lib:' + arguments[0] + '"]').click()`, [libraryId]);
  await until('the library browsed', async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
  before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR}
    const tree = sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree');
    const ucs = (tree.roots ?? []).find((n) => n.label === 'UCS');
    tree.shadowRoot.querySelector('.row[data-tag-id="' + ucs.id + '"]').click();`);
  await until('the tag searched', async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
  const want = JSON.stringify({ bar: [['Foley'], ['UCS']], results: [['Foley'], ['UCS']] });
  await until('the library and tag as chips in both bars', async () => (await chipTexts(session)) === want, 10000)
    .catch(async (e) => { throw new Error(`${e.message}: ${await chipTexts(session)}`); });
  await photograph(session, 'first-day-scope-chips-en');
  await switchLanguage(session, 'zh-Hans');
  await photograph(session, 'first-day-scope-chips-zh');
  await switchLanguage(session, 'en');
  // The clear button takes every condition away.
  await session.exec(`${SR} sr.querySelector('search-bar').shadowRoot.querySelector('.clear').click()`);
  const none = JSON.stringify({ bar: [[], []], results: [[], []] });
  await until('the chips gone', async () => (await chipTexts(session)) === none, 10000)
    .catch(async (e) => { throw new Error(`${e.message}: ${await chipTexts(session)}`); });
}

// The command line, run as the user would beside the window.
const cli = (env, ...args) => JSON.parse(execFileSync(program, args, { env, encoding: 'utf8' }));

// A tag's hit count in the tag tree ("hits / total" beside a search).
const tagCount = (session, name) => session.exec(`${SR}
  const tree = sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree');
  const find = (nodes) => { for (const n of nodes ?? []) { if (n.label === arguments[0]) return n; const d = find(n.children); if (d) return d; } return null; };
  const node = find(tree.roots);
  return node ? tree.shadowRoot.querySelector('.row[data-tag-id="' + node.id + '"] .count')?.textContent.trim() ?? null : null;`, [name]);

// Sounds of the search shown tagged from the window and from the command line:
// the tag tree's hit counts follow each change without a new search.
async function tagCountsFollowTagging(session, env) {
  cli(env, 'create', 'tag', '--name', 'Projects');
  await search(session, 'door');
  const rows = await session.exec(`${SR} return sr.querySelector('result-list').rows.map((r) => ({ libraryId: r.libraryId, fileId: r.id, path: r.absolutePath }))`);
  if (rows.length !== 3) throw new Error(`rows for door: ${JSON.stringify(rows)}`);
  await until('Projects in the tag tree with no hits', async () => /^0( \/ 0)?$/.test(await tagCount(session, 'Projects') ?? ''), 20000)
    .catch(async (e) => { throw new Error(`${e.message}: ${await tagCount(session, 'Projects')}`); });
  const searches = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  const tagId = await session.exec(`${SR}
    const tree = sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree');
    return (tree.roots ?? []).find((n) => n.label === 'Projects').id;`);
  const tagged = await session.execAsync(`const done = arguments[arguments.length - 1];
    window.__orvane.invoke('set_file_tag', { items: [arguments[0]], tagId: arguments[1], attach: true, indexGeneration: 0 })
      .then(() => done('ok'), (e) => done(String(e && e.message || e)));`, [{ libraryId: rows[0].libraryId, fileId: rows[0].fileId, ordinal: 0 }, tagId]);
  if (tagged !== 'ok') throw new Error(`set_file_tag: ${tagged}`);
  await until('the window\'s tagging counted', async () => (await tagCount(session, 'Projects')) === '1 / 1', 15000)
    .catch(async (e) => { throw new Error(`${e.message}: ${await tagCount(session, 'Projects')}`); });
  cli(env, 'update', 'sound', rows[1].path, '--add-tag', 'Projects');
  await until('the command line\'s tagging counted', async () => (await tagCount(session, 'Projects')) === '2 / 2', 15000)
    .catch(async (e) => { throw new Error(`${e.message}: ${await tagCount(session, 'Projects')}`); });
  const after = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  if (after !== searches) throw new Error(`the counts came with ${after - searches} new searches`);
}

// The page's process is killed under the window: the program loads the page
// again by itself and the page, back, tells the user (the driver's session
// ends with the page, so the program's own log is what the test reads). The
// crash is the test's own, not a window lost under it.
const recoversFromAPageCrash = () => expectPageLoss(async () => {
  const from = output.total;
  signalPages('SIGKILL');
  await until('the program to load the page again', () => /the page of window main is loaded again/.test(outputSince(from)), 20000);
  await until('the page back, telling the user', () => /the page was loaded again after its process died; the user was told/.test(outputSince(from)), 60000);
  // And the search shown before (the last one, "door") is back with its rows.
  await until('the last search back', () => /the search shown before the page was loaded again runs again: "door", 3 rows/.test(outputSince(from)), 30000);
});

// In English and in Chinese: the search tab's row menu offers to save the
// search as a smart collection (in English it is chosen: the editor opens
// with the search's words), and the results pinned open in a tab of their own
// with no row chosen, though the search tab has one.
const SAVE_SMART = { en: 'Save Search as Smart Collection...', 'zh-Hans': '将搜索保存为智能收藏集...' };

async function rowMenuAndPin(session) {
  await search(session, 'door');
  for (const lang of ['en', 'zh-Hans']) {
    await switchLanguage(session, lang);
    const open = async () => {
      const item = await openRowMenu(session, 0, 'save-smart');
      if (item.text !== SAVE_SMART[lang] || !item.enabled) throw new Error(`save-smart (${lang}): ${JSON.stringify(item)}`);
    };
    await photograph(session, `first-day-search-row-menu-${lang}`, { open, close: () => closeRowMenu(session) });
    if (lang === 'en') {
      await open();
      await chooseRowMenuItem(session, 'save-smart');
      const keyword = await until('the smart collection editor', () => session.exec(`
        const d = document.querySelector('ov-smart-editor-dialog');
        return d?.shadowRoot?.querySelector('.keyword') ? d.shadowRoot.querySelector('.keyword').value : null;`), 15000);
      if (keyword !== 'door') throw new Error(`the editor's words: ${keyword}`);
      await session.exec(`document.querySelector('ov-smart-editor-dialog').shadowRoot.querySelector('.btn.cancel').click(); return true;`);
      await until('the editor closed', () => session.exec(`const d = document.querySelector('ov-smart-editor-dialog'); return !d || !d.shadowRoot.querySelector('.dialog');`), 10000);
    }
    const onSearch = await listState(session);
    if (onSearch.selected !== 1) throw new Error(`the search tab's selection: ${JSON.stringify(onSearch)}`);
    const pins = await session.exec(`return document.querySelector('app-shell').resultTabs.pins.length`);
    await session.exec(`${SR} sr.querySelector('.results-bar .rb.pin').click(); return true;`);
    const pin = await until('the pin tab', () => session.exec(`const p = document.querySelector('app-shell').resultTabs.pins; return p.length > arguments[0] && p.at(-1).id;`, [pins]), 15000);
    await showResultTab(session, pin);
    const shown = await until('the pin shown', async () => {
      const s = await listState(session);
      return s.tab === pin && s.rows === 3 && s;
    }, 15000);
    if (shown.selected !== 0 || shown.drawnSelected !== 0) throw new Error(`the pin opened with rows chosen: ${JSON.stringify(shown)}`);
    await photograph(session, `first-day-pin-opened-${lang}`);
    await showResultTab(session, 'search');
    await until('the search tab again', async () => (await listState(session)).tab === 'search');
    await session.execAsync(`const done = arguments[arguments.length - 1]; document.querySelector('app-shell').resultTabs.close(arguments[0]).then(() => done(true));`, [pin]);
  }
  await switchLanguage(session, 'en');
}

// The share of each drawn row's waveform canvas that is inked, in the given
// pane's list: a flat line inks one pixel row of it.
const inkedShares = (session, pane) => session.exec(`${SR}
  const list = sr.querySelector('.pane.' + arguments[0] + ' result-list');
  return list ? [...list.shadowRoot.querySelectorAll('canvas.wave')].map((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rows = new Set();
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) rows.add(Math.floor(i / 4 / c.width));
    return rows.size / Math.max(1, c.height);
  }) : [];`, [pane]);

// Closed for the day side by side, with a pin shown above and, below, the
// Checked and Scratch tabs open while Play History is shown as a preview.
async function leaveTabsOpen(session) {
  await session.execAsync(`const done = arguments[arguments.length - 1]; document.querySelector('app-shell').centre.setSplitOrient('h').then(() => done(true));`);
  await until('the split centre', () => session.exec(`${SR} return !!sr.querySelector('.panes.h')`));
  await search(session, 'door');
  const pins = await session.exec(`return document.querySelector('app-shell').resultTabs.pins.length`);
  await session.exec(`${SR} sr.querySelector('.results-bar .rb.pin').click(); return true;`);
  const pin = await until('the pin tab', () => session.exec(`const p = document.querySelector('app-shell').resultTabs.pins; return p.length > arguments[0] && p.at(-1).id;`, [pins]), 15000);
  await showResultTab(session, pin);
  await until('the pin shown', async () => (await listState(session)).tab === pin);
  for (const id of ['sys-check', 'sys-scratch']) {
    await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: arguments[0], label: '', smart: false } })`, [id]);
  }
  await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: false, selection: { id: 'sys-history', label: '', smart: false } })`);
  await until('Play History previewed', () => session.exec(`const t = document.querySelector('app-shell').collectionTabs; return t.active === 'sys-history' && t.preview?.id === 'sys-history'`));
  await session.execAsync(`const done = arguments[arguments.length - 1]; document.querySelector('app-shell').layoutStore.flush().then(() => done(true));`);
  return pin;
}

// The next start: the pin is shown with its rows' waveforms drawn, and the
// collection pane shows its first tab (the preview is not kept), its rows'
// waveforms drawn too, in English and in Chinese.
const CHECKED_LABEL = { en: 'Checked', 'zh-Hans': '已勾选' };

async function tabsBackAfterRestart(session, pin) {
  const state = () => session.exec(`const s = document.querySelector('app-shell'); ${SR}
    const bar = sr.querySelector('result-tab-bar.collection-tabs');
    return { pin: s.resultTabs.active, collection: s.collectionTabs.active, preview: s.collectionTabs.preview?.id ?? null,
      active: bar ? [...bar.shadowRoot.querySelectorAll('.tab.active .label')].map((l) => l.textContent) : null,
      rows: [sr.querySelector('.pane.result result-list')?.rows.length ?? -1, sr.querySelector('.pane.collection result-list')?.rows.length ?? -1] };`);
  const back = await until('the tabs of the day before', async () => {
    const s = await state();
    return s.pin === pin && s.collection === 'sys-check' && s.rows[0] === 3 && s.rows[1] === 2 && s;
  }, 30000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await state())}`); });
  if (back.preview !== null) throw new Error(`a preview came back: ${JSON.stringify(back)}`);
  let last = '';
  await until('their waveforms drawn with no search', async () => {
    const shares = [await inkedShares(session, 'result'), await inkedShares(session, 'collection')];
    last = JSON.stringify(shares);
    return shares[0].length === 3 && shares[1].length === 2 && shares.flat().every((share) => share > 0.2);
  }, 30000, 500).catch((e) => { throw new Error(`${e.message}: inked shares ${last}`); });
  const searches = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  if (searches !== 0) throw new Error(`the waveforms came after ${searches} searches`);
  for (const lang of ['en', 'zh-Hans']) {
    await switchLanguage(session, lang);
    const shown = await until(`the Checked tab shown (${lang})`, async () => {
      const s = await state();
      return JSON.stringify(s.active) === JSON.stringify([CHECKED_LABEL[lang]]) && s;
    }, 10000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await state())}`); });
    console.log(`restored tabs (${lang}): ${JSON.stringify(shown)}`);
    await photograph(session, `first-day-restored-tabs-${lang}`);
  }
  await switchLanguage(session, 'en');
  await showResultTab(session, 'search');
  await session.execAsync(`const done = arguments[arguments.length - 1]; document.querySelector('app-shell').centre.setSplitOrient('none').then(() => done(true));`);
}

async function similarWithModel(session) {
  await search(session, 'door');
  const seed = (await resultRows(session)).indexOf('DOORWood_A_01.wav');
  let shown = [];
  // Asked again until the analysis has embedded the sounds.
  await until('similar sounds', async () => {
    await selectResultRow(session, Math.max(0, (await resultRows(session)).indexOf('DOORWood_A_01.wav')));
    const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
    await keys(session, CTRL, 'r');
    await until('the similar search to answer', async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before, 15000);
    const ranked = await session.exec(`return !!document.querySelector('app-shell').search.ranked`);
    shown = await resultRows(session);
    if (!ranked) await search(session, 'door');
    return ranked && shown.length > 0;
  }, 120000, 2000);
  if (seed < 0 || shown.includes('DOORWood_A_01.wav')) throw new Error(`similar rows: ${JSON.stringify(shown)}`);
  // The rows found similar to a seed offer to step through their similar segments.
  for (const [lang, label] of [['en', 'Play Similar Segment'], ['zh-Hans', '播放相似片段']]) {
    await switchLanguage(session, lang);
    const open = async () => {
      const item = await openRowMenu(session, 0, 'segment-play');
      if (item.text !== label || !item.enabled) throw new Error(`segment-play (${lang}): ${JSON.stringify(item)}`);
    };
    await photograph(session, `first-day-similar-row-menu-${lang}`, { open, close: () => closeRowMenu(session) });
  }
  await switchLanguage(session, 'en');
  await selectResultRow(session, 0);
  await keys(session, 'e');
  const position = await until('a similar segment selected in the transport', () => session.exec(`${SR}
    const t = sr.querySelector('app-transport');
    const count = t.shadowRoot.querySelector('.segments .seg-count');
    return count && /^\\d+\\s*\\/\\s*\\d+$/.test(count.textContent.trim()) && count.textContent.trim();`), 30000);
  console.log(`segment after E: ${position}`);
  await photograph(session, 'first-day-similar-segment');
  // Chosen from the row menu of another row, the step plays that row from its first similar segment.
  const other = (await resultRows(session))[1];
  await openRowMenu(session, 1, 'segment-play');
  await chooseRowMenuItem(session, 'segment-play');
  const fromMenu = await until('a similar segment of the row the menu was opened on', () => session.exec(`${SR}
    const t = sr.querySelector('app-transport');
    const count = t.shadowRoot.querySelector('.segments .seg-count');
    return t.item?.fileName === arguments[0] && count && /^\\d+\\s*\\/\\s*\\d+$/.test(count.textContent.trim()) && count.textContent.trim();`, [other]), 30000)
    .catch(async (e) => { throw new Error(`${e.message}: ${await session.exec(`${SR} const t = sr.querySelector('app-transport'); return [t.item?.fileName, t.shadowRoot.querySelector('.segments .seg-count')?.textContent];`)}`); });
  console.log(`segment from the row menu on ${other}: ${fromMenu}`);
}

async function main() {
  makeSound(join(library, 'doors', 'DOORWood_A_01.wav'), 1.5, ['pinknoise']);
  makeSound(join(library, 'doors', 'DOORWood_B_02.wav'), 1.5, ['pinknoise']);
  makeSound(join(library, 'doors', 'door_metal_03.wav'), 2, ['sine', '330']);
  makeSound(join(library, 'weather', 'rain_light.wav'), 2, ['brownnoise']);
  makeSound(join(library, 'weather', 'wind_gust.wav'), 2, ['whitenoise']);
  makeSound(join(outside, 'take_1.wav'), 1, ['sine', '220']);
  makeSound(join(outside, 'take_2.wav'), 1, ['sine', '880']);

  const display = await startXvfb();
  const env = windowProfile(work, display, data, { LANG: 'en_US.UTF-8' });
  let session = await startWindow(env);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  await registerWithAutotag(session);
  await chosenScopeAsChips(session);
  await checkWithTheCheckedTabOpen(session);
  await tagCountsFollowTagging(session, env);
  await rowMenuAndPin(session);
  await similarWithoutModel(session);
  await scratchWaveforms(session);
  await exportBundle(session);
  const pin = await leaveTabsOpen(session);
  await recoversFromAPageCrash();
  stopAll();

  // The next day the audio model is in the data folder.
  execFileSync('/usr/bin/python3', [tinyModels, join(data, 'models', 'clap')]);
  if (!existsSync(join(data, 'models', 'clap', 'audio_model_quantized.onnx'))) throw new Error('the tiny audio model was not made');
  session = await startWindow({ ...env, DISPLAY: await startXvfb() });
  await tabsBackAfterRestart(session, pin);
  await similarWithModel(session);
  await session.close();
  console.log(`first day: ok (screenshots in ${shots})`);
}

runWindowTest('first day', main, { work });
