// The real program under Xvfb, driven through WebKitWebDriver, in Japanese and
// Chinese: a rating while another program holds the library's catalogue says
// why in the window's language (never the command line's English); while
// another program holds core.db and a command line's change waits for it, the
// window's search answers; and, after a restart with that catalogue damaged,
// the library's ⚠ says what is wrong in the window's language (never SQLite's
// Japanese). Photographed.
//   node held-catalogue.e2e.mjs --program build/app/orvane --seed build/frontend/tests/seed_library --screenshots <dir>
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endProgram, requireTool, runWindowTest, startXvfb, until, windowProfile } from './webdriver.mjs';
import { keys, switchLanguage } from './window-keys.mjs';
import { DEEP, LIST, SR, photograph, search, started, toasts } from './window-search.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox'],
  ['/usr/bin/python3', 'python3']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-held-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const CATALOGUE = 'libs/5eed00000000400080000000000000a1/meta.db';
const META = join(data, 'db_v5', CATALOGUE);
const KANA = /[\u3040-\u30ff]/;

function makeSound(path, seconds, frequency) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', path, 'synth', String(seconds), 'sine', String(frequency)]);
}

// Another program (an sqlite3 shell, a backup tool) holding a file of the
// data folder (the catalogue unless named): an exclusive transaction kept
// open until it is killed.
async function holdCatalogue(file = META) {
  const holder = spawn('/usr/bin/python3', ['-c', `import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN EXCLUSIVE')
print('held', flush=True)
time.sleep(600)`, file], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => String(d).includes('held') && resolve());
    holder.on('exit', (code) => reject(new Error(`the holder ended with ${code}`)));
  });
  return holder;
}

const HELD = {
  ja: `一部のライブラリで評価を更新できませんでした: ライブラリのデータベース (データフォルダの ${CATALOGUE}) を別のプログラム`,
  'zh-Hans': `部分音效库的评分更新失败：音效库的数据库（数据文件夹中的 ${CATALOGUE}）被其他程序`,
};
const DAMAGED = {
  ja: 'このライブラリのデータベースは壊れているため開けません: ',
  'zh-Hans': '此音效库的数据库已损坏，无法打开：',
};

async function ratedWhileHeld(session, lang, stars) {
  await switchLanguage(session, lang);
  await until('no notice on screen', async () => (await toasts(session)).length === 0, 30000);
  await session.exec(`${SR} ${LIST} list.focus(); list.selectIndex(0);`);
  const star = `${DEEP} const panel = deep(document, 'detail-panel'); return panel?.shadowRoot?.querySelector('.star[data-star="5"]') ?? null;`;
  // The detail panel shown (I), as a user opens it.
  if (!(await session.exec(`${star.replace('return panel', 'const found = panel').replace(' ?? null;', ' ?? null; return !!found;')}`))) await keys(session, 'i');
  await until('the detail panel of the sound', () => session.exec(`${DEEP}
    return !!deep(document, 'detail-panel')?.shadowRoot?.querySelector('.star[data-star="5"]')`), 15000);
  await session.exec(`${DEEP} deep(document, 'detail-panel').shadowRoot.querySelector(\`.star[data-star="\${arguments[0]}"]\`).click()`, [stars]);
  // SQLite waits 5 seconds for the holder before it gives up.
  const notice = await until(`the held catalogue's notice (${lang})`, async () =>
    (await toasts(session)).find((t) => t.kind.includes('error') && t.text.startsWith(HELD[lang])), 30000)
    .catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await toasts(session))}`); });
  if (/held by another program|try again once/.test(notice.text)) throw new Error(`the command line's English inside: ${notice.text}`);
  if (lang !== 'ja' && KANA.test(notice.text)) throw new Error(`Japanese inside the ${lang} notice: ${notice.text}`);
  console.log(`-- ${lang}: ${notice.text}`);
  await photograph(session, shots, `held-catalogue-${lang}`);
}

async function damagedMark(session, lang) {
  await switchLanguage(session, lang);
  const title = await until(`the damaged library's mark (${lang})`, () => session.exec(`${SR}
    const row = sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key="lib:1"]');
    return row?.querySelector('.warn.unavailable')?.getAttribute('title') ?? null;`), 30000);
  if (!title.startsWith(DAMAGED[lang])) throw new Error(`the mark (${lang}): ${title}`);
  if (lang !== 'ja' && KANA.test(title)) throw new Error(`Japanese inside the ${lang} mark: ${title}`);
  console.log(`-- ${lang}: ${title}`);
  await photograph(session, shots, `damaged-catalogue-${lang}`);
}

async function main() {
  makeSound(join(library, 'door_a.wav'), 1, 440);
  makeSound(join(library, 'door_b.wav'), 1, 660);
  execFileSync(seed, [data, 'Foley', library]);
  const display = await startXvfb();
  const env = windowProfile(work, display, data);

  let s = await started(program, env);
  await until('both sounds listed', async () => {
    await search(s, 'door');
    return s.exec(`${SR} ${LIST} return list.rows.length === 2`);
  }, 60000, 1000);
  const holder = await holdCatalogue();
  try {
    await ratedWhileHeld(s, 'ja', 5);
    await ratedWhileHeld(s, 'zh-Hans', 4);
  } finally {
    holder.kill('SIGKILL');
  }
  await endProgram('SIGTERM');
  await s.close();

  // core.db held while a command line's change waits for it: the window's
  // search answers meanwhile, and the change goes through once it is let go.
  // The wait outlasts the search, however busy the machine.
  const waiting = { ...env, ORVANE_HELD_FILE_WAIT_MS: '120000' };
  s = await started(program, waiting);
  const log = join(data, 'logs', 'current.log');
  const waits = () => readFileSync(log, 'utf8').split('core.db が他のプログラムに保持中').length - 1;
  const coreHolder = await holdCatalogue(join(data, 'db_v5', 'core.db'));
  let created;
  try {
    const before = waits();
    const cli = spawn(program, ['create', 'tag', '--name', 'Held'], { env: waiting, stdio: ['ignore', 'pipe', 'pipe'] });
    created = new Promise((resolve) => cli.on('exit', (code) => resolve(code)));
    let answered = false;
    created.then(() => { answered = true; });
    await until('the command line\'s change waiting for core.db', () => waits() > before, 30000);
    await search(s, 'door_a');
    const rows = await s.exec(`${SR} ${LIST} return list.rows.length`);
    if (rows !== 1) throw new Error(`the search while core.db was held listed ${rows} rows`);
    if (answered) throw new Error('the held change answered before the window\'s search, which may have waited for it');
    await photograph(s, shots, 'held-core-search');
  } finally {
    coreHolder.kill('SIGKILL');
  }
  const code = await created;
  if (code !== 0) throw new Error(`the held change ended with ${code} once core.db was let go`);
  await endProgram('SIGTERM');
  await s.close();

  // The catalogue overwritten (a disk fault, another program's file): no SQLite header.
  writeFileSync(META, Buffer.alloc(4096, 0x78));
  s = await started(program, env);
  await damagedMark(s, 'ja');
  await damagedMark(s, 'zh-Hans');
  await endProgram('SIGTERM');
  await s.close();
  console.log('held and damaged catalogue end to end: ok');
}

runWindowTest('held and damaged catalogue end to end', main, { work });
