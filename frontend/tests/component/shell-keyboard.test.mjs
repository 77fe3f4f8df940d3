// Tab between the window's focus zones.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startShell } from './shell-support.mjs';

// The innermost focused element, described by the custom element that holds it.
const focusedZone = (page) => page.evaluate(() => {
  let el = document.activeElement;
  const hosts = [];
  while (el) {
    hosts.push(el.tagName.toLowerCase());
    el = el.shadowRoot?.activeElement ?? null;
  }
  return hosts.find((t) => t === 'search-bar' || t === 'result-list' || t.endsWith('-dialog')) ?? hosts.at(-1);
});

describe('focus zones', () => {
  test('Tab alternates between the search box and the list; a top-bar button hands the focus back; a dialog keeps its own Tab order', async () => {
    const page = await startShell();
    await page.locator('app-shell search-bar input').focus();
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      seen.push(await focusedZone(page));
    }
    assert.deepEqual(seen, ['result-list', 'search-bar', 'result-list']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedZone(page), 'search-bar');

    // A top-bar button never keeps the focus: it goes back to the zone in use.
    await page.keyboard.press('Tab');
    assert.equal(await focusedZone(page), 'result-list');
    await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-topbar').shadowRoot.querySelector('.tb.theme').focus());
    assert.equal(await focusedZone(page), 'result-list');
    await page.keyboard.press('Tab');
    assert.equal(await focusedZone(page), 'search-bar');

    await page.evaluate(async () => {
      const { inputDialog } = await window.__load('dialogs');
      void inputDialog({ title: 'Name', label: 'Name', confirmText: 'OK' });
    });
    await page.waitForFunction(() => !!document.querySelector('ov-input-dialog'));
    const before = await page.evaluate(() => document.querySelector('ov-input-dialog').shadowRoot.activeElement?.tagName);
    await page.keyboard.press('Tab');
    const after = await page.evaluate(() => document.querySelector('ov-input-dialog').shadowRoot.activeElement?.tagName);
    assert.notEqual(after, before, 'Tab moved within the dialog');
    assert.equal(await focusedZone(page), 'ov-input-dialog');
    assert.deepEqual(page.errors, []);
  });
});

describe('synchronised animations', () => {
  test('lamps shown at different times blink in step; spinners start at time 0 too; null stops', async () => {
    const page = await startShell();
    const state = await page.evaluate(async () => {
      const { show, clear } = await import('/tests/component/sync-animation-fixture.ts');
      const [a, b, c] = ['a', 'b', 'c'].map(() => document.body.appendChild(document.createElement('div')));
      show(a, 'lamp');
      // The second lamp comes later on the animations' own timeline.
      const t0 = document.timeline.currentTime;
      await new Promise((resolve) => {
        const frame = () => (document.timeline.currentTime - t0 >= 120 ? resolve() : requestAnimationFrame(frame));
        requestAnimationFrame(frame);
      });
      show(b, 'lamp');
      show(c, 'spinner');
      const anims = [a, b].map((host) => host.querySelector('span').getAnimations()[0]);
      const out = { starts: anims.map((x) => x.startTime), times: anims.map((x) => Math.round(x.currentTime)) };
      out.spinStart = c.querySelector('span').getAnimations()[0].startTime;
      show(c, null);
      out.stopped = c.querySelector('span').getAnimations().length;
      clear(a);
      out.afterRemoval = a.querySelectorAll('span').length;
      return out;
    });
    assert.deepEqual(state.starts, [0, 0]);
    assert.equal(state.times[0], state.times[1], 'the later lamp joins the first in phase');
    assert.equal(state.spinStart, 0);
    assert.equal(state.stopped, 0);
    assert.equal(state.afterRemoval, 0);
  });
});
