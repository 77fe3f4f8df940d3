// The whole window against the fake back end, for the tests of what the shell
// orchestrates: searches, the command line's bridges, keyboard focus.
import { harnessPage, WAIT_MS } from './browser-support.mjs';

export { calls, waitCalls, WAIT_MS, shot } from './browser-support.mjs';

export const fileRow = (id, fileName, extra = {}) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000 * id, modifiedAt: 1700000000, formatType: 'wav',
  sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 1500, loopStartSample: null,
  loopEndSample: null, hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0, ...extra,
});

// The shell started with a ready index and the given stored layout; `setup`
// (run in the page with the fake back end) may script replies first. The
// tests start in the unified mode (one tab bar) unless the layout says otherwise.
// `clock`: the page's time runs on a clock the test can stop (`stopClock`).
export async function startShell({ layout = {}, setup = () => {}, width = 1200, height = 800, clock = false } = {}) {
  const page = await harnessPage({ width, height, harness: 'harness', clock });
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async (stored) => {
    const f = window.__fake;
    const text = JSON.stringify({ __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], splitOrient: 'none', ...stored });
    for (const [name, value] of [['is_startup_index_ready', true], ['load_layout', text], ['close_splashscreen', null], ['list_libraries', []]]) {
      if (!f['replies'].has(name) && !f['failures'].has(name)) f.reply(name, value);
    }
    await window.__load('shell');
    document.body.appendChild(document.createElement('app-shell'));
  }, layout);
  await page.waitForFunction(() => document.querySelector('app-shell')?.dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
  return page;
}

export const lastSearchId = (page) => page.evaluate(() => Number(document.querySelector('app-shell').dataset.lastSearchId ?? 0));

export async function waitSearchDone(page, after) {
  await page.waitForFunction((n) => Number(document.querySelector('app-shell').dataset.lastSearchId ?? 0) > n, after, { timeout: WAIT_MS });
}

// A search for `text` answered with `files`; resolves once its first row is drawn.
export async function searchFor(page, text, files) {
  await page.evaluate((f) => window.__fake.reply('search_files', { files: f, indexGeneration: 1 }), files);
  const before = await lastSearchId(page);
  await page.locator('app-shell search-bar input').fill(text);
  await page.keyboard.press('Enter');
  await waitSearchDone(page, before);
  await page.locator('app-shell result-list .row').filter({ hasText: files[0].fileName }).waitFor({ timeout: WAIT_MS });
}

// Pins the shown search as pin `id`; resolves once its tab is there.
export async function pinShown(page, id) {
  await page.evaluate((pin) => window.__fake.reply('create_pin_with_items', pin), id);
  await page.locator('app-shell .rb.pin').click();
  await page.locator(`app-shell result-tab-bar .tab[data-id="${id}"]`).waitFor({ timeout: WAIT_MS });
}

// Opens Settings as its button does and sends what one of its controls would.
export async function fromSettings(page, event, detail = null) {
  await page.evaluate(async ([name, d]) => {
    const shell = document.querySelector('app-shell');
    await shell.settingsHost.openSettings(new DOMRect(900, 0, 20, 20));
    await shell.updateComplete;
    shell.shadowRoot.querySelector('settings-dialog').dispatchEvent(new CustomEvent(name, { detail: d, bubbles: true, composed: true }));
  }, [event, detail]);
}

// A row's name cell by its file name, whole or cut to a narrow list (a cut
// name carries the whole one as its label).
export const nameCell = (name) => `[data-col="filename"]:is([aria-label="${name}"], :has-text("${name}"))`;
