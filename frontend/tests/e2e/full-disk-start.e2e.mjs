// A start in the real window on a data folder whose disk filled up after a
// clean exit: no change was cut off at that exit, so the start never says one
// cannot be finished. Left with a little room (184 KiB, and each page from
// 116 KiB down to 96 KiB, where the databases just open and little is left
// after them), the window opens and the library's row says the data folder's
// disk is full; with less, the start says the databases cannot be opened
// because that disk is full. Once space is
// freed the next start lists the sounds as before. Photographed.
// The data folder is a small tmpfs of the run's own (small-disk.mjs).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  Session, endProgram, output, outputSince, requireTool, runWindowTest, showTheme, sleep, startDriver, startXvfb, until,
  windowProfile,
} from './webdriver.mjs';
import { dataOnASmallDisk, fillTheDisk, fillerOf, inOwnMountNamespace } from './small-disk.mjs';
import { libraryRow } from './library-row.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const shots = arg('--screenshots');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox'],
  ['/usr/bin/unshare', 'unshare']]) {
  requireTool(path, what);
}

inOwnMountNamespace(import.meta.url, argv);

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const SOUNDS = ['door_knock.wav', 'rain_light.wav'];
const FILLER = fillerOf(data);

const shellReady = (s) => s.exec(`const x = document.querySelector('app-shell'); return !!x && x.dataset.startupHomeDone === '1';`);
const rowNames = (s) => s.exec(`const sr = document.querySelector('app-shell').shadowRoot;
  const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');
  return list ? list.rows.map((r) => r.fileName) : [];`);

async function search(s, text) {
  await s.exec(`const input = document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input');
    input.focus();
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
}

async function photograph(s, name) {
  mkdirSync(shots, { recursive: true });
  await sleep(300);
  writeFileSync(join(shots, `${name}.png`), await s.screenshot());
}

const CUT_OFF = /change cut off at the last exit|前回の終了時に途中だった変更/;
const DATABASES_FULL = "[startup] the data folder's disk is full: ";
const STARTUP_LINE = /\[startup\][^\n]*/;

// One start with `leave` bytes free: the window, or the start's own word on
// the full disk; never a change cut off.
async function startOnAFullDisk(driver, leave) {
  fillTheDisk(data, leave);
  const mark = output.total;
  const s = await Session.create(driver, program);
  const outcome = await until(`the window or the start's word (${leave} bytes free)`, async () => {
    if (STARTUP_LINE.test(outputSince(mark))) return 'refused';
    return (await shellReady(s)) ? 'window' : '';
  }, 60000);
  const said = outputSince(mark);
  if (CUT_OFF.test(said)) throw new Error(`a change cut off, said after a clean exit (${leave} bytes free): ${said.match(STARTUP_LINE)?.[0]}`);
  if (outcome === 'refused') {
    const line = said.match(STARTUP_LINE)[0];
    if (!line.startsWith(DATABASES_FULL)) throw new Error(`the start's word (${leave} bytes free): ${line}`);
  } else {
    const row = await until('the library row says the disk is full', async () => {
      const r = await libraryRow(s);
      return r && /The data folder's disk is full/.test(r.tip) && r;
    }, 30000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await libraryRow(s))}`); });
    console.log(`${leave} bytes free: the window, ${JSON.stringify(row.tip)}`);
  }
  console.log(`${leave} bytes free: ${outcome}`);
  return { s, outcome };
}

async function endStart(s) {
  await endProgram('SIGTERM').catch(() => {});
  await s.close().catch(() => {});
}

async function main() {
  mkdirSync(library, { recursive: true });
  for (const name of SOUNDS) execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', join(library, name), 'synth', '1', 'sine', '440']);
  execFileSync(seed, [data, 'Foley', library]);
  dataOnASmallDisk(work, data);
  const display = await startXvfb();
  const env = windowProfile(work, display, data, { LANG: 'en_US.UTF-8' });
  const driver = await startDriver(env);

  // A first start that lists the sounds, and a clean exit.
  let s = await Session.create(driver, program);
  await until('the window', () => shellReady(s), 60000);
  await until('the first-start hint', () => s.exec(`return !!document.querySelector('ov-info-popup')`), 15000);
  await s.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  await until('the sounds listed', async () => {
    await search(s, 'wav');
    return (await rowNames(s)).length === SOUNDS.length;
  }, 60000, 1000);
  await endStart(s);

  // 184 KiB free, as a user met it: the window opens with the full disk said.
  const first = await startOnAFullDisk(driver, 184 << 10);
  if (first.outcome !== 'window') throw new Error('the window did not open with 184 KiB free');
  for (const theme of ['dark', 'light']) {
    await showTheme(first.s, theme);
    await photograph(first.s, `full-disk-start-${theme}`);
  }
  await endStart(first.s);
  // Less room, page by page, where the databases just open and little is
  // left after them: each start opens or says the databases cannot be opened.
  for (let leave = 116 << 10; leave >= 96 << 10; leave -= 4 << 10) await endStart((await startOnAFullDisk(driver, leave)).s);
  // Too little for the databases' shared memory: they cannot be opened.
  const least = await startOnAFullDisk(driver, 32 << 10);
  if (least.outcome !== 'refused') throw new Error('the databases opened with 32 KiB free');
  await endStart(least.s);

  // Room again: the sounds are there as they were.
  rmSync(FILLER, { force: true });
  s = await Session.create(driver, program);
  await until('the window', () => shellReady(s), 60000);
  await until('the sounds listed again', async () => {
    await search(s, 'wav');
    return (await rowNames(s)).length === SOUNDS.length;
  }, 60000, 1000);
  await endStart(s);
  if (existsSync(FILLER)) throw new Error('the filler is still there');
  execFileSync('/usr/bin/umount', ['-l', data]);
  console.log('full disk start: ok');
}

runWindowTest('full disk start', main, { work });
