// A small window journey whose page is crashed or stopped on purpose, for
// crashed-page.test.mjs to show what the harness does with it. The program
// starts on an empty data folder and the journey waits for its window; then,
// as --mode says:
//   crash-during-command  run 1 kills the page's process while a command
//                         waits for the page; later runs check the page answers
//   own-crash-then-fail   the journey kills the page itself, waits for the
//                         program to load it again, then fails an assertion
//   stuck-command         the page's process is stopped under a command
// Each run adds one to the count in the --runs file.
//   node crashed-page.e2e.mjs --program build/app/orvane --runs FILE --mode MODE
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, expectPageLoss, output, outputSince, requireTool, runWindowTest, signalPages, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const runsFile = arg('--runs');
const mode = arg('--mode');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-crashed-page-'));
const run = Number(readFileSync(runsFile, 'utf8')) + 1;
writeFileSync(runsFile, String(run));

const STARTED = `const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`;

async function main() {
  const env = windowProfile(work, await startXvfb());
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(STARTED), 60000);

  if (mode === 'crash-during-command' && run === 1) {
    // The script never calls back: the command waits for the page until it is gone.
    const waiting = session.execAsync('/* never answers */');
    signalPages('SIGKILL');
    await waiting;
    throw new Error('a command of a crashed page answered');
  }
  if (mode === 'own-crash-then-fail') {
    await expectPageLoss(async () => {
      const from = output.total;
      signalPages('SIGKILL');
      await until('the program to load the page again', () => /the page of window main is loaded again/.test(outputSince(from)), 30000);
    });
    throw new Error('an assertion after the page came back failed');
  }
  if (mode === 'stuck-command') {
    const stopped = signalPages('SIGSTOP');
    // A stopped process ends only on SIGKILL: whatever ends this run takes it along.
    process.on('exit', () => stopped.forEach((pid) => {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }));
    writeFileSync(`${runsFile}.stopped`, stopped.join(' '));
    session.commandMs = 5000;
    await session.exec('return 1');
    throw new Error('a stopped page answered');
  }
  if (!(await session.exec(STARTED))) throw new Error('the page does not answer');
  await session.close();
  console.log(`crashed page, ${mode}: run ${run} passed`);
}

runWindowTest(`crashed page (${mode})`, main, { work });
