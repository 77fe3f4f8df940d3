// The toast host's bookkeeping in headless Chromium: each toast keeps its own
// timer, a click removes only that toast, a progress finished without an
// update still reports, and a cancel button never dismisses its progress.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, stopClock, WAIT_MS } from './browser-support.mjs';

const toasts = (page) => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
  .map((t) => [t.dataset.kind, t.querySelector('.text').textContent]));

async function host() {
  const page = await harnessPage({ width: 900, height: 600, harness: 'dialogs-harness.html' });
  await page.evaluate(async () => {
    await window.__load('ucs');
    window.__notify = (kind, message) => window.dispatchEvent(new CustomEvent('ov-notify', { detail: { kind, message } }));
    window.__progress = (detail) => window.dispatchEvent(new CustomEvent('ov-notify-progress', { detail }));
  });
  return page;
}

describe('toast host', () => {
  test('a click removes only the toast clicked; the other keeps its own time', async () => {
    const page = await host();
    // Time moves only when the test moves it: a busy machine cannot age the toasts.
    await page.clock.install();
    await stopClock(page);
    await page.evaluate(() => window.__notify('info', 'first'));
    await page.clock.runFor(1000);
    await page.evaluate(() => window.__notify('info', 'second'));
    await page.locator('ov-toast .toast >> nth=0').click();
    assert.deepEqual(await toasts(page), [['info', 'second']]);
    // Three seconds from its own arrival, not from the first one's.
    await page.clock.runFor(2500);
    assert.deepEqual(await toasts(page), [['info', 'second']]);
    await page.clock.runFor(600);
    assert.deepEqual(await toasts(page), []);
    await page.close();
  });

  test('a finish without an update appends its result; a cancel button runs without dismissing', async () => {
    const page = await host();
    await page.evaluate(() => {
      window.__cancelled = 0;
      window.__progress({ op: 'finish', id: 41, kind: 'error', message: 'export failed' });
      window.__progress({ op: 'update', id: 42, message: 'Exporting', ratio: null, cancel: { label: 'Stop', run: () => window.__cancelled++ } });
    });
    assert.deepEqual(await toasts(page), [['error', 'export failed'], ['progress', 'Exporting']]);
    await page.locator('ov-toast .toast.progress .cancel').click();
    assert.equal(await page.evaluate(() => window.__cancelled), 1);
    assert.deepEqual(await toasts(page), [['error', 'export failed'], ['progress', 'Exporting']]);
    await page.evaluate(() => window.__progress({ op: 'finish', id: 42, kind: 'info', message: 'Exported' }));
    assert.deepEqual(await toasts(page), [['error', 'export failed'], ['info', 'Exported']]);
    await page.close();
  });
});
