// What the left-pane and dialog tests share: Debian's Chromium driven by
// playwright-core against a Vite server of the front-end, a page of the tree
// harness with the fake back end in place, and the screenshot folder.
import { after, before } from 'node:test';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { SKIPPED, frontendRoot as root, startViteServer } from './vite-server.mjs';
import { patient } from '../../../tests/support/patience.mjs';

const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
export const SHOTS = process.env.ORVANE_SCREENSHOTS ?? join(root, '..', 'build', 'screenshots');
// How long a test waits for something the page is to show: a bound, never a
// measure, so it follows the suite's patience factor (90 s on a machine at a
// load of a hundred). Every page takes it as the bound of each of its calls (a
// click, a locator's text, a navigation), in place of Playwright's 30 s.
export const WAIT_MS = patient(30000);

const patientPage = (page) => {
  page.setDefaultTimeout(WAIT_MS);
  return page;
};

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
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--lang=ja'], timeout: WAIT_MS });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh harness page in the given theme (and device pixel ratio), its page
// errors collected. `clock`: the page's timers and time run on a clock the
// test can move (`page.clock.fastForward`) or stop (`stopClock`). `theme`:
// null leaves the page's own choice.
export async function harnessPage({ width = 420, height = 640, theme = 'dark', harness = 'trees-harness.html', scale = 1, clock = false } = {}) {
  const page = patientPage(await browser.newPage({ viewport: { width, height }, locale: 'ja-JP', deviceScaleFactor: scale }));
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  if (clock) await page.clock.install();
  await page.goto(`${base}/tests/component/${harness.endsWith('.html') ? harness : `${harness}.html`}`);
  await page.waitForFunction(() => window.__ready === true, null, { timeout: WAIT_MS });
  if (theme) await page.evaluate((th) => (document.documentElement.dataset.theme = th), theme);
  return page;
}

// A blank page of the shared browser, and the address its Vite server serves
// the front-end from, for tests that load a page of their own.
export const newPage = async (options) => patientPage(await browser.newPage(options));
export const baseUrl = () => base;

export const calls = (page, name) => page.evaluate((n) => window.__fake.callsOf(n), name);
export const waitCalls = (page, name, count = 1) =>
  page.waitForFunction(([n, c]) => window.__fake.callsOf(n).length >= c, [name, count], { timeout: WAIT_MS });
// Animations are taken to their end first: a notice shot in its slide-in came
// out half transparent.
export const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`), animations: 'disabled' });

// From here on the page's time moves only by `page.clock.runFor`: a second
// passes first, then each timer fires when the test moves time past it.
export async function stopClock(page) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
}

// One turn of the page's event loop (not of its clock, which may be stopped):
// every reply the fake back end has given, every promise chain waiting on
// one and every update those chains asked for has run by then.
export const settle = (page) => page.evaluate(() => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
}));

// WCAG contrast of two CSS colours, the first possibly translucent over the second.
export function contrast(fg, bg) {
  const parse = (c) => c.match(/[\d.]+/g).map(Number);
  const [br, bgc, bb] = parse(bg);
  const [r, g, b, a = 1] = parse(fg);
  const mix = [r * a + br * (1 - a), g * a + bgc * (1 - a), b * a + bb * (1 - a)];
  const lum = ([x, y, z]) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(x) + 0.7152 * f(y) + 0.0722 * f(z);
  };
  const [hi, lo] = [lum(mix), lum([br, bgc, bb])].sort((p, q) => q - p);
  return (hi + 0.05) / (lo + 0.05);
}
