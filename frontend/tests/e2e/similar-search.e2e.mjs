// Sounds like this one, end to end in the real window: a library seeded on
// disk is scanned at start, the background analysis embeds its sounds with the
// audio model found in the data folder (a tiny model of the real one's input
// and output, built with python3-onnx), and search_similar from the window
// answers with ranked rows (the order is the ranking), never the seed itself. Then the
// text side: without the text model search_semantic answers
// SEMANTIC_MODEL_MISSING; with a tiny one (and no translator) a Japanese query
// is turned into English by the dictionary and searched. In the window, the
// similar search shows its seed's chip with the file's path, the chip's menu,
// and the library's count of the similar sounds.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const tinyModels = arg('--tiny-models');
const shots = argv.includes('--screenshots') ? arg('--screenshots') : null;

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');

function makeSound(path, seconds, synth) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', path, 'synth', String(seconds), ...synth]);
}

const invoke = (session, name, args) => session.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke(arguments[0], arguments[1]).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: e }));`, [name, args]);

// The byte-level character of each byte, as tokenizer definitions write them.
function byteChars() {
  const printable = (b) => (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
  let next = 256;
  return Array.from({ length: 256 }, (_, b) => String.fromCodePoint(printable(b) ? b : next++));
}

// A tiny CLAP text model in the data folder: a byte-level tokenizer and a
// model that averages one fixed row per token.
function installTextModel(dir) {
  mkdirSync(dir, { recursive: true });
  const vocab = { '<s>': 0, '<pad>': 1, '</s>': 2, '<unk>': 3 };
  byteChars().forEach((c, b) => { vocab[c] = 4 + b; });
  const added = ['<s>', '<pad>', '</s>', '<unk>'].map((content, id) => ({ id, content, special: true }));
  writeFileSync(join(dir, 'tokenizer.json'), JSON.stringify({
    added_tokens: added, normalizer: null,
    pre_tokenizer: { type: 'ByteLevel', add_prefix_space: false },
    post_processor: { type: 'RobertaProcessing', sep: ['</s>', 2], cls: ['<s>', 0] },
    decoder: { type: 'ByteLevel' },
    model: { type: 'BPE', vocab, merges: [] },
  }));
  const rows = 260;
  const table = new Float32Array(rows * 512);
  for (let i = 0; i < table.length; i++) table[i] = Math.sin(i * 12.9898) * 0.5;
  writeFileSync(join(dir, 'table.f32'), Buffer.from(table.buffer));
  execFileSync('/usr/bin/python3', [tinyModels, 'text', join(dir, 'text_model_quantized.onnx'), join(dir, 'table.f32'), String(rows)]);
}

async function semanticSearch(session) {
  const status = await invoke(session, 'semantic_model_status', {});
  if (!status.ok || status.value.textModel !== false || status.value.translator !== false) {
    throw new Error(`model status without text model: ${JSON.stringify(status)}`);
  }
  const missing = await invoke(session, 'search_semantic', { req: { query: 'door slam' } });
  if (missing.ok || !String(missing.error).includes('SEMANTIC_MODEL_MISSING')) {
    throw new Error(`without the text model: ${JSON.stringify(missing)}`);
  }
  installTextModel(join(data, 'models', 'clap'));
  const present = await invoke(session, 'semantic_model_status', {});
  if (!present.ok || present.value.textModel !== true) throw new Error(`model status: ${JSON.stringify(present)}`);
  const reply = await invoke(session, 'search_semantic', { req: { query: '雨', limit: 10 } });
  if (!reply.ok) throw new Error(`search_semantic: ${JSON.stringify(reply)}`);
  const r = reply.value;
  if (typeof r.translatedQuery !== 'string' || !/rain/.test(r.translatedQuery)) {
    throw new Error(`the dictionary translation: ${JSON.stringify(r.translatedQuery)}`);
  }
  if (!Array.isArray(r.files) || r.files.length > 10 || 'similarScores' in r) {
    throw new Error(`semantic rows: ${JSON.stringify(r)}`);
  }
  const ascii = await invoke(session, 'search_semantic', { req: { query: 'tone' } });
  if (!ascii.ok || ascii.value.translatedQuery !== null) throw new Error(`an English query: ${JSON.stringify(ascii)}`);
}

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const CHIP = `${SR} const chip = sr.querySelector('.results-bar similar-seed-chip')?.shadowRoot?.querySelector('ov-chip');`;
// Each item of the open seed menu: its id, its label and whether it can be chosen.
const MENU = `return [...document.querySelectorAll('ov-context-menu.similar-seed-menu')].flatMap((m) => [...m.shadowRoot.querySelectorAll('.item')])
  .map((i) => i.dataset.testid + '|' + i.querySelector('.label').textContent + '|' + (i.getAttribute('aria-disabled') === 'true' ? 'off' : 'on')).join(', ');`;

async function openSeedMenu(session, want) {
  await session.exec(`${CHIP} const r = chip.getBoundingClientRect();
    chip.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, clientX: r.left + 6, clientY: r.bottom + 2 }));
    return true;`);
  let items = '';
  await until('the seed menu', async () => (items = await session.exec(MENU)) === want, 15000)
    .catch((e) => { throw new Error(`${e.message}: ${items}`); });
}

// The menu closed, the window in another language (as the settings dialog switches it).
const switchLocale = (session, locale) => session.execAsync(`const done = arguments[arguments.length - 1];
  document.querySelector('ov-context-menu.similar-seed-menu').close();
  document.querySelector('app-shell').settingsHost.setLocale({ detail: { value: arguments[0] } }).then(() => done(true), (e) => done(String(e)));`, [locale]);

async function photograph(session, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await sleep(300);
  writeFileSync(join(shots, `${name}.png`), await session.screenshot());
}

// The window's own similar search from the first sound: its chip, its menu, the tree's count.
async function similarInWindow(session, found) {
  // The first start's hint about the user guide, closed so that the pictures show the list.
  await until('the user guide hint closed', () => session.exec(`${SR}
    const hint = document.querySelector('ov-info-popup') ?? sr.querySelector('ov-info-popup');
    hint?.shadowRoot?.querySelector('button')?.click();
    return !!hint;`), 15000).catch(() => {});
  await session.exec(`document.querySelector('app-shell').dispatchEvent(new CustomEvent('find-similar-requested',
    { detail: { libraryId: 1, fileId: 1, fileName: 'a_tone_440.wav' } })); return true;`);
  const path = realpathSync(join(library, 'a_tone_440.wav'));
  let tip = null;
  await until('the seed chip with its file as the tooltip', async () => (tip = await session.exec(`${CHIP} return chip?.title ?? null;`)) === path, 30000)
    .catch((e) => { throw new Error(`${e.message}: ${tip}`); });
  let count = null;
  await until('the library\'s count of similar sounds', async () =>
    (count = await session.exec(`${SR} return sr.querySelector('library-tree').shadowRoot.querySelector('.row[data-key="lib:1"] .count')?.textContent ?? null;`)) === `${found} / 4`, 15000)
    .catch((e) => { throw new Error(`${e.message}: ${count}`); });
  await openSeedMenu(session, 'seed-play|Play|on, seed-reveal-in-library|Show in Library|on, seed-reveal-in-explorer|Show in File Manager|on, seed-select-in-list|Select in List|on');
  await photograph(session, 'similar-seed-menu-en');
  await switchLocale(session, 'zh-Hans');
  await openSeedMenu(session, 'seed-play|播放|on, seed-reveal-in-library|在音效库中显示|on, seed-reveal-in-explorer|在文件管理器中显示|on, seed-select-in-list|在列表中选择|on');
  await photograph(session, 'similar-seed-menu-zh-Hans');
  await switchLocale(session, 'en');
}

async function main() {
  makeSound(join(library, 'a_tone_440.wav'), 2, ['sine', '440']);
  makeSound(join(library, 'b_tone_450.wav'), 2, ['sine', '450']);
  makeSound(join(library, 'c_tone_3000.wav'), 2, ['sine', '3000']);
  makeSound(join(library, 'd_noise.wav'), 2, ['whitenoise']);
  execFileSync(seed, [data, 'Foley', library]);
  execFileSync('/usr/bin/python3', [tinyModels, join(data, 'models', 'clap')]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);

  let last = null;
  // Asked again until the analysis has embedded the sounds.
  await until('similar sounds', async () => {
    last = await invoke(session, 'search_similar', { req: { seed: { libraryId: 1, fileId: 1 } } });
    return last.ok && last.value.files.length >= 2;
  }, 90000, 1000).catch((e) => { throw new Error(`${e.message}: last reply ${JSON.stringify(last)}`); });

  const reply = last.value;
  const names = reply.files.map((f) => f.fileName);
  if (names.includes('a_tone_440.wav')) throw new Error(`the seed came back: ${names}`);
  // The order is the ranking: the reply has no scores.
  if ('similarScores' in reply) throw new Error(`scores in the reply: ${JSON.stringify(reply.similarScores)}`);
  if (Object.keys(reply).sort().join(',') !== 'files,indexGeneration,perf,similarFacets') {
    throw new Error(`reply members: ${Object.keys(reply)}`);
  }
  if (typeof reply.perf.totalNativeMs !== 'number') throw new Error(`perf: ${JSON.stringify(reply.perf)}`);
  if (!reply.similarFacets || reply.similarFacets.libraryHits['1'] !== reply.files.length) {
    throw new Error(`facets: ${JSON.stringify(reply.similarFacets)}`);
  }
  const missing = await invoke(session, 'search_similar', { req: { seed: { libraryId: 1, fileId: 999 } } });
  if (missing.ok || !String(missing.error).includes('SIMILAR_SEED_MISSING')) throw new Error(`missing seed: ${JSON.stringify(missing)}`);
  await similarInWindow(session, reply.files.length);
  await semanticSearch(session);
  await session.close();
  console.log(`similar search end to end: ok (${names.join(', ')})`);
}

runWindowTest('similar search end to end', main, { work });
