// The window tests' wrapper and their runs' harness (`runWindowTest`): a run
// whose window was lost under it (its program's word on a crashed page, an
// inspector port taken first) is run again, up to three runs in all, while
// enough of the test's budget is left; a page the journey ends itself, a
// display that would not take the program (a fault of the harness's own
// display, never of chance), any other failure, or a pass ends it at once; a run that hangs ends by its deadline, and one that will not end is
// stopped with what it started.
//   node rerun-after-page-crash.test.mjs
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { until } from './webdriver.mjs';
import { fromUsualMachine } from '../../../tests/support/patience.mjs';

const WRAPPER = fileURLToPath(new URL('./rerun-after-page-crash.mjs', import.meta.url));
const WEBDRIVER = new URL('./webdriver.mjs', import.meta.url).href;

const LINES = {
  crash: 'ERROR orvane::shell: the page of window main is gone: it crashed',
  port: 'WARNING **: Failed to start remote inspector server on 127.0.0.1:52409: Error binding to address 127.0.0.1:52409: Address already in use',
  display: 'WARN orvane: ディスプレイを開けないため、ウィンドウなしで起動します',
};

// A stand-in window journey, run by the real harness: run k (from 1) does what
// `outcomes[k - 1]` says, the last entry standing for every later run, and
// counts its runs in a file. The program's output comes, as in a window test,
// from a child passed on through `passOn`; that child, an idle process, stands
// for the program the run started and writes its number to a file.
function fakeTest(dir, outcomes) {
  const script = join(dir, 'fake.e2e.mjs');
  writeFileSync(join(dir, 'runs'), '0');
  writeFileSync(script, `import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { expectPageLoss, output, passOn, runWindowTest, until } from ${JSON.stringify(WEBDRIVER)};
const dir = ${JSON.stringify(dir)};
const run = Number(readFileSync(dir + '/runs', 'utf8')) + 1;
writeFileSync(dir + '/runs', String(run));
const outcomes = ${JSON.stringify(outcomes)};
const outcome = outcomes[Math.min(run, outcomes.length) - 1];
const lines = ${JSON.stringify(LINES)};
// Says each line it reads on its standard error, as the program logs.
const program = spawn(process.execPath, ['-e', "require('readline').createInterface({ input: process.stdin }).on('line', (l) => console.error(l))"],
  { stdio: ['pipe', 'ignore', 'pipe'] });
passOn(program.stderr, process.stderr);
writeFileSync(dir + '/program', String(program.pid));
const say = (line) => program.stdin.write(line + '\\n');
const never = () => new Promise(() => setInterval(() => {}, 1000));

async function main() {
  switch (outcome) {
    case 'pass': return;
    case 'fail': throw new Error('an assertion of the journey failed');
    case 'crash': case 'port': say(lines[outcome]); return never();
    case 'display': say(lines.display); throw new Error('the window never came up');
    // A command fails under the lost page before the program says so.
    case 'crash after the failure': say(lines.crash); throw new Error('POST /execute/sync: Could not parse script result');
    case 'own crash, then a failure':
      await expectPageLoss(async () => {
        say(lines.crash);
        await until('the crash said', () => output.text.includes(lines.crash), 10000, 10);
      });
      throw new Error('an assertion after the page came back failed');
    case 'hang': return never();
    case 'wedged': process.on('SIGTERM', () => {}); await new Promise((r) => program.on('spawn', r)); for (;;);
  }
}
runWindowTest('fake', main, { work: dir + '/work' });
`);
  return script;
}

const CASES = [
  { name: 'a pass runs once', outcomes: ['pass'], runs: 1, code: 0 },
  { name: 'a failure without a crash runs once', outcomes: ['fail'], runs: 1, code: 1 },
  { name: 'a crash, then a pass', outcomes: ['crash', 'pass'], runs: 2, code: 0 },
  { name: 'a crash said after the failure it caused, then a pass', outcomes: ['crash after the failure', 'pass'], runs: 2, code: 0 },
  { name: 'two crashes, then a pass', outcomes: ['crash', 'crash', 'pass'], runs: 3, code: 0 },
  { name: 'a crash, then a failure of its own', outcomes: ['crash', 'fail'], runs: 2, code: 1 },
  { name: 'a crash in every run stops after three', outcomes: ['crash'], runs: 3, code: 1, says: /lost under the test in each of its 3 runs/ },
  { name: 'an inspector port taken by another program, then a pass', outcomes: ['port', 'pass'], runs: 2, code: 0 },
  { name: 'a display that would not take the program fails at once', outcomes: ['display', 'pass'], runs: 1, code: 1 },
  { name: 'a page the journey crashed itself, then a failure, runs once', outcomes: ['own crash, then a failure'], runs: 1, code: 1 },
  // The budget: a run that hangs ends by its deadline; a crash too close to
  // the end is not run again; a run that will not end is stopped with its program.
  { name: 'a hung run ends at its deadline', outcomes: ['hang'], budget: 15, runs: 1, code: 1, says: /gave up: the run's time ran out/ },
  { name: 'a crash with too little of the budget left is not run again', outcomes: ['crash', 'pass'], budget: 25, runs: 1, code: 1, says: /is not run again/ },
  { name: 'a run that will not end is stopped with what it started', outcomes: ['wedged'], budget: 15, runs: 1, code: 1, says: /it was stopped with everything it started/ },
];

for (const c of CASES) {
  test(c.name, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'orvane-rerun-'));
    try {
      const budget = c.budget ? ['--budget', String(c.budget)] : [];
      // Generous: a wrapper that hangs fails here instead of holding CTest.
      const got = spawnSync(process.execPath, [WRAPPER, ...budget, fakeTest(dir, c.outcomes)], { encoding: 'utf8', timeout: fromUsualMachine(45000) });
      const said = got.stdout + got.stderr;
      assert.equal(got.signal, null, `the wrapper did not end by itself: ${said}`);
      assert.equal(got.status, c.code, said);
      assert.equal(Number(readFileSync(join(dir, 'runs'), 'utf8')), c.runs, said);
      if (c.says) assert.match(said, c.says);
      // Whatever the last run started has ended with it.
      const program = Number(readFileSync(join(dir, 'program'), 'utf8'));
      const runs = () => {
        try {
          return readFileSync(`/proc/${program}/cmdline`, 'utf8').includes('createInterface') && !readFileSync(`/proc/${program}/stat`, 'utf8').includes(') Z ');
        } catch {
          return false;
        }
      };
      await until('the run\'s program to end', () => !runs(), 15000);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
