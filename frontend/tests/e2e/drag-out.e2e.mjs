// Dragging sounds out of the real window to another program on the same X
// display: the pointer is moved and pressed through the X test extension, so
// WebKit and GTK run the drags a user's hand would. A result row dragged onto
// the test's GTK drop target delivers its file as text/uri-list; a range
// selected on the transport right after it is cut into a clip (in the
// default clip folder, made in a home that had no Documents folder) that the
// drop receives, and the press after that selects as ever (a drag's end leaves no
// button held in the page); file lists copied by the window are read by
// another program and back.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { SKIPPED, Session, requireTool, runWindowTest, sleep, startDriver, startXvfb, stopAll, until, windowProfile } from './webdriver.mjs';
import { HelperProgram } from './helper-program.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const dropTarget = arg('--drop-target');
const desktopDriver = arg('--desktop-driver');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-drag-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const RATE = 48000;

function makeSound(path, seconds, synth) {
  mkdirSync(dirname(path), { recursive: true });
  execFileSync('sox', ['-n', '-r', String(RATE), '-b', '16', '-c', '2', path, 'synth', String(seconds), ...synth]);
}


const invoke = (session, name, args) => session.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke(arguments[0], arguments[1]).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e && e.message || e) }));`, [name, args]);

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`
    const input = document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
}

// Where the page's (0, 0) is on the screen: the pointer is put on the screen
// and the page tells where it saw it.
async function pageOrigin(session, pointer) {
  await session.exec(`window.addEventListener('mousemove', (e) => { window.__seen = { x: e.clientX, y: e.clientY }; }, true);`);
  for (const [x, y] of [[400, 300], [200, 200], [600, 400]]) {
    await session.exec('window.__seen = null');
    await pointer.send(`move ${x} ${y}`);
    const seen = await until('the page to see the pointer', () => session.exec('return window.__seen'), 2000).catch(() => null);
    if (seen) return { x: x - seen.x, y: y - seen.y };
  }
  throw new Error('the page never saw the pointer');
}

// Presses at `from`, moves in steps to `to` and releases. With a drop target
// the release waits until the target has answered two positions there: a
// source sends the next position only once it has the answer to the last, so
// by then it knows the target takes the drop.
async function dragTo(pointer, from, to, target = null) {
  await pointer.send(`move ${from.x} ${from.y}`);
  await sleep(100);
  await pointer.send('down');
  await sleep(100);
  for (let i = 1; i <= 30; i++) {
    await pointer.send(`move ${Math.round(from.x + ((to.x - from.x) * i) / 30)} ${Math.round(from.y + ((to.y - from.y) * i) / 30)}`);
    await sleep(25);
  }
  if (target) {
    const needed = target.motions + 2;
    let i = 0;
    await until('the drop target to answer the drag', async () => {
      await pointer.send(`move ${to.x + (++i % 2)} ${to.y}`);
      return target.motions >= needed;
    }, 20000, 50);
  } else {
    await pointer.send(`move ${to.x} ${to.y}`);
  }
  await pointer.send('up');
}

// Frames of a PCM WAV: its data chunk's size over its block align.
function wavFrames(path) {
  const b = readFileSync(path);
  let align = 0;
  for (let at = 12; at + 8 <= b.length; at += 8 + b.readUInt32LE(at + 4) + (b.readUInt32LE(at + 4) & 1)) {
    const id = b.toString('latin1', at, at + 4);
    if (id === 'fmt ') align = b.readUInt16LE(at + 20);
    if (id === 'data') return b.readUInt32LE(at + 4) / align;
  }
  return -1;
}

const paths = (uris) => uris.map((u) => fileURLToPath(u));

async function main() {
  const slam = join(library, 'doors', 'door slam.wav');
  const creak = join(library, 'doors', 'door_creak.wav');
  makeSound(slam, 2, ['pinknoise']);
  makeSound(creak, 2, ['sine', '330']);
  execFileSync(seed, [data, 'Foley', library]);

  // No display, no drag: skipped, except in CI, where the install step provides Xvfb.
  const display = await startXvfb().catch((e) => {
    if (process.env.CI) throw e;
    console.log(`no virtual display could be started (${e.message}); skipping`);
    stopAll();
    process.exit(SKIPPED);
  });
  const env = windowProfile(work, display, data);
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  const pointer = new HelperProgram(desktopDriver, [], env);
  await pointer.take('READY');
  // The drop target is mapped after the window, so it lies above it.
  const target = new HelperProgram(dropTarget, ['1150', '650'], env);
  await target.take('READY');
  const onTarget = { x: 1250, y: 750 };
  const origin = await pageOrigin(session, pointer);

  await until('both sounds listed', async () => {
    await search(session, 'door');
    return (await session.exec(`return document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot.querySelectorAll('.row').length`)) === 2;
  }, 60000, 1000);

  // --- a result row ------------------------------------------------------
  // The row the transport does not hold: dragged, it becomes the selection
  // and its file alone is dropped.
  const first = await until('the transport to hold the selected sound', () => session.exec(`
    const t = document.querySelector('app-shell').transport;
    return !!t && !!t.item && t.frames > 0 ? t.item.absolutePath : null;`), 30000);
  const other = first === slam ? creak : slam;
  const row = await session.exec(`
    const list = document.querySelector('app-shell').shadowRoot.querySelector('result-list');
    const rows = [...list.shadowRoot.querySelectorAll('.row')];
    const r = rows.find((el) => el.textContent.includes(arguments[0])).getBoundingClientRect();
    return { x: r.left + r.width / 3, y: r.top + r.height / 2 };`, [basename(other, '.wav')]);
  await dragTo(pointer, { x: Math.round(origin.x + row.x), y: Math.round(origin.y + row.y) }, onTarget, target);
  const rowUris = await target.take('END');
  if (JSON.stringify(paths(rowUris)) !== JSON.stringify([other])) {
    throw new Error(`the row's drop delivered ${JSON.stringify(rowUris)}, not ${other}`);
  }
  const selected = await session.exec(`return document.querySelector('app-shell').shadowRoot.querySelector('result-list').selectedRows.map((r) => r.absolutePath)`);
  if (JSON.stringify(selected) !== JSON.stringify([other])) throw new Error(`after the drag the selection is ${JSON.stringify(selected)}`);

  // --- a transport range -------------------------------------------------
  // Right after the row's drag: the first press once a drag has ended is
  // the transport's as any other. The home is a bare one (no Documents
  // folder, no user-dirs.dirs): the default clip folder is made in it.
  const clips = join(work, 'home', 'Documents', 'Orvane', 'Clips');
  if (existsSync(join(work, 'home', 'Documents'))) throw new Error('the home already has a Documents folder');
  const chosen = await invoke(session, 'get_clip_export_dir', {});
  if (!chosen.ok || chosen.value.effective !== clips) throw new Error(`get_clip_export_dir: ${JSON.stringify(chosen)}`);
  const range = { start: RATE / 2, end: RATE };
  const held = await until('the transport to hold the dragged row', () => session.exec(`
    const t = document.querySelector('app-shell').transport;
    return !!t && !!t.item && t.frames > 0 && t.item.absolutePath === arguments[0] ? t.item.absolutePath : null;`, [other]), 30000);
  const wave = await session.exec(`
    const t = document.querySelector('app-shell').transport;
    t.select(arguments[0]);
    const r = t.waveRow().getBoundingClientRect();
    return { x: r.left + (r.width * (arguments[0].start + arguments[0].end)) / 2 / t.frames, y: r.top + r.height / 2 };`, [range]);
  await dragTo(pointer, { x: Math.round(origin.x + wave.x), y: Math.round(origin.y + wave.y) }, onTarget, target);
  const clipUris = await target.take('END');
  if (clipUris.length !== 1) throw new Error(`the range's drop delivered ${JSON.stringify(clipUris)}`);
  const clip = paths(clipUris)[0];
  if (dirname(clip) !== clips) throw new Error(`the clip ${clip} is not in the clip folder ${clips}`);
  const stem = basename(held).replace(/\.wav$/, '');
  if (!new RegExp(`^${stem} \\[0m00\\.500s-0m01\\.000s\\] [0-9a-f]{8}\\.wav$`).test(basename(clip))) {
    throw new Error(`the clip is named ${basename(clip)}`);
  }
  const frames = wavFrames(clip);
  if (frames !== range.end - range.start) throw new Error(`the clip holds ${frames} frames, not ${range.end - range.start}`);

  // And the first press after the clip's drag: a range pressed and dragged
  // outside the selection becomes the selection.
  const span = await session.exec(`
    const t = document.querySelector('app-shell').transport;
    const r = t.waveRow().getBoundingClientRect();
    return { x0: r.left + r.width * 0.6, x1: r.left + r.width * 0.9, y: r.top + r.height / 2, frames: t.frames };`);
  const at = (x) => ({ x: Math.round(origin.x + x), y: Math.round(origin.y + span.y) });
  await dragTo(pointer, at(span.x0), at(span.x1));
  const reselected = await until('the new range selected', () => session.exec(`
    const s = document.querySelector('app-shell').transport.selection;
    return s && s.start !== arguments[0] ? s : null;`, [range.start]), 5000);
  if (Math.abs(reselected.start / span.frames - 0.6) > 0.02 || Math.abs(reselected.end / span.frames - 0.9) > 0.02) {
    throw new Error(`the press after the clip's drag selected ${JSON.stringify(reselected)} of ${span.frames} frames`);
  }

  // --- the clipboard, both ways -------------------------------------------
  const copied = await invoke(session, 'copy_files_to_clipboard', { paths: [slam, creak] });
  if (!copied.ok) throw new Error(`copy_files_to_clipboard: ${copied.error}`);
  const pasted = await pointer.send('paste', 'END');
  if (JSON.stringify(paths(pasted)) !== JSON.stringify([slam, creak])) {
    throw new Error(`another program read ${JSON.stringify(pasted)} from the clipboard`);
  }
  await pointer.send(`copy ${pathToFileURL(creak).href}`);
  const read = await invoke(session, 'read_files_from_clipboard', {});
  if (!read.ok || JSON.stringify(read.value) !== JSON.stringify([creak])) {
    throw new Error(`the window read ${JSON.stringify(read)} from another program's copy`);
  }

  pointer.stop();
  target.stop();
  await session.close();
  console.log('drag out end to end: ok');
}

runWindowTest('drag out end to end', main, { work });
