// A library one of whose sounds the background analysis cannot read, across
// a restart of the real window: the library is scanned, then the sound's
// bytes are spoilt behind the catalogue's back (same size, same time, so no
// scan looks at it again) and a tiny audio model put in place. The analysis
// then fails on that file and the library's lamp says so; after a clean close
// and a new start, the first analysis cycle runs before the page listens, and
// the lamp still says the file could not be read (never "Waiting for
// analysis"), from the records the program kept.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, endProgram, requireTool, runWindowTest, showTheme, sleep, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { libraryRow } from './library-row.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const tinyModels = arg('--tiny-models');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const SOUNDS = ['a_tone_440.wav', 'b_tone_3000.wav', 'c_hum_60.wav'];
const SPOILT = SOUNDS[2];
const FAILED = /\(Analysis could not read 1 file\. It is excluded from waveforms and similar-sound search\)/;


function makeSound(name, freq) {
  mkdirSync(library, { recursive: true });
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', join(library, name), 'synth', '1', 'sine', String(freq)]);
}

async function startProgram(driver) {
  const s = await Session.create(driver, program);
  await until('the window', () => s.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  return s;
}

// How many sounds each library holds, as the window lists them.
const fileCounts = (s) => s.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke('list_libraries', {}).then((l) => done(l.map((x) => x.fileCount ?? null)), (e) => done([String(e)]));`);

// The analysis records the program kept, as a page that starts listening reads them.
const analysisRecords = (s) => s.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke('list_analysis_records', {}).then(done, (e) => done(String(e)));`);

async function closeProgram(s) {
  await endProgram('SIGTERM');
  await s.close();
}

// Waits for the failure's lamp; every other lamp seen on the way is returned beside it.
async function failureLamp(session, what) {
  const seen = [];
  const row = await until(what, async () => {
    const r = await libraryRow(session);
    if (r && !seen.some((s) => s.lamp === r.lamp && s.tip === r.tip)) seen.push(r);
    return r && r.lamp === 'analysis-failed' && FAILED.test(r.tip) && r;
  }).catch(async (e) => { throw new Error(`${e.message}: seen ${JSON.stringify(seen)}; the program's records: ${JSON.stringify(await analysisRecords(session))}`); });
  return { row, seen };
}

async function main() {
  makeSound(SOUNDS[0], 440);
  makeSound(SOUNDS[1], 3000);
  makeSound(SOUNDS[2], 60);
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data, { LANG: 'en_US.UTF-8' });
  const driver = await startDriver(env);

  // The first start scans the three sounds; no model yet, so nothing is analysed.
  const first = await startProgram(driver);
  await until('the first-start hint', () => first.exec(`return !!document.querySelector('ov-info-popup')`));
  await first.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  let libraries = null;
  await until('the library scanned', async () => {
    libraries = await fileCounts(first);
    return libraries.length === 1 && libraries[0] === SOUNDS.length;
  }).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(libraries)}`); });
  await closeProgram(first);

  // The sound spoilt as a failing disk or a bad copy would leave it: its size
  // and time as the catalogue has them, so no scan reads it again.
  const spoilt = join(library, SPOILT);
  const was = statSync(spoilt);
  writeFileSync(spoilt, randomBytes(was.size));
  utimesSync(spoilt, was.atime, was.mtime);
  execFileSync('/usr/bin/python3', [tinyModels, join(data, 'models', 'clap')]);

  const second = await startProgram(driver);
  const failed = await failureLamp(second, 'the lamp of the file the analysis could not read');
  console.log(`the lamp once the analysis ran: ${JSON.stringify(failed.row)}`);
  await closeProgram(second);

  // After the restart the analysis has nothing new to do: the page learns
  // the failure from what the program kept.
  const third = await startProgram(driver);
  const again = await failureLamp(third, 'the failure lamp after the restart');
  const waiting = again.seen.filter((r) => /Waiting for analysis/.test(r.tip));
  if (waiting.length) throw new Error(`the lamp said the file waits after the restart: ${JSON.stringify(waiting)}`);
  console.log(`the lamp after the restart: ${JSON.stringify(again.row)} (seen first: ${JSON.stringify(again.seen)})`);
  mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await showTheme(third, theme);
    await sleep(300);
    writeFileSync(join(shots, `analysis-failure-restart-${theme}.png`), await third.screenshot());
  }
  await closeProgram(third);
  console.log('analysis failure across a restart: ok');
}

runWindowTest('analysis failure across a restart', main, { work });
