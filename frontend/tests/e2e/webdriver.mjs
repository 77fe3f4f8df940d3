// A small W3C WebDriver client over fetch, and the helpers the window tests
// share: Xvfb on a free display, WebKitWebDriver on a free port, waits with
// deadlines. Every process started here is ended by `stopAll`.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fromUsualMachine, patient } from '../../../tests/support/patience.mjs';

const started = [];

// What the program logs when a window's page process crashed under it.
export const PAGE_CRASHED = /the page of window \S+ is gone: it crashed/;
// What WebKit says in the program when another program took the port its
// driver chose for it (a free port, then taken by a test started beside it):
// the driver then drives the other program.
export const INSPECTOR_PORT_TAKEN = /Failed to start remote inspector server on \S+: .*Address already in use/;
// How the window can be lost under a test, outside the program: such a run
// proves nothing either way and is run again by the rerun wrapper.
const WINDOW_LOSSES = [
  [PAGE_CRASHED, 'its page crashed'],
  [INSPECTOR_PORT_TAKEN, 'another program took its inspector port'],
];

// The exit code of a run that ended because its window was lost under it
// (EX_TEMPFAIL): the rerun wrapper runs only such a run again.
export const WINDOW_LOST = 75;

// Where a run must have ended, as the rerun wrapper says (the time left of
// the test's CTest timeout): every wait and command of the run ends by then.
export const runDeadline = () => Number(process.env.ORVANE_E2E_RUN_DEADLINE) || Infinity;

// How the window was lost under this run, once it was; while a test ends its
// page's process itself, that crash is its own.
let windowLost = null;
let pageLossesExpected = 0;
const windowLossListeners = [];

export function onWindowLost(listener) {
  windowLossListeners.push(listener);
  if (windowLost) listener(windowLost);
}

// The lines in which the page said that a resize observer's callback resized
// what it observes within the same frame.
export const resizeLoops = [];

function noteLine(line) {
  if (/ResizeObserver loop/.test(line)) resizeLoops.push(line);
  if (windowLost) return;
  const loss = WINDOW_LOSSES.find(([pattern]) => pattern.test(line) && !(pattern === PAGE_CRASHED && pageLossesExpected > 0));
  if (!loss) return;
  windowLost = loss[1];
  for (const listener of windowLossListeners) listener(windowLost);
}

// Runs `fn`, which ends the page's process on purpose: the program's word on
// that crash is not a window lost under the test.
export async function expectPageLoss(fn) {
  pageLossesExpected += 1;
  try {
    return await fn();
  } finally {
    pageLossesExpected -= 1;
  }
}

// The last of everything the drivers and their programs wrote, for a test that
// waits for the program's own word; `total` counts all of it, so a test can
// mark where it starts reading (`outputSince`).
export const output = { text: '', total: 0 };
const OUTPUT_KEPT = 65536;

// What was written after mark `from` (an `output.total`), of what is kept.
export const outputSince = (from) => output.text.slice(Math.max(0, output.text.length - (output.total - from)));

// Passes a child's output on and watches each of its lines for a window lost
// under the test.
export function passOn(from, to) {
  let partial = '';
  from.setEncoding('utf8');
  from.on('data', (text) => {
    to.write(text);
    output.text = (output.text + text).slice(-OUTPUT_KEPT);
    output.total += text.length;
    const lines = (partial + text).split('\n');
    partial = lines.pop().slice(-OUTPUT_KEPT);
    lines.forEach(noteLine);
  });
}

// Last started first, each through its own handle and once: a process that
// has ended is not signalled by its number, which the system may have given
// to another process since (a test's program, a compiler) in the meantime.
export function stopAll() {
  while (started.length > 0) {
    try {
      started.pop().kill('SIGKILL');
    } catch {}
  }
}

// CTest counts this exit code as a skip (SKIP_RETURN_CODE): a test that could
// not run must never read as passed.
export const SKIPPED = 77;

export function requireTool(path, what) {
  try {
    readFileSync(path, { flag: 'r' });
  } catch {
    const text = `${what} is not installed (${path})`;
    if (process.env.CI) throw new Error(text);
    console.log(`${text}; skipping`);
    process.exit(SKIPPED);
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it gives something. A journey's bound is what it allows
// on the suite's usual machine and grows with the patience factor beyond it.
export async function until(what, probe, usualMs = 30000, everyMs = 100) {
  const timeoutMs = fromUsualMachine(usualMs);
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(everyMs);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// The window in `theme` ('dark' or 'light'), switched as the user does, by the top bar's button.
export async function showTheme(session, theme) {
  await session.exec(`if (document.documentElement.dataset.theme !== arguments[0])
    document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').click();`, [theme]);
  await until(`the ${theme} theme`, () => session.exec(`return document.documentElement.dataset.theme === arguments[0]`, [theme]));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// The server every test harness starts; it becomes Xvfb, so the handle kept
// here ends the server itself.
// The environment of a program started in a private profile below `work`:
// its own home and runtime folder, the data folder `data`, the display, no
// sound server and the automation the driver needs; `extra` adds to it.
export function windowProfile(work, display, data = join(work, 'data'), extra = {}) {
  mkdirSync(join(work, 'home'), { recursive: true });
  mkdirSync(join(work, 'run'), { recursive: true, mode: 0o700 });
  return {
    PATH: '/usr/bin:/bin', HOME: join(work, 'home'), XDG_RUNTIME_DIR: join(work, 'run'), DISPLAY: display, NO_AT_BRIDGE: '1',
    ORVANE_E2E_DATA_DIR: data, ORVANE_ALLOW_TEST_PROFILE_OVERRIDE: '1', ORVANE_WEBKIT_AUTOMATION: '1', ORVANE_AUDIO_NULL: '1',
    ...extra,
  };
}

const VIRTUAL_DISPLAY = fileURLToPath(new URL('../../../tests/support/scripts/virtual-display.sh', import.meta.url));

export async function startXvfb() {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-xvfb-'));
  const fdFile = join(dir, 'display');
  const fd = openSync(fdFile, 'w');
  const xvfb = spawn(VIRTUAL_DISPLAY, ['1400x900x24'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  started.push(xvfb);
  // Xvfb writes the display number and a line end once it accepts clients.
  try {
    const display = await until('Xvfb', () => {
      const text = readFileSync(fdFile, 'utf8');
      return text.endsWith('\n') ? text.trim() : '';
    }, 15000);
    return `:${display}`;
  } finally {
    closeSync(fd);
    rmSync(dir, { recursive: true, force: true });
  }
}

// The window tests paint on the processor: on a virtual display WebKit's GPU
// painting runs on Mesa's software rasteriser, slower and one more thread in
// it that has crashed. A benchmark asks for WebKit's own choice, the path a
// user's window takes.
export async function startDriver(env, { gpuPainting = false } = {}) {
  const driverEnv = gpuPainting ? { ...env } : { ...env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };
  // The sanitizer build's options reach the program, so its reports come with
  // their stacks and suppressions.
  for (const name of ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[name] && !(name in driverEnv)) driverEnv[name] = process.env[name];
  }
  // A free port can be taken by a driver started beside this one before ours
  // listens on it: ours then exits, and the other one must not answer for it.
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    passOn(driver.stdout, process.stdout);
    passOn(driver.stderr, process.stderr);
    started.push(driver);
    const base = `http://127.0.0.1:${port}`;
    const state = await until('WebKitWebDriver', async () => {
      if (driver.exitCode !== null || driver.signalCode !== null) return 'gone';
      if (!listensOn(driver.pid, port)) return '';
      try {
        return (await fetch(`${base}/status`, { signal: AbortSignal.timeout(5000) })).ok ? 'ready' : '';
      } catch {
        return '';
      }
    }, 15000);
    if (state === 'ready') return base;
    started.splice(started.indexOf(driver), 1);
    if (attempt === 3) throw new Error(`WebKitWebDriver did not start on a free port in ${attempt} attempts`);
  }
}

// Whether process `pid` holds the socket listening on TCP `port`.
function listensOn(pid, port) {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[1].endsWith(`:${hexPort}`) && f[3] === '0A') inodes.add(f[9]);
    }
  }
  if (inodes.size === 0) return false;
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
        return m !== null && inodes.has(m[1]);
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// How long a WebDriver command may go unanswered (scripts time out in the
// driver after 30 s): past it the page or its driver is stuck, and a lost
// page's process may leave a command waiting for ever.
const COMMAND_MS = patient(30000);

// Sends a WebDriver request, answered by the run's deadline and within `ms`.
async function request(url, method, payload, ms) {
  const wait = Math.min(ms, runDeadline() - Date.now());
  try {
    return await fetch(url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: payload === undefined ? undefined : JSON.stringify(payload),
      signal: Number.isFinite(wait) ? AbortSignal.timeout(Math.max(1, wait)) : undefined,
    });
  } catch (e) {
    if (e?.name !== 'TimeoutError') throw e;
    throw new Error(`${method} ${new URL(url).pathname}: no answer in ${Math.round(wait / 1000)} s: the page or its driver is stuck`);
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    this.commandMs = COMMAND_MS;
  }

  static async create(base, binary, args = []) {
    const res = await request(`${base}/session`, 'POST', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    }, COMMAND_MS);
    const body = await res.json();
    if (!res.ok) throw new Error(`session refused: ${JSON.stringify(body)}`);
    return new Session(base, body.value.sessionId);
  }

  async cmd(method, path, payload) {
    const res = await request(`${this.base}/session/${this.id}${path}`, method, payload, this.commandMs);
    const body = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(body.value)}`);
    return body.value;
  }

  // Runs `fn` (source text of a function body) in the page and returns its value.
  exec(body, args = []) {
    return this.cmd('POST', '/execute/sync', { script: body, args });
  }

  execAsync(body, args = []) {
    return this.cmd('POST', '/execute/async', { script: body, args });
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async close() {
    try {
      await this.cmd('DELETE', '');
    } catch {}
  }
}

// The live processes this test started (through the driver and the
// program), each with its command name.
function descendants() {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const [, comm, rest] = readFileSync(`/proc/${entry}/stat`, 'utf8').match(/^\d+ \((.*)\) (.*)$/s);
      if (rest.startsWith('Z')) continue;
      parents.set(Number(entry), Number(rest.split(' ')[1]));
      names.set(Number(entry), comm);
    } catch {}
  }
  const mine = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  return [...names].filter(([pid]) => mine(pid));
}

// The program this test started (through the driver), found among its descendants.
function programPid() {
  // orvane hands a window start over to orvane-app in the same process.
  return descendants().find(([, comm]) => ['orvane', 'orvane-app'].includes(comm))?.[0] ?? null;
}

// The program's web processes (its pages run in them).
export const webProcesses = () => descendants().filter(([, comm]) => comm.startsWith('WebKitWebProc')).map(([pid]) => pid);

const statusMiB = (status, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? NaN) / 1024;

// The program's web processes with their peak and present resident memory in
// MiB, as the kernel counts them.
export function webProcessMemory() {
  return webProcesses().flatMap((pid) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      return [{ pid, peakMiB: statusMiB(status, 'VmHWM'), residentMiB: statusMiB(status, 'VmRSS') }];
    } catch {
      return [];
    }
  });
}

// The program this test started with its peak and present resident memory in
// MiB, or null while it is not running.
export function programMemory() {
  const pid = programPid();
  if (!pid) return null;
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return { pid, peakMiB: statusMiB(status, 'VmHWM'), residentMiB: statusMiB(status, 'VmRSS') };
  } catch {
    return null;
  }
}

// Sends `signal` to the web processes of the program this test started, as a
// crash or a hang of the page would come, and returns their numbers.
export function signalPages(signal) {
  const pids = webProcesses();
  if (pids.length === 0) throw new Error('no page process found');
  for (const pid of pids) process.kill(pid, signal);
  return pids;
}

// Sends the program this test started `signal` and waits until it is gone.
export async function endProgram(signal) {
  const pid = programPid();
  if (!pid) throw new Error('the running program was not found');
  process.kill(pid, signal);
  await until('the program to exit', () => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z '), 30000);
}

// Runs a window test's `main` and ends the run with everything it started:
// 0 on a pass (and `work` goes); WINDOW_LOST at once when the window is lost
// under it, and after a failure the program's word on a lost window follows;
// 1 on any other failure, when the run's deadline comes, or on SIGTERM or
// SIGINT.
export function runWindowTest(name, main, { work }) {
  const end = (code, text) => {
    if (text) console.error(`${name}: ${text}`);
    stopAll();
    process.exit(code);
  };
  const left = runDeadline() - Date.now();
  if (Number.isFinite(left)) {
    setTimeout(() => end(1, `gave up: the run's time ran out (${Math.round(left / 1000)} s, what was left of the test's timeout)`), Math.max(0, left));
  }
  for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => end(1, `stopped by ${signal}`));
  onWindowLost((reason) => end(WINDOW_LOST, `the window was lost under the test (${reason}): the run ends here`));
  // A journey left waiting on nothing would otherwise end as a pass.
  process.on('beforeExit', () => end(1, 'the journey waits for something that can no longer come'));
  main().then(() => {
    stopAll();
    rmSync(work, { recursive: true, force: true });
    process.exit(0);
  }, async (e) => {
    console.error(e);
    // A command failed under a lost page before the program said so.
    await until('the program\'s word on its window', () => windowLost, 2000, 20).catch(() => {});
    end(windowLost ? WINDOW_LOST : 1);
  });
}
