// Where the front-end and the native program meet, checked in the real window:
// the commands the views send reach a command body with the arguments the
// wrappers build, and what comes back (progress records, playback events) is
// read the way the program sends it. Each case fails on its own and the run
// reports all of them.
//   node contract.e2e.mjs --program build/app/orvane [--desktop-driver build/frontend/tests/desktop_driver]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Session, requireTool, resizeLoops, runWindowTest, startDriver, startXvfb, until, windowProfile } from './webdriver.mjs';
import { HelperProgram } from './helper-program.mjs';
import { fromUsualMachine } from '../../../tests/support/patience.mjs';

const argv = process.argv.slice(2);
const program = argv[argv.indexOf('--program') + 1];
const desktopDriver = argv.includes('--desktop-driver') ? argv[argv.indexOf('--desktop-driver') + 1] : null;
for (const [path, what] of [['/usr/bin/Xvfb', 'Xvfb'], ['/usr/bin/WebKitWebDriver', 'WebKitWebDriver'], ['/usr/bin/sox', 'sox']]) {
  requireTool(path, what);
}

const work = mkdtempSync(join(tmpdir(), 'orvane-contract-'));
const library = join(work, 'Clicks');
const FAIL_MARK = 'broken';
// The bound of one command-line call of the journey.
const CLI_MS = fromUsualMachine(30000);

function makeSound(name, seconds, freq) {
  execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '2', join(library, name), 'synth', String(seconds), 'sine', String(freq)]);
}

const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
const LIST = `${SR} return sr.querySelector('result-list').shadowRoot`;
const SCRATCH_NODE = `${SR} return sr.querySelector('collection-section').shadowRoot.querySelector('collection-tree').shadowRoot.querySelector('[data-key="sys-scratch"]')`;
const TOASTS = `${SR} return [...sr.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => ({ kind: t.dataset.kind || t.className, text: (t.querySelector('.text') || t).textContent.trim() }));`;

// A row's file name whole: a narrow list cuts the name it shows, and its cell
// reads it out whole.
const FULL_NAME_JS = `const FULL_NAME = (n) => (n ? (n.parentElement.getAttribute('aria-label') ?? n.textContent).trim() : null);`;
// The file names the rendered lists show (Scratch is one of them when open).
const shownNames = (session) => session.exec(`${FULL_NAME_JS} ${SR} return [...sr.querySelectorAll('result-list')].flatMap((l) =>
  [...l.shadowRoot.querySelectorAll('.row .name')].map(FULL_NAME));`);

async function search(session, text) {
  const before = Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`));
  await session.exec(`${SR} const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.focus(); input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () =>
    Number(await session.exec(`return document.querySelector('app-shell').dataset.lastSearchId || 0`)) > before);
}

const fileUris = (files) => files.map((f) => pathToFileURL(f).href).join('\r\n');
// Files from a file manager dropped on the Scratch node; whether the page took the drop.
const dropOnScratch = (session, files) => session.exec(`const el = (() => { ${SCRATCH_NODE} })();
  const r = el.getBoundingClientRect();
  const dt = new DataTransfer();
  dt.setData('text/uri-list', arguments[0]);
  const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
  document.body.dispatchEvent(new DragEvent('dragenter', at));
  document.body.dispatchEvent(new DragEvent('dragover', at));
  return !document.body.dispatchEvent(new DragEvent('drop', at));`, [fileUris(files)]);
const scratchRefused = async (session) => (await session.exec(TOASTS)).find((t) => /スクラッチに追加できませんでした/.test(t.text));

const invoke = (session, name, args) => session.execAsync(`const done = arguments[arguments.length - 1];
  window.__orvane.invoke(arguments[0], arguments[1]).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: e }));`, [name, args]);

// Commands the views send, with the arguments their wrappers build
// (frontend/src/bridge/commands.ts). A reply of "not in this build" or "not
// found" means a view calls something the program does not answer.
const CALLS = [
  ['get_waveform_peaks', () => ({ keys: [{ libraryId: 1, fileId: 1 }] })],
  ['extract_transport_waveform', () => ({ path: join(library, 'click_a.wav'), targetWidth: 1600 })],
  ['get_transport_waveform_range', () => ({ path: join(library, 'click_a.wav'), startFrame: 0, endFrame: 4800, bins: 100 })],
  ['get_playback_state', () => ({})],
  ['sort_search_results', () => ({ req: { sort: { key: 'filename', direction: 'asc' }, limit: null, traceId: null } })],
  // The settings and UCS auto-tag dialogs (frontend/src/bridge/settings-commands.ts).
  ['get_portable_info', () => ({})],
  ['get_splash_character', () => ({})],
  ['get_watch_reconcile_minutes', () => ({})],
  ['get_startup_root_check', () => ({})],
  ['get_log_dir', () => ({})],
  ['list_audio_devices', () => ({})],
  ['ucs_autotag_targets', () => ({})],
  // The Scratch list (frontend/src/bridge/commands.ts).
  ['scratch_count', () => ({})],
  ['scratch_analysis_state', () => ({ id: 1 })],
  ['load_ucs_autotag_prefs', () => ({})],
  // Segment stepping (frontend/src/bridge/playback-commands.ts).
  ['similar_segments_prefetch', () => ({ req: { seed: { libraryId: 1, fileId: 1 }, targets: [{ libraryId: 1, fileId: 2 }] } })],
  // The DAW page and the send's target (frontend/src/bridge/daw-commands.ts).
  ['daw_status', () => ({})],
  ['daw_load_prefs', () => ({})],
];
const MISSING = /not available in this build|not found/i;

async function main() {
  mkdirSync(library, { recursive: true });
  // The first sound long enough to draw; the others short clicks, which end
  // about when they become audible: the order of events continuous play must survive.
  makeSound('click_a.wav', 0.3, 440);
  makeSound('click_b.wav', 0.05, 660);
  makeSound('click_c.wav', 0.05, 880);
  makeSound(`click_${FAIL_MARK}.wav`, 0.05, 990);
  const display = await startXvfb();
  const env = windowProfile(work, display, join(work, 'data'), { ORVANE_E2E_PLAYBACK_FAIL_SUBSTR: FAIL_MARK });
  const session = await Session.create(await startDriver(env), program);
  await until('the front-end takes over from the splash', () =>
    session.exec(`const s = document.querySelector('app-shell'); return s && s.dataset.startupHomeDone === '1';`), 60000);
  await until('the first-start hint', () => session.exec(`return !!document.querySelector('ov-info-popup')`), 10000);
  await session.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);

  const failures = [];
  const check = async (what, fn) => {
    try {
      await fn();
      console.log(`ok    ${what}`);
    } catch (e) {
      failures.push(what);
      console.log(`FAIL  ${what}: ${e.message}`);
    }
  };

  // Registration from the dialog: the progress toast must end as the scan ends.
  await session.exec(`document.querySelector('app-shell').addLibraryFolders([arguments[0]])`, [library]);
  await until('the registration dialog', () => session.exec(`return !!document.querySelector('add-library-dialog')?.shadowRoot?.querySelector('.primary')`));
  await session.exec(`document.querySelector('add-library-dialog').shadowRoot.querySelector('.primary').click()`);
  await until('the scan to list the sounds', async () => {
    await search(session, 'click');
    return (await session.exec(`${LIST}.querySelectorAll('.row').length`)) === 4;
  }, 60000);
  await check('the scan progress toast ends when the scan ends', () =>
    until('no progress toast', async () => !(await session.exec(TOASTS)).some((t) => t.kind === 'progress'), 15000));

  for (const [name, args] of CALLS) {
    await check(`${name} is answered`, async () => {
      const r = await invoke(session, name, args());
      const text = r.ok ? '' : JSON.stringify(r.error);
      if (MISSING.test(text)) throw new Error(text);
    });
  }

  // The command line's player verbs reach the page, which acts as its keys do
  // and answers with what it did (the ones that start no playback: an audition
  // here would keep a loaded page busy past the question's three seconds).
  await check('the command line brings the window forward and stops its player', async () => {
    const cli = (...words) => {
      const out = JSON.parse(execFileSync(program, words, { env, encoding: 'utf8', timeout: CLI_MS }).replace(/^\uFEFF/, ''));
      return out && typeof out === 'object' && 'result' in out ? out.result : out;
    };
    // Minimized first (as a window manager does it: unmapped), then shown again by the command line.
    const desktop = desktopDriver ? new HelperProgram(desktopDriver, [], env) : null;
    try {
      let main = null;
      if (desktop) {
        await desktop.take('READY');
        [main] = await desktop.send('iconify');
        if (!Number(main)) throw new Error('no shown window to minimize');
        await until('the main window unmapped', async () => (await desktop.send(`state ${main}`))[0] === 'unmapped', 10000);
      }
      const forward = cli('show', 'app');
      if (forward?.focused !== true) throw new Error(`show app: ${JSON.stringify(forward)}`);
      if (desktop) await until('the main window mapped again', async () => (await desktop.send(`state ${main}`))[0] === 'viewable', 10000);
    } finally {
      desktop?.stop();
    }
    const stop = cli('play', 'stop');
    if (stop?.stopped !== false) throw new Error(`play stop: ${JSON.stringify(stop)}`);
  });

  // Without the audio model no sound has an analysis: a selection is a reply
  // object naming the seed, never a rejection.
  await check('similar_segments_select answers with its reply object', async () => {
    const r = await invoke(session, 'similar_segments_select', { req: { seed: { libraryId: 1, fileId: 1 }, target: { libraryId: 1, fileId: 2 } } });
    if (!r.ok) throw new Error(JSON.stringify(r.error));
    const got = JSON.stringify(r.value);
    const want = JSON.stringify({ status: 'failed', segments: [], failure: { code: 'NOT_ANALYZED', subject: 'seed' } });
    if (got !== want) throw new Error(got);
  });

  // The command line's launch request for a sound outside every library: the
  // window copies it into Scratch, where the scratch list shows it.
  await check('a launch request from the command line lands in the Scratch list', async () => {
    const outside = join(work, 'outside');
    mkdirSync(outside, { recursive: true });
    const sound = join(outside, 'from_cli.wav');
    execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '2', sound, 'synth', '0.4', 'sine', '330']);
    // The line a launching command line writes on the program's socket.
    const dir = join(work, 'run', 'orvane');
    const name = readdirSync(dir).find((f) => f.startsWith('orvane-cli-'));
    if (!name) throw new Error(`no command-line socket in ${dir}`);
    await new Promise((resolve, reject) => {
      const socket = createConnection(join(dir, name), () =>
        socket.end(`${JSON.stringify({ path: sound, action: 'find-similar' })}\n`));
      socket.on('close', resolve);
      socket.on('error', reject);
    });
    await until('the sound in the Scratch list', async () => {
      const r = await invoke(session, 'scratch_list', {});
      return r.ok && r.value.some((row) => row.fileName === 'from_cli.wav' && row.libraryId === 0);
    }, 30000);
    // This data folder has no audio model, so the copy can never be analysed:
    // the window says so and its overlay closes instead of waiting on. The Scratch
    // list opened from its node shows the copy.
    await until('the notice that the audio model is not installed', async () =>
      (await session.exec(TOASTS)).some((t) => /error/.test(t.kind) && /audio model/.test(t.text)), 10000);
    await until('the launch overlay closed', async () =>
      !(await session.exec(`${SR} return !!sr.querySelector('cli-similar-overlay').shadowRoot.querySelector('.card')`)), 5000);
    await session.exec(`const el = (() => { ${SCRATCH_NODE} })(); el.click(); el.click();`);
    await until('the copy in the rendered Scratch list', async () => (await shownNames(session)).includes('from_cli.wav'), 10000);
  });

  // A range given with show sound is selected on the sound's waveform, as
  // the command line then reads it back; nothing starts playing.
  await check('show sound with a range selects that range of the sound in the player', async () => {
    const out = execFileSync(program, ['show', 'sound', join(library, 'click_a.wav'), '--range', '0.1-0.2'], { env, encoding: 'utf8', timeout: CLI_MS });
    if (/warning/i.test(out)) throw new Error(`show sound: ${out}`);
    let last = null;
    await until('the range in get selection', async () => {
      last = JSON.parse(execFileSync(program, ['get', 'selection'], { env, encoding: 'utf8', timeout: CLI_MS }).replace(/^\uFEFF/, ''));
      const [item] = last?.result?.items ?? last?.items ?? [];
      return item && item.start_s !== null && Math.abs(item.start_s - 0.1) < 0.001 && Math.abs(item.end_s - 0.2) < 0.001;
    }, 15000).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(last)}`); });
    const playing = JSON.parse(execFileSync(program, ['get', 'playing'], { env, encoding: 'utf8', timeout: CLI_MS }).replace(/^\uFEFF/, ''));
    if ((playing?.result ?? playing)?.playing !== false) throw new Error(`get playing: ${JSON.stringify(playing)}`);
  });

  // A DAW's render in the user's private runtime folder (this profile sets no
  // TMPDIR) is deleted with its folder once the window has copied it.
  await check('show similar deletes a render in the private runtime folder and its folder', async () => {
    const folder = join(work, 'run', 'orvane-render', '1700000000-123456');
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    const render = join(folder, 'take [0.10-0.30 s].wav');
    execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '2', render, 'synth', '0.2', 'sine', '220']);
    if ('TMPDIR' in env) throw new Error('the profile sets TMPDIR');
    const out = execFileSync(program, ['show', 'similar', render, '--delete-source', '--delete-source-dir'], { env, encoding: 'utf8', timeout: CLI_MS });
    if (/warning/i.test(out)) throw new Error(`show similar: ${out}`);
    await until('the render and its folder gone', () => !existsSync(render) && !existsSync(folder), 30000);
    if (!existsSync(join(work, 'run', 'orvane-render'))) throw new Error('the base render folder went too');
    await until('the launch overlay closed', async () =>
      !(await session.exec(`${SR} return !!sr.querySelector('cli-similar-overlay').shadowRoot.querySelector('.card')`)), 15000);
  });

  // Files from a file manager dropped on the Scratch node, then pasted into
  // the open Scratch list: the page sends the program's own scratch_add and
  // the rendered Scratch list shows the copies (the window's drop and paste
  // handlers, as a drop or the add button reach them).
  await check('files dropped and pasted into Scratch are copied and shown in its list', async () => {
    const outside = join(work, 'to-scratch');
    mkdirSync(outside, { recursive: true });
    const dropped = ['drop_one.wav', 'drop two.wav'].map((n) => join(outside, n));
    const pasted = join(outside, 'pasted.wav');
    for (const f of [...dropped, pasted]) execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '1', f, 'synth', '0.3', 'sine', '550']);
    if (!(await dropOnScratch(session, dropped))) throw new Error('the page did not take the drop');
    await until('the dropped sounds in the Scratch list', async () => {
      const bad = await scratchRefused(session);
      if (bad) throw new Error(`add refused: ${bad.text}`);
      const names = await shownNames(session);
      return ['drop_one.wav', 'drop two.wav'].every((n) => names.includes(n));
    }, 30000);
    // Scratch is the open list now: a paste goes there.
    await session.exec(`const dt = new DataTransfer(); dt.setData('text/uri-list', arguments[0]);
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));`, [fileUris([pasted])]);
    await until('the pasted sound in the Scratch list', async () => {
      const bad = await scratchRefused(session);
      if (bad) throw new Error(`add refused: ${bad.text}`);
      return (await shownNames(session)).includes('pasted.wav');
    }, 30000);
    const counted = await session.exec(`const el = (() => { ${SCRATCH_NODE} })(); return el.querySelector('.count')?.textContent.trim() ?? ''`);
    const r = await invoke(session, 'scratch_count', {});
    if (!r.ok || String(r.value) !== counted) throw new Error(`the Scratch node counts ${counted}, the program ${JSON.stringify(r)}`);
  });

  // A sound whose file names its title, producer and genre, dropped into
  // Scratch: the Scratch list's metadata columns and the detail panel show them.
  await check('a Scratch sound shows its title, producer and genre in its list and its detail panel', async () => {
    const outside = join(work, 'to-scratch-tagged');
    mkdirSync(outside, { recursive: true });
    const tagged = join(outside, 'creak take 3.flac');
    execFileSync('sox', ['-n', '--comment', 'TITLE=Creaky door', '--add-comment', 'ARTIST=Field team', '--add-comment', 'GENRE=Foley',
      '-r', '48000', '-b', '16', '-c', '1', tagged, 'synth', '0.3', 'sine', '330', 'vol', '0.5']);
    const layout = await session.exec(`const l = document.querySelector('app-shell').layout; return { columnConfig: l.columnConfig ?? null, detailOn: l.detailOn }`);
    await session.exec(`document.querySelector('app-shell').setLayout({ detailOn: true,
      columnConfig: { order: [], visibility: { title: true, artist: true, genre: true }, widths: {} } })`);
    try {
      if (!(await dropOnScratch(session, [tagged]))) throw new Error('the page did not take the drop');
      const ROW = `${FULL_NAME_JS} ${SR} const row = [...sr.querySelectorAll('result-list')].flatMap((l) => [...l.shadowRoot.querySelectorAll('.row')])
        .find((r) => FULL_NAME(r.querySelector('.name')) === 'creak take 3.flac');`;
      let cells = null;
      await until('the Scratch row with its title, producer and genre', async () => {
        const bad = await scratchRefused(session);
        if (bad) throw new Error(`add refused: ${bad.text}`);
        cells = await session.exec(`${ROW} if (!row) return null;
          return Object.fromEntries(['title', 'artist', 'genre'].map((k) => [k, row.querySelector('[data-col="' + k + '"]')?.textContent.trim()]));`);
        return cells?.title === 'Creaky door' && cells.artist === 'Field team' && cells.genre === 'Foley';
      }, 20000).catch((e) => { throw new Error(`${e.message}; the row's cells: ${JSON.stringify(cells)}`); });
      await session.exec(`${ROW} row.click();`);
      await until('the detail panel showing the title', () => session.exec(`${SR}
        return sr.querySelector('detail-panel').shadowRoot.textContent.includes('Creaky door')`), 10000);
    } finally {
      await session.exec(`document.querySelector('app-shell').setLayout(arguments[0])`, [layout]);
    }
  });

  // With no audio model a Scratch copy waits for its analysis: a similar
  // search from it is "not ready yet", never "the file was deleted".
  await check('a similar search from a Scratch sound still waiting for its analysis is not ready yet', async () => {
    const list = await invoke(session, 'scratch_list', {});
    const item = list.ok && list.value.find((row) => row.fileName === 'creak take 3.flac');
    if (!item) throw new Error(`no Scratch item to search from: ${JSON.stringify(list)}`);
    const r = await invoke(session, 'search_similar', { req: { seed: { libraryId: 0, fileId: item.id }, limit: 10, scope: null, formatFilters: null } });
    if (r.ok || !String(r.error).includes('SIMILAR_SEED_NOT_READY')) throw new Error(JSON.stringify(r));
  });

  // UCS auto-tagging from its dialog: the program's targets, reply and
  // progress records read as the dialog expects (these sounds carry no UCS).
  await check('UCS auto-tagging runs from its dialog and reports its result', async () => {
    const dlg = `document.querySelector('app-shell').shadowRoot.querySelector('ucs-autotag-dialog').shadowRoot`;
    await session.exec(`document.querySelector('app-shell').dispatchEvent(new Event('open-ucs-autotag'))`);
    // The dialog's code loads on this first opening: its root appears once it has.
    await until('the library listed', () => session.exec(`return !!${dlg}?.querySelector('.row[data-library]')`), 10000);
    const row = await session.exec(`const r = ${dlg}.querySelector('.row[data-library]');
      return { count: r.querySelector('.count').textContent, checked: r.querySelector('input').checked };`);
    if (row.count.replace(/\s/g, '') !== '0/4' || row.checked) throw new Error(`target row: ${JSON.stringify(row)}`);
    await session.exec(`${dlg}.querySelector('.row[data-library] input').click(); ${dlg}.querySelector('.run').click();`);
    await until('the run to finish', () => session.exec(`return ${dlg}.querySelector('.footer-status.done') !== null`), 20000);
    const status = await session.exec(`return ${dlg}.querySelector('.row[data-library] .status').textContent.trim()`);
    if (!/^0\D/.test(status)) throw new Error(`row status after the run: ${status}`);
    await session.exec(`${dlg}.querySelector('.cancel').click()`);
  });

  // A loud sine selected: the transport draws more than a flat line. The
  // tallest column of painted pixels stands for the drawn amplitude.
  await search(session, 'click_a');
  await session.exec(`${LIST}.querySelector('.row').click()`);
  await check('the transport shows the waveform of a sound that is not silent', () =>
    until('a drawn waveform', () => session.exec(`${SR}
      const c = sr.querySelector('app-transport').shadowRoot.querySelector('canvas.wave');
      const { data, width, height } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
      const bg = data.slice(0, 4).join();
      let tallest = 0;
      for (let x = 4; x < width; x += Math.max(1, Math.floor(width / 64))) {
        let n = 0;
        for (let y = 0; y < height; y++) if (data.slice((y * width + x) * 4, (y * width + x) * 4 + 4).join() !== bg) n++;
        tallest = Math.max(tallest, n);
      }
      return tallest > height / 4;`), 10000));

  // Continuous play: the end of a sound plays the next row.
  await session.exec(`${SR} const t = sr.querySelector('app-transport').shadowRoot.querySelector('.toggle.continuous');
    if (t.getAttribute('aria-pressed') !== 'true') t.click();`);
  await search(session, 'click_');
  await session.exec(`${LIST}.querySelector('.row').dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }))`);
  // The third row: play has moved on at the end of the second, a 50 ms click.
  const third = await session.exec(`${FULL_NAME_JS} ${LIST.replace('return ', 'const l = ')}; return FULL_NAME(l.querySelectorAll('.row .name')[2])`);
  await check('continuous play moves on at the end of a sound, a 50 ms click included', () =>
    until(`${third} current`, async () =>
      (await session.exec(`${FULL_NAME_JS} ${LIST.replace('return ', 'const l = ')}; return FULL_NAME(l.querySelector('.row.current .name'))`)) === third, 10000));

  // A sound that cannot be loaded: the toast carries the engine's message.
  await search(session, FAIL_MARK);
  await session.exec(`${LIST}.querySelector('.row').dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }))`);
  await check('a playback error toast says why', async () => {
    const toast = await until('the error toast', async () =>
      (await session.exec(TOASTS)).find((t) => /error/.test(t.kind) && t.text.includes('.wav')), 10000);
    const reason = toast.text.split('.wav')[1] ?? '';
    if (!/:\s*\S/.test(reason)) throw new Error(`toast without a reason: ${toast.text}`);
  });

  // After a search without hits nothing is left selected.
  await search(session, 'click');
  await session.exec(`${LIST}.querySelector('.row').click()`);
  await search(session, 'zzz-no-such-sound');
  await check('the status line counts no selection when the list is empty', () =>
    until('a status line without a selection', async () => {
      const status = await session.exec(`${SR} return sr.querySelector('ov-status-bar').textContent.replace(/\\s+/g, ' ').trim()`);
      return /^0\D+$/.test(status);
    }, 5000));

  // A bundle export through the dialog: the program writes the library's
  // .ovlib into the chosen folder and the row says it is done.
  await check('a bundle export from the dialog writes the .ovlib and marks its row done', async () => {
    // As the library menu's export does: the dialog's code loads on this first opening.
    await session.exec(`document.querySelector('app-shell').libs.menuHost.openTransfer('export', null);`);
    await until('the library rows', async () =>
      (await session.exec(`${SR} return sr.querySelector('library-io-dialog').shadowRoot?.querySelectorAll('tbody tr[data-library]').length ?? 0`)) > 0, 5000);
    const dest = join(work, 'bundles');
    mkdirSync(dest);
    await session.exec(`${SR} const d = sr.querySelector('library-io-dialog'); d.destDir = arguments[0]; return d.updateComplete.then(() =>
      d.shadowRoot.querySelector('.run').click());`, [dest]);
    await until('the row marked done', async () =>
      Boolean(await session.exec(`${SR} return sr.querySelector('library-io-dialog').shadowRoot.querySelector('tbody .state .tone-done')`)), 20000);
    const written = readdirSync(dest).filter((f) => f.endsWith('.ovlib'));
    if (written.length !== 1) throw new Error(`expected one .ovlib in the folder, found ${JSON.stringify(readdirSync(dest))}`);
    const failed = (await session.exec(TOASTS)).find((t) => /error/.test(t.kind) && MISSING.test(t.text));
    if (failed) throw new Error(`failure toast: ${failed.text}`);
    await session.exec(`${SR} sr.querySelector('library-io-dialog').shadowRoot.querySelector('.cancel').click()`);
  });

  // A collection file through its dialog: a collection of two sounds written
  // by the export, then opened, matched and imported by the dialog; the copy
  // lands in the tree under a free name with the same two sounds.
  await check('a collection file opened, matched and imported in its dialog lands in the tree', async () => {
    const errorsBefore = (await session.exec(TOASTS)).filter((t) => /error/.test(t.kind)).length;
    const made = await invoke(session, 'create_collection', { name: 'Click pair', parentFolderId: null });
    if (!made.ok) throw new Error(`create_collection: ${JSON.stringify(made.error)}`);
    const added = await invoke(session, 'add_collection_items', { listId: made.value, keys: [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 2 }] });
    if (!added.ok) throw new Error(`add_collection_items: ${JSON.stringify(added.error)}`);
    const file = join(work, 'pair.ovcol');
    const exported = await invoke(session, 'export_collections', { folderIds: [], collectionIds: [made.value], destPath: file });
    if (!exported.ok || exported.value.itemCount !== 2) throw new Error(`export_collections: ${JSON.stringify(exported)}`);
    const DLG = `${SR} const d = sr.querySelector('collection-io-dialog');`;
    // As the collection tree's menu does: the dialog's code loads on this first opening.
    await session.exec(`document.querySelector('app-shell').dispatchEvent(new CustomEvent('collection-import-requested', { bubbles: true, composed: true }))`);
    await until('the collection-file dialog open', async () =>
      Boolean(await session.exec(`${DLG} return typeof d?.loadFile === 'function' && d.open === true && (d.targetOptions?.length ?? 0) > 0;`)), 10000);
    await session.exec(`${DLG} return d.loadFile(arguments[0]);`, [file]);
    // A row's state by its tone: matched in full, then done.
    const state = `${DLG} return [...d.shadowRoot.querySelectorAll('tbody tr .state')].map((s) => s.firstElementChild?.className ?? s.textContent.trim());`;
    await until('the file listed', async () => (await session.exec(state)).length === 1, 10000);
    await session.exec(`${DLG} d.shadowRoot.querySelector('.match').click();`);
    await until('the collection matched', async () => (await session.exec(state))[0] === 'tone-matched', 10000);
    await session.exec(`${DLG} d.shadowRoot.querySelector('.run').click();`);
    await until('the collection imported', async () => (await session.exec(state))[0] === 'tone-done', 10000);
    const tree = await invoke(session, 'get_collection_tree', {});
    const copy = tree.value.collections.find((c) => c.name === 'Click pair (1)');
    if (!copy) throw new Error(`no imported copy in ${JSON.stringify(tree.value.collections.map((c) => c.name))}`);
    const counts = await invoke(session, 'collection_tree_counts', {});
    const held = counts.value?.collections?.find((c) => c.id === copy.id)?.count;
    if (held !== 2) throw new Error(`the copy holds ${JSON.stringify(held)} sounds, not 2`);
    const errors = (await session.exec(TOASTS)).filter((t) => /error/.test(t.kind));
    if (errors.length > errorsBefore) throw new Error(`failure toast: ${errors.at(-1).text}`);
    await session.exec(`${DLG} d.shadowRoot.querySelector('.cancel').click()`);
  });

  // Everything above drew lists being filled, split and resized.
  await check('no resize observer resizes what it observes within its own frame', () => {
    if (resizeLoops.length) throw new Error(resizeLoops.join('\n'));
  });

  await session.close();
  if (failures.length) throw new Error(`${failures.length} case(s) failed: ${failures.join('; ')}`);
  console.log('front-end and program contract: ok');
}

runWindowTest('program contract', main, { work });
