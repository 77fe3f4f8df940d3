// The changes that delete, move or reorder a node of the collection tree, at
// a level of 100,000 collections beside the same at 10,000 in the same run,
// on every road a user takes: the command line (delete collection, delete
// folder, a move to the top, a sort of the level, a plan of a delete and a
// move, and the undo and redo of each), the assistant through the real
// bridge (organize's delete, move and sort, the node tools' delete and
// reorder, the deletion preview, orvane_undo and orvane_redo) and the
// window's commands (delete a collection, delete a folder, move, sort; each
// to its answer and to the pane showing it). Each figure is the median of
// ORVANE_BENCH_REPEATS (3) runs; the ratio of the two sizes is 10 where the
// cost grows as the level does, and the target is under 20 (within twice
// linear). ORVANE_BENCH_COLLECTIONS sets the larger size (100,000).
//   node tree_changes_bench.mjs --program build/app/orvane --cli build/app/orvane-cli
//        --bridge build/app/orvane-mcp --seed build/bench/frontend/seed_catalogue
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { Session, startDriver, startXvfb, stopAll, until, windowProfile } =
  await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);
const { windowReady } = await import(pathToFileURL(join(here, 'window_start.mjs')).href);
const { assistant, commandLine, headlessProfile, letAssistantIn, median, mustRun, startHeadless } =
  await import(pathToFileURL(join(here, 'program_faces.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const cliPath = arg('--cli');
const bridge = arg('--bridge');
const seed = arg('--seed');
const COLLECTIONS = Number(process.env.ORVANE_BENCH_COLLECTIONS ?? 100_000);
const REPEATS = Number(process.env.ORVANE_BENCH_REPEATS ?? 3);
const SOUNDS = 2000;
const LINEAR = 10;
const TARGET = 2 * LINEAR;
const SHELL = `const shell = document.querySelector('app-shell');`;

// Figures by road, each a list of milliseconds.
function recorder() {
  const figures = new Map();
  const note = (road, ms) => {
    if (!figures.has(road)) figures.set(road, []);
    figures.get(road).push(ms);
  };
  return { figures, note };
}

// A folder at the top of the tree with three collections and a folder in it,
// named by `k`; its id.
async function benchFolder(cli, k) {
  const made = await mustRun(cli, ['create', 'folder', '--top', 'collections', '--name', `Bench folder ${k}`]);
  for (let j = 1; j <= 3; j++) {
    await mustRun(cli, ['create', 'collection', '--name', `Bench ${k} in ${j}`, '--parent', `colfolder:Bench folder ${k}`]);
  }
  await mustRun(cli, ['create', 'folder', '--parent', `colfolder:Bench folder ${k}`, '--name', `Bench ${k} sub`]);
  return made.json.result.id;
}

// The command line's roads and the assistant's, against the headless program.
async function headlessRun(data, collections, note) {
  const work = mkdtempSync(join(tmpdir(), 'orvane-tree-changes-'));
  const env = headlessProfile(work, data);
  const cli = commandLine(cliPath, env);
  const running = await startHeadless(program, cliPath, env);
  let mcp;
  try {
    const timed = async (road, args, input) => note(road, (await mustRun(cli, args, input)).ms);
    for (let r = 0; r < REPEATS; r++) {
      await benchFolder(cli, `c${r}`);
      // Seeded collection ids run 1..collections, in the level's order.
      const near = (k) => `collection:#${collections - 10 * r - k}`;
      await timed('command line: delete collection', ['delete', 'collection', near(1), '--yes']);
      await timed('command line: undo (of the delete)', ['undo']);
      await timed('command line: redo (of the delete)', ['redo']);
      await timed('command line: delete folder (its children move up)', ['delete', 'folder', `colfolder:Bench folder c${r}`, '--yes']);
      await timed('command line: undo (of the folder delete)', ['undo']);
      await timed('command line: move the last to the top', ['update', 'collection', near(2), '--position', '1']);
      await timed('command line: undo (of the move)', ['undo']);
      await timed('command line: sort the level by name', ['update', 'folder', '--top', 'collections', '--sort-children', 'name']);
      await timed('command line: undo (of the sort)', ['undo']);
      await timed('command line: redo (of the sort)', ['redo']);
      await mustRun(cli, ['undo']);
      const plan = { ops: [{ op: 'delete', target: near(3) }, { op: 'move', target: near(4), position: 1 }] };
      await timed('command line: plan of a delete and a move', ['update', 'collections', '--yes', '--plan', JSON.stringify(plan)]);
      await timed('command line: undo (of the plan)', ['undo']);
      await timed('command line: redo (of the plan)', ['redo']);
    }

    mcp = await assistant(bridge, env, data);
    const timedTool = async (road, name, args) => {
      const r = await mcp.mustCall(name, args);
      if (r.json?.ok === false) throw new Error(`${name} did not apply: ${r.text.slice(0, 400)}`);
      note(road, r.ms);
      return r.json;
    };
    for (let r = 0; r < REPEATS; r++) {
      const nodes = await mcp.tree();
      const numberOf = (name) => {
        const node = nodes.get(name);
        if (!node) throw new Error(`no node named ${name}`);
        return node.index;
      };
      // Seeded names are "<word> <id>"; these lie near the level's end.
      const words = ['rain', 'wind', 'door', 'metal', 'impact', 'whoosh', 'thunder', 'footstep', 'glass', 'water',
        'engine', 'crowd', 'forest', 'city', 'fire', 'ice', 'wood', 'paper', 'cloth', 'bird', 'dog', 'car', 'train', 'bell'];
      const seeded = (id) => `${words[(id - 1) % words.length]} ${id}`;
      const near = (k) => numberOf(seeded(collections - 100 - 10 * r - k));

      const first = near(1);
      const preview = await timedTool('assistant: deletion preview', 'orvane_collection_delete_preview', { indexes: [first] });
      await timedTool('assistant: organize delete', 'orvane_collection_organize',
        { ops: [{ op: 'delete', target: first, confirm_token: preview.confirm_token }] });
      await timedTool('assistant: orvane_undo (of the delete)', 'orvane_undo', {});
      await timedTool('assistant: orvane_redo (of the delete)', 'orvane_redo', {});
      const second = near(2);
      const token = (await mcp.mustCall('orvane_collection_delete_preview', { indexes: [second] })).json.confirm_token;
      await timedTool('assistant: orvane_node_delete', 'orvane_node_delete', { tree: 'collection', index: second, confirm_token: token });
      await timedTool('assistant: organize move to the top', 'orvane_collection_organize',
        { ops: [{ op: 'move', target: near(3), position: 1 }] });
      await timedTool('assistant: orvane_undo (of the move)', 'orvane_undo', {});
      await timedTool('assistant: orvane_node_reorder to the top', 'orvane_node_reorder', { tree: 'collection', index: near(4), position: 1 });
      await timedTool('assistant: organize sort the level', 'orvane_collection_organize', { ops: [{ op: 'sort_children' }] });
      await timedTool('assistant: orvane_undo (of the sort)', 'orvane_undo', {});
    }
  } finally {
    mcp?.close();
    await running.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

// The window's commands, each timed to its answer and to the collection pane
// showing the change.
async function windowRun(data, collections, note) {
  const work = mkdtempSync(join(tmpdir(), 'orvane-tree-changes-window-'));
  const display = await startXvfb();
  const env = windowProfile(work, display, data);
  const cli = commandLine(cliPath, env);
  const session = await Session.create(await startDriver(env, { gpuPainting: true }), program);
  try {
    await windowReady(session);
    await until('the collection pane holding the tree', async () =>
      (await session.exec(`${SHELL} return shell.collectionSection?.tree?.data?.collections?.length ?? 0`)) >= collections * 0.99, 300000, 500);
    // A command sent as the pane sends it; resolves with the milliseconds to
    // its answer and to the pane's tree read again and passing `shown`.
    const command = (name, args, shown) => session.execAsync(`
      const done = arguments[arguments.length - 1];
      const pane = document.querySelector('app-shell').collectionSection.tree;
      const shown = ${shown};
      const revision = pane.revision;
      const t0 = performance.now();
      let answered = null;
      window.__orvane.invoke(arguments[0], arguments[1]).then(() => { answered = performance.now() - t0; },
        (e) => done({ failed: String(e?.message ?? JSON.stringify(e)) }));
      const wait = () => (answered !== null && pane.revision !== revision && shown(pane.data) ? done({ answered, shown: performance.now() - t0 }) : setTimeout(wait, 2));
      wait();`, [name, args]);
    const timed = async (road, name, args, shown) => {
      const r = await command(name, args, shown);
      if (r.failed) throw new Error(`${name}: ${r.failed}`);
      note(`window: ${road}, to its answer`, r.answered);
      note(`window: ${road}, to the pane showing it`, r.shown);
      await new Promise((res) => setTimeout(res, 500));
    };
    for (let r = 0; r < REPEATS; r++) {
      const folder = await benchFolder(cli, `w${r}`);
      await until('the new folder in the pane', () => session.exec(`${SHELL} return shell.collectionSection.tree.data.folders.some((f) => f.id === arguments[0])`, [folder]), 60000, 100);
      const id = collections - 60 - 5 * r;
      await timed('delete collection', 'delete_collection', { id }, `(d) => !d.collections.some((c) => c.id === ${id})`);
      await timed('delete folder', 'delete_collection_folder', { id: folder }, `(d) => !d.folders.some((f) => f.id === ${folder})`);
      const moved = id - 1;
      await timed('move the last to the top', 'move_collection_node', { kind: 'collection', id: id - 1, newParentFolderId: null, newIndex: 0 },
        '() => true');
      await timed('sort the level by name', 'sort_collection_children', { folderId: null }, '() => true');
    }
  } finally {
    await session.close();
    stopAll();
    rmSync(work, { recursive: true, force: true });
  }
}

async function sizeRun(collections) {
  const work = mkdtempSync(join(tmpdir(), 'orvane-tree-changes-data-'));
  const data = join(work, 'data');
  execFileSync(seed, [data, String(SOUNDS), String(collections)]);
  letAssistantIn(data);
  const { figures, note } = recorder();
  try {
    await headlessRun(data, collections, note);
    await windowRun(data, collections, note);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return figures;
}

async function main() {
  const load = loadavg()[0];
  const tenth = Math.round(COLLECTIONS / 10);
  const small = await sizeRun(tenth);
  const large = await sizeRun(COLLECTIONS);
  console.log(`Deleting, moving and reordering in a level of ${COLLECTIONS} collections beside ${tenth}, median of ${REPEATS}; ` +
    `load ${load.toFixed(2)} at the start, ${loadavg()[0].toFixed(2)} at the end, on ${cpus().length} processors`);
  let over = 0;
  for (const [road, values] of large) {
    const big = median(values);
    const little = median(small.get(road) ?? [NaN]);
    const ratio = big / little;
    if (!(ratio < TARGET)) over++;
    console.log(`${road.padEnd(66)} ${big.toFixed(1).padStart(9)} ms   (a tenth: ${little.toFixed(1).padStart(7)} ms; ` +
      `ratio ${ratio.toFixed(1)}, linear ${LINEAR}, target under ${TARGET})`);
  }
  console.log(over ? `${over} roads over the target` : 'every road within twice linear');
}

await main();
process.exit(0);
