// An assistant's search and rating while the library's catalogue is cut short
// or written over under the running program (a backup tool gone wrong, a disk
// fault), through the real bridge and headless program with the official SDK
// client: both answer, saying the library's catalogue is damaged; the program
// answers the command line's `get status` after each, naming the library
// damaged; and the file is never written.
//
// usage: node cut_catalogue.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { openSync, readFileSync, truncateSync, writeSync, closeSync } from 'node:fs';
import { connectClient, startDrumLibrary } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const damagedWarning = /^library #1 could not be read \(its catalogue is damaged\)/;
const says = (answer) => (JSON.parse(answer.text).warnings ?? []).some((w) => damagedWarning.test(w));

const spoils = {
  'cut to four pages': (file) => truncateSync(file, 16384),
  'written over in place': (file) => {
    const noise = Buffer.alloc(65536);
    for (let i = 0; i < noise.length; i += 1) noise[i] = (i * 2654435761) >>> 13;
    const fd = openSync(file, 'r+');
    writeSync(fd, noise, 0, noise.length, 0);
    closeSync(fd);
  },
};

for (const [what, spoil] of Object.entries(spoils)) {
  const library = await startDrumLibrary(program, { prefix: 'orvane-mcp-cut-' });
  const { env, metaDb, close } = library;
  const clients = [];
  // The program is still there, and the command line names the library damaged.
  const statusNamesIt = (after) => {
    const out = execFileSync(program, ['get', 'status'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    const lib = JSON.parse(out).result.libraries.find((l) => l.id === 1);
    assert.ok(lib?.unavailable?.startsWith(`its catalogue is damaged: ${metaDb}: `), `${what}, after ${after}: ${out}`);
  };
  try {
    const assistant = await connectClient(bridge, env, 'cut-catalogue', clients);
    const kicks = await assistant.call('orvane_search', { queries: ['kick'] });
    assert.equal(kicks.total_count, 12);
    // A change first, whose pages stay in the log past the cut.
    assert.equal((await assistant.attempt('orvane_rating_set', { rating: 3, result_handle: kicks.result_handle })).isError, false);

    spoil(metaDb);
    const before = readFileSync(metaDb);
    const found = await assistant.attempt('orvane_search', { queries: ['kick'] });
    assert.equal(found.isError, false, `${what}: the search answers: ${found.text}`);
    assert.ok(says(found), `${what}: the search says the library is damaged: ${found.text}`);
    statusNamesIt('a search');

    const rated = await assistant.attempt('orvane_rating_set', { rating: 5, result_handle: kicks.result_handle });
    assert.match(rated.text, /damaged/, `${what}: the rating says the library is damaged: ${rated.text}`);
    if (!rated.isError) assert.equal(JSON.parse(rated.text).updated ?? 0, 0, rated.text);
    statusNamesIt('a rating');
    assert.ok(readFileSync(metaDb).equals(before), `${what}: the damaged catalogue was written`);
    // Nor is it written at the program's end, nor by the next start.
    await library.restart();
    await connectClient(bridge, env, 'cut-catalogue-after', clients);
    assert.ok(readFileSync(metaDb).equals(before), `${what}: the damaged catalogue was written at the end`);
    console.log(`${what}: search and rating answered, saying the catalogue is damaged, and nothing written: ok`);
  } finally {
    for (const c of clients) await c.close().catch(() => {});
    await close();
  }
}
