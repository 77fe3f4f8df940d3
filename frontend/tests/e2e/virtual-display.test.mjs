// The window tests' display takes every client: a program that opens it just
// as the only other client left, again and again, as the program and its
// helpers do when a test starts the program again, is never refused.
//   node virtual-display.test.mjs <virtual_display_tests>
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SKIPPED, startXvfb, stopAll } from './webdriver.mjs';

if (!existsSync('/usr/bin/Xvfb')) {
  const text = 'Xvfb is not installed (/usr/bin/Xvfb)';
  if (process.env.CI) throw new Error(text);
  console.log(`${text}; skipping`);
  process.exit(SKIPPED);
}
const program = process.argv[2];

test('a client that comes as the last one leaves is taken', async () => {
  try {
    const display = await startXvfb();
    const run = spawnSync(program, [], { env: { ...process.env, DISPLAY: display, ORVANE_PRIVATE_DISPLAY: '1' }, encoding: 'utf8' });
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
    assert.match(run.stdout, /\[ {2}PASSED {2}\] 1 test/, 'the case ran on the display');
  } finally {
    stopAll();
  }
});
