// What the left-pane and dialog tests share: Debian's Chromium driven by
// playwright-core against a Vite server of the front-end, a page of the tree
// harness with the fake back end in place, and the screenshot folder.
import { after, before } from 'node:test';
import { existsSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { createServer } from 'vite';

const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
const root = fileURLToPath(new URL('../..', import.meta.url));
export const SHOTS = process.env.ORVANE_SCREENSHOTS ?? join(root, '..', 'build', 'screenshots');
export const WAIT_MS = 5000;

if (!existsSync(CHROMIUM)) {
  if (process.env.CI) throw new Error(`chromium is not installed (${CHROMIUM})`);
  console.log(`chromium is not installed (${CHROMIUM}); skipping`);
  process.exit(77); // CTest's skip code: a test that could not run never reads as passed
}

let server;
let browser;
let base;

before(async () => {
  // Test files run at once, each with its own server: each keeps its own
  // cache folder, and no dependency is bundled on the fly (a bundle found
  // mid-run makes Vite reload the page under a test). Lit is plain ES modules.
  server = await createServer({
    root, logLevel: 'error',
    cacheDir: process.env.ORVANE_VITE_CACHE_DIR ?? join(root, 'node_modules', '.vite-component-tests'),
    optimizeDeps: { noDiscovery: true, include: [] },
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await server.listen();
  base = server.resolvedUrls.local[0].replace(/\/$/, '');
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--lang=ja'] });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh harness page in the given theme (and device pixel ratio), its page errors collected.
export async function harnessPage({ width = 420, height = 640, theme = 'dark', harness = 'trees-harness.html', scale = 1 } = {}) {
  const page = await browser.newPage({ viewport: { width, height }, locale: 'ja-JP', deviceScaleFactor: scale });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(`${base}/tests/component/${harness.endsWith('.html') ? harness : `${harness}.html`}`);
  await page.waitForFunction(() => window.__ready === true, null, { timeout: WAIT_MS });
  await page.evaluate((th) => (document.documentElement.dataset.theme = th), theme);
  return page;
}

export const calls = (page, name) => page.evaluate((n) => window.__fake.callsOf(n), name);
export const waitCalls = (page, name, count = 1) =>
  page.waitForFunction(([n, c]) => window.__fake.callsOf(n).length >= c, [name, count], { timeout: WAIT_MS });
export const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });
