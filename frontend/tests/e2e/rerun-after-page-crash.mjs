// Runs a window test and, when its window was lost under it, outside the
// program, again from the start, up to three runs in all, all within the
// test's CTest timeout.
//   node rerun-after-page-crash.mjs [--budget SECONDS] TEST.e2e.mjs ARGS...
// A virtual display has only Mesa's software rasteriser, which segfaults in
// the web process's compositing thread in about one run in ten on a busy
// machine: one rerun still left two crashes in a row to fail a test now and
// then. The run itself tells a lost window (the program logged the loss of
// its page, another program took its inspector port; a page the test ends
// itself is its own) by exiting with WINDOW_LOST (`runWindowTest`); every
// other end stands as it is: a display that would not take the program is a
// fault of the display the harness started, not of chance.
// `--budget` is the test's CTest timeout: each run must end by what is left of
// it (it reads the deadline from ORVANE_E2E_RUN_DEADLINE and its waits and
// commands end by then), and a run still going a little past it is ended with
// everything it started, so the test fails saying why rather than being
// killed by CTest with nothing said.
import { spawn } from 'node:child_process';
import { WINDOW_LOST } from './webdriver.mjs';

const RUNS = 3;
// Kept from the budget to end a run that overran and to say so.
const MARGIN_MS = 10000;
// A run that has not ended this long past its deadline is stopped.
const OVERRUN_MS = 3000;
// A lost run is run again only with at least this much of the budget left.
const LEAST_RUN_MS = 20000;

const argv = process.argv.slice(2);
const budgetMs = argv[0] === '--budget' ? Number(argv[1]) * 1000 : Infinity;
const [script, ...args] = argv[0] === '--budget' ? argv.slice(2) : argv;
const deadline = Date.now() + budgetMs - MARGIN_MS;
const seconds = (ms) => Math.round(ms / 1000);

let child = null;
// The run, its programs and its display are one process group.
const signalRun = (signal) => {
  try {
    process.kill(-child.pid, signal);
  } catch {}
};
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    if (child) signalRun('SIGTERM');
    process.exit(1);
  });
}

function run() {
  return new Promise((resolve) => {
    const env = Number.isFinite(deadline) ? { ...process.env, ORVANE_E2E_RUN_DEADLINE: String(deadline) } : process.env;
    child = spawn(process.execPath, [script, ...args], { stdio: ['ignore', 'inherit', 'inherit'], env, detached: true });
    let overran = false;
    const timers = [];
    if (Number.isFinite(deadline)) {
      timers.push(setTimeout(() => {
        overran = true;
        signalRun('SIGTERM');
        timers.push(setTimeout(() => signalRun('SIGKILL'), OVERRUN_MS));
      }, deadline - Date.now() + OVERRUN_MS));
    }
    child.on('exit', (code, signal) => {
      child = null;
      timers.forEach(clearTimeout);
      resolve({ code: code ?? 1, signal, overran });
    });
  });
}

for (let runs = 1; ; runs++) {
  const result = await run();
  if (result.overran) {
    console.error(`run ${runs} of the test had not ended ${seconds(OVERRUN_MS)} s past its deadline (${seconds(budgetMs)} s for the test, ${seconds(MARGIN_MS)} s of them kept to end it): it was stopped with everything it started`);
    process.exit(1);
  }
  if (result.code !== WINDOW_LOST) process.exit(result.code);
  const left = deadline - Date.now();
  if (runs === RUNS) {
    console.error(`the window was lost under the test in each of its ${RUNS} runs`);
    process.exit(1);
  }
  if (left < LEAST_RUN_MS) {
    console.error(`the window was lost under the test in run ${runs} and only ${seconds(left)} s of its ${seconds(budgetMs)} s are left: it is not run again`);
    process.exit(1);
  }
  console.log(`the window was lost under the test, outside the program: running the test again (${Number.isFinite(left) ? `${seconds(left)} s left` : 'no time limit'})`);
}
