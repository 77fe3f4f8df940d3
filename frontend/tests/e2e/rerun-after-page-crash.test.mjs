// The window tests' wrapper: a run whose page crashed under it is run again,
// up to three runs in all, as is one whose program could not take its
// inspector port; any other failure, or a pass, ends it at once.
//   node rerun-after-page-crash.test.mjs
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { test } from 'node:test';

const WRAPPER = fileURLToPath(new URL('./rerun-after-page-crash.mjs', import.meta.url));

// A stand-in window test: run k (from 1) ends as `outcomes[k - 1]` says, the
// last entry standing for every later run, and counts its runs in a file.
function fakeTest(dir, outcomes) {
  const script = join(dir, 'fake.e2e.mjs');
  writeFileSync(join(dir, 'runs'), '0');
  writeFileSync(script, `import { readFileSync, writeFileSync } from 'node:fs';
const file = ${JSON.stringify(join(dir, 'runs'))};
const run = Number(readFileSync(file, 'utf8')) + 1;
writeFileSync(file, String(run));
const outcomes = ${JSON.stringify(outcomes)};
const outcome = outcomes[Math.min(run, outcomes.length) - 1];
if (outcome === 'crash') console.error('ERROR orvane::shell: the page of window main is gone: it crashed');
if (outcome === 'port') console.error('WARNING **: Failed to start remote inspector server on 127.0.0.1:52409: Error binding to address 127.0.0.1:52409: Address already in use');
process.exit(outcome === 'pass' ? 0 : 1);
`);
  return script;
}

const CASES = [
  { name: 'a pass runs once', outcomes: ['pass'], runs: 1, code: 0 },
  { name: 'a failure without a crash runs once', outcomes: ['fail'], runs: 1, code: 1 },
  { name: 'a crash, then a pass', outcomes: ['crash', 'pass'], runs: 2, code: 0 },
  { name: 'two crashes, then a pass', outcomes: ['crash', 'crash', 'pass'], runs: 3, code: 0 },
  { name: 'a crash, then a failure of its own', outcomes: ['crash', 'fail'], runs: 2, code: 1 },
  { name: 'a crash in every run stops after three', outcomes: ['crash'], runs: 3, code: 1 },
  { name: 'an inspector port taken by another program, then a pass', outcomes: ['port', 'pass'], runs: 2, code: 0 },
];

for (const c of CASES) {
  test(c.name, () => {
    const dir = mkdtempSync(join(tmpdir(), 'orvane-rerun-'));
    try {
      const got = spawnSync(process.execPath, [WRAPPER, fakeTest(dir, c.outcomes)], { encoding: 'utf8' });
      assert.equal(got.status, c.code, got.stdout + got.stderr);
      assert.equal(Number(readFileSync(join(dir, 'runs'), 'utf8')), c.runs);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
