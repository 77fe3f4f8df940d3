// What the window tests' harness does with a real window whose page goes
// down under a run: killed while a command waits for it, the run ends at once
// and is run again, once, and passes; killed by the journey itself, a failure
// after it stands, in one run; stopped under a command, the command gives up
// and the run fails saying so, in one run, leaving no stopped process behind.
//   node crashed-page.test.mjs --program build/app/orvane
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SKIPPED, requireTool, until } from './webdriver.mjs';
import { fromUsualMachine } from '../../../tests/support/patience.mjs';

const argv = process.argv.slice(2);
const program = argv[argv.indexOf('--program') + 1];
for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const WRAPPER = fileURLToPath(new URL('./rerun-after-page-crash.mjs', import.meta.url));
const JOURNEY = fileURLToPath(new URL('./crashed-page.e2e.mjs', import.meta.url));
// Each case's budget, as a window test's CTest timeout; the three fit in this
// test's own.
const BUDGET_S = fromUsualMachine(80000) / 1000;

const CASES = [
  { mode: 'crash-during-command', runs: 2, code: 0, says: [/lost under the test \(its page crashed\): the run ends here/, /running the test again/, /run 2 passed/] },
  { mode: 'own-crash-then-fail', runs: 1, code: 1, says: [/an assertion after the page came back failed/] },
  { mode: 'stuck-command', runs: 1, code: 1, says: [/POST \/session\/\S+\/execute\/sync: no answer in 5 s: the page or its driver is stuck/] },
];

const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.startsWith(`${pid} (WebKitWebProc`) && !stat.includes(') Z ');
  } catch {
    return false;
  }
};

for (const c of CASES) {
  test(c.mode, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'orvane-crashed-page-test-'));
    const runs = join(dir, 'runs');
    writeFileSync(runs, '0');
    try {
      // Generous: a run that hangs fails here instead of holding CTest.
      const got = spawnSync(process.execPath, [WRAPPER, '--budget', String(BUDGET_S), JOURNEY, '--program', program, '--runs', runs, '--mode', c.mode],
        { encoding: 'utf8', timeout: (BUDGET_S + 15) * 1000, maxBuffer: 64 << 20 });
      const said = got.stdout + got.stderr;
      if (got.status === SKIPPED) {
        console.log(said);
        process.exit(SKIPPED);
      }
      assert.equal(got.signal, null, `the wrapper did not end by itself:\n${said.slice(-4000)}`);
      assert.equal(got.status, c.code, said.slice(-4000));
      assert.equal(Number(readFileSync(runs, 'utf8')), c.runs, said.slice(-4000));
      for (const line of c.says) assert.match(said, line);
      if (c.mode === 'stuck-command') {
        const stopped = readFileSync(`${runs}.stopped`, 'utf8').split(' ').map(Number);
        await until('the stopped page processes to end', () => !stopped.some(alive), 15000);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
