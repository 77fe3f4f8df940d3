// The window tests' clean-up: `stopAll` ends what they started and, called
// again after those processes ended (a test that stops its display and starts
// another, then ends), sends nothing more to their numbers, which the system
// may by then have given to other processes.
//   node stop-all.test.mjs
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SKIPPED, startXvfb, stopAll, until } from './webdriver.mjs';

if (!existsSync('/usr/bin/Xvfb')) {
  const text = 'Xvfb is not installed (/usr/bin/Xvfb)';
  if (process.env.CI) throw new Error(text);
  console.log(`${text}; skipping`);
  process.exit(SKIPPED);
}

// This process's children named `name`, as /proc lists them now.
function children(name) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number).filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return stat.startsWith(`${pid} (${name}) `) && Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === process.pid;
    } catch {
      return false;
    }
  });
}

test('a process that has ended is not signalled again', async () => {
  await startXvfb();
  const [xvfb] = children('Xvfb');
  assert.ok(xvfb, 'the display runs as a child of the test');
  const sent = [];
  const kill = process.kill;
  process.kill = (pid, signal) => {
    sent.push(pid);
    return kill.call(process, pid, signal);
  };
  try {
    stopAll();
    await until('the display to end and be reaped', () => !existsSync(`/proc/${xvfb}`), 15000, 20);
    const before = sent.length;
    stopAll();
    assert.deepEqual(sent.slice(before).filter((pid) => pid === xvfb), [], 'nothing sent to the number of an ended process');
  } finally {
    process.kill = kill;
  }
});
