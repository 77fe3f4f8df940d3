// Sounds as they come from the wild, in the real window: an MP3 whose bytes
// after its first 30 % are random (its header says 10 s) is listed, once the
// analysis has decoded it, at the length that decodes, and the transport says
// that same length when it plays, plays it to its end and stops there by
// itself. A sound whose file is deleted while it plays says that its play
// stopped partway, never that it could not be played. Photographed.
//   node damaged-audio.e2e.mjs --program build/app/orvane --seed build/frontend/tests/seed_library --screenshots build/screenshots
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, endProgram, requireTool, runWindowTest, showTheme, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox'],
  ['/usr/bin/lame', 'lame']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-damaged-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const DAMAGED = 'broken_take.mp3';
const DELETED = 'long_take.wav';

// The same bytes on every run: a linear congruential generator's.
function randomBytes(n, seedValue) {
  const out = Buffer.alloc(n);
  let x = seedValue >>> 0;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

function makeLibrary() {
  mkdirSync(library, { recursive: true });
  const wav = join(work, 'tone.wav');
  execFileSync('sox', ['-R', '-n', '-r', '44100', '-b', '16', '-c', '2', wav, 'synth', '10', 'sine', '440', 'gain', '-6']);
  const mp3 = join(work, 'tone.mp3');
  execFileSync('lame', ['--quiet', '-b', '128', wav, mp3]);
  const whole = readFileSync(mp3);
  const keep = Math.floor(whole.length * 0.3);
  writeFileSync(join(library, DAMAGED), Buffer.concat([whole.subarray(0, keep), randomBytes(whole.length - keep, 6)]));
  execFileSync('sox', ['-R', '-n', '-r', '48000', '-b', '16', '-c', '1', join(library, DELETED), 'synth', '20', 'sine', '330', 'gain', '-6']);
}

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const LIST = `const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');`;
const TRANSPORT = `const t = sr.querySelector('app-transport');`;

async function search(s, text) {
  const before = Number(await s.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await s.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.focus();
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await s.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before, 30000);
}

// Each listed row's name and length in milliseconds.
const rows = (s) => s.exec(`${SR} ${LIST} return list ? list.rows.map((r) => ({ name: r.fileName, ms: r.durationMs })) : [];`);

// The row's length as the list shows it, in its Length column.
const shownLength = (s, name) => s.exec(`${SR} ${LIST}
  const i = list.rows.findIndex((r) => r.fileName === arguments[0]);
  const row = list.shadowRoot.querySelectorAll('.row')[i];
  return row ? [...row.querySelectorAll('*')].map((e) => e.childElementCount === 0 ? e.textContent.trim() : '').find((t) => /^\\d\\d:\\d\\d\\.\\d$/.test(t)) ?? null : null;`, [name]);

async function play(s, name) {
  await s.exec(`${SR} ${LIST}
    const i = list.rows.findIndex((r) => r.fileName === arguments[0]);
    list.shadowRoot.querySelectorAll('.row')[i].dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }));`, [name]);
}

// The transport's "now / length" text and whether a play is under way.
const transport = (s) => s.exec(`${SR} ${TRANSPORT}
  return { text: t.shadowRoot.querySelector('.time')?.textContent.replace(/\\s+/g, ' ').trim() ?? '',
    playing: document.querySelector('app-shell').playback?.isPlaying ?? null };`);
const toasts = (s) => s.exec(`${SR} return [...sr.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
  .map((t) => ({ kind: t.className, text: t.querySelector('.text')?.textContent ?? '' }))`);

async function photograph(s, name) {
  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await showTheme(s, theme);
    await sleep(300);
    writeFileSync(join(shots, `${name}-${theme}.png`), await s.screenshot());
  }
}

async function main() {
  makeLibrary();
  execFileSync(seed, [data, 'Foley', library]);
  const display = await startXvfb();
  const env = windowProfile(work, display, data, { LANG: 'en_US.UTF-8' });
  const s = await Session.create(await startDriver(env), program);
  await until('the window', () => s.exec(`const x = document.querySelector('app-shell'); return !!x && x.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => s.exec(`return !!document.querySelector('ov-info-popup')`), 15000);
  await s.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  // Listed at its header's 10 s by the scan, then at what decodes once analysed.
  let listed = [];
  await until('the damaged MP3 listed at the length that decodes', async () => {
    await search(s, 'take');
    listed = await rows(s);
    const row = listed.find((r) => r.name === DAMAGED);
    return row && row.ms > 1000 && row.ms < 4000;
  }, 90000, 1000).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(listed)}`); });
  const shown = await shownLength(s, DAMAGED);
  console.log(`listed: ${JSON.stringify(listed)}, shown ${shown}`);
  if (!shown) throw new Error('no length shown on the row');

  // Played: the transport says the row's length, and the play ends there.
  await play(s, DAMAGED);
  const started = await until('the play to sound', async () => {
    const t = await transport(s);
    return t.playing && !t.text.startsWith('00:00.0') && t;
  }, 20000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await transport(s))}`); });
  console.log(`playing: ${JSON.stringify(started)}`);
  // The engine's length, once it has told it, is the row's.
  if (!started.text.endsWith(`/ ${shown}`)) throw new Error(`the transport says ${JSON.stringify(started.text)}, the row ${shown}`);
  await photograph(s, 'damaged-audio-playing');
  await until('the play to end by itself', async () => (await transport(s)).playing === false, 20000);
  const errors = (await toasts(s)).filter((t) => t.kind.includes('error'));
  if (errors.length) throw new Error(`notices after the play: ${JSON.stringify(errors)}`);

  // A play whose file is deleted while it sounds.
  await play(s, DELETED);
  await until('the long take to sound', async () => {
    const t = await transport(s);
    return t.playing && !t.text.startsWith('00:00.0');
  }, 20000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await transport(s))}`); });
  rmSync(join(library, DELETED));
  const notice = await until('the notice of the play that stopped', async () => (await toasts(s)).find((t) => t.kind.includes('error')), 30000);
  console.log(`deleted while playing: ${JSON.stringify(notice)}`);
  if (!/^Playing "long_take\.wav" stopped partway: /.test(notice.text)) throw new Error(`the notice: ${JSON.stringify(notice)}`);
  await photograph(s, 'damaged-audio-deleted-while-playing');
  await endProgram('SIGTERM');
  await s.close();
  console.log('damaged audio in the window: ok');
}

runWindowTest('damaged audio in the window', main, { work });
