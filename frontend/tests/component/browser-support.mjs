// What the left-pane and dialog tests share: Debian's Chromium driven by
// playwright-core against a Vite server of the front-end, a page of the tree
// harness with the fake back end in place, and the screenshot folder.
import { after, before } from 'node:test';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { SKIPPED, frontendRoot as root, startViteServer } from './vite-server.mjs';

const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
export const SHOTS = process.env.ORVANE_SCREENSHOTS ?? join(root, '..', 'build', 'screenshots');
export const WAIT_MS = 5000;

if (!existsSync(CHROMIUM)) {
  if (process.env.CI) throw new Error(`chromium is not installed (${CHROMIUM})`);
  console.log(`chromium is not installed (${CHROMIUM}); skipping`);
  process.exit(SKIPPED);
}

let server;
let browser;
let base;

before(async () => {
  ({ server, base } = await startViteServer());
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
