// The real program under Xvfb, driven through WebKitWebDriver. While it runs,
// its library's folder is deleted and made again with all but one sound copied
// back (the freed inode given back, as ext4 does): the row shows the held
// removal until the sound is copied in too, and then clears by itself. Then it
// is started again after its library's folder was replaced (the old one kept
// aside, so the new one has another identity). A copy holding one of its twenty sounds is the
// library's own folder: its row shows the held removal waiting for the user's
// word, not a missing root, and "Library Locations" does not open; the library
// menu's Rescan says how many sounds leave the catalogue before it confirms. With
// real-time updates off nothing holds such a removal beforehand: the Rescan's
// comparison finds it and asks again with its count before confirming. An empty
// folder in its place (a disk that did not mount) shows the missing root.
//   node replaced-folder.e2e.mjs --program build/app/orvane --seed build/frontend/tests/seed_library
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, renameSync, rmSync, rmdirSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, endProgram, requireTool, runWindowTest, showTheme, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = argv.includes('--screenshots') ? arg('--screenshots') : null;

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-replaced-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const aside = join(work, 'Foley.old');
const SOUNDS = Array.from({ length: 20 }, (_, i) => `hit_${String(i).padStart(2, '0')}`);

const H = `
  const q = (root, ...sels) => { let el = root; for (const s of sels) { if (!el) return null; el = (el.shadowRoot || el).querySelector(s); } return el; };
  const shell = document.querySelector('app-shell');
  const tree = q(shell, 'library-tree');
  const row = q(tree, '.row[data-key="lib:1"]');
`;
const exec = (s, body, args = []) => s.exec(`${H}\n${body}`, args);
// An element anywhere below the document, shadow roots included; the library menu's Rescan.
const DEEP = `const deep = (root, sel) => {
    const hit = root.querySelector(sel);
    if (hit) return hit;
    for (const el of root.querySelectorAll('*')) {
      const found = el.shadowRoot && deep(el.shadowRoot, sel);
      if (found) return found;
    }
    return null;
  };
  const rescanItem = () => { const m = deep(document, 'ov-context-menu.library-menu'); return m && deep(m.shadowRoot ?? m, '[data-testid="rescan"]'); };`;
const invoke = (s, name, args) => s.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke(arguments[0], arguments[1]).then((v) => done({ v }), (e) => done({ e: String(e) }));`, [name, args])
  .then((r) => {
    if (r.e) throw new Error(r.e);
    return r.v;
  });

// What the library's row shows: its count, and its warning mark with the mark's kind and text.
const libraryRow = (s) => exec(s, `if (!row) return null;
  const warn = q(row, '.warn');
  return { count: q(row, '.count')?.textContent.trim() ?? '', warn: warn ? { held: warn.classList.contains('sync-held'), title: warn.getAttribute('title') } : null };`);
const locationsOpen = (s) => exec(s, `const d = document.querySelector('library-locations-dialog'); return !!(d && d.open);`);

const step = (what) => console.log(`-- ${what}`);

// A folder made at `path` with the inode number of the folder deleted there,
// as `rm -rf; mkdir` often gets on ext4: ext4 gives a new folder the lowest
// free number of the group it picks, so spare folders beside it take the
// lower ones until one gets it (once the kernel let the old one go), and that
// one is moved to the path. Others writing to the same disk may take it
// first: then the folder has another inode, and is held as a copy all the same.
async function makeFolderWithInode(path, inode) {
  const spares = [];
  let given = false;
  const deadline = Date.now() + 5000;
  for (let i = 0; !given && Date.now() < deadline; i += 1) {
    const spare = `${path}.spare-${i}`;
    mkdirSync(spare);
    const got = statSync(spare).ino;
    if (got === inode) {
      renameSync(spare, path);
      given = true;
    } else if (got < inode) {
      spares.push(spare);
    } else {
      rmdirSync(spare);
      await sleep(1);
    }
  }
  for (const spare of spares) rmdirSync(spare);
  if (!given) mkdirSync(path);
  return given;
}

async function photograph(s, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await showTheme(s, theme);
    await sleep(300);
    writeFileSync(join(shots, `${name}-${theme}.png`), await s.screenshot());
  }
}

async function startProgram(driver) {
  const s = await Session.create(driver, program);
  await until('the front-end takes over from the splash', () =>
    exec(s, `return !!shell && shell.dataset.startupHomeDone === '1'`), 60000);
  return s;
}

// The start-up check has answered: the list of libraries it found missing.
const startupMissing = (s) => until('the start-up presence check', () => invoke(s, 'get_startup_missing_libraries', {}), 60000);

async function main() {
  mkdirSync(library, { recursive: true });
  for (const name of SOUNDS) {
    execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', join(library, `${name}.wav`), 'synth', '0.05', 'sine', '440']);
  }
  execFileSync(seed, [data, 'Foley', library]);
  const display = await startXvfb();
  const driver = await startDriver(windowProfile(work, display, data));

  step('first start: the library is scanned in its own folder');
  let s = await startProgram(driver);
  await until('the first-start hint', () => exec(s, `return !!document.querySelector('ov-info-popup')`), 10000);
  await exec(s, `q(document.querySelector('ov-info-popup'), 'button').click()`);
  await until('the library row counts its 20 sounds', async () => (await libraryRow(s))?.count === '20', 60000);

  step('the folder deleted and made again while the program runs, one sound not copied back yet');
  const backup = join(work, 'Foley.backup');
  mkdirSync(backup);
  const copyWithTime = (from, to) => {
    copyFileSync(from, to);
    const was = statSync(from);
    utimesSync(to, was.atime, was.mtime);
  };
  for (const name of SOUNDS) copyWithTime(join(library, `${name}.wav`), join(backup, `${name}.wav`));
  const inode = statSync(library).ino;
  rmSync(library, { recursive: true });
  console.log(`-- made again ${(await makeFolderWithInode(library, inode)) ? 'with its inode given back' : 'with another inode'}`);
  const late = `${SOUNDS[3]}.wav`;
  for (const name of SOUNDS) {
    if (`${name}.wav` !== late) copyWithTime(join(backup, `${name}.wav`), join(library, `${name}.wav`));
  }
  const remadeHeld = await until('the row to show the held removal of the sound not copied back', async () => {
    const r = await libraryRow(s);
    return r?.warn?.held ? r : null;
  }, 60000);
  if (!/\b1\b/.test(remadeHeld.warn.title) || !/20/.test(remadeHeld.warn.title)) throw new Error(`the held removal's text: ${remadeHeld.warn.title}`);
  if (remadeHeld.count !== '20') throw new Error(`every sound stays while the copy lacks one: ${remadeHeld.count}`);
  console.log(`-- held: ${remadeHeld.warn.title}`);
  await photograph(s, 'remade-folder-held-removal');
  copyWithTime(join(backup, late), join(library, late));
  const whole = await until('the hold to clear once the copy holds every sound', async () => {
    const r = await libraryRow(s);
    return r && !r.warn && r.count === '20' ? r : null;
  }, 30000);
  console.log(`-- cleared: ${JSON.stringify(whole)}`);
  await photograph(s, 'remade-folder-whole-again');
  await endProgram('SIGTERM');
  await s.close();

  step('started again on a copy holding one of its sounds');
  renameSync(library, aside);
  mkdirSync(library);
  const kept = `${SOUNDS[7]}.wav`;
  copyFileSync(join(aside, kept), join(library, kept));
  const was = statSync(join(aside, kept));
  utimesSync(join(library, kept), was.atime, was.mtime);
  s = await startProgram(driver);
  const missing = await startupMissing(s);
  if (missing.length !== 0) throw new Error(`the start-up check found the copy missing: ${JSON.stringify(missing)}`);
  // The watcher holds the removal of the other nineteen until the user confirms it.
  const held = await until('the row to show the held removal', async () => {
    const r = await libraryRow(s);
    return r?.warn?.held ? r : null;
  }, 60000);
  if (!/19/.test(held.warn.title) || !/20/.test(held.warn.title)) throw new Error(`the held removal's text: ${held.warn.title}`);
  if (held.count !== '20') throw new Error(`every sound stays until the removal is confirmed: ${held.count}`);
  if (await locationsOpen(s)) throw new Error('"Library Locations" opened for a library whose folder is there');
  console.log('-- the row shows the removal waiting for the user, no missing root');
  await photograph(s, 'replaced-folder-held-removal');
  // The held removal's text asks for a rescan: the library menu's Rescan says how many sounds
  // leave the catalogue and what goes with them before it confirms the removal.
  await exec(s, `const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, button: 2, clientX: r.left + 40, clientY: r.top + r.height / 2 }));`);
  await until('the library menu\'s Rescan', () => exec(s, `${DEEP} const item = rescanItem(); return !!item && item.getBoundingClientRect().width > 0;`), 15000);
  await exec(s, `${DEEP} rescanItem().click();`);
  const question = await until('the rescan question', () => exec(s, `${DEEP} const d = deep(document, 'ov-delete-confirm-dialog');
    const lines = d ? [...d.shadowRoot.querySelectorAll('.message .line')].map((l) => l.textContent.trim()) : [];
    return lines.length ? lines : null;`), 15000);
  console.log(`-- the rescan asks: ${JSON.stringify(question)}`);
  const said = question.join('\n');
  if (!/19/.test(said) || !/評価|rating/.test(said) || !/タグ|tags/.test(said) || !/コレクション|collection/.test(said)) {
    throw new Error(`the rescan question does not say what leaves the catalogue: ${said}`);
  }
  await photograph(s, 'replaced-folder-rescan-question');
  await exec(s, `${DEEP} deep(document, 'ov-delete-confirm-dialog').shadowRoot.querySelector('footer button.confirm').click();`);
  const rescanned = await until('the rescan to take the other nineteen out', async () => {
    const r = await libraryRow(s);
    return r?.count === '1' && !r.warn ? r : null;
  }, 60000);
  console.log(`-- rescanned: ${JSON.stringify(rescanned)}`);
  await endProgram('SIGTERM');
  await s.close();

  step('real-time updates off, the folder replaced by a copy lacking two of its three sounds');
  // Nothing holds the removal while the program does not follow the folder:
  // the rescan's first question has no count to give. Its comparison finds
  // the two missing, and it asks again with that count before confirming.
  for (const name of SOUNDS.slice(0, 2)) copyFileSync(join(aside, `${name}.wav`), join(library, `${name}.wav`));
  s = await startProgram(driver);
  await until('the row counts its three sounds', async () => (await libraryRow(s))?.count === '3', 60000);
  await invoke(s, 'set_library_watch', { libraryId: 1, enabled: false });
  const second = join(work, 'Foley.second');
  renameSync(library, second);
  mkdirSync(library);
  copyFileSync(join(second, kept), join(library, kept));
  utimesSync(join(library, kept), was.atime, was.mtime);
  await exec(s, `const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, button: 2, clientX: r.left + 40, clientY: r.top + r.height / 2 }));`);
  await until('the library menu\'s Rescan', () => exec(s, `${DEEP} const item = rescanItem(); return !!item && item.getBoundingClientRect().width > 0;`), 15000);
  await exec(s, `${DEEP} rescanItem().click();`);
  const dialogLines = `${DEEP} const d = deep(document, 'ov-delete-confirm-dialog');
    return d ? [...d.shadowRoot.querySelectorAll('.message .line')].map((l) => l.textContent.trim()) : [];`;
  const asked = await until('the rescan question', async () => {
    const lines = await exec(s, dialogLines);
    return lines.length ? lines : null;
  }, 15000);
  if (asked.length !== 1) throw new Error(`with nothing held the first question has no count: ${JSON.stringify(asked)}`);
  await exec(s, `${DEEP} deep(document, 'ov-delete-confirm-dialog').shadowRoot.querySelector('footer button.confirm').click();`);
  const counted = await until('the question with the count the comparison found', async () => {
    const lines = await exec(s, dialogLines);
    return lines.length > 1 ? lines : null;
  }, 60000);
  console.log(`-- the comparison asks: ${JSON.stringify(counted)}`);
  const told = counted.join('\n');
  if (!/\b2\b/.test(told) || !/評価|rating/.test(told) || !/タグ|tags/.test(told) || !/コレクション|collection/.test(told)) {
    throw new Error(`the second question does not say what leaves the catalogue: ${told}`);
  }
  if ((await libraryRow(s))?.count !== '3') throw new Error('a sound left the catalogue before the user answered');
  await photograph(s, 'replaced-folder-rescan-counted');
  await exec(s, `${DEEP} deep(document, 'ov-delete-confirm-dialog').shadowRoot.querySelector('footer button.confirm').click();`);
  await until('the confirmed rescan to take the two out', async () => (await libraryRow(s))?.count === '1', 60000);
  console.log('-- confirmed: the two left the catalogue');
  await endProgram('SIGTERM');
  await s.close();

  step('started again on an empty folder in its place');
  renameSync(library, `${library}.copy`);
  mkdirSync(library);
  s = await startProgram(driver);
  const gone = await startupMissing(s);
  if (JSON.stringify(gone) !== '[1]') throw new Error(`the start-up check missed the empty folder: ${JSON.stringify(gone)}`);
  const shown = await until('the row to show the missing root', async () => {
    const r = await libraryRow(s);
    return r?.warn && !r.warn.held ? r : null;
  }, 60000);
  if (!/ルートフォルダが見つかりません|Root folder not found/.test(shown.warn.title)) throw new Error(`the row's mark: ${JSON.stringify(shown)}`);
  await until('"Library Locations" opened by the start-up check', () => locationsOpen(s), 30000);
  await photograph(s, 'replaced-folder-missing-root');
  console.log('-- the row shows the missing root and "Library Locations" lists it');
  await endProgram('SIGTERM');
  await s.close();
  console.log('replaced folder end to end: ok');
}

runWindowTest('replaced folder end to end', main, { work });
