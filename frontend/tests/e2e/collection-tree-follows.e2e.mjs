// The collection pane's tree follows every kind of collection change with the
// real window open, from the window's own commands and from the command line,
// undone and done again, and after each it equals the tree read whole: every
// node in its place, with its name, colour, lock, rule and member count, and
// the counts it draws equal every count read whole.
// Changes that name their nodes are read as those nodes alone, and those of
// plain collections and folders read only their counts and those of the
// folders above them; the read of a change that cannot say which (an undo of
// many) is the whole tree.
// Then a smart collection of each kind of rule in a folder (one a folder
// down) follows every kind of change of what rules read, from the window, the
// command line, an assistant, a plan and their undo and redo: ratings and
// tags read those smart collections and their folders alone, a library
// deleted every count, and the counts drawn equal every count read whole.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { AssistantClient } from './assistant-client.mjs';
import { wav } from './wav-file.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const bridge = arg('--bridge');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const extra = join(work, 'Extra');
const SOUNDS = 6;
const CLAPS = 3;

// A smart rule as the smart editor stores it.
const rule = (query) => JSON.stringify({ version: 2, query, searchFields: { fileName: true, folderPath: false, title: true, artist: true,
  description: true, genre: true, ucs: true }, matchMode: 'all', conditions: [] });

const TREE = `const tree = document.querySelector('app-shell').collectionSection.tree;`;
// Both trees as the pane nests them, one line per node in tree order: the
// pane's own nodes, and the whole tree read now nested the same way.
const COMPARE = `
  const done = arguments[arguments.length - 1];
  ${TREE}
  const line = (n, depth) => depth + ' ' + JSON.stringify(n.kind === 'folder' ? n.folder : n.entry);
  const held = [];
  const walk = (nodes, depth) => { for (const n of nodes) { held.push(line(n, depth)); if (n.kind === 'folder') walk(n.children, depth + 1); } };
  const byId = (xs) => JSON.stringify([...(xs ?? [])].sort((a, b) => a.id - b.id));
  const counted = (c) => c && byId(c.collections) + byId(c.folders) + byId(c.smart);
  // The counts as the rows look them up.
  const drawn = () => { const m = tree.countsById; return byId([...m.collections].map(([id, count]) => ({ id, count }))) + byId([...m.folders.values()]) + byId([...m.smart.values()]); };
  const wholeDrawn = (c) => byId(c.collections) + byId(c.folders) + byId(c.smart);
  Promise.all([window.__orvane.invoke('get_collection_tree', {}), window.__orvane.invoke('collection_tree_counts', {})]).then(([whole, counts]) => {
    walk(tree.roots, 0);
    const ids = new Set(whole.folders.map((f) => f.id));
    const parent = (p) => (p !== null && ids.has(p) ? p : null);
    const read = [];
    const nestWalk = (p, depth) => {
      for (const f of whole.folders.filter((x) => parent(x.parentFolderId) === p)) {
        read.push(depth + ' ' + JSON.stringify(f));
        nestWalk(f.id, depth + 1);
      }
      for (const c of whole.collections.filter((x) => parent(x.parentFolderId) === p)) read.push(depth + ' ' + JSON.stringify(c));
    };
    nestWalk(null, 0);
    const flat = (d) => JSON.stringify({ f: [...d.folders].sort((a, b) => a.id - b.id), c: [...d.collections].sort((a, b) => a.id - b.id) });
    done({ held: held.join('\\n'), read: read.join('\\n'), sameArrays: flat(tree.data) === flat(whole),
      revision: tree.revision, now: whole.revision, lastRead: tree.lastRead, countsRead: tree.lastCountsRead, sameCounts: counted(tree.counts) === counted(counts) && drawn() === wholeDrawn(counts),
      counts: counted(tree.counts), wholeCounts: counted(counts) });
  }, (e) => done({ error: String(e) }));`;

async function main() {
  mkdirSync(library, { recursive: true });
  for (let i = 0; i < SOUNDS; i++) writeFileSync(join(library, `knock_0${i + 1}.wav`), wav(i));
  // The second library's sounds: stereo, 20 ms, one folder down.
  mkdirSync(join(extra, 'hits'), { recursive: true });
  for (let i = 0; i < CLAPS; i++) writeFileSync(join(extra, 'hits', `clap_0${i + 1}.wav`), wav(i + 10, { channels: 2, frames: 960 }));
  execFileSync(seed, [data, 'Foley', library]);

  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const cli = (...args) => JSON.parse(execFileSync(program, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }));
  const session = await Session.create(await startDriver(env), program);
  await until('the window', () => session.exec(`const s = document.querySelector('app-shell'); return !!s && s.dataset.startupHomeDone === '1';`), 60000);
  const sounds = await until('the sounds', () => {
    try {
      const items = cli('search', 'sounds', '--in', 'library:Foley', '--all').items ?? [];
      return items.length === SOUNDS && items;
    } catch {
      return false;
    }
  }, 60000, 500);
  const paths = sounds.map((s) => s.path);
  const invoke = async (name, args) => {
    const r = await session.execAsync(`const done = arguments[arguments.length - 1];
      window.__orvane.invoke(arguments[0], arguments[1]).then((v) => done({ v }), (e) => done({ e: String(e?.message ?? e) }));`, [name, args]);
    if (r.e !== undefined) throw new Error(`${name}: ${r.e}`);
    return r.v;
  };
  const idOf = async (name) => {
    const whole = await invoke('get_collection_tree', {});
    const node = [...whole.collections, ...whole.folders.map((f) => ({ ...f, folder: true }))].find((n) => n.name === name);
    if (!node) throw new Error(`no node named ${name}`);
    return node.id;
  };
  // The sounds' keys as the window names them, from a collection the command line fills.
  cli('create', 'collection', '--name', 'Keys', ...paths);
  const keysId = await idOf('Keys');
  const fileKeys = (await invoke('collection_list', { listId: keysId })).files.map((f) => ({ libraryId: f.libraryId, fileId: f.id }));

  const failures = [];
  // The announcements the window hears, said with each change in the log.
  await session.exec(`window.__seen = []; window.__orvane.listen('data-changed', (e) => window.__seen.push(JSON.stringify(e.payload?.domains ?? e.domains ?? e)));
    window.__orvane.listen('rating-changed', () => window.__seen.push('rating'));`);
  let changes = 0;
  // Each change, then the pane until it holds the revision now and its tree equals the whole one.
  const check = async (what, change, expectRead, expectCounts = null) => {
    await change();
    let seen = null;
    try {
      await until(`the pane to follow "${what}"`, async () => {
        seen = await session.execAsync(COMPARE);
        return !seen.error && seen.revision === seen.now && seen.held === seen.read && seen.sameArrays && seen.sameCounts;
      }, 15000, 100);
    } catch (e) {
      failures.push(`${what}: ${e.message}\n  held:\n${seen?.held}\n  read:\n${seen?.read}\n  counts held: ${seen?.counts}\n  counts read: ${seen?.wholeCounts}\n  ${seen?.error ?? ''}`);
      return;
    }
    changes++;
    if (expectRead && seen.lastRead !== expectRead) failures.push(`${what}: read as ${seen.lastRead}, expected ${expectRead}`);
    if (expectCounts && seen.countsRead !== expectCounts) failures.push(`${what}: counts read as ${seen.countsRead}, expected ${expectCounts}`);
    console.log(`${what}: the pane equals the whole tree (read as ${seen.lastRead}, counts as ${seen.countsRead}) ${await session.exec('const s = window.__seen; window.__seen = []; return s.join(" ");')}`);
  };

  let alpha, group, inner, beta, smart;
  const table = [
    ['window: create a collection', async () => { alpha = await invoke('create_collection', { name: 'Alpha', parentFolderId: null }); }, 'changes'],
    ['window: create a folder', async () => { group = await invoke('create_collection_folder', { name: 'Group', parentFolderId: null }); }, 'changes', 'nodes'],
    ['window: create a collection in the folder', async () => { beta = await invoke('create_collection', { name: 'Beta', parentFolderId: group }); }, 'changes'],
    ['window: rename a collection', () => invoke('rename_collection_node', { kind: 'collection', id: alpha, name: 'Alpha 2' }), 'changes'],
    ['window: rename a folder', () => invoke('rename_collection_node', { kind: 'folder', id: group, name: 'Group 2' }), 'changes', 'nodes'],
    ['window: move a collection into the folder, first', () => invoke('move_collection_node', { kind: 'collection', id: alpha, newParentFolderId: group, newIndex: 0 }), 'changes'],
    ['window: colour the folder', () => invoke('set_collection_node_color', { kind: 'folder', id: group, color: '#e5484d' }), 'changes', 'nodes'],
    ['window: lock a collection', () => invoke('set_collection_locked', { listId: beta, locked: true }), 'changes'],
    // A change of a plain collection or a folder reads its count and those of the folders above it alone.
    ['window: add members', () => invoke('add_collection_items', { listId: alpha, keys: fileKeys.slice(0, 3) }), 'changes', 'nodes'],
    ['window: remove a member', () => invoke('remove_collection_items', { listId: alpha, keys: fileKeys.slice(0, 1) }), 'changes', 'nodes'],
    ['window: remove a member of a collection at the top level', () => invoke('remove_collection_items', { listId: keysId, keys: fileKeys.slice(0, 1) }), 'changes', 'nodes'],
    ['window: add it back', () => invoke('add_collection_items', { listId: keysId, keys: fileKeys.slice(0, 1) }), 'changes', 'nodes'],
    ['window: create a folder in the folder', async () => { inner = await invoke('create_collection_folder', { name: 'Inner', parentFolderId: group }); }, 'changes', 'nodes'],
    ['window: move a collection from the folder into the one inside it', () => invoke('move_collection_node', { kind: 'collection', id: alpha, newParentFolderId: inner, newIndex: 0 }), 'changes', 'nodes'],
    ['window: add members to a collection two folders down', () => invoke('add_collection_items', { listId: alpha, keys: fileKeys.slice(3, 5) }), 'changes', 'nodes'],
    ['window: unlock the collection beside the folder', () => invoke('set_collection_locked', { listId: beta, locked: false }), 'changes', 'nodes'],
    ['window: add to it members the folder inside holds', () => invoke('add_collection_items', { listId: beta, keys: fileKeys.slice(2, 6) }), 'changes', 'nodes'],
    ['window: move the collection back up', () => invoke('move_collection_node', { kind: 'collection', id: alpha, newParentFolderId: group, newIndex: 0 }), 'changes', 'nodes'],
    ['window: create a smart collection', async () => { smart = await invoke('create_smart_collection', { name: 'Knocks', parentFolderId: group, queryJson: rule('knock') }); }, 'changes', 'nodes'],
    ['window: edit the smart rule', () => invoke('update_smart_query', { listId: smart, queryJson: rule('knock_01') }), 'changes'],
    ['window: move the folder to the end', () => invoke('move_collection_node', { kind: 'folder', id: group, newParentFolderId: null, newIndex: 1000000 }), 'changes', 'nodes'],
    ['window: delete a collection', () => invoke('delete_collection', { id: beta }).catch(() => invoke('set_collection_locked', { listId: beta, locked: false }).then(() => invoke('delete_collection', { id: beta }))), 'changes', 'nodes'],
    ['window: delete the folder (its children move up)', () => invoke('delete_collection_folder', { id: group }), 'changes', 'nodes'],
    ['command line: create a collection', () => cli('create', 'collection', '--name', 'Gamma'), 'changes'],
    ['command line: create a folder', () => cli('create', 'folder', '--top', 'collections', '--name', 'Shelf'), 'changes', 'nodes'],
    ['command line: rename a collection', () => cli('update', 'collection', 'collection:Gamma', '--name', 'Delta'), 'changes'],
    ['command line: move it into the folder', () => cli('update', 'collection', 'collection:Delta', '--parent', 'colfolder:Shelf'), 'changes', 'nodes'],
    ['command line: add members', () => cli('update', 'collection', 'collection:Delta', '--add', JSON.stringify({ all: [{ in: 'library:Foley' }, { q: 'knock_02' }] })), 'changes', 'nodes'],
    ['command line: remove a member', () => cli('update', 'collection', 'collection:Delta', '--remove', JSON.stringify({ all: [{ in: 'library:Foley' }, { q: 'knock_02' }] })), 'changes', 'nodes'],
    ['command line: delete a collection', () => cli('delete', 'collection', 'collection:Keys', '--yes'), 'changes', 'nodes'],
  ];
  for (const [what, change, read, counts] of table) await check(what, change, read, counts);
  // Every command-line change undone, newest first, then done again.
  const cliChanges = table.filter(([what]) => what.startsWith('command line')).length + 1;  // and the Keys collection
  for (let i = 0; i < cliChanges; i++) await check(`command line: undo ${i + 1}`, () => cli('undo'), null);
  for (let i = 0; i < cliChanges; i++) await check(`command line: redo ${i + 1}`, () => cli('redo'), null);
  // A sound deleted from the disk leaves its collections through the library
  // watcher, which cannot name them: the pane reads the whole tree.
  await check('the watcher: a member deleted from the disk', async () => {
    const count = async () => (await invoke('get_collection_tree', {})).collections.find((c) => c.id === alpha).itemCount;
    const before = await count();
    rmSync((await invoke('collection_list', { listId: alpha })).files[0].absolutePath);
    await until('the watcher to take the sound out', async () => (await count()) === before - 1, 30000, 200);
  }, 'whole');

  // ---- the counts of smart collections, by what their rules read ----
  await invoke('set_ai_integration_enabled', { enabled: true });
  const assistant = new AssistantClient(bridge, env);
  try {
    await followRuleChanges({ session, invoke, cli, check, assistant, paths });
  } finally {
    assistant.stop();
  }

  await session.close();
  if (failures.length) throw new Error(`the pane's tree differs from the whole tree:\n${failures.join('\n')}`);
  console.log(`collection tree follows changes end to end: ok (${changes} changes)`);
}

// A smart collection of each kind of rule in a folder, beside a plain one,
// and the changes of what they read from every face.
async function followRuleChanges({ session, invoke, cli, check, assistant, paths }) {
  // A second library, registered from the window.
  await session.exec(`document.querySelector('app-shell').addLibraryFolders([arguments[0]])`, [extra]);
  await until('the registration dialog', () => session.exec(`return !!document.querySelector('add-library-dialog')?.shadowRoot?.querySelector('.primary')`));
  await session.exec(`document.querySelector('add-library-dialog').shadowRoot.querySelector('.primary').click()`);
  await until('the registration\'s scan to end', () => session.exec(`
    const toasts = [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')];
    return toasts.some((t) => !t.classList.contains('progress') && t.textContent.includes('Extra')) && !toasts.some((t) => t.classList.contains('progress'));`), 60000);
  const claps = await until('the second library\'s sounds', () => {
    try {
      const items = cli('search', 'sounds', '--in', 'library:Extra', '--all').items ?? [];
      return items.length === CLAPS && items;
    } catch {
      return false;
    }
  }, 60000, 500);
  const extraId = (await invoke('list_libraries', {})).find((l) => l.name === 'Extra').id;
  // The sounds as the window names them, from collections the command line fills.
  const members = async (name, files) => {
    cli('create', 'collection', '--name', name, ...files);
    const id = (await invoke('get_collection_tree', {})).collections.find((c) => c.name === name).id;
    return (await invoke('collection_list', { listId: id })).files.map((f) => ({ key: { libraryId: f.libraryId, fileId: f.id }, path: f.absolutePath,
      name: f.fileName.replace(/\.wav$/, '') }));
  };
  const [clap] = await members('Claps', claps.map((c) => c.path));
  // The knocks still on the disk (the watcher took one out above).
  const knocks = await members('Left on disk', paths.filter((p) => existsSync(p)));
  if (knocks.length < 5) throw new Error(`knocks left: ${JSON.stringify(knocks)}`);
  const hits = await invoke('resolve_file_scope', clap.key);
  await check('the second library registered', async () => {}, null);
  // An assistant tags only with tags it made itself.
  await assistant.connect();
  const wood = (await assistant.call('orvane_tag_create', { path: 'Wood' })).leaf_tag_id;

  const folder = await invoke('create_collection_folder', { name: 'Rules', parentFolderId: null });
  const deep = await invoke('create_collection_folder', { name: 'Deep', parentFolderId: folder });
  const rule = (doc) => JSON.stringify({ version: 2, query: '*', matchMode: 'all', ...doc });
  const where = (field, operator, value) => ({ conditions: [{ field, operator, value }] });
  const smarts = [
    ['S_rate', folder, where('rating', 'gte', { type: 'number', value: 4 })],
    ['S_tag', folder, { tagIds: [wood], tagMode: 'OR' }],
    ['S_untagged', folder, where('untagged', 'eq', { type: 'stringList', value: ['all'] })],
    ['S_library', folder, { libraryIds: [extraId] }],
    ['S_folder', folder, { scopeDirIds: [hits.dirId] }],
    ['S_format', folder, where('channels', 'gte', { type: 'number', value: 2 })],
    ['S_length', folder, where('duration', 'gte', { type: 'number', value: 15 })],
    ['S_text', folder, { query: 'knock' }],
    ['S_rate_deep', deep, where('rating', 'eq', { type: 'number', value: 5 })],
  ];
  for (const [name, parentFolderId, doc] of smarts) {
    await check(`window: the smart collection ${name}`, () => invoke('create_smart_collection', { name, parentFolderId, queryJson: rule(doc) }), 'changes', 'nodes');
  }
  await check('window: a plain collection beside them', () => invoke('create_collection', { name: 'P', parentFolderId: folder }), 'changes', 'nodes');

  const rated = (i, rating) => ({ items: [{ ...knocks[i].key, ordinal: 0 }], rating, indexGeneration: 0 });
  const handle = async (i) => (await assistant.call('orvane_search', { queries: [knocks[i].name] })).result_handle;
  const knock = (i) => ({ all: [{ in: 'library:Foley' }, { q: knocks[i].name }] });
  const plan = JSON.stringify({ ops: [
    { op: 'tag_apply', tags: ['Wood'], select: knock(3) },
    { op: 'collection_add_items', target: 'collection:P', select: knock(3) },
  ] });
  const table = [
    ['window: the list\'s star rates a sound 5', () => invoke('set_file_ratings', rated(0, 5)), 'nodes'],
    ['command line: rate a sound 4', () => cli('update', 'sound', knocks[1].path, '--rating', '4'), 'nodes'],
    ['assistant: rate a sound 5', async () => assistant.call('orvane_rating_set', { rating: 5, result_handle: await handle(2) }), 'nodes'],
    ['assistant: undo', () => assistant.call('orvane_undo', {}), 'nodes'],
    ['command line: undo', () => cli('undo'), 'nodes'],
    ['command line: redo', () => cli('redo'), 'nodes'],
    ['window: tag a sound Wood', () => invoke('set_file_tag', { items: [{ ...knocks[2].key, ordinal: 0 }], tagId: wood, attach: true, indexGeneration: 0 }), 'nodes'],
    ['command line: a plan tags a sound Wood and adds it to P', () => cli('update', 'sounds', '--plan', plan), 'nodes'],
    ['command line: undo the plan', () => cli('undo'), 'nodes'],
    ['command line: redo the plan', () => cli('redo'), 'nodes'],
    ['assistant: a batch rates a sound and tags it', async () => {
      const h = await handle(4);
      return assistant.call('orvane_batch', { ops: [{ op: 'rating_set', rating: 4, result_handle: h }, { op: 'tag_apply', tag_ids: [wood], result_handle: h }] });
    }, 'nodes'],
    ['assistant: undo the batch', () => assistant.call('orvane_undo', {}), 'nodes'],
    ['command line: tag the second library\'s sounds', () => cli('update', 'sounds', '--in', 'library:Extra', '--add-tag', 'Wood'), 'nodes'],
    ['window: delete the second library', () => invoke('delete_library', { libraryId: extraId }), 'whole'],
  ];
  for (const [what, change, counts] of table) await check(what, change, null, counts);
}

runWindowTest('collection tree follows changes end to end', main, { work });
