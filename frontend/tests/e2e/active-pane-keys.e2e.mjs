// The real window with real keys: the list outlined as the one in use is the
// list the keys move and act on, after every road that takes the collection
// pane away or makes the results the pane in use while the keys were in the
// collection's list: Ctrl+W, the tab's ×, "delete collection" from the
// command line, and the command line's "show sound" while a row menu or the
// scope menu is open (then Esc). After each, ↓ moves the results' cursor, C
// checks that row, Space plays it, and the transport shows the results' row,
// not the closed tab's sound. First, a first check mark with a collection
// open beside the results opens the Checked tab beside it, leaving the
// collection shown and the keys in the results. Then C and the Checked tab's
// clear at once, and C three times fast, end in the stored list as the last
// of them says (read by the command line). Last, "show sound" of an
// untagged sound under a tag chip: the chip goes and the sound's folder is
// listed whole. Photographed.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { keys } from './window-keys.mjs';
import { wav } from './wav-file.mjs';
import { fromUsualMachine } from '../../../tests/support/patience.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) requireTool(path, what);

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const NAMES = ['knock_01.wav', 'knock_02.wav', 'knock_03.wav', 'knock_04.wav', 'knock_05.wav', 'knock_06.wav'];
const KEY = { ArrowDown: '\uE015', Escape: '\uE00C', Control: '\uE009', Shift: '\uE008', Space: '\uE00D' };
const SR = `const sr = document.querySelector('app-shell').shadowRoot; const shell = document.querySelector('app-shell');`;
const LIST = (pane) => `${SR} const list = sr.querySelector('.pane.${pane} result-list');`;

const press = (session, x, y, button) => session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
  actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button }, { type: 'pointerUp', button }] }] });
const clickAt = async (session, what, probe, button = 0) => {
  const at = await until(what, probe, 15000);
  await press(session, at.x, at.y, button);
};
const rowAt = (session, pane, index) => session.exec(`${LIST(pane)}
  const row = list?.shadowRoot.querySelector('.row[data-index="' + arguments[0] + '"]');
  if (!row) return null;
  const r = row.getBoundingClientRect();
  return { x: r.left + Math.min(120, r.width / 3), y: r.top + r.height / 2 };`, [index]);
const clickRow = (session, pane, index, button = 0) => clickAt(session, `row ${index} of the ${pane} pane`, () => rowAt(session, pane, index), button);

// Where the keys are and what the user sees: the pane outlined, the list
// holding the focus, each list's current row, the transport's sound.
const seen = (session) => session.exec(`${SR}
  let el = document.activeElement;
  while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
  let list = null;
  for (let n = el; n && !list; n = n.parentNode instanceof ShadowRoot ? n.parentNode.host : n.parentNode) if (n.tagName === 'RESULT-LIST') list = n;
  const pane = (l) => l?.closest('.pane')?.classList[1] ?? null;
  return {
    outlined: [...sr.querySelectorAll('.pane.active')].map((p) => p.classList[1])[0] ?? (sr.querySelector('.pane.collection') ? null : 'result'),
    focused: list ? pane(list) : el?.tagName ?? null,
    current: sr.querySelector('.pane.result result-list')?.cursorRow?.fileName ?? null,
    transport: sr.querySelector('app-transport').shadowRoot.querySelector('.name')?.textContent.trim() ?? null,
    collectionPane: !!sr.querySelector('.pane.collection'),
  };`);

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
  await until(`the rows of "${text}"`, () => session.exec(`${LIST('result')} return list?.rows.length === arguments[0]`, [NAMES.length]));
}

function fail(what, state) {
  throw new Error(`${what}: ${JSON.stringify(state)}`);
}

async function main() {
  mkdirSync(join(library, 'doors'), { recursive: true });
  for (const [i, name] of NAMES.entries()) writeFileSync(join(library, 'doors', name), wav(i * 7, { frames: 4800 }));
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
    return session.exec(`${LIST('result')} return list?.rows.length === arguments[0]`, [NAMES.length]);
  }, 60000, 500);
  mkdirSync(shots, { recursive: true });

  let hits = null;
  // The collection Hits (made again once deleted) open beside the results,
  // the results' cursor on `cursor`, the keys in the collection's list.
  const openHits = async (cursor) => {
    if (hits === null) hits = cli('create', 'collection', '--name', 'Hits', '--in', 'library:Foley', '--q', 'knock', '--take', '3').result.id;
    await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: String(arguments[0]), label: 'Hits', smart: false } })`, [hits]);
    await until('Hits listed beside the results', () => session.exec(`${LIST('collection')} return list?.rows.length === 3`), 15000);
    await search(session, 'knock');
    await clickRow(session, 'result', cursor);
    await clickRow(session, 'collection', 1);
    const s = await until('the keys in the collection', async () => { const x = await seen(session); return x.focused === 'collection' && x.outlined === 'collection' && x; }, 10000)
      .catch(async (e) => fail(e.message, await seen(session)));
    return s;
  };

  // A first check mark with Hits beside the results: Checked opens beside Hits, which stays shown.
  await openHits(0);
  await clickRow(session, 'result', 0);
  await keys(session, 'c');
  const aside = await until('the Checked tab opened', () => session.exec(`${SR} const t = shell.collectionTabs;
    return t.openIds.has('sys-check') && { active: t.active, open: [...t.openIds], pane: shell.centre.activePane,
      rows: sr.querySelector('.pane.collection result-list').rows.map((r) => r.fileName) };`), 10000);
  if (aside.active !== String(hits) || aside.pane !== 'result' || aside.rows.length !== 3) fail('the first check mark beside Hits', aside);
  writeFileSync(join(shots, 'active-pane-checked-beside-collection.png'), await session.screenshot());
  console.log(`a first check mark opened Checked beside Hits, which stays shown: ${JSON.stringify(aside)}`);
  await session.exec(`const shell = document.querySelector('app-shell'); shell.collectionTabs.close('sys-check'); shell.setLayout({ openCheckListOnCheck: false });`);

  const paneGone = () => until('the collection pane gone', async () => !(await seen(session)).collectionPane, 15000);
  const menuOpen = (which) => session.exec(which === 'row' ? `${LIST('collection')} return list.rowMenu()?.open === true`
    : `return document.querySelector('ov-context-menu.scope-menu')?.open === true`);
  // `show sound` of knock_05 while a menu is open, then Esc.
  const showSoundBehind = async (which) => {
    if (which === 'row') await clickRow(session, 'collection', 0, 2);
    else await keys(session, KEY.Control, KEY.Shift, 'f');
    await until(`the ${which} menu`, () => menuOpen(which), 10000);
    cli('show', 'sound', join(library, 'doors', NAMES[4]));
    await until('the sound shown in the results', () => session.exec(`${SR} return shell.centre.activePane === 'result'
      && sr.querySelector('.pane.result result-list')?.cursorRow?.fileName === arguments[0]`, [NAMES[4]]), 15000);
    await keys(session, KEY.Escape);
    await until(`the ${which} menu closed`, async () => !(await menuOpen(which)), 10000);
  };
  const ROADS = [
    { name: 'Ctrl+W closes the collection tab', cursor: 2, run: async () => { await keys(session, KEY.Control, 'w'); await paneGone(); } },
    { name: 'the tab\'s × closes it', cursor: 1, run: async () => {
      await clickAt(session, 'the tab\'s ×', () => session.exec(`${SR} const tab = sr.querySelector('.pane.collection result-tab-bar').shadowRoot.querySelector('[data-id="' + arguments[0] + '"]');
        const b = tab?.shadowRoot?.querySelector('.close'); if (!b) return null; const r = b.getBoundingClientRect(); return r.width > 0 && { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [String(hits)]));
      await paneGone();
    } },
    { name: 'show sound with the row menu open, then Esc', cursor: 0, shows: NAMES[4], run: () => showSoundBehind('row') },
    { name: 'show sound with the scope menu open, then Esc', cursor: 0, shows: NAMES[4], run: () => showSoundBehind('scope') },
    { name: 'delete collection from the command line', cursor: 3, run: async () => {
      cli('delete', 'collection', 'collection:Hits', '--yes');
      hits = null;
      await paneGone();
    } },
  ];
  const failures = [];
  for (const road of ROADS) {
    const before = await openHits(road.cursor);
    await road.run();
    const current = road.shows ?? NAMES[road.cursor];
    const after = await until('the window settled', async () => { const s = await seen(session); return s.current === current && s; }, 10000)
      .catch(async (e) => fail(`${road.name}: ${e.message}`, await seen(session)));
    const want = { outlined: 'result', focused: 'result', current, transport: current };
    const problems = [];
    if (after.outlined !== want.outlined || after.focused !== want.focused) problems.push(`the keys are not on the outlined list: ${JSON.stringify(after)}`);
    if (after.transport !== current) problems.push(`the transport shows ${after.transport}, not the results' ${current} (the closed tab's was ${before.transport})`);
    // ↓ moves the results' cursor, C checks that row, Space plays it.
    await keys(session, KEY.ArrowDown);
    const next = NAMES[NAMES.indexOf(current) + 1];
    const moved = await until('↓ to move the results', async () => (await seen(session)).current === next, 3000).catch(() => false);
    if (!moved) problems.push(`↓ left the results' cursor on ${(await seen(session)).current}, not ${next}`);
    await keys(session, 'c');
    const checked = await until('C to check the row', () => session.exec(`${SR} const row = sr.querySelector('.pane.result result-list').cursorRow;
      return row && shell.playback.checkedKeys.has(row.libraryId + ':' + row.id) && row.fileName;`), 3000).catch(() => false);
    if (checked !== next) problems.push(`C checked ${JSON.stringify(await session.exec(`${SR} return [...shell.playback.checkedKeys]`))}, not ${next}`);
    await keys(session, KEY.Space);
    const played = await until('Space to play the row', () => session.exec(`${SR} return shell.playback.playingItem?.fileName ?? null`), 3000).catch(() => null);
    if (played !== next) problems.push(`Space played ${played}, not ${next}`);
    if (problems.length) {
      writeFileSync(join(shots, `active-pane-failed-${ROADS.indexOf(road)}.png`), await session.screenshot());
      failures.push(`${road.name}:\n  ${problems.join('\n  ')}`);
      console.log(`FAIL  ${road.name}`);
    } else {
      console.log(`ok    ${road.name}: ↓, C and Space acted on ${next} in the results`);
    }
    // Stopped, and no check mark left.
    await session.exec(`void document.querySelector('app-shell').playback.stop()`);
    await until('the checks cleared', () => session.execAsync(`const done = arguments[arguments.length - 1];
      const playback = document.querySelector('app-shell').playback;
      window.__orvane.invoke('check_keys', {}).then(async (stored) => {
        if (stored.length) await window.__orvane.invoke('check_clear', {});
        await playback.reloadChecks();
        done(stored.length === 0 && playback.checkedKeys.size === 0);
      }, () => done(false));`), 10000, 200);
  }
  writeFileSync(join(shots, 'active-pane-after-roads.png'), await session.screenshot());

  // Check marks end as the last key or click says, in the stored list the
  // command line reads too, though the program runs each write as a task of
  // its own: C then the Checked tab's clear at once, and C pressed three times fast.
  await session.exec(`document.querySelector('app-shell').collectionTabs.openFromTree({ double: true, selection: { id: 'sys-check', label: 'Checked', smart: false } })`);
  await until('the Checked tab shown', () => session.exec(`${SR} return shell.collectionTabs.active === 'sys-check' && !!sr.querySelector('.pane.collection .coll-bar .rb.clear')`), 15000);
  const storedChecks = () => (cli('search', 'sounds', 'checked:', '--all').items ?? []).map((s) => s.path.split('/').pop()).sort();
  const checksShown = () => session.exec(`${SR} const list = (p) => sr.querySelector('.pane.' + p + ' result-list');
    const results = list('result');
    return { listed: list('collection').rows.map((r) => r.fileName).sort(),
      marked: [...results.shadowRoot.querySelectorAll('.row.checked')].map((r) => results.rows[Number(r.dataset.index)].fileName).sort() };`);
  const checksSettle = async (what, want) => {
    const same = (x) => JSON.stringify(x) === JSON.stringify(want);
    const s = await until(what, async () => { const w = { ...(await checksShown()), stored: storedChecks() };
      return same(w.listed) && same(w.marked) && same(w.stored) && w; }, 15000, 200)
      .catch(async (e) => fail(e.message, { ...(await checksShown()), stored: storedChecks() }));
    // Read once more: a write still under way would change the stored list.
    s.storedAgain = storedChecks();
    if (!same(s.storedAgain)) fail(`${what}: the stored list moved`, s);
    return s;
  };
  await clickRow(session, 'result', 0);
  await keys(session, 'c');
  await clickAt(session, 'the Checked tab\'s clear button', () => session.exec(`${SR} const b = sr.querySelector('.pane.collection .coll-bar .rb.clear');
    const r = b?.getBoundingClientRect(); return r && r.width > 0 && { x: r.left + r.width / 2, y: r.top + r.height / 2 };`));
  await until('the clear asked', () => session.exec(`return !!document.querySelector('ov-confirm-dialog')?.shadowRoot?.querySelector('.btn.confirm')`), 10000);
  await keys(session, '\uE007');
  console.log(`C then clear: ${JSON.stringify(await checksSettle('C then clear leaving nothing checked', []))}`);
  await clickRow(session, 'result', 1);
  await session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [0, 1, 2].flatMap(() => [{ type: 'keyDown', value: 'c' }, { type: 'keyUp', value: 'c' }]) }] });
  console.log(`C C C: ${JSON.stringify(await checksSettle('C C C leaving the row checked', [NAMES[1]]))}`);
  writeFileSync(join(shots, 'active-pane-check-marks.png'), await session.screenshot());

  // A tag chip the sound shown does not carry leaves with it.
  cli('create', 'tag', '--name', 'Wood');
  cli('update', 'sound', join(library, 'doors', NAMES[0]), '--add-tag', 'Wood');
  await clickAt(session, 'the tag Wood in the tag tree', () => session.exec(`${SR}
    const row = [...sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree').shadowRoot.querySelectorAll('.row[data-tag-id]')]
      .find((r) => r.textContent.includes('Wood'));
    if (!row) return null; const r = row.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`));
  await until('the results under the chip', () => session.exec(`${LIST('result')} return shell.search.tags.length === 1 && list.rows.length === 1`), 15000);
  cli('show', 'sound', join(library, 'doors', NAMES[1]));
  const underChip = await until('the sound shown', () => session.exec(`${LIST('result')}
    const chips = [...(sr.querySelector('search-bar').shadowRoot.querySelector('tag-chips')?.shadowRoot.querySelectorAll('ov-chip') ?? [])].map((c) => c.textContent.trim());
    return list.cursorRow?.fileName === arguments[0] && { chips, rows: list.rows.length, hits: sr.querySelector('.pane.result .hits')?.textContent.trim() ?? null };`, [NAMES[1]]), 15000);
  if (underChip.chips.length !== 0 || underChip.rows !== NAMES.length) fail('show sound of an untagged sound under the Wood chip', underChip);
  // The tag tree counts the list shown: Wood's one sound is in it.
  underChip.woodCount = await until('the tag tree counting the list', () => session.exec(`${SR}
    const row = [...sr.querySelector('tag-section').shadowRoot.querySelector('tag-tree').shadowRoot.querySelectorAll('.row[data-tag-id]')]
      .find((r) => r.textContent.includes('Wood'));
    const text = row?.querySelector('.count')?.textContent.trim() ?? row?.textContent.replace('Wood', '').trim();
    return (text ?? '').startsWith('1 /') && text;`), 10000).catch(async (e) => fail(e.message, underChip));
  writeFileSync(join(shots, 'active-pane-show-sound-under-chip.png'), await session.screenshot());
  console.log(`show sound under a chip it does not match: ${JSON.stringify(underChip)}`);
  await session.close();
  if (failures.length) throw new Error(`the keys left the outlined list:\n${failures.join('\n')}`);
  console.log('active pane keys end to end: ok');
}

runWindowTest('active pane keys end to end', main, { work });
