// Makes the user guide's screenshots: every view the guide shows, opened in
// headless Chromium against the fake back end with a small made-up catalogue,
// once per language, in the dark theme. Writes public/help/images/<lang>/ and
// sets each shot's width and height in public/help/index.html to its pixel size.
//   npm run help-shots                 every language, every name
//   npm run help-shots -- en search    one language, the names given
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createServer } from 'vite';
import { installCatalogue, WORDS } from './help-shots/catalogue.mjs';
import { pngSize, updateImageSizes } from './help-shots/image-sizes.mjs';
import { SHOTS } from './help-shots/shots.mjs';

const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
const root = fileURLToPath(new URL('..', import.meta.url));
const out = join(root, 'public', 'help', 'images');
const LANGUAGES = ['ja', 'en', 'zh-Hans', 'zh-Hant'];
const WAIT_MS = 8000;
const MAX_TOTAL_BYTES = 10 * 1048576;

if (!existsSync(CHROMIUM)) {
  console.error(`chromium is not installed (${CHROMIUM})`);
  process.exit(1);
}

const [onlyLang, ...onlyNames] = process.argv.slice(2);
const languages = onlyLang ? [onlyLang] : LANGUAGES;

const server = await createServer({ root, logLevel: 'error', server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false } });
await server.listen();
const base = server.resolvedUrls.local[0].replace(/\/$/, '');
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--font-render-hinting=none'] });

// The window as a user sees it after start-up: the catalogue in place, the
// stored layout in the given language, the shell started and settled.
async function openWindow(lang, shot) {
  const page = await browser.newPage({
    viewport: { width: shot.width ?? 1100, height: shot.height ?? 680 }, deviceScaleFactor: shot.scale ?? 0.8, locale: lang,
  });
  page.setDefaultTimeout(WAIT_MS);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(`${base}/tests/component/dialogs-harness.html`);
  await page.waitForFunction(() => window.__ready === true, null, { timeout: WAIT_MS });
  await page.evaluate(`(${installCatalogue.toString()})(window.__fake, ${JSON.stringify(WORDS[lang])})`);
  page.__words = WORDS[lang];
  for (const setup of [shot.setup ?? []].flat()) await page.evaluate(`(${setup.toString()})(window.__fake)`);
  const layout = {
    __schema_version: 39, locale: lang, theme: 'dark', splitOrient: 'none', shownPopups: ['user-guide-intro', 'library-locations-hint'],
    treeExpanded: { libs: [1], folders: ['of:1'] }, leftW: 250,
    columnConfig: { order: ['filename', 'waveform', 'duration', 'channels', 'sampleRate', 'bitDepth', 'hasLoop', 'rating'], visibility: { rating: true }, widths: { filename: 290, waveform: 170 } },
    ...shot.layout,
  };
  await page.evaluate(async (stored) => {
    window.__fake.reply('load_layout', JSON.stringify(stored));
    await window.__load('shell');
    document.documentElement.dataset.theme = 'dark';
    document.body.appendChild(document.createElement('app-shell'));
  }, layout);
  await page.waitForFunction(() => document.querySelector('app-shell')?.dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
  return page;
}

// Fonts loaded, then a short pause for the last fetches and frames to land.
async function settle(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(350);
}

const failures = [];
for (const lang of languages) {
  mkdirSync(join(out, lang), { recursive: true });
  for (const shot of SHOTS) {
    if (onlyNames.length && !onlyNames.includes(shot.name)) continue;
    if (shot.only && !shot.only.includes(lang)) continue;
    let page = null;
    try {
      page = await openWindow(lang, shot);
      const target = await shot.run(page);
      await settle(page);
      const path = join(out, lang, `${shot.name}.png`);
      if (target && typeof target.screenshot === 'function') await target.screenshot({ path, animations: 'disabled' });
      else await page.screenshot({ path, animations: 'disabled', ...(target?.clip ? { clip: target.clip } : {}) });
      if (page.errors.length) failures.push(`${lang}/${shot.name}: ${page.errors.join('; ')}`);
    } catch (e) {
      failures.push(`${lang}/${shot.name}: ${e.message.split('\n')[0]}`);
    } finally {
      await page?.close();
    }
  }
}
await browser.close();
await server.close();

// The guide states each shot's size, so that the page does not shift as images load.
const guide = join(root, 'public', 'help', 'index.html');
const html = readFileSync(guide, 'utf8');
const sized = updateImageSizes(html, (src) => {
  const m = src.match(/^images\/([^/]+)\/[^/]+\.png$/);
  if (!m || !LANGUAGES.includes(m[1]) || !existsSync(join(root, 'public', 'help', src))) return null;
  return pngSize(readFileSync(join(root, 'public', 'help', src)));
});
if (sized !== html) {
  writeFileSync(guide, sized);
  console.log(`help screenshots: sizes updated in ${guide}`);
}

let total = 0;
for (const lang of LANGUAGES) {
  try {
    for (const f of readdirSync(join(out, lang))) total += statSync(join(out, lang, f)).size;
  } catch { /* a language not made yet */ }
}
console.log(`help screenshots: ${(total / 1048576).toFixed(2)} MB in ${out}`);
// They are embedded in the program: a set that grows past this wants smaller shots.
if (total > MAX_TOTAL_BYTES) failures.push(`the screenshots take ${total} bytes, more than ${MAX_TOTAL_BYTES}`);
if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
