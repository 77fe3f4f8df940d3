// The program's memory while the window is open and the user changes
// collections, in the real window (WebKit under Xvfb, the real program over a
// generated catalogue), as a user does it.
//  0. The page's cost of a change, at 100,000 collections beside 10,000: a
//     sound added to a collection from the end of the tree, 8 times, each
//     timed from the window's command to the change in the pane's tree and
//     in the counts it draws; the ratio of the two sizes, target close to 1
//     (a change reads the nodes it changed, not the tree).
//  1. At 100,000 collections beside 10,000 in the same run, with the rows of
//     a search listed as the window's search lists them: the row menu's
//     "Add to Collection" chosen 8 times, the last collection of its submenu
//     each time, 10 s of quiet after each; the program's resident memory after
//     each and its growth per change; target under 10 MiB per change; and
//     the click to the change in the pane's tree and in its counts.
//  2. At 2,000 collections: 1,500 row menus with "Add to Collection" hovered and
//     its submenu scrolled every tenth time; the program's resident memory and
//     the second half's slope per hour of a user who opens one every 2 s,
//     beside the first half's; target under 10 MiB an hour.
//  3. At 100,000 collections beside 10,000 in the same run, the operation
//     numbers on as an assistant's user has them: 100 changes 3 s apart, a
//     cycle of every kind from both faces (the window's rename and move, the
//     row menu's add, the command line's add, rename, move, delete and undo,
//     a smart rule edit); the program's resident memory after each and the
//     second half's slope per change, target under 0.5 MiB; and the web
//     process's resident memory 15 s after the last change.
// A shorter run for the figures: ORVANE_BENCH_CHANGES, ORVANE_BENCH_QUIET_S,
// ORVANE_BENCH_MENUS (0 leaves part 2 out), ORVANE_BENCH_COLLECTIONS,
// ORVANE_BENCH_MIXED (changes of part 3, 0 leaves it out), ORVANE_BENCH_PACE_S
// (between them), ORVANE_BENCH_PANE_ONLY (the page's cost of a change alone)
// and ORVANE_BENCH_MIXED_ONLY (part 3 alone).
//   node collection_changes_bench.mjs --program build/app/orvane --cli build/app/orvane-cli
//        --seed build/bench/frontend/seed_catalogue
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const { programMemory, until, webProcessMemory } = await import(pathToFileURL(join(here, '../../frontend/tests/e2e/webdriver.mjs')).href);
const { commandLine, letAssistantIn, mustRun } = await import(pathToFileURL(join(here, 'program_faces.mjs')).href);
const { MENU, closeMenu, mean, openAddToCollection, openRowMenu, slopePerHour, start } =
  await import(pathToFileURL(join(here, 'row_menu_steps.mjs')).href);

const argv = process.argv.slice(2);
const arg = (name) => argv[argv.indexOf(name) + 1];
const program = arg('--program');
const seed = arg('--seed');
const cliPath = arg('--cli');
const COLLECTIONS = Number(process.env.ORVANE_BENCH_COLLECTIONS ?? 100_000);
const CHANGES = Number(process.env.ORVANE_BENCH_CHANGES ?? 8);
const QUIET_S = Number(process.env.ORVANE_BENCH_QUIET_S ?? 10);
const MENUS = Number(process.env.ORVANE_BENCH_MENUS ?? 1500);
const MIXED = Number(process.env.ORVANE_BENCH_MIXED ?? 100);
const PACE_MS = Number(process.env.ORVANE_BENCH_PACE_S ?? 3) * 1000;
const MIXED_SLOPE_LIMIT = 0.5;
const MENU_COLLECTIONS = 2000;
const SOUNDS = 2000;
const PER_CHANGE_LIMIT = 10;
const SLOPE_LIMIT = 10;

const line = (name, value, unit, extra = '') => console.log(`${name.padEnd(56)} ${value.toFixed(1).padStart(9)} ${unit}${extra}`);
const rss = () => programMemory()?.residentMiB ?? NaN;
const quiet = () => new Promise((r) => setTimeout(r, QUIET_S * 1000));

// The `back`-th collection from the end of the open submenu, clicked (the row
// menu adds the first row, so each add goes to another collection); resolves
// once the change is in the collection pane's tree (its count grew) and in
// the counts the pane draws; with how the pane read it (the nodes changed, or
// the whole tree).
// With `giveUpMs`, it resolves with null once that passes without the change
// (an add of a sound the collection holds already changes no count).
async function chooseFromTheEnd(session, back, giveUpMs = 0) {
  return session.execAsync(`
    const done = arguments[arguments.length - 1];
    ${MENU}
    const sub = menu.shadowRoot.querySelector('.panel[data-level="1"]');
    const items = [...sub.querySelectorAll('.item')];
    const last = items.filter((b) => (b.dataset.testid ?? '').startsWith('add-to-collection:')).at(-1 - ${back});
    const pane = shell.collectionSection.tree;
    const id = Number(last.dataset.testid.split(':').at(-1));
    const count = () => pane.data.collections.find((c) => c.id === id)?.itemCount ?? -1;
    const drawn = () => (pane.counts?.collections ?? []).find((c) => c.id === id)?.count ?? -1;
    const before = count();
    const drawnBefore = drawn();
    const t0 = performance.now();
    let tree = null;
    last.click();
    const wait = () => {
      if (tree === null && count() !== before) tree = performance.now() - t0;
      if (tree !== null && drawn() !== drawnBefore) return done([tree, performance.now() - t0, pane.lastRead + ', counts ' + pane.lastCountsRead]);
      if (${giveUpMs} > 0 && performance.now() - t0 > ${giveUpMs}) return done(null);
      setTimeout(wait, 5);
    };
    wait();`);
}

// Adds from the row menu, each followed by quiet; the program's resident memory after each.
async function changesRun(collections) {
  const { session, stop, listed } = await start(seed, program, collections, SOUNDS);
  try {
    await quiet();
    const after = [rss()];
    const took = [];
    const counted = [];
    const reads = new Set();
    for (let i = 0; i < CHANGES; i++) {
      await openRowMenu(session);
      await openAddToCollection(session, true);
      const [ms, countsMs, read] = await chooseFromTheEnd(session, i);
      took.push(ms);
      counted.push(countsMs);
      reads.add(read);
      await closeMenu(session);
      await quiet();
      after.push(rss());
    }
    const grew = after.at(-1) - after[0];
    return { after, grew, perChange: grew / CHANGES, took: mean(took), counted: mean(counted), reads: [...reads].join(', '), listed };
  } finally {
    await stop();
  }
}

// The page's cost of a change: a sound added to one collection after another
// from the end of the tree (the window's command the row menu sends), timed
// from the call to the change in the pane's tree and to its counts; with how
// the pane read it.
async function paneRun(collections) {
  const { session, stop } = await start(seed, program, collections, SOUNDS, { rows: false });
  try {
    await quiet();
    const tree = [];
    const counts = [];
    const reads = new Set();
    for (let i = 0; i < CHANGES; i++) {
      const [treeMs, countsMs, read] = await session.execAsync(`
        const done = arguments[arguments.length - 1];
        const pane = document.querySelector('app-shell').collectionSection.tree;
        const id = pane.data.collections.at(-1 - arguments[0]).id;
        const count = () => pane.data.collections.find((c) => c.id === id)?.itemCount ?? -1;
        const drawn = () => (pane.counts?.collections ?? []).find((c) => c.id === id)?.count ?? -1;
        const before = count();
        const drawnBefore = drawn();
        let treeMs = null;
        const t0 = performance.now();
        window.__orvane.invoke('add_collection_items', { listId: id, keys: [{ libraryId: 1, fileId: arguments[0] + 1 }] });
        const wait = () => {
          if (treeMs === null && count() !== before) treeMs = performance.now() - t0;
          if (treeMs !== null && drawn() !== drawnBefore) return done([treeMs, performance.now() - t0, pane.lastRead + ', counts ' + pane.lastCountsRead]);
          setTimeout(wait, 2);
        };
        wait();`, [i]);
      tree.push(treeMs);
      counts.push(countsMs);
      reads.add(read);
      await new Promise((r) => setTimeout(r, 1000));
    }
    return { tree: mean(tree), counts: mean(counts), reads: [...reads].join(', ') };
  } finally {
    await stop();
  }
}

// Row menus one after the other, each hovering "Add to Collection", every
// tenth scrolling its submenu to the end; the resident memory after each.
async function menusRun() {
  const { session, stop } = await start(seed, program, MENU_COLLECTIONS, SOUNDS);
  try {
    await quiet();
    const t0 = Date.now();
    const points = [];
    for (let i = 0; i < MENUS; i++) {
      await openRowMenu(session);
      await openAddToCollection(session, i % 10 === 0);
      await closeMenu(session);
      points.push([i, rss()]);
    }
    const half = Math.floor(MENUS / 2);
    return { seconds: (Date.now() - t0) / 1000, start: points[0][1], end: points.at(-1)[1],
      first: slopePerHour(points.slice(0, half)), second: slopePerHour(points.slice(half)) };
  } finally {
    await stop();
  }
}

// Least squares slope of `values` over their index: MiB per change.
function slopePerStep(values) {
  const n = values.length;
  const mx = (n - 1) / 2;
  const my = mean(values);
  let sxy = 0;
  let sxx = 0;
  values.forEach((y, x) => {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) ** 2;
  });
  return n > 1 ? sxy / sxx : NaN;
}

// The kinds of change of part 3, from both faces, in the order they cycle.
const MIXED_KINDS = ['window rename', 'window move', 'row-menu add', 'command line add', 'command line rename',
  'command line move', 'command line delete', 'command line undo', 'smart rule edit'];

// Changes of every kind one after the other, `PACE_MS` apart; the program's
// resident memory after each, and the web process's 15 s after the last.
async function mixedRun(collections) {
  const { session, stop, env } = await start(seed, program, collections, SOUNDS, { prepare: letAssistantIn });
  const cli = commandLine(cliPath, env);
  try {
    await mustRun(cli, ['create', 'collection', '--name', 'Bench smart', '--smart', '{"q":"rain"}']);
    await quiet();
    const window = (name, args) => session.execAsync(`const done = arguments[arguments.length - 1];
      window.__orvane.invoke(arguments[0], arguments[1]).then(() => done(null), (e) => done(String(e?.message ?? JSON.stringify(e))));`, [name, args]);
    const mustWindow = async (name, args) => {
      const failed = await window(name, args);
      if (failed) throw new Error(`${name}: ${failed}`);
    };
    // Seeded ids run 1..collections; each kind works on ids of its own, in a tenth of the level.
    const near = (i, band) => collections - 1 - band * Math.floor(collections / 10) - Math.floor(i / MIXED_KINDS.length);
    const after = [];
    const t0 = Date.now();
    for (let i = 0; i < MIXED; i++) {
      const kind = MIXED_KINDS[i % MIXED_KINDS.length];
      const id = near(i, MIXED_KINDS.indexOf(kind));
      if (kind === 'window rename') await mustWindow('rename_collection_node', { kind: 'collection', id, name: `renamed in the window ${i}` });
      else if (kind === 'window move') await mustWindow('move_collection_node', { kind: 'collection', id, newParentFolderId: null, newIndex: (i * 37) % (collections / 2) });
      else if (kind === 'row-menu add') {
        await openRowMenu(session);
        await openAddToCollection(session, true);
        await chooseFromTheEnd(session, Math.floor(i / MIXED_KINDS.length) % 8, 10000);
        await closeMenu(session);
      } else if (kind === 'command line add') await mustRun(cli, ['update', 'collection', `collection:#${id}`, '--add', '{"q":"rain"}']);
      else if (kind === 'command line rename') await mustRun(cli, ['update', 'collection', `collection:#${id}`, '--name', `renamed on the command line ${i}`]);
      else if (kind === 'command line move') await mustRun(cli, ['update', 'collection', `collection:#${id}`, '--position', String(((i * 13) % (collections / 2)) + 1)]);
      else if (kind === 'command line delete') await mustRun(cli, ['delete', 'collection', `collection:#${id}`, '--yes']);
      else if (kind === 'command line undo') await mustRun(cli, ['undo']);
      else await mustRun(cli, ['update', 'collection', 'collection:Bench smart', '--smart', JSON.stringify({ q: `rain ${i}` })]);
      await new Promise((r) => setTimeout(r, PACE_MS));
      after.push(rss());
    }
    const seconds = (Date.now() - t0) / 1000;
    await new Promise((r) => setTimeout(r, 15000));
    const web = webProcessMemory().reduce((a, p) => a + p.residentMiB, 0);
    const half = Math.floor(after.length / 2);
    return { after, seconds, web, first: slopePerStep(after.slice(0, half)), second: slopePerStep(after.slice(half)) };
  } finally {
    await stop();
  }
}

async function mixedPart(load) {
  const tenth = Math.round(COLLECTIONS / 10);
  const small = await mixedRun(tenth);
  const large = await mixedRun(COLLECTIONS);
  const show = (v) => v.map((x) => x.toFixed(0)).join(' ');
  console.log(`${MIXED} changes ${PACE_MS / 1000} s apart, every kind from both faces in turn (${MIXED_KINDS.join(', ')}), ` +
    `operation numbers on, at ${COLLECTIONS} collections beside ${tenth}; load ${load.toFixed(2)} at the start, ${loadavg()[0].toFixed(2)} now`);
  console.log(`  program resident after each (MiB): ${show(large.after)}`);
  console.log(`  a tenth:                           ${show(small.after)}`);
  line("program: the second half's slope", large.second, 'MiB/change',
    `   (a tenth: ${small.second.toFixed(2)}; first half ${large.first.toFixed(2)}, a tenth ${small.first.toFixed(2)}; target under ${MIXED_SLOPE_LIMIT}, ratio ${(large.second / MIXED_SLOPE_LIMIT).toFixed(2)})`);
  line('program: resident, first change to last', large.after.at(-1), 'MiB', `   (from ${large.after[0].toFixed(1)}; a tenth ${small.after[0].toFixed(1)} → ${small.after.at(-1).toFixed(1)})`);
  line('web process: resident 15 s after the last change', large.web, 'MiB', `   (a tenth: ${small.web.toFixed(1)} MiB)`);
}

async function main() {
  const load = loadavg()[0];
  if (process.env.ORVANE_BENCH_MIXED_ONLY) return mixedPart(load);
  const tenth = Math.round(COLLECTIONS / 10);
  const paneSmall = await paneRun(tenth);
  const paneLarge = await paneRun(COLLECTIONS);
  console.log(`${CHANGES} sounds added to collections at the end of the tree, the window's command, at ${COLLECTIONS} collections beside ${tenth}; load ${load.toFixed(2)}`);
  line("the page: the call to the change in the pane's tree (mean)", paneLarge.tree, 'ms',
    `   (a tenth: ${paneSmall.tree.toFixed(1)} ms; ratio ${(paneLarge.tree / paneSmall.tree).toFixed(2)}, target close to 1; read as ${paneLarge.reads}, a tenth ${paneSmall.reads})`);
  line('the page: ... and to the counts it draws (mean)', paneLarge.counts, 'ms',
    `   (a tenth: ${paneSmall.counts.toFixed(1)} ms; ratio ${(paneLarge.counts / paneSmall.counts).toFixed(2)})`);
  if (process.env.ORVANE_BENCH_PANE_ONLY) return;
  const small = await changesRun(tenth);
  const large = await changesRun(COLLECTIONS);
  console.log(`${CHANGES} adds from the row menu, ${QUIET_S} s of quiet after each, at ${COLLECTIONS} collections beside ${tenth}; load ${load.toFixed(2)} on ${cpus().length} processors`);
  console.log(`  the search tab listing ${large.listed} rows of "rain" (a tenth: ${small.listed})`);
  const show = (v) => v.map((x) => x.toFixed(0)).join(' → ');
  console.log(`  program resident after each (MiB): ${show(large.after)}`);
  console.log(`  a tenth:                           ${show(small.after)}`);
  line('program growth per change', large.perChange, 'MiB',
    `   (a tenth: ${small.perChange.toFixed(1)} MiB; target under ${PER_CHANGE_LIMIT} MiB, ratio ${(large.perChange / PER_CHANGE_LIMIT).toFixed(2)})`);
  line("the change in the collection pane's tree after the click (mean)", large.took, 'ms',
    `   (a tenth: ${small.took.toFixed(1)} ms; ratio ${(large.took / small.took).toFixed(2)}; read as ${large.reads}, a tenth ${small.reads})`);
  line('... and in the counts it draws (mean)', large.counted, 'ms',
    `   (a tenth: ${small.counted.toFixed(1)} ms; ratio ${(large.counted / small.counted).toFixed(2)})`);
  if (MENUS <= 0) return MIXED > 0 ? mixedPart(load) : undefined;

  const menus = await menusRun();
  console.log(`${MENUS} row menus at ${MENU_COLLECTIONS} collections, "Add to Collection" hovered, every tenth scrolled, over ${menus.seconds.toFixed(0)} s`);
  line('program resident, first menu to last', menus.end, 'MiB', `   (from ${menus.start.toFixed(1)} MiB)`);
  line("program: second half's slope", menus.second, 'MiB/h',
    `   (first half ${menus.first.toFixed(1)} MiB/h; target under ${SLOPE_LIMIT} MiB/h, ratio ${(menus.second / SLOPE_LIMIT).toFixed(2)})`);
  if (MIXED > 0) await mixedPart(load);
}

await main();
process.exit(0);
