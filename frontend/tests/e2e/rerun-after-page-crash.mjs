// Runs a window test and, when the page's own process crashed under it, again
// from the start, up to three runs in all. A virtual display has only Mesa's
// software rasteriser, which segfaults in the web process's compositing
// thread in about one run in ten on a busy machine: one rerun still left two
// crashes in a row to fail a test now and then. The program logs the loss of
// its page, and only that failure is run again, as is a start whose inspector
// port another program took first (the program says so). Every other failure
// stands as it is: a display that would not take the program is a fault of
// the display the harness started, not of chance.
import { spawn } from 'node:child_process';
import { passOn } from './webdriver.mjs';

const [script, ...args] = process.argv.slice(2);

function run() {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [script, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let crashed = false;
    passOn(child.stdout, process.stdout, () => (crashed = true));
    passOn(child.stderr, process.stderr, () => (crashed = true));
    child.on('close', (code) => resolve({ code: code ?? 1, crashed }));
  });
}

const RUNS = 3;
let result = await run();
for (let runs = 1; runs < RUNS && result.code !== 0 && result.crashed; runs++) {
  console.log('the window was lost under the test, outside the program: running the test again');
  result = await run();
}
process.exit(result.code);
