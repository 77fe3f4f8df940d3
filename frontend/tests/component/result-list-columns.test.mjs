// The result list's columns fill the list and follow the text size, and a
// name cut to its column never shows a search hit as an empty marked block.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, shot, WAIT_MS } from './browser-support.mjs';

const row = (id, fileName) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000,
  bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 61500, loopStartSample: null, loopEndSample: null,
  hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0,
});
const LONG = 'door_wooden_heavy_slam_close_interior_reverb_tail_take_03_knock.wav';

async function list(page, props) {
  await page.evaluate(async ([rows, p]) => {
    await import('/src/results/result-list.ts');
    const el = document.createElement('result-list');
    el.style.cssText = 'position:absolute;inset:0;display:flex';
    Object.assign(el, { rows, checkedKeys: new Set(), greyKeys: new Set(), ...p });
    document.body.append(el);
    await el.updateComplete;
  }, [[row(1, 'door_a.wav'), row(2, LONG)], props]);
  await page.locator('result-list .row').first().waitFor({ timeout: WAIT_MS });
}

const widthOf = (page, key) => page.locator(`result-list .header [data-key="${key}"]`).evaluate((e) => e.getBoundingClientRect().width);
const scrollerWidth = (page) => page.locator('result-list .scroller').evaluate((e) => e.clientWidth);

describe('result list columns', () => {
  test('the name column takes the width the others leave, at 100 % and at 130 % text', async () => {
    for (const scale of [1, 1.3]) {
      const page = await harnessPage({ width: 1600, height: 400, harness: 'harness.html' });
      await page.evaluate((s) => document.documentElement.style.setProperty('--text-scale', String(s)), scale);
      await list(page, {});
      await page.waitForFunction(() => {
        const header = document.querySelector('result-list').shadowRoot.querySelector('.header');
        return Math.abs(header.getBoundingClientRect().width - document.querySelector('result-list').shadowRoot.querySelector('.scroller').clientWidth) < 2;
      }, null, { timeout: WAIT_MS });
      const keys = await page.locator('result-list .header [data-key]').evaluateAll((els) => els.map((e) => e.dataset.key));
      let sum = 0;
      for (const k of keys) sum += await widthOf(page, k);
      assert.ok(Math.abs(sum - await scrollerWidth(page)) < 2, `scale ${scale}: columns fill the list (${sum})`);
      assert.equal(Math.round(await widthOf(page, 'duration')), Math.round(72 * scale), 'the length column follows the text size');
      // The length is shown whole: its text is no wider than its cell.
      const cut = await page.locator('result-list .row [data-col="duration"]').first().evaluate((c) => c.scrollWidth > c.clientWidth);
      assert.equal(cut, false, `scale ${scale}: the length is not cut`);
      await shot(page, `result-list-columns-${Math.round(scale * 100)}`);
      await page.close();
    }
  });

  test('a hit in the cut part of a long name draws no empty mark; a visible hit stays marked', async () => {
    const page = await harnessPage({ width: 700, height: 300, harness: 'harness.html' });
    await list(page, { query: 'knock door', columnConfig: { order: [], visibility: {}, widths: { filename: 200 } } });
    const cell = page.locator('result-list .row[data-key="1:2"] [data-col="filename"] .name');
    const text = await cell.textContent();
    assert.ok(text.endsWith('…') && text.length < LONG.length, text);
    const marks = await cell.locator('mark.hit').allTextContents();
    assert.deepEqual(marks, ['door'], 'the hidden "knock" is not drawn');
    // Every drawn mark lies inside its cell.
    const outside = await page.locator('result-list .row [data-col="filename"]').evaluateAll((cells) => cells.some((c) => {
      const box = c.getBoundingClientRect();
      return [...c.querySelectorAll('mark')].some((m) => m.getBoundingClientRect().right > box.right + 0.5);
    }));
    assert.equal(outside, false);
    await page.close();
  });
});
