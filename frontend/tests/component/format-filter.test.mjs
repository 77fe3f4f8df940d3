// The format filter bar alone and inside the shell: what a click reports and
// what the next search asks for.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';
import { patient } from '../../../tests/support/patience.mjs';

async function bar(page) {
  await page.evaluate(async () => {
    await window.__load('formatBar');
    const b = document.createElement('format-filter-bar');
    window.__changes = [];
    b.addEventListener('filter-changed', (e) => {
      window.__changes.push(e.detail);
      b.filter = e.detail;
    });
    document.body.append(b);
    await b.updateComplete;
  });
}
const last = (page) => page.evaluate(() => window.__changes.at(-1));
const badge = (page, cat, item) => page.locator(`format-filter-bar .group[data-cat=${cat}] .badge[data-item="${item}"]`);

describe('format filter bar', () => {
  test('click toggles, ctrl-click solos and restores, a label double-click and reset enable again', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await harnessPage({ width: 900, height: 200, theme });
      await bar(page);
      assert.equal(await page.locator('format-filter-bar .reset').isDisabled(), true);
      await badge(page, 'rating', '0').click();
      assert.deepEqual((await last(page)).rating, ['1', '2', '3', '4', '5']);
      await badge(page, 'format', 'FLAC').click({ modifiers: ['Control'] });
      assert.deepEqual((await last(page)).format, ['FLAC']);
      await shot(page, `format-filter-bar-${theme}`);
      await badge(page, 'format', 'FLAC').click({ modifiers: ['Control'] });
      assert.equal((await last(page)).format.length, 7);
      await page.locator('format-filter-bar .group[data-cat=rating] .label').dblclick();
      assert.equal((await last(page)).rating.length, 6);
      await badge(page, 'loop', 'Yes').click();
      await page.locator('format-filter-bar .reset').click();
      assert.deepEqual((await last(page)).loop, ['Yes', 'No']);
      await page.close();
    }
  });

  test('in the window: shown by its top-bar button, kept in the layout, and sent with the search', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await page.evaluate(async () => {
      window.__fake.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'],
        formatFilterDisabled: { loop: ['Yes'] } }));
      window.__fake.reply('search_files', { files: [], indexGeneration: 1 });
      await window.__load('shell');
      document.body.append(document.createElement('app-shell'));
    });
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await waitCalls(page, 'search_files');
    assert.equal((await calls(page, 'search_files'))[0].req.formatFilters, null, 'a hidden bar does not narrow');
    await page.locator('app-shell .tb.format').click();
    await waitCalls(page, 'search_files', 2);
    assert.equal((await calls(page, 'search_files'))[1].req.formatFilters.hasLoop, false);
    await page.locator('app-shell format-filter-bar .badge[data-item="WAV"]').click({ modifiers: ['Control'] });
    await waitCalls(page, 'search_files', 3);
    assert.deepEqual((await calls(page, 'search_files'))[2].req.formatFilters.formats, [0]);
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => JSON.parse(c.payload).formatFilterDisabled?.format?.length === 6),
      null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('every width settles inside the bar: the separators never change which group starts a line', async () => {
    const page = await harnessPage({ width: 1000, height: 300 });
    await bar(page);
    // A bar that redraws for ever blocks the page, so each width gets a deadline of its own.
    for (let width = 240; width <= 1000; width += 6) {
      const settled = page.evaluate(async (w) => {
        const b = document.querySelector('format-filter-bar');
        b.style.width = `${w}px`;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        await b.updateComplete;
        const groups = [...b.shadowRoot.querySelectorAll('.group')];
        const right = b.getBoundingClientRect().right;
        const inside = [...b.shadowRoot.querySelectorAll('ov-badge')].every((x) => x.getBoundingClientRect().right <= right + 0.5);
        return inside && groups.every((g, i) => g.classList.contains('sep') === (i > 0 && g.offsetTop === groups[i - 1].offsetTop));
      }, width);
      const late = new Promise((_, reject) => setTimeout(() => reject(new Error(`the bar did not settle at ${width} px`)), patient(5000)));
      assert.equal(await Promise.race([settled, late]), true, `separators at ${width} px`);
    }
    await page.close();
  });
});
