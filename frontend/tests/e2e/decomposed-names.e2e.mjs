// Names in decomposed Unicode in the real window: a library whose files are
// named in NFC, in NFD, partly decomposed and below a decomposed folder, as a
// library copied from another system holds them, is scanned at start; the
// background analysis draws every row's waveform, the list shows each sound
// once under its composed name, and a double click on each row plays that
// file: the path the page holds is the file on disk.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Session, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');

// The composed name the window shows, and the file's path below the library on disk.
const NAMES = [
  { shown: 'K\u00e4se.wav', disk: 'K\u00e4se.wav' },
  { shown: 'M\u00fcsli.wav', disk: 'M\u00fcsli.wav'.normalize('NFD') },
  { shown: 'B\u00e4r_\u00c4pfel.wav', disk: 'Ba\u0308r_\u00c4pfel.wav' },
  { shown: 'T\u00fcr.wav', disk: `${'Gr\u00fc\u00dfe'.normalize('NFD')}/T\u00fcr.wav` },
];

// Half a second of a mono 16-bit WAV; `pitch` gives each its own sound.
function wav(pitch) {
  const frames = 24000;
  const body = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) body.writeInt16LE(Math.round(Math.sin(i * pitch) * 12000), i * 2);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + body.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(48000, 24);
  h.writeUInt32LE(96000, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(body.length, 40);
  return Buffer.concat([h, body]);
}

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
}

// The rows the list holds, and how much of each drawn waveform is inked.
const ROWS = `${SR}
  const list = sr.querySelector('result-list');
  const inked = [...list.shadowRoot.querySelectorAll('canvas.wave')].map((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rows = new Set();
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) rows.add(Math.floor(i / 4 / c.width));
    return rows.size / Math.max(1, c.height);
  });
  return { rows: list.rows.map((r) => ({ name: r.fileName, path: r.absolutePath })), inked };`;

async function main() {
  NAMES.forEach((n, i) => {
    mkdirSync(dirname(join(library, n.disk)), { recursive: true });
    writeFileSync(join(library, n.disk), wav(0.02 + i * 0.03));
  });
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  // Searched again until the scan has listed every name and the analysis has
  // read every file for its waveform.
  let seen = null;
  await until('every sound listed with its waveform', async () => {
    await search(session, 'wav');
    seen = await session.exec(ROWS);
    return seen.rows.length === NAMES.length && seen.inked.length === NAMES.length && seen.inked.every((share) => share > 0.2);
  }, 90000, 1000).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(seen)}`); });
  const shown = seen.rows.map((r) => r.name).sort();
  const wanted = NAMES.map((n) => n.shown).sort();
  if (JSON.stringify(shown) !== JSON.stringify(wanted)) throw new Error(`the rows: ${JSON.stringify(shown)}, wanted ${JSON.stringify(wanted)}`);
  for (const n of NAMES) {
    const row = seen.rows.find((r) => r.name === n.shown);
    if (row.path !== join(library, n.disk) || !existsSync(row.path)) throw new Error(`${n.shown}: the page holds ${JSON.stringify(row.path)}`);
  }

  // A double click plays the row: the player starts on that very file.
  await session.exec(`window.__started = []; window.__cancelled = [];
    window.__orvane.listen('audio:playback-event', (e) => { if (e.payload?.type === 'Started') window.__started.push(e.payload.payload.file_path); });
    window.__orvane.listen('audio:playback-cancelled', (e) => window.__cancelled.push(e.payload));
    return true;`);
  for (let i = 0; i < NAMES.length; i++) {
    const path = seen.rows[i].path;
    await session.exec(`${SR}
      const list = sr.querySelector('result-list');
      list.shadowRoot.querySelectorAll('.row')[arguments[0]].dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }));`, [i]);
    await until(`${seen.rows[i].name} to play`, () => session.exec(`return window.__started.includes(arguments[0])`, [path]), 20000)
      .catch(async (e) => { throw new Error(`${e.message}: cancelled ${JSON.stringify(await session.exec('return window.__cancelled'))}`); });
  }
  await session.close();
  console.log('decomposed names end to end: ok');
}

runWindowTest('decomposed names end to end', main, { work });
