// The real program under Xvfb, driven through WebKitWebDriver: the library's
// catalogue is cut short, then (after a restart with it put back) written over
// in place, while the window is open. A search and a rating in the window
// answer, the program answers the command line's `get status` after each,
// the library's ⚠ says which page of which table cannot be read, worded
// wholly in each of the window's four languages, and the file is never
// written. Photographed.
//   node cut-catalogue.e2e.mjs --program build/app/orvane --seed build/frontend/tests/seed_library --screenshots <dir>
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, truncateSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endProgram, requireTool, runWindowTest, startXvfb, until, windowProfile } from './webdriver.mjs';
import { keys, switchLanguage } from './window-keys.mjs';
import { DEEP, LIST, SR, photograph, search, started } from './window-search.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-cut-'));
const data = join(work, 'data');
const library = join(work, 'Wind');
const META = join(data, 'db_v5', 'libs', '5eed00000000400080000000000000a1', 'meta.db');
const KANA = /[\u3040-\u30ff]/;
const SOUNDS = 150;

// The ⚠'s reason in each language: the frame, then the page's sentence with
// the table and the page number.
const MARK = {
  ja: [/^このライブラリのデータベースは壊れているため開けません: /, /meta\.db: \S+ のページ \d+ が読めません$/],
  en: [/^This library's database is damaged and cannot be opened: /, /meta\.db: Page \d+ of \S+ cannot be read$/],
  'zh-Hans': [/^此音效库的数据库已损坏，无法打开：/, /meta\.db：\S+ 的第 \d+ 页无法读取$/],
  'zh-Hant': [/^此音效庫的資料庫已損壞，無法開啟：/, /meta\.db：\S+ 的第 \d+ 頁無法讀取$/],
};

// The program is still there to answer the command line.
function statusAnswers(env, after) {
  const out = execFileSync(program, ['get', 'status'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const status = JSON.parse(out);
  if (!status.ok) throw new Error(`get status after ${after}: ${out}`);
  return status.result.libraries.find((l) => l.id === 1);
}

// And names the library damaged, once what the window asked of it has run.
async function statusNamesIt(env, after) {
  let lib;
  await until(`get status naming the library damaged after ${after}`, () => {
    lib = statusAnswers(env, after);
    return lib?.unavailable?.startsWith(`its catalogue is damaged: ${META}: `) === true;
  }, 30000, 500).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(lib)}`); });
}

async function rateFirst(session, stars = 4) {
  await session.exec(`${SR} ${LIST} list.focus(); list.selectIndex(0);`);
  const star = `${DEEP} return !!deep(document, 'detail-panel')?.shadowRoot?.querySelector('.star[data-star="${stars}"]')`;
  if (!(await session.exec(star))) await keys(session, 'i');
  await until('the detail panel of the sound', () => session.exec(star), 15000);
  await session.exec(`${DEEP} deep(document, 'detail-panel').shadowRoot.querySelector('.star[data-star="${stars}"]').click()`);
}

async function damagedMark(session, lang, spoil) {
  await switchLanguage(session, lang);
  const title = await until(`the damaged library's mark (${lang})`, () => session.exec(`${SR}
    const row = sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key="lib:1"]');
    return row?.querySelector('.warn.unavailable')?.getAttribute('title') ?? null;`), 30000);
  const [frame, page] = MARK[lang];
  if (!frame.test(title) || !page.test(title)) throw new Error(`the mark (${lang}): ${title}`);
  if (lang !== 'ja' && KANA.test(title)) throw new Error(`Japanese inside the ${lang} mark: ${title}`);
  if (/cannot be read/.test(title) && lang !== 'en') throw new Error(`English inside the ${lang} mark: ${title}`);
  console.log(`-- ${spoil}, ${lang}: ${title}`);
  await photograph(session, shots, `cut-catalogue-${spoil}-${lang}`);
}

async function underTheWindow(env, spoilName, spoil) {
  const s = await started(program, env);
  await until('every sound listed', async () => {
    await search(s, 'wind');
    return s.exec(`${SR} ${LIST} return list.rows.length === ${SOUNDS}`);
  }, 60000, 1000);
  await rateFirst(s);  // a change first, whose pages stay in the log past the cut
  spoil(META);
  const before = readFileSync(META);

  // A search, then a rating: each answers, and the program answers the
  // command line after it; the rating (a write) finds the damage at the latest.
  await search(s, `wind_${spoilName === 'cut' ? 1 : 2}`);
  statusAnswers(env, `the window's search (${spoilName})`);
  await photograph(s, shots, `cut-catalogue-${spoilName}-searched`);
  await rateFirst(s, 2).catch(() => {});  // the damage found by the search may have emptied the list
  await statusNamesIt(env, `the window's rating (${spoilName})`);
  await search(s, 'wind');
  await until('the damaged library left out of the list', () => s.exec(`${SR} ${LIST} return list.rows.length === 0`), 30000);
  await statusNamesIt(env, `the window's search after the rating (${spoilName})`);
  await photograph(s, shots, `cut-catalogue-${spoilName}-rated`);
  for (const lang of ['ja', 'en', 'zh-Hans', 'zh-Hant']) await damagedMark(s, lang, spoilName);
  if (!readFileSync(META).equals(before)) throw new Error(`${spoilName}: the damaged catalogue was written`);
  await endProgram('SIGTERM');
  await s.close();
  if (!readFileSync(META).equals(before)) throw new Error(`${spoilName}: the damaged catalogue was written at the end`);
}

async function main() {
  for (let i = 1; i <= SOUNDS; i += 1) {
    mkdirSync(library, { recursive: true });
    execFileSync('sox', ['-n', '-r', '8000', '-b', '16', '-c', '1', join(library, `wind_${i}.wav`), 'synth', '0.05', 'sine', String(200 + i)]);
  }
  execFileSync(seed, [data, 'Wind', library]);
  const pristine = join(work, 'pristine');
  const display = await startXvfb();
  const env = windowProfile(work, display, data);

  // The first start scans the library; its data folder is kept for the second case.
  {
    const s = await started(program, env);
    await until('every sound listed', async () => {
      await search(s, 'wind');
      return s.exec(`${SR} ${LIST} return list.rows.length === ${SOUNDS}`);
    }, 60000, 1000);
    await endProgram('SIGTERM');
    await s.close();
    execFileSync('cp', ['-a', data, pristine]);
  }
  await underTheWindow(env, 'cut', (file) => truncateSync(file, 16384));
  rmSync(data, { recursive: true, force: true });
  execFileSync('cp', ['-a', pristine, data]);
  await underTheWindow(env, 'overwritten', (file) => {
    const noise = Buffer.alloc(65536);
    for (let i = 0; i < noise.length; i += 1) noise[i] = (i * 2654435761) >>> 13;
    const fd = openSync(file, 'r+');
    writeSync(fd, noise, 0, noise.length, 4096);
    closeSync(fd);
  });
  console.log('a catalogue cut short or written over under the window: ok');
}

runWindowTest('catalogue cut short under the window', main, { work });
