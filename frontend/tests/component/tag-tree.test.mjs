// The tag tree in headless Chromium against the fake back end: selection as
// a scope, filtering through paths, and moving tags by dragging.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, WAIT_MS, waitCalls } from './browser-support.mjs';

// Sfx > Impacts > (Wood, Metal); Sfx > Foley; Ambience.
const TAGS = [
  { id: 1, name: 'Sfx', color: '#e5484d', deepFileCount: 12000, children: [
    { id: 2, name: 'Impacts', color: null, deepFileCount: 30, children: [
      { id: 3, name: 'Wood', color: null, deepFileCount: 10, children: [] },
      { id: 4, name: 'Metal', color: '#0091ff', deepFileCount: 20, children: [] }] },
    { id: 5, name: 'Foley', color: null, deepFileCount: 7, children: [] }] },
  { id: 6, name: 'Ambience', color: null, deepFileCount: 3, children: [] },
];

async function tagPage(theme = 'dark') {
  const page = await harnessPage({ theme, width: 360, height: 420, clock: true });
  await page.evaluate(async (tags) => {
    window.__fake.reply('get_tag_tree', tags);
    await window.__load('tags');
    document.body.style.cssText = 'margin:0;height:100vh;display:flex;flex-direction:column;background:var(--bg-pane)';
    const t = document.createElement('tag-tree');
    t.style.cssText = 'flex:1;min-height:0';
    window.__events = [];
    for (const name of ['tag-selection-changed', 'tag-expand-changed']) t.addEventListener(name, (e) => window.__events.push([name, e.detail]));
    t.addEventListener('tag-expand-changed', (e) => (t.expanded = new Set(e.detail.tags)));
    document.body.append(t, document.createElement('ov-toast'));
    await t.reload();
    t.expandAll();
    await t.updateComplete;
  }, TAGS);
  await page.locator('tag-tree .row[data-tag-id="4"]').waitFor({ timeout: WAIT_MS });
  return page;
}
const events = (page, name) => page.evaluate((n) => window.__events.filter(([k]) => k === n).map(([, d]) => d), name);
const tagRow = (page, id) => page.locator(`tag-tree .row[data-tag-id="${id}"]`);
const labels = (page) => page.evaluate(() => [...document.querySelector('tag-tree').shadowRoot.querySelectorAll('.scroll .row')].map((r) => r.querySelector('.chip').textContent));

describe('tag tree', () => {
  test('a click selects alone; ctrl-click on a child replaces its selected parent; a vanished tag is reported', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await tagPage(theme);
      await shot(page, `tag-tree-${theme}`);
      await tagRow(page, 2).click();
      await page.clock.fastForward(450); // past the double-click interval on the page's clock
      await tagRow(page, 3).click({ modifiers: ['Control'] });
      const sel = await events(page, 'tag-selection-changed');
      assert.deepEqual(sel.map((d) => [d.cause, d.tags.map((t) => t.id)]), [['select', [2]], ['select', [3]]]);
      assert.equal(sel[1].tags[0].color, '#e5484d', 'the colour is inherited from the nearest coloured ancestor');
      await page.evaluate(async () => {
        window.__fake.reply('get_tag_tree', [{ id: 6, name: 'Ambience', color: null, deepFileCount: 3, children: [] }]);
        await document.querySelector('tag-tree').reload();
      });
      assert.deepEqual((await events(page, 'tag-selection-changed')).at(-1), { tags: [], cause: 'vanished' });
      await page.close();
    }
  });

  test('a double click on a tag with children opens it, the next one closes it; on a leaf it only selects', async () => {
    const page = await tagPage();
    await page.evaluate(async () => {
      const t = document.querySelector('tag-tree');
      t.collapseAll();
      await t.updateComplete;
      window.__events = [];
    });
    const opened = async () => (await events(page, 'tag-expand-changed')).map((d) => d.tags);
    await tagRow(page, 1).dblclick();
    assert.deepEqual(await opened(page), [[1]]);
    await page.clock.fastForward(450);
    await tagRow(page, 1).dblclick();
    assert.deepEqual(await opened(page), [[1], []]);
    await page.clock.fastForward(450);
    await tagRow(page, 6).dblclick();
    assert.deepEqual(await opened(page), [[1], []], 'a leaf has nothing to open');
    assert.deepEqual((await events(page, 'tag-selection-changed')).map((d) => d.tags.map((t) => t.id)), [[1], [6]]);
    await page.close();
  });

  test('the filter matches through the path of names and opens the way', async () => {
    const page = await tagPage();
    await page.evaluate(async () => {
      const t = document.querySelector('tag-tree');
      t.collapseAll();
      t.filterOn = true;
      await t.updateComplete;
    });
    await page.locator('tag-tree tree-filter-box input').fill('impacts wood');
    await page.waitForFunction(() => document.querySelector('tag-tree').shadowRoot.querySelectorAll('.scroll .row').length === 3, null, { timeout: WAIT_MS });
    assert.deepEqual(await labels(page), ['Sfx', 'Impacts', 'Wood']);
    await page.locator('tag-tree tree-filter-box input').fill('sfx -metal');
    await page.waitForFunction(() => document.querySelector('tag-tree').shadowRoot.querySelectorAll('.scroll .row').length === 4, null, { timeout: WAIT_MS });
    assert.deepEqual(await labels(page), ['Sfx', 'Impacts', 'Wood', 'Foley']);
    await page.close();
  });

  test('dropping a tag before its next sibling counts the index without it; a failed move is a toast', async () => {
    const page = await tagPage();
    await page.evaluate(() => window.__fake.reply('move_tag', 'Wood'));
    const a = await tagRow(page, 3).boundingBox();
    const b = await tagRow(page, 4).boundingBox();
    await page.mouse.move(a.x + 60, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + 60, a.y + a.height / 2 + 12, { steps: 3 });
    await page.mouse.move(b.x + 60, b.y + 3, { steps: 4 });
    await page.mouse.up();
    await waitCalls(page, 'move_tag');
    assert.deepEqual(await calls(page, 'move_tag'), [{ id: 3, newParentId: 2, newIndex: 0 }]);
    await page.evaluate(() => window.__fake.fail('move_tag', 'sqlite error: locked'));
    const c = await tagRow(page, 6).boundingBox();
    const d = await tagRow(page, 5).boundingBox();
    await page.mouse.move(c.x + 60, c.y + c.height / 2);
    await page.mouse.down();
    await page.mouse.move(c.x + 60, c.y - 12, { steps: 3 });
    await page.mouse.move(d.x + 60, d.y + d.height / 2, { steps: 4 });
    await page.mouse.up();
    await page.locator('ov-toast .toast.error >> text=/sqlite error: locked/').waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await calls(page, 'move_tag'))[1], { id: 6, newParentId: 5, newIndex: 1000000 });
    await page.close();
  });
  test('a tag dropped onto its own grandchild is refused: the overlay says so and nothing is moved', async () => {
    const page = await tagPage();
    await page.evaluate(() => window.__fake.reply('move_tag', 'Sfx'));
    const a = await tagRow(page, 1).boundingBox();
    const g = await tagRow(page, 3).boundingBox();
    await page.mouse.move(a.x + 60, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + 60, a.y + a.height / 2 + 12, { steps: 3 });
    await page.mouse.move(g.x + 60, g.y + g.height / 2, { steps: 4 });
    await page.locator('tag-tree .drag-overlay.invalid').waitFor({ timeout: WAIT_MS });
    await page.mouse.up();
    await settle(page);
    assert.equal((await calls(page, 'move_tag')).length, 0);
    await page.close();
  });

  test('within a search a tag without hits reads "0 / its total", greyed; one with hits reads its hits', async () => {
    const page = await tagPage();
    const counts = () => page.evaluate(() => Object.fromEntries([...document.querySelector('tag-tree').shadowRoot.querySelectorAll('.scroll .row')]
      .map((r) => { const c = r.querySelector('.count'); return [r.dataset.tagId, `${c.textContent.trim()}${c.classList.contains('zero') ? ' zero' : ''}`]; })));
    await page.evaluate(async () => {
      const t = document.querySelector('tag-tree');
      t.facetCounts = { noSelection: false, tagHits: { 1: 3 } };
      await t.updateComplete;
    });
    const shown = await counts();
    assert.equal(shown[1], '3 / 12,000');
    assert.equal(shown[2], '0 / 30 zero');
    assert.equal(shown[6], '0 / 3 zero');
    await page.close();
  });
});
