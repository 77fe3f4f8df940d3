// The real program under Xvfb, driven through WebKitWebDriver, started with a
// library whose folder is gone: the start-up check finds it missing and the
// window opens "Library Locations" by itself with that library listed, so
// the user can point it at the folder's new place.
//   node missing-library.e2e.mjs --program build/app/orvane --seed build/frontend/tests/seed_library
import { mkdtempSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, endProgram, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-missing-'));
const data = join(work, 'data');

const DIALOG = `const d = document.querySelector('library-locations-dialog');`;

async function main() {
  // Registered at a folder that is no longer there (an unplugged disk, a moved folder).
  execFileSync(seed, [data, 'Field Recordings', join(work, 'unplugged', 'Field Recordings')]);
  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const s = await Session.create(await startDriver(env), program);
  await until('the front-end takes over from the splash', () =>
    s.exec(`const shell = document.querySelector('app-shell'); return !!shell && shell.dataset.startupHomeDone === '1'`), 60000);
  // The first-start hint is a modal of its own: the dialog waits for it to close.
  await until('the first-start hint', () => s.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await s.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  // The page waits a minute for the check's answer before it gives up: well before that.
  const shown = await until('"Library Locations" opened by the start-up check', () => s.exec(`${DIALOG}
    return d && d.open ? d.shadowRoot.textContent.replace(/\\s+/g, ' ') : null`), 30000);
  if (!shown.includes('Field Recordings')) throw new Error(`the dialog does not list the library: ${shown.slice(0, 400)}`);
  console.log('-- the dialog lists the missing library');
  await endProgram('SIGTERM');
  await s.close();
  console.log('missing library at start end to end: ok');
}

runWindowTest('missing library at start end to end', main, { work });
