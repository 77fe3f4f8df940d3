// The real program under Xvfb, driven through WebKitWebDriver, killed while
// the first scan of a folder it registers with UCS auto-tagging is still
// running: its next start takes that scan up again by itself, shows it on the
// library's row and in its progress notice, and finishes it with every file
// listed, tagged by its UCS name, and the library kept. The restarted scan is
// photographed (build/screenshots/window-resumed-scan.png).
//   node resume-scan.e2e.mjs --program build/app/orvane --screenshots build/screenshots
import { execFileSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, endProgram, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-resume-'));
const data = join(work, 'data');
const library = join(work, 'Hits');
// A scan that is still running when the program is killed, on a light
// fixture: the scan reads every chunk header of each file, so each file is
// one short sound followed by many empty chunks, and every name in a folder
// is a link to that folder's one file.
const FOLDERS = 60;
const PER_FOLDER = 50;
const FILES = FOLDERS * PER_FOLDER;
const EMPTY_CHUNKS = 20000;

// A mono 16-bit WAV of 64 samples, then EMPTY_CHUNKS chunks of nothing.
function wav(seed) {
  const samples = 64;
  const b = Buffer.alloc(44 + samples * 2 + EMPTY_CHUNKS * 8);
  b.write('RIFF', 0);
  b.writeUInt32LE(b.length - 8, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) b.writeInt16LE(Math.round(8000 * Math.sin((i + seed) / 3)), 44 + i * 2);
  for (let k = 0, at = 44 + samples * 2; k < EMPTY_CHUNKS; k++, at += 8) b.write('JUNK', at);
  return b;
}

function makeLibrary() {
  for (let f = 0; f < FOLDERS; f++) {
    const dir = join(library, `take_${String(f).padStart(2, '0')}`);
    mkdirSync(dir, { recursive: true });
    // UCS names: the category DOORS, its subcategory WOOD.
    const first = join(dir, 'DOORWood_Hit_0000.wav');
    writeFileSync(first, wav(f));
    for (let i = 1; i < PER_FOLDER; i++) linkSync(first, join(dir, `DOORWood_Hit_${String(i).padStart(4, '0')}.wav`));
  }
}

const H = `
  const q = (root, ...sels) => { let el = root; for (const s of sels) { if (!el) return null; el = (el.shadowRoot || el).querySelector(s); } return el; };
  const shell = document.querySelector('app-shell');
  const tree = q(shell, 'library-tree');
`;
const exec = (s, body, args = []) => s.exec(`${H}\n${body}`, args);
const invoke = (s, name, args) => s.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke(arguments[0], arguments[1]).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`, [name, args])
  .then((r) => {
    if (!r.ok) throw new Error(`${name}: ${r.e}`);
    return r.v;
  });

// The library's scan as its row knows it, while files are being counted through.
const scanning = (s) => exec(s, `for (const p of tree?.progress?.values() ?? []) {
    if (p.phase === 'scanning' && p.processed > 0 && p.processed < p.total) return { ...p, status: q(tree, '.row .status')?.textContent ?? '' };
  }
  return null;`);
const notices = (s, kind) => exec(s, `return [...q(shell, 'ov-toast').shadowRoot.querySelectorAll('.toast')]
  .filter((t) => t.dataset.kind === arguments[0]).map((t) => t.querySelector('.text').textContent)`, [kind]);

async function startProgram(driver) {
  const s = await Session.create(driver, program);
  await until('the front-end takes over from the splash', () => exec(s, `return !!shell && shell.dataset.startupHomeDone === '1'`), 60000);
  return s;
}

const step = (what) => console.log(`-- ${what}`);

async function registerAndKill(driver) {
  const s = await startProgram(driver);
  await until('the first-start hint', () => exec(s, `return !!document.querySelector('ov-info-popup')`), 10000);
  await exec(s, `q(document.querySelector('ov-info-popup'), 'button').click()`);
  await exec(s, `shell.addLibraryFolders([arguments[0]])`, [library]);
  await until('the registration dialog', () => exec(s, `return !!q(document.querySelector('add-library-dialog'), '.primary')`), 10000);
  // UCS auto-tagging switched on, as a user asks for it.
  const ucs = await exec(s, `const toggle = [...(q(document.querySelector('add-library-dialog'), '.btn.toggle')?.parentElement?.querySelectorAll('.btn.toggle') ?? [])]
      .find((b) => /UCS/.test(b.textContent));
    if (!toggle) return null;
    toggle.click();
    return toggle.getAttribute('aria-pressed');`);
  await until('UCS auto-tagging on', () => exec(s, `return [...q(document.querySelector('add-library-dialog'), '.btn.toggle').parentElement.querySelectorAll('.btn.toggle')]
    .some((b) => /UCS/.test(b.textContent) && b.getAttribute('aria-pressed') === 'true')`), 5000)
    .catch((e) => { throw new Error(`${e.message} (the toggle said ${ucs})`); });
  await exec(s, `q(document.querySelector('add-library-dialog'), '.primary').click()`);
  const caught = await until('the first scan half-way', () => scanning(s), 60000, 20);
  step(`killed at ${caught.processed} / ${caught.total}`);
  await endProgram('SIGKILL');
  await s.close();
}

async function main() {
  makeLibrary();
  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const driver = await startDriver(env);

  step('first start: the folder registered, the program killed during its scan');
  await registerAndKill(driver);

  step('next start');
  const s = await startProgram(driver);
  const resumed = await until('the cut-off scan under way again', () => scanning(s), 60000, 20);
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, 'window-resumed-scan.png'), await s.screenshot());
  step(`restarted: ${resumed.status}`);
  if (!/\d+ \/ [\d,]+/.test(resumed.status)) throw new Error(`the row's scan status: ${JSON.stringify(resumed.status)}`);
  // A first registration runs again as one: it says so when it is done.
  const ready = await until('the registration notice', async () => (await notices(s, 'info')).find((t) => t.includes('Hits')), 120000);
  await until('the scan off the row', () => exec(s, `return !tree.progress.has(1)`), 10000);
  const libs = await invoke(s, 'list_libraries', {});
  if (libs.length !== 1 || libs[0].fileCount !== FILES) throw new Error(`the libraries after the scan: ${JSON.stringify(libs)}`);
  const left = await invoke(s, 'list_unfinished_scans', {});
  if (left.length !== 0) throw new Error(`scans still marked unfinished: ${JSON.stringify(left)}`);
  // Every sound tagged by its UCS name, those the cut-off run had stored too.
  const tagged = execFileSync(program, ['search', 'sounds', '--tag', 'UCS/DOORS/WOOD', '--all', '--format', 'ids'], { env })
    .toString().split('\n').filter(Boolean).length;
  if (tagged !== FILES) throw new Error(`sounds tagged UCS/DOORS/WOOD after the resumed scan: ${tagged} of ${FILES}`);
  const errors = await notices(s, 'error');
  if (errors.length !== 0) throw new Error(`error notices: ${JSON.stringify(errors)}`);
  step(`finished: "${ready}", ${libs[0].fileCount} files, ${tagged} tagged`);
  await endProgram('SIGTERM');
  await s.close();
  console.log(`resumed scan end to end: ok (screenshot in ${shots})`);
}

runWindowTest('resumed scan end to end', main, { work });
