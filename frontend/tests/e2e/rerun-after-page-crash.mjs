// Runs a window test and, when the page's own process crashed under it, once
// more from the start. A virtual display has only Mesa's software rasteriser,
// which now and then segfaults in the web process's compositing threads; the
// program logs the loss of its page, and only that failure is run again, as
// is a start the virtual display would not take (the program says so). Every
// other failure stands as it is.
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

let result = await run();
if (result.code !== 0 && result.crashed) {
  console.log('the page\'s process crashed under the test, outside the program: running the test once more');
  result = await run();
}
process.exit(result.code);
