// A collection file at the reader's limits (100,000 collections of 20
// members, which it must accept) opened twice in the real window's import
// dialog, matched the second time: the page stays up, draws only the rows in
// view, and what its web process holds is printed (peak and after closing).
//   node collection-limits.e2e.mjs --program build/app/orvane --write-ovcol build/frontend/tests/write_ovcol
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PAGE_CRASHED, Session, output, requireTool, runWindowTest, startDriver, startXvfb, until, webProcessMemory, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const writeOvcol = arg('--write-ovcol');
const COLLECTIONS = 100000;
const MEMBERS = 20;
for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) requireTool(path, what);

const work = mkdtempSync(join(tmpdir(), 'orvane-limits-'));
const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const DLG = `${SR} const d = sr.querySelector('collection-io-dialog');`;

const memory = (when) => {
  const all = webProcessMemory();
  const line = all.map((p) => `pid ${p.pid}: peak ${p.peakMiB.toFixed(0)} MiB, now ${p.residentMiB.toFixed(0)} MiB`).join('; ');
  console.log(`web process memory ${when}: ${line}`);
  return all;
};

async function openFile(session, file, round) {
  await session.exec(`document.querySelector('app-shell').dispatchEvent(new CustomEvent('collection-import-requested', { bubbles: true, composed: true }))`);
  await until('the collection-file dialog open', async () =>
    Boolean(await session.exec(`${DLG} return typeof d?.loadFile === 'function' && d.open === true && (d.targetOptions?.length ?? 0) > 0;`)), 20000);
  const started = Date.now();
  await session.exec(`${DLG} void d.loadFile(arguments[0]);`, [file]);
  await until('the file listed', async () => (await session.exec(`${DLG} return d.importFiles[0]?.state ?? 'none';`)) === 'idle', 120000, 250);
  console.log(`round ${round}: the file of ${COLLECTIONS} collections listed after ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const rows = await session.exec(`${DLG} return [d.importFiles[0].nodes.length, d.shadowRoot.querySelectorAll('tbody tr[data-key]').length];`);
  if (rows[0] !== COLLECTIONS || !(rows[1] > 0 && rows[1] < 200)) throw new Error(`round ${round}: ${rows[0]} nodes, ${rows[1]} rows drawn`);
}

async function main() {
  const file = join(work, 'limits.ovcol');
  execFileSync(writeOvcol, [file, String(COLLECTIONS), String(MEMBERS)]);
  const display = await startXvfb();
  const env = windowProfile(work, display);
  const session = await Session.create(await startDriver(env), program);
  await until('the front-end takes over from the splash', () =>
    session.exec(`const s = document.querySelector('app-shell'); return s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  const before = memory('before');
  const pids = new Set(before.map((p) => p.pid));

  await openFile(session, file, 1);
  memory('with the file listed');
  await session.exec(`${DLG} d.shadowRoot.querySelector('.cancel').click();`);
  await until('the dialog closed', async () => (await session.exec(`${DLG} return d.open;`)) === false, 10000);
  memory('after closing');

  await openFile(session, file, 2);
  await session.exec(`${DLG} d.shadowRoot.querySelector('.match').click();`);
  await until('the file matched', async () => (await session.exec(`${DLG} return d.importFiles[0]?.state ?? 'none';`)) === 'ready', 120000, 250);
  const none = await session.exec(`${DLG} return d.shadowRoot.querySelector('.status .line1').textContent;`);
  console.log(`round 2: matched; the status says "${none}"`);
  await session.exec(`${DLG} d.shadowRoot.querySelector('.cancel').click();`);
  await until('the dialog closed', async () => (await session.exec(`${DLG} return d.open;`)) === false, 10000);
  const after = memory('after closing again');

  if (PAGE_CRASHED.test(output.text)) throw new Error('the page crashed');
  const gone = [...pids].filter((pid) => !after.some((p) => p.pid === pid));
  if (gone.length) throw new Error(`web process ${gone.join(', ')} went away: the page was reloaded`);
  // The page still answers.
  if ((await session.exec(`return document.querySelector('app-shell').dataset.startupHomeDone`)) !== '1') throw new Error('the page was started again');
  await session.close();
  console.log('collection file at the limits: ok');
}

runWindowTest('collection file at the limits', main, { work });
