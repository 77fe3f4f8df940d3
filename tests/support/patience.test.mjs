// The JavaScript harnesses' bounds follow the patience factor: a window
// journey's poll and the assistant journeys' requests, each read in a
// process of its own started with the factor, as CTest starts a test.
//   node --test patience.test.mjs
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { test } from 'node:test';

const here = (path) => new URL(path, import.meta.url).href;
const WEBDRIVER = here('../../frontend/tests/e2e/webdriver.mjs');
const PATIENT_CLIENT = here('../mcp/patient_client.mjs');
const SDK_CLIENT = here('../mcp/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js');

// What `script` prints, run as a module with the factor `factor`.
const underFactor = (factor, script) => execFileSync(process.execPath, ['--input-type=module', '-e', script], {
  cwd: fileURLToPath(here('.')),
  env: { ...process.env, ORVANE_TEST_PATIENCE: factor },
  encoding: 'utf8',
}).trim();

// A poll given 300 ms for the usual machine that never succeeds; its failure names its bound.
const pollBound = (factor) => underFactor(factor, `
  import { until } from ${JSON.stringify(WEBDRIVER)};
  await until('nothing', () => false, 300, 10).catch((e) => console.log(e.message.match(/after (\\d+) ms/)[1]));`);

// The bound the SDK is given for a request: none named, then one the call names.
const requestBounds = (factor) => underFactor(factor, `
  import { Client as Sdk } from ${JSON.stringify(SDK_CLIENT)};
  import { Client } from ${JSON.stringify(PATIENT_CLIENT)};
  const seen = [];
  const named = 1234;
  Sdk.prototype.request = async (request, schema, options) => { seen.push(options?.timeout); return { tools: [] }; };
  const client = new Client({ name: 'bounds', version: '1' });
  await client.listTools();
  await client.listTools(undefined, { timeout: named });
  console.log(seen.join(' '));`);

const CASES = [
  // factor, a poll's bound (ms), the requests' bounds (ms)
  ['', '300', '60000 1234'],
  ['3', '300', '60000 1234'],
  ['6', '600', '120000 1234'],
  ['10', '1000', '200000 1234'],
];

for (const [factor, poll, requests] of CASES) {
  test(`at the factor ${factor || 'left unset'}`, () => {
    assert.equal(pollBound(factor), poll, "a window journey's poll");
    assert.equal(requestBounds(factor), requests, "an assistant journey's requests");
  });
}
