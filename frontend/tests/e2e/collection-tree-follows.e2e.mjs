// The collection pane's tree follows every kind of collection change with the
// real window open, from the window's own commands and from the command line,
// undone and done again, and after each it equals the tree read whole: every
// node in its place, with its name, colour, lock, rule and member count, and
// the counts it draws equal every count read whole.
// Changes that name their nodes are read as those nodes alone, and those of
// plain collections and folders read only their counts and those of the
// folders above them; the read of a change that cannot say which (an undo of
// many) is the whole tree.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, requireTool, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');

for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
const data = join(work, 'data');
const library = join(work, 'Foley');
const SOUNDS = 6;

// A 10 ms mono 16-bit WAV file; `phase` makes each one's samples its own.
function wav(phase) {
  const frames = 480;
  const body = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) body.writeInt16LE(Math.round(Math.sin((i + phase) * 0.1) * 8000), i * 2);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + body.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(48000, 24);
  h.writeUInt32LE(96000, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(body.length, 40);
  return Buffer.concat([h, body]);
}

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
  const drawn = () => byId([...tree.countsById.collections].map(([id, count]) => ({ id, count })));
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
      revision: tree.revision, now: whole.revision, lastRead: tree.lastRead, countsRead: tree.lastCountsRead, sameCounts: counted(tree.counts) === counted(counts) && drawn() === byId(counts.collections),
      counts: counted(tree.counts), wholeCounts: counted(counts) });
  }, (e) => done({ error: String(e) }));`;

async function main() {
  mkdirSync(library, { recursive: true });
  for (let i = 0; i < SOUNDS; i++) writeFileSync(join(library, `knock_0${i + 1}.wav`), wav(i));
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
    console.log(`${what}: the pane equals the whole tree (read as ${seen.lastRead}, counts as ${seen.countsRead})`);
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
    ['window: create a smart collection', async () => { smart = await invoke('create_smart_collection', { name: 'Knocks', parentFolderId: group, queryJson: rule('knock') }); }, 'changes', 'whole'],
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

  await session.close();
  if (failures.length) throw new Error(`the pane's tree differs from the whole tree:\n${failures.join('\n')}`);
  console.log(`collection tree follows changes end to end: ok (${changes} changes)`);
}

runWindowTest('collection tree follows changes end to end', main, { work });
