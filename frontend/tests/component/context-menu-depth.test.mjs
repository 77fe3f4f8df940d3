// Menus of any depth: the row menu's Tag ▸ Doors ▸ Wood ▸ … opened by keyboard
// at the window's right edge, every level inside the window, a deeper level
// flipped to the left of its parent, and the chosen child tag given; opened
// mid-window, no level over its grandparent.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const row = (id, fileName) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000,
  bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 1500, loopStartSample: null, loopEndSample: null,
  hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0,
});
const TAGS = [{ id: 1, name: 'Doors', color: '#d08040', children: [
  { id: 2, name: 'Wood', color: null, children: [{ id: 3, name: 'Creak with a rather long name', color: null, children: [] }] },
  { id: 4, name: 'Metal', color: null, children: [] }] }];

async function openList(page) {
  await page.evaluate((tags) => window.__fake.reply('get_tag_tree', tags).reply('get_collection_tree', { folders: [], collections: [] })
    .reply('get_files_metadata_batch', []).reply('set_file_tag', { failedLibraryIds: [] }), TAGS);
  await page.evaluate(async (rows) => {
    await import('/src/results/result-list.ts');
    const el = document.createElement('result-list');
    el.style.cssText = 'position:absolute;inset:0;display:flex';
    Object.assign(el, { rows, checkedKeys: new Set(), greyKeys: new Set() });
    document.body.append(el);
    await el.updateComplete;
  }, [row(1, 'door_a.wav'), row(2, 'door_b.wav')]);
  await page.locator('result-list .row').first().waitFor({ timeout: WAIT_MS });
}

const panels = (page) => page.evaluate(() => [...document.querySelector('result-list').shadowRoot
  .querySelectorAll('ov-context-menu')].flatMap((m) => [...m.shadowRoot.querySelectorAll('.menu')])
  .map((p) => {
    const r = p.getBoundingClientRect();
    const active = p.querySelector(':scope > .item.active');
    return { level: Number(p.dataset.level), left: r.left, right: r.right, top: r.top, bottom: r.bottom,
      active: active?.dataset.testid ?? null };
  }));

async function pressUntilActive(page, testid, limit = 30) {
  for (let i = 0; i < limit; i++) {
    const open = await panels(page);
    if (open.at(-1)?.active === testid) return;
    await page.keyboard.press('ArrowDown');
  }
  assert.fail(`${testid} never became active`);
}

describe('context menus of any depth', () => {
  test('a three-level tag menu opened by keyboard at the right edge stays inside and gives the deepest tag', async () => {
    const width = 1600;
    const page = await harnessPage({ width, height: 700, harness: 'harness.html' });
    await openList(page);
    const target = page.locator('result-list .row[data-key="1:1"]');
    const box = await target.boundingBox();
    await target.click({ button: 'right', position: { x: box.width - 30, y: box.height / 2 } });
    await page.locator('result-list ov-context-menu [data-testid="tag"]').waitFor({ timeout: WAIT_MS });
    await pressUntilActive(page, 'tag');
    await page.keyboard.press('ArrowRight');  // Tag ▸: its first enabled entry is active
    await pressUntilActive(page, 'tagedit:tag:1');
    await page.keyboard.press('ArrowRight');  // Doors ▸
    assert.equal((await panels(page)).at(-1).active, 'tagedit:tag:2');
    await page.keyboard.press('ArrowRight');  // Wood ▸
    const open = await panels(page);
    assert.deepEqual(open.map((p) => p.level), [0, 1, 2, 3]);
    assert.equal(open[3].active, 'tagedit:tag:3');
    for (const p of open) {
      assert.ok(p.left >= 0 && p.right <= width - 4 + 0.5, `level ${p.level} inside the window: ${p.left}..${p.right}`);
    }
    // Once a level went left, the deeper ones go on leftwards: no panel covers another.
    for (const a of open) {
      for (const b of open) {
        if (a.level >= b.level) continue;
        const apart = a.right <= b.left + 1 || b.right <= a.left + 1 || a.bottom <= b.top + 1 || b.bottom <= a.top + 1;
        assert.ok(apart, `levels ${a.level} and ${b.level} overlap`);
      }
    }
    await shot(page, 'context-menu-three-levels-right-edge');
    // ← closes the deepest level and its parent item is active again.
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual((await panels(page)).map((p) => p.level), [0, 1, 2]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await waitCalls(page, 'set_file_tag');
    const [call] = await calls(page, 'set_file_tag');
    assert.equal(call.tagId, 3);
    assert.equal(call.attach, true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('opened at 30 %, 40 % and 55 % of a 1,000 px window, no level of Tag ▸ Doors ▸ Wood covers its grandparent', async () => {
    const width = 1000;
    for (const [theme, x] of [['dark', 300], ['light', 400], ['dark', 550]]) {
      const page = await harnessPage({ width, height: 700, theme, harness: 'harness.html' });
      await openList(page);
      await page.locator('result-list .row[data-key="1:1"]').click({ button: 'right', position: { x, y: 10 } });
      // Each item hovered is in plain view: no level lies over the item it opened from.
      for (const id of ['tag', 'tagedit:tag:1', 'tagedit:tag:2']) {
        await page.locator(`result-list ov-context-menu [data-testid="${id}"]`).hover({ timeout: WAIT_MS });
      }
      await page.locator('result-list ov-context-menu [data-testid="tagedit:tag:3"]').waitFor({ timeout: WAIT_MS });
      await page.waitForFunction(() => [...document.querySelector('result-list').shadowRoot.querySelector('ov-context-menu')
        .shadowRoot.querySelectorAll('.menu')].every((p) => p.getBoundingClientRect().left >= 0), null, { timeout: WAIT_MS });
      const open = await panels(page);
      assert.deepEqual(open.map((p) => p.level), [0, 1, 2, 3], `at ${x}`);
      for (const p of open) {
        assert.ok(p.left >= 4 - 0.5 && p.right <= width - 4 + 0.5, `at ${x}: level ${p.level} inside the window: ${p.left}..${p.right}`);
        if (p.level === 0) continue;
        const parent = open[p.level - 1];
        assert.ok(p.left <= parent.right + 0.5 && p.right >= parent.left - 0.5, `at ${x}: level ${p.level} beside its parent`);
        if (p.level === 1) continue;
        const g = open[p.level - 2];
        const apart = p.right <= g.left + 0.5 || g.right <= p.left + 0.5 || p.bottom <= g.top + 0.5 || g.bottom <= p.top + 0.5;
        assert.ok(apart, `at ${x}: level ${p.level} (${p.left}..${p.right}) over its grandparent (${g.left}..${g.right})`);
      }
      await shot(page, `context-menu-three-levels-${x}-of-1000-${theme}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('a right click anywhere, on a row or on empty space, never reaches the web view\'s own menu', async () => {
    const page = await harnessPage({ width: 1000, height: 700, harness: 'harness.html' });
    await openList(page);
    await page.evaluate(async () => {
      const { guardNativeContextMenu } = await import('/src/controls/native-menu-guard.ts');
      guardNativeContextMenu();
      window.__refused = [];
      window.addEventListener('contextmenu', (e) => window.__refused.push(e.defaultPrevented), { capture: false });
    });
    await page.locator('result-list .row[data-key="1:1"]').click({ button: 'right' });
    await page.keyboard.press('Escape');
    // Outside every element that draws a menu of its own.
    const shown = await page.evaluate(() => document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    assert.equal(shown, false, 'the default (the web view\'s menu) is refused');
    assert.deepEqual(await page.evaluate(() => window.__refused), [true, true]);
    await page.close();
  });

  test('hovering a branch opens it at every level; Escape closes the submenus before the menu', async () => {
    const page = await harnessPage({ width: 1000, height: 700, harness: 'harness.html' });
    await openList(page);
    await page.locator('result-list .row[data-key="1:2"]').click({ button: 'right', position: { x: 40, y: 10 } });
    const item = (id) => page.locator(`result-list ov-context-menu [data-testid="${id}"]`);
    await item('tag').hover();
    await item('tagedit:tag:1').hover();
    await item('tagedit:tag:2').hover();
    await item('tagedit:tag:3').waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await panels(page)).map((p) => p.level), [0, 1, 2, 3]);
    await page.keyboard.press('Escape');
    assert.deepEqual((await panels(page)).map((p) => p.level), [0]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await panels(page), []);
    await page.close();
  });
});
