// Every tool that takes a scope, and every tool that keeps or removes a
// collection's matching items, read from the tools the bridge lists, through
// the real bridge and headless program with the official SDK client, with a
// reference in each of its standings: a tree number that names nothing, a
// smart collection whose rules cannot be read, and an empty collection; a UCS
// category outside the vocabulary, one of it that no sound carries, a query
// that finds nothing and a format no item has. What names nothing or cannot
// be read is refused and nothing is stored; what is empty is the empty set it
// is, said in the answer's warnings, with what it stored.
//
// usage: node reference_standing.e2e.mjs --program <orvane> --bridge <orvane-mcp>
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { connectClient, sayAtOnce, sql, startDrumLibrary, until } from './drum_library.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const program = arg('--program');
const bridge = arg('--bridge');

const { env, coreDb, metaDb, close, restart } = await startDrumLibrary(program, {
  prefix: 'orvane-mcp-standing-', switches: ['mcp_op_index_enabled', 'mcp_tree_disclosure_enabled'],
});
const clients = [];
try {
  // An empty library after the drums (number 2 of the library tree), an
  // empty collection of the user's, a smart collection whose rules cannot be
  // read, and Plain holding kicks 1 to 5, read at the next start.
  const voidUuid = '0000000000000000000000000000a002';
  const voidRoot = join(dirname(dirname(coreDb)), '..', 'void');
  mkdirSync(voidRoot, { recursive: true });
  mkdirSync(join(dirname(coreDb), 'libs', voidUuid), { recursive: true });
  sql(join(dirname(coreDb), 'libs', voidUuid, 'meta.db'), 'CREATE TABLE seed (x); DROP TABLE seed;');
  sql(coreDb, `INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (2, '${voidUuid}', 'Void', '${voidRoot}', 1);`);
  sql(coreDb, "INSERT INTO lists (id, uuid, name, kind, sort_order, query, created_at, updated_at) VALUES "
    + "(50, 'u-empty', 'Empty', 'collection', 0, NULL, 0, 0), (51, 'u-bad', 'ByBad', 'smart', 1, '{broken', 0, 0), "
    + "(52, 'u-plain', 'Plain', 'collection', 2, NULL, 0, 0);"
    + 'INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES '
    + '(52, 1, 1, 0, 0), (52, 1, 2, 1, 0), (52, 1, 3, 2, 0), (52, 1, 4, 3, 0), (52, 1, 5, 4, 0);');
  await restart();
  const { call, attempt } = await connectClient(bridge, env, 'standing-e2e', clients);
  await until('the rebuilt index', async () => (await call('orvane_search', { queries: ['kick'] })).total_count === 12);

  const ratings = () => sql(metaDb, 'SELECT group_concat(rating) FROM (SELECT rating FROM files ORDER BY id)');
  const members = (id) => sql(coreDb, `SELECT COUNT(*) FROM list_items WHERE list_id = ${id}`);
  const tree = await call('orvane_collection_tree', {});
  const number = (name) => tree.nodes.find((n) => n.name === name).index;
  const kicks = await call('orvane_search', { queries: ['kick'] });
  const own = (await call('orvane_collect', { collections: [{ name: 'Own', from_handle: kicks.result_handle, take_top: 5 }] }))
    .created[0].collection_id;
  const base = (await call('orvane_smart_create', { name: 'Base', queries: ['kick'] })).collectionId;
  const rule = () => sql(coreDb, `SELECT query FROM lists WHERE id = ${base}`);
  const before = ratings();

  // What each tool that takes a scope stores, read back. A tool the bridge
  // lists with a scope that this map does not know fails the journey, so a
  // form nobody listed is never left out.
  let made = 0;
  const scoped = {
    orvane_search: { args: () => ({ queries: [] }), stored: () => '' },
    orvane_get_facets: { args: () => ({ handle: kicks.result_handle }), stored: () => '' },
    // Its scope is the one node of the tree to list, not a set of sounds: a
    // number that names nothing is refused, any node that exists is listed.
    orvane_collection_tree: { args: () => ({}), stored: () => '', node: true },
    orvane_rating_set: { args: () => ({ rating: 5 }), stored: ratings },
    // Its scope is whole libraries and organizing folders of the library tree.
    orvane_ucs_autotag: { args: () => ({}), stored: () => sql(metaDb, 'SELECT COUNT(*) FROM file_tags'), libraries: true },
    // A smart rule's scope is library-tree numbers: an empty one is a rule
    // that matches nothing now, made or stored as asked.
    orvane_smart_create: {
      args: () => ({ name: `Scoped ${(made += 1)}` }),
      stored: () => sql(coreDb, "SELECT COUNT(*) FROM lists WHERE name LIKE 'Scoped %'"),
      rule: true,
    },
    orvane_smart_update: { args: () => ({ collection_id: base }), stored: rule, rule: true },
    orvane_batch: { args: () => ({}), stored: ratings, nested: (scope) => ({ ops: [{ op: 'rating_set', rating: 5, scope_index: scope }] }) },
  };
  const { tools } = await clients[0].listTools();
  const scopeTools = tools.filter((t) => JSON.stringify(t.inputSchema).includes('"scope_index"')).map((t) => t.name);
  assert.ok(scopeTools.includes('orvane_search') && scopeTools.includes('orvane_batch'), scopeTools.join(' '));
  for (const name of scopeTools) assert.ok(scoped[name], `${name} takes a scope this journey does not know how to run`);

  const scopeRows = [
    { standing: 'names nothing', node: { tree: 'collection', index: '999' }, refused: /index-not-found/ },
    { standing: 'names nothing', node: { tree: 'library', index: '999' }, refused: /index-not-found/ },
    { standing: 'cannot be read', node: { tree: 'collection', index: number('ByBad') }, refused: /smart-collection-rules-unreadable/ },
    { standing: 'empty', node: { tree: 'collection', index: number('Empty') }, said: 'scope_index[0] holds no sound' },
    { standing: 'empty', node: { tree: 'library', index: '2' }, said: 'scope_index[0] holds no sound' },
  ];
  assert.equal((await call('orvane_search', { queries: [], scope_index: [{ tree: 'library', index: '2' }] })).total_count, 0,
    'number 2 of the library tree is the empty library');
  for (const name of scopeTools) {
    const use = scoped[name];
    for (const row of scopeRows) {
      const what = `${name} with ${row.standing} (${row.node.tree} ${row.node.index})`;
      if (use.node && (row.standing !== 'names nothing' || row.node.tree !== 'collection')) continue;
      if ((use.rule || use.libraries) && row.node.tree !== 'library') continue;
      const scope = use.node ? row.node.index : [row.node];
      const args = use.nested ? use.nested(scope) : { ...use.args(), scope_index: scope };
      const stored = use.stored();
      const r = await attempt(name, args);
      if (row.refused) {
        assert.equal(r.isError, true, `${what} ran: ${r.text}`);
        assert.match(r.text, row.refused, what);
        assert.equal(use.stored(), stored, `${what}: nothing is stored`);
        continue;
      }
      if (r.isError) assert.fail(`${what} was refused: ${r.text}`);
      if (use.rule) {
        assert.equal(JSON.parse(r.text).matchCount, 0, `${what}: ${r.text}`);
        assert.notEqual(use.stored(), stored, `${what}: the rule is stored as asked`);
        continue;
      }
      assert.ok(r.text.includes(row.said), `${what} says: ${row.said}\n${r.text}`);
      assert.equal(use.stored(), stored, `${what}: an empty scope changes nothing`);
    }
  }
  assert.equal(ratings(), before, 'no rating changed through a scope');

  // The tools that keep or remove a collection's matching items, read from
  // the list as well: what their filter names nothing of is refused, what it
  // holds no sound of is the empty set it is.
  const keepTools = tools.filter((t) => t.description.includes('keep_matching')).map((t) => t.name);
  const filters = {
    orvane_collection_organize: {
      run: (op, row) => ({ ops: [{ op, target: number('Plain'), ...row.organize }] }),
      id: 52,
      refusal: (r) => { assert.equal(JSON.parse(r.text).ok, false, r.text); return JSON.parse(r.text).code + ' ' + JSON.parse(r.text).hint; },
      warnings: (reply) => reply.results?.[0]?.warnings ?? [],
      ok: (reply) => reply.ok === true,
    },
    orvane_collection_filter: {
      run: (op, row) => ({ collection_id: own, action: op, ...row.filter }),
      id: own,
      refusal: (r) => { assert.equal(r.isError, true, r.text); return r.text; },
      warnings: (reply) => reply.warnings ?? [],
      ok: () => true,
    },
  };
  for (const name of ['orvane_collection_organize', 'orvane_collection_filter']) assert.ok(keepTools.includes(name), keepTools.join(' '));
  for (const name of keepTools) assert.ok(filters[name], `${name} keeps matching items by a filter this journey does not know how to run`);
  // Each row in the words of each tool: the filter tool's search axes, the
  // organize op's UCS tags and condition rows.
  const longest = { field: 'duration', operator: 'gte', value: { type: 'number', value: 100000 } };
  const filterRows = [
    { standing: 'names nothing', filter: { ucs_categories: ['NOPE'] }, organize: { ucs_tags: ['NOPE'] }, refused: /NOPE/ },
    { standing: 'empty', filter: { ucs_categories: ['WATER'] }, organize: { ucs_tags: ['WATER'] } },
    { standing: 'empty', filter: { queries: ['zzzznothing'] }, organize: { conditions: [longest] } },
    { standing: 'empty', filter: { formats: ['aif'] }, organize: { ucs_tags: ['AIR/BLOW'] } },
  ];
  for (const name of keepTools) {
    const use = filters[name];
    for (const row of filterRows) {
      for (const op of ['keep_matching', 'remove_matching']) {
        const args = use.run(op, row);
        const what = `${name} ${JSON.stringify(args)} (${row.standing})`;
        const r = await attempt(name, args);
        if (row.refused) {
          assert.match(use.refusal(r), row.refused, what);
          assert.equal(members(use.id), '5', `${what}: nothing is stored`);
          continue;
        }
        assert.equal(r.isError, false, `${what}: ${r.text}`);
        const reply = JSON.parse(r.text);
        assert.ok(use.ok(reply), `${what}: ${r.text}`);
        assert.ok(use.warnings(reply).some((w) => /holds no sound|match(es)? no item/.test(w)), `${what} says so: ${r.text}`);
        assert.equal(members(use.id), op === 'keep_matching' ? '0' : '5', `${what}: what is stored`);
        if (op === 'keep_matching') {
          await call('orvane_undo', {});
          assert.equal(members(use.id), '5', `${what}: the undo puts the items back`);
        }
      }
    }
  }
  console.log('references by standing through the bridge: ok');
} catch (e) {
  sayAtOnce(e);
} finally {
  for (const c of clients) await c.close();
  await close();
}
