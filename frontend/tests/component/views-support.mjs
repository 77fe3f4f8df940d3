// What the view tests share: the whole shell on the main harness page with
// the fake back end, a ready index and an empty layout, and the ways the tests
// reach into it.
import { harnessPage, WAIT_MS } from './browser-support.mjs';

export { baseUrl, newPage, stopClock, WAIT_MS } from './browser-support.mjs';

// `clock`: the page's timers run on a clock the test can stop and move (see stopClock).
export const harness = ({ clock = false } = {}) =>
  harnessPage({ width: 1200, height: 800, theme: null, harness: 'harness.html', clock });

export const row = (id, fileName, extra = {}) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000 * id, modifiedAt: 1700000000, formatType: 'wav',
  sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 1500, loopStartSample: null,
  loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0, ...extra,
});

// The shell with a ready index and an empty layout; replies can be adjusted first.
export async function shell(page, setup = () => {}) {
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    const f = window.__fake;
    if (!f.callsOf) return;
    const layout = JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'] });
    for (const [name, value] of [['is_startup_index_ready', true], ['load_layout', layout], ['close_splashscreen', null], ['list_libraries', []]]) {
      if (!f['replies'].has(name) && !f['failures'].has(name)) f.reply(name, value);
    }
    await window.__load('shell');
    document.body.appendChild(document.createElement('app-shell'));
  });
  return page;
}

export const inShell = (sel) => `document.querySelector('app-shell').shadowRoot.querySelector('${sel}')`;
export const listRows = (page) =>
  page.evaluate(`[...${inShell('result-list')}.shadowRoot.querySelectorAll('.row')].map((r) => ({
    name: r.querySelector('.name').textContent, selected: r.classList.contains('selected'), html: r.querySelector('.name').innerHTML }))`);

// The rows a keyword search asks for first: those that fill the shell's list, once it is laid out.
export async function firstPageRows(page) {
  const list = () => document.querySelector('app-shell')?.shadowRoot?.querySelector('result-list');
  await page.waitForFunction(`(${list})()?.rowsToFill > 0`, null, { timeout: WAIT_MS });
  return page.evaluate(`(${list})().rowsToFill`);
}

export async function typeSearch(page, text) {
  const input = page.locator('app-shell search-bar input');
  await input.fill(text);
  await input.press('Enter');
}
