// The keyword pool under the top bar holds one line: the words that do not
// fit are left out, never wrapped onto more lines nor scrolled, so the
// results below stay where they are however many words the pool holds.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { shot, startShell, WAIT_MS } from './shell-support.mjs';

// The pool's words as drawn: each one shown or not, and whether a shown one lies inside the row.
const drawn = (page) => page.evaluate(() => {
  const pool = document.querySelector('app-shell').shadowRoot.querySelector('keyword-pool');
  const row = pool.shadowRoot.querySelector('.words').getBoundingClientRect();
  const words = [...pool.shadowRoot.querySelectorAll('ov-badge')].map((b) => {
    const r = b.getBoundingClientRect();
    return { shown: r.width > 0, inside: r.right <= row.right + 0.5 && r.top >= row.top && r.bottom <= row.bottom };
  });
  const clear = pool.shadowRoot.querySelector('.clear').getBoundingClientRect();
  return { words, height: pool.getBoundingClientRect().height, clearShown: clear.width > 0 };
});

describe('the keyword pool', () => {
  test('150 words stand in one row: those past its right edge are hidden with all after them, and a wider window shows more', async () => {
    const queries = Array.from({ length: 150 }, (_, i) => `word${String(i).padStart(3, '0')}`);
    const page = await startShell({ width: 900, layout: { locale: 'en', recentOn: true, keywordPoolQueries: queries } });
    await page.locator('app-shell keyword-pool ov-badge').first().waitFor({ timeout: WAIT_MS });
    const seen = {};
    for (const width of [900, 1400]) {
      await page.setViewportSize({ width, height: 800 });
      // The row's size observer answers before the frame after next is drawn.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.waitForFunction(() => {
        const pool = document.querySelector('app-shell').shadowRoot.querySelector('keyword-pool');
        const row = pool.shadowRoot.querySelector('.words').getBoundingClientRect();
        return [...pool.shadowRoot.querySelectorAll('ov-badge')].every((b) => b.hidden || b.getBoundingClientRect().right <= row.right + 0.5);
      }, null, { timeout: WAIT_MS });
      const d = await drawn(page);
      const shown = d.words.filter((w) => w.shown).length;
      assert.ok(shown > 0 && shown < 150, `some words are left out at ${width} px: ${shown}`);
      assert.ok(d.words.slice(0, shown).every((w) => w.shown && w.inside), `the first ${shown} words are shown whole in the row at ${width} px`);
      assert.ok(d.words.slice(shown).every((w) => !w.shown), `every word after the first left out is left out too at ${width} px`);
      assert.ok(d.height < 40, `one line high at ${width} px: ${d.height}`);
      assert.equal(d.clearShown, true);
      seen[width] = shown;
    }
    assert.ok(seen[1400] > seen[900], `a wider row shows more words: ${JSON.stringify(seen)}`);
    await shot(page, 'keyword-pool-many-words');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
