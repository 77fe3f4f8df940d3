// Reordering library sets by their handle in headless Chromium against the
// fake back end: the drop place follows the row halves, a drop on the place
// a set already has changes nothing, and Escape abandons a drag.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

// The dialog asked to open; `failing` maps commands to the error they answer with.
async function opening(failing = {}) {
  const page = await harnessPage({ width: 900, height: 640 });
  await page.evaluate(async (fails) => {
    const f = window.__fake;
    f.reply('load_library_set_prefs', '{"leftWidth":260,"keep":true}').reply('save_library_set_prefs', null).reply('apply_library_sets', null);
    f.reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/a', fileCount: 1200 }]);
    f.reply('list_library_sets', { sets: ['A', 'B', 'C'].map((n, i) => ({ uuid: `u${i}`, name: n, libraryIds: [1] })) });
    for (const [command, error] of Object.entries(fails)) f.fail(command, error);
    await import('/src/dialogs/library-set-dialog.ts');
    const dlg = document.createElement('library-set-dialog');
    document.body.appendChild(dlg);
    await dlg.openDialog();
  }, failing);
  return page;
}

async function opened(failing = {}) {
  const page = await opening(failing);
  await page.locator('library-set-dialog li[data-key="u2"]').waitFor({ timeout: WAIT_MS });
  return page;
}

// Drags the bar between the list and the editor by `dx` and lets go.
async function dragBar(page, dx) {
  const bar = await page.locator('library-set-dialog ov-splitter').boundingBox();
  await page.mouse.move(bar.x + bar.width / 2, bar.y + 40);
  await page.mouse.down();
  await page.mouse.move(bar.x + dx, bar.y + 60, { steps: 4 });
  await page.mouse.up();
}
const order = (page) => page.evaluate(() => [...document.querySelector('library-set-dialog').shadowRoot.querySelectorAll('li[data-key]')].map((l) => l.querySelector('.name').textContent));

async function dragTo(page, fromKey, toKey, fraction, { escape = false } = {}) {
  const h = await page.locator(`library-set-dialog li[data-key="${fromKey}"] .handle`).boundingBox();
  const t = await page.locator(`library-set-dialog li[data-key="${toKey}"]`).boundingBox();
  await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
  await page.mouse.down();
  await page.mouse.move(h.x + h.width / 2, t.y + t.height * fraction, { steps: 6 });
  if (escape) await page.keyboard.press('Escape');
  await page.mouse.up();
}

describe('library set dialog', () => {
  test('the pane width is saved once when a drag of the bar ends, even released away from the 5 px bar', async () => {
    const page = await opened();
    const bar = await page.locator('library-set-dialog ov-splitter').boundingBox();
    await page.mouse.move(bar.x + bar.width / 2, bar.y + 40);
    await page.mouse.down();
    await page.mouse.move(bar.x + 30, bar.y + 60, { steps: 4 });
    // Past the widest the pane may be: the bar stops following the pointer.
    await page.mouse.move(bar.x + 500, bar.y + 200, { steps: 4 });
    await page.mouse.up();
    await waitCalls(page, 'save_library_set_prefs');
    const saved = await calls(page, 'save_library_set_prefs');
    assert.equal(saved.length, 1);
    assert.ok(JSON.stringify(saved[0]).includes('"leftWidth'), JSON.stringify(saved[0]));
    assert.ok(!JSON.stringify(saved[0]).includes('"leftWidth\\":260'), 'the new width, not the old one');
    await page.close();
  });


  test('a set dragged by its handle lands before or after the row by its halves; its own place changes nothing', async () => {
    const page = await opened();
    assert.equal(await page.locator('library-set-dialog .left').evaluate((e) => e.style.width), '260px');
    await dragTo(page, 'u2', 'u0', 0.25);
    assert.deepEqual(await order(page), ['C', 'A', 'B']);
    // On the lower half of the row just above it: where it already is.
    await dragTo(page, 'u1', 'u0', 0.75);
    assert.deepEqual(await order(page), ['C', 'A', 'B']);
    await dragTo(page, 'u2', 'u1', 0.75);
    assert.deepEqual(await order(page), ['A', 'B', 'C']);
    await page.close();
  });

  test('Escape abandons a drag and keeps the dialog open', async () => {
    const page = await opened();
    await dragTo(page, 'u0', 'u2', 0.75, { escape: true });
    assert.deepEqual(await order(page), ['A', 'B', 'C']);
    assert.equal(await page.locator('library-set-dialog .dialog').isVisible(), true);
    await page.close();
  });
  test('the row menu duplicates a set or deletes it; Escape closes only the menu; deleted stored sets are sent', async () => {
    const page = await opened();
    const menuOf = (key) => page.locator(`library-set-dialog li[data-key="${key}"] .row-menu`);
    const entry = (id) => page.locator(`library-set-dialog ov-menu .item[data-id="${id}"]`);
    await menuOf('u1').click();
    await entry('dup:u1').waitFor({ timeout: WAIT_MS });
    await shot(page, 'library-set-row-menu-dark');
    await entry('dup:u1').click();
    assert.deepEqual(await order(page), ['A', 'B', 'C', 'B (1)']);
    assert.equal(await page.locator('library-set-dialog li.selected .name').textContent(), 'B (1)');
    await menuOf('u0').click();
    await entry('del:u0').waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await entry('del:u0').waitFor({ state: 'hidden', timeout: WAIT_MS });
    assert.equal(await page.locator('library-set-dialog .dialog').isVisible(), true);
    await menuOf('u0').click();
    await entry('del:u0').click();
    assert.deepEqual(await order(page), ['B', 'C', 'B (1)']);
    await page.locator('library-set-dialog .apply').click();
    await waitCalls(page, 'apply_library_sets');
    const [{ input }] = await calls(page, 'apply_library_sets');
    assert.deepEqual(input.deleted, ['u0']);
    assert.deepEqual(input.sets.map((x) => [x.uuid, x.name]), [['u1', 'B'], ['u2', 'C'], [null, 'B (1)']]);
    await page.close();
  });

  test('a stored width or list that cannot be read or written is logged with the reason', async () => {
    const cases = [
      {
        name: 'the stored width cannot be read: the dialog opens on its default width',
        failing: { load_library_set_prefs: 'disk gone' },
        logged: '[renderer] library-set: 記憶値の読み込みに失敗 (disk gone)',
        open: true,
      },
      {
        name: 'the width cannot be stored after a drag of the bar',
        failing: { save_library_set_prefs: 'disk full' },
        drag: true,
        logged: '[renderer] library-set: 記憶値の保存に失敗 (disk full)',
        open: true,
      },
      {
        name: 'the sets cannot be listed: the dialog stays closed',
        failing: { list_library_sets: 'database busy' },
        logged: '[renderer] library-set: 一覧の読み込みに失敗 (database busy)',
        open: false,
      },
    ];
    for (const c of cases) {
      const page = c.open ? await opened(c.failing) : await opening(c.failing);
      if (c.drag) {
        await dragBar(page, 30);
        await waitCalls(page, 'save_library_set_prefs');
      }
      await page.waitForFunction((want) => window.__fake.callsOf('log_message').some((a) => a.message === want), c.logged, { timeout: WAIT_MS })
        .catch(async () => assert.fail(`${c.name}: ${JSON.stringify((await calls(page, 'log_message')).map((a) => a.message))}`));
      const warned = (await calls(page, 'log_message')).filter((a) => a.level === 'warn' && a.message === c.logged);
      assert.equal(warned.length, 1, c.name);
      assert.equal(await page.locator('library-set-dialog .dialog').isVisible(), c.open, c.name);
      await page.close();
    }
  });
});
