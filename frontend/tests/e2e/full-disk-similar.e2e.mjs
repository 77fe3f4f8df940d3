// A similar search in the real window while the data folder's disk is full:
// the library is scanned and its waveforms stored, then the disk fills and the
// audio model is put in place, so the background analysis reads every sound
// but cannot store what it found. The library's lamp says the disk is full;
// Ctrl+R on a row says, in the database's words, that the sound's analysis
// results could not be stored and asks to free space (never that the search is
// being prepared), in English and in Chinese, and keeps the list. Once space
// is freed the analysis stores its results by itself, the lamp goes out, and
// the same Ctrl+R lists the similar sounds.
// The data folder is a small tmpfs mounted in a mount namespace of the run's
// own (`unshare -m`, or `-Urm` for a user without the right to mount), which
// goes with the run however it ends.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, showTheme, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { dataOnASmallDisk, fillTheDisk, fillerOf, inOwnMountNamespace } from './small-disk.mjs';
import { keys, switchLanguage } from './window-keys.mjs';
import { libraryRow } from './library-row.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const tinyModels = arg('--tiny-models');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox'],
  ['/usr/bin/unshare', 'unshare']]) {
  requireTool(path, what);
}

inOwnMountNamespace(import.meta.url, argv);

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const SOUNDS = ['a_tone_440.wav', 'b_tone_450.wav', 'c_tone_3000.wav', 'd_noise.wav'];
const SEED = SOUNDS[0];

function makeSound(path, seconds, synth) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', path, 'synth', String(seconds), ...synth, 'fade', '0.01', String(seconds), '0.3']);
}

const FILLER = () => fillerOf(data);

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const LIST = `const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');`;
const CTRL = '\uE009';
const lastSearchId = (session) => session.exec(`return Number(document.querySelector('app-shell').dataset.lastSearchId || 0)`);

// The notices on screen, their kind and text.
const toasts = (session) => session.exec(`${SR} return [...sr.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
  .map((t) => ({ kind: t.className, text: t.querySelector('.text')?.textContent ?? '' }))`);

async function search(session, text) {
  const before = await lastSearchId(session);
  await session.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.focus();
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => (await lastSearchId(session)) > before, 30000);
}

// What the list shows: its rows' names, the row chosen, whether they are a similar search's.
const listed = (session) => session.exec(`${SR} ${LIST}
  return { rows: list.rows.map((r) => r.fileName), selected: list.selectedRows.map((r) => r.fileName),
    ranked: !!document.querySelector('app-shell').search.ranked,
    seedChip: sr.querySelector('.results-bar similar-seed-chip')?.shadowRoot?.querySelector('ov-chip')?.title ?? null };`);

// How much of each drawn row waveform is inked: a flat line inks one row of pixels.
const inkedShares = (session) => session.exec(`${SR} ${LIST}
  return [...list.shadowRoot.querySelectorAll('canvas.wave')].map((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rows = new Set();
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) rows.add(Math.floor(i / 4 / c.width));
    return rows.size / Math.max(1, c.height);
  });`);

async function photograph(session, name) {
  mkdirSync(shots, { recursive: true });
  await sleep(300);
  writeFileSync(join(shots, `${name}.png`), await session.screenshot());
}

// The seed's row chosen in the list, Ctrl+R pressed with the list holding the keys.
async function ctrlROnTheSeed(session) {
  const before = await lastSearchId(session);
  await session.exec(`${SR} ${LIST}
    list.focus();
    list.selectIndex(list.rows.findIndex((r) => r.fileName === arguments[0]));`, [SEED]);
  await until('the seed chosen', async () => (await listed(session)).selected.join() === SEED, 15000);
  await keys(session, CTRL, 'r');
  await until('the similar search to answer', async () => (await lastSearchId(session)) > before, 30000);
}

// Ctrl+R while the seed's results could not be stored: every notice shown
// until the one that says so, which is returned; the list stays as it was.
async function unstoredNotice(session, says) {
  await search(session, 'wav');
  const before = await listed(session);
  if (before.rows.length !== SOUNDS.length) throw new Error(`the listed sounds: ${JSON.stringify(before)}`);
  // The notices of an earlier search gone first, so those seen are this one's.
  await until('no notice on screen', async () => (await toasts(session)).length === 0, 30000)
    .catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await toasts(session))}`); });
  const seen = new Set();
  await ctrlROnTheSeed(session);
  const notice = await until('the notice of results that could not be stored', async () => {
    const now = await toasts(session);
    now.forEach((t) => seen.add(t.text));
    return now.find((t) => t.kind.includes('error') && says.test(t.text));
  }, 30000).catch((e) => { throw new Error(`${e.message}: notices seen ${JSON.stringify([...seen])}`); });
  const preparing = [...seen].filter((t) => /Preparing similarity search|正在准备相似搜索/.test(t));
  if (preparing.length) throw new Error(`told to wait for the index: ${JSON.stringify(preparing)}`);
  const after = await listed(session);
  if (JSON.stringify(after.rows) !== JSON.stringify(before.rows) || after.ranked) {
    throw new Error(`the list changed: ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
  }
  return notice.text;
}

const WORDS = 'sqlite error: database or disk is full';
const NOTICE = {
  en: `The analysis results of this sound could not be stored (${WORDS}), so the similarity search cannot run: the data folder's disk is full. Free some space on it; the analysis then stores them by itself.`,
  'zh-Hans': `无法保存此声音的分析结果（${WORDS}），因此无法进行相似搜索：数据文件夹所在的磁盘已满。请释放一些空间，分析会自动重新保存。`,
};
const LAMP = {
  en: /The analysis of (\d+) files could not be saved: the disk of the data folder is full\. The analysis goes on by itself once there is room/,
  'zh-Hans': /有 (\d+) 个文件的分析结果无法保存：数据文件夹所在的磁盘已满。腾出空间后会自动继续分析/,
};

async function onTheFullDisk(session, lang) {
  const row = await until(`the lamp's full disk (${lang})`, async () => {
    const r = await libraryRow(session);
    return r && r.lamp === 'analysis-failed' && LAMP[lang].test(r.tip) && r;
  }, 30000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await libraryRow(session))}`); });
  console.log(`the library's lamp (${lang}): ${JSON.stringify(row)}`);
  const text = await unstoredNotice(session, lang === 'en' ? /could not be stored/ : /无法保存此声音的分析结果/);
  if (text !== NOTICE[lang]) throw new Error(`the notice (${lang}): ${JSON.stringify(text)}`);
  for (const theme of ['dark', 'light']) {
    await showTheme(session, theme);
    await photograph(session, `full-disk-similar-notice-${lang}-${theme}`);
  }
}

async function main() {
  makeSound(join(library, SOUNDS[0]), 2, ['sine', '440']);
  makeSound(join(library, SOUNDS[1]), 2, ['sine', '450']);
  makeSound(join(library, SOUNDS[2]), 2, ['sine', '3000']);
  makeSound(join(library, SOUNDS[3]), 2, ['whitenoise']);
  execFileSync(seed, [data, 'Foley', library]);
  // The audio model waits on the data disk under another name: put in place
  // once the disk is full, it sets off the analysis of the embeddings.
  const staged = join(data, 'models', 'staged');
  execFileSync('/usr/bin/python3', [tinyModels, staged]);
  dataOnASmallDisk(work, data);

  const display = await startXvfb();
  const env = windowProfile(work, display, data, { LANG: 'en_US.UTF-8' });
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 15000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  // Scanned, with the overviews stored while there is room.
  let last = '';
  await until('the sounds with their waveforms', async () => {
    await search(session, 'wav');
    const inked = await inkedShares(session);
    last = JSON.stringify({ rows: (await listed(session)).rows, inked });
    return inked.length === SOUNDS.length && inked.every((share) => share > 0.2);
  }, 90000, 1000).catch((e) => { throw new Error(`${e.message}: ${last}`); });

  // The model put in place while the program runs is taken up when a
  // similar search asks for a sound it has not analysed: the first Ctrl+R
  // finds the analysis preparing and sets it off.
  fillTheDisk(data);
  renameSync(staged, join(data, 'models', 'clap'));
  const first = new Set();
  await until('the analysis to meet the full disk', async () => {
    await ctrlROnTheSeed(session);
    return until('the lamp', async () => {
      (await toasts(session)).forEach((t) => first.add(t.text));
      return (await libraryRow(session))?.lamp === 'analysis-failed';
    }, 20000, 500).catch(() => false);
  }, 120000, 0).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await libraryRow(session))}`); });
  console.log(`while the analysis starts: ${JSON.stringify([...first])}`);
  await onTheFullDisk(session, 'en');
  await switchLanguage(session, 'zh-Hans');
  await onTheFullDisk(session, 'zh-Hans');
  await switchLanguage(session, 'en');

  // Space freed: the analysis stores its results by itself, the lamp goes
  // out, and the same Ctrl+R lists the sounds like the seed.
  rmSync(FILLER());
  await until('the lamp out once the results are stored', async () => {
    const r = await libraryRow(session);
    return r && r.lamp === null && !/could not be saved/.test(r.tip) && r;
  }, 180000, 1000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await libraryRow(session))}`); });
  await search(session, 'wav');
  await ctrlROnTheSeed(session);
  const found = await until('the similar sounds listed', async () => {
    const l = await listed(session);
    return l.ranked && l.rows.length > 0 && l;
  }, 30000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await listed(session))}`); });
  if (found.rows.includes(SEED) || found.seedChip !== realpathSync(join(library, SEED))) {
    throw new Error(`the similar search: ${JSON.stringify(found)}`);
  }
  const stale = (await toasts(session)).filter((t) => /could not be stored/.test(t.text));
  if (stale.length) throw new Error(`the full disk still said: ${JSON.stringify(stale)}`);
  await photograph(session, 'full-disk-similar-found');
  await session.close();
  // Let go of the disk, so the run's folder can go.
  execFileSync('/usr/bin/umount', ['-l', data]);
  console.log(`full disk similar search: ok (${found.rows.join(', ')})`);
}

runWindowTest('full disk similar search', main, { work });
