// A change from the command line, seen in the real window: a library of
// 20,000 tiny sounds is scanned at start, then `orvane update sounds` tags and
// rates all of them while the window is open. The window hears that the
// command line is at work and then that it is done, and shows its card while
// the change runs. The card is photographed while it is shown.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const SOUNDS = 20000;
const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');

// A 10 ms mono 16-bit WAV file; `phase` makes each one's samples its own.
function wav(phase) {
  const frames = 480;
  const body = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) body.writeInt16LE(Math.round(Math.sin((i + phase) * 0.1) * 8000), i * 2);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + body.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(48000, 24);
  h.writeUInt32LE(96000, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(body.length, 40);
  return Buffer.concat([h, body]);
}

function makeLibrary() {
  for (let i = 0; i < SOUNDS; i++) {
    const folder = join(library, `take_${Math.floor(i / 1000)}`);
    if (i % 1000 === 0) mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `hit_${i}.wav`), wav(i));
  }
}

// Records what the window hears and when its card comes and goes.
const WATCH = `
  const watch = window.__cliCard = { states: [], visible: false, shows: 0, hides: 0, text: '' };
  window.__orvane.listen('mcp-mutation-state', (e) => watch.states.push(e.payload));
  const overlay = document.querySelector('app-shell').shadowRoot.querySelector('mcp-mutation-overlay');
  new MutationObserver(() => {
    const card = overlay.shadowRoot.querySelector('.card');
    if (!!card === watch.visible) return;
    watch.visible = !!card;
    if (card) { watch.shows++; watch.text = card.textContent.trim(); } else { watch.hides++; }
  }).observe(overlay.shadowRoot, { childList: true, subtree: true });
  return true;`;
const WATCHED = `return window.__cliCard`;

async function main() {
  makeLibrary();
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const orvane = (args) => execFileSync(program, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  let matched = null;
  await until(`the ${SOUNDS} sounds in the catalogue`, () => {
    try {
      matched = JSON.parse(orvane(['update', 'sounds', '--in', 'library:Foley', '--rating', '3', '--dry-run'])).result.matched;
    } catch (e) {
      matched = String(e.stdout || e.message).slice(0, 200);
    }
    return matched === SOUNDS;
  }, 120000, 1000).catch((e) => { throw new Error(`${e.message}: ${matched}`); });
  for (const name of ['Impacts', 'Hits']) orvane(['create', 'tag', '--name', name]);
  await session.exec(WATCH);

  // The card shows once a change has run for a moment; the change is run
  // again (tags on, then off) until the card has been photographed while shown.
  const changes = [
    ['--add-tag', 'Impacts', '--add-tag', 'Hits', '--rating', '4'],
    ['--remove-tag', 'Impacts', '--remove-tag', 'Hits', '--rating', '2'],
  ];
  let runs = 0;
  let photo = null;
  while (!photo && runs < 8) {
    const child = spawn(program, ['update', 'sounds', '--in', 'library:Foley', ...changes[runs % 2]], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    let done = false;
    exited.then(() => { done = true; });
    runs++;
    while (!done) {
      const seen = await session.exec(WATCHED);
      if (seen.visible && !photo) {
        const shot = await session.screenshot();
        const after = await session.exec(WATCHED);
        if (after.visible && after.hides === seen.hides) photo = shot;
      }
      await sleep(20);
    }
    if ((await exited) !== 0) throw new Error(`update sounds failed: ${out}`);
    if (JSON.parse(out).result.changed !== SOUNDS) throw new Error(`update sounds: ${out}`);
  }

  const expected = Array.from({ length: runs }, () => 'active cli, done mcp').join(', ');
  const heard = (states) => states.map((s) => `${s.active === true ? 'active' : 'done'} ${s.source}`).join(', ');
  let seen = null;
  await until('the window to hear every change start and end', async () => heard((seen = await session.exec(WATCHED)).states) === expected, 10000)
    .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(seen)}`); });
  if (!photo) throw new Error(`the card was never photographed while shown in ${runs} changes: ${JSON.stringify(seen)}`);
  if (seen.text !== 'Applying edits from the command line…') throw new Error(`the card says: ${seen.text}`);
  if (seen.visible) throw new Error('the card stays after the change');
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, 'cli-change-card.png'), photo);
  await session.close();
  console.log(`command-line change card end to end: ok (${runs} changes, shown ${seen.shows} times)`);
}

runWindowTest('command-line change card end to end', main, { work });
