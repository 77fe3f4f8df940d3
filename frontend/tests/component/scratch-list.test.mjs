// The scratch list in the window against the fake back end's scratch store:
// removing copies (with the question and its switch), clearing, dragging rows
// into a new order, and the failure notice of each edit.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const ITEMS = ['kick.wav', 'snare.wav', 'hat.wav', 'clap.wav'].map((fileName, i) => ({ id: 11 + i, fileName }));
const UNAVAILABLE = (name) => `command \`${name}\` is not available in this build yet`;

// The shell with Scratch holding ITEMS, its tab opened from the tree.
async function scratchShell(page, { layout = {}, setup = () => {} } = {}) {
  await page.evaluate(([items, stored]) => {
    const f = window.__fake;
    f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', theme: document.documentElement.dataset.theme,
      shownPopups: ['user-guide-intro'], ...stored }));
    f.reply('get_collection_tree', { folders: [], collections: [] });
    f.reply('collection_tree_counts', { smart: [], folders: [], collections: [] });
    f.reply('play_file', 0).reply('stop_audio', null).reply('set_audio_volume', null).reply('set_audio_speed', null);
    f.scratch(items);
  }, [ITEMS, layout]);
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    await window.__load('shell');
    document.body.append(document.createElement('app-shell'));
  });
  await page.locator('app-shell collection-tree [data-key="sys-scratch"] .count >> text=4').waitFor({ timeout: WAIT_MS });
  await page.locator('app-shell collection-tree [data-key="sys-scratch"]').dblclick();
  await page.locator('app-shell result-list .row >> text=clap.wav').waitFor({ timeout: WAIT_MS });
}

const LIST = "document.querySelector('app-shell').shadowRoot.querySelector('result-list')";
const shown = (page) => page.evaluate((l) => eval(l).rows.map((r) => r.fileName), LIST);
const selected = (page) => page.evaluate((l) => eval(l).selectedRows.map((r) => r.fileName), LIST);
const waitRows = (page, names) => page.waitForFunction(([l, want]) => eval(l).rows.map((r) => r.fileName).join() === want, [LIST, names.join()], { timeout: WAIT_MS });
const storedLayout = (page) => page.evaluate(() => JSON.parse(document.querySelector('app-shell').dataset.layout));
const errorToast = (page, text) => page.locator('app-shell ov-toast .toast.error').filter({ hasText: text }).waitFor({ timeout: WAIT_MS });
const scratchCount = (page, n) => page.locator(`app-shell collection-tree [data-key="sys-scratch"] .count >> text="${n}"`).waitFor({ timeout: WAIT_MS });

describe('scratch list', () => {
  test('removing asks first; switching the question off is kept even on Cancel; the playing copy is let go of', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await scratchShell(page);
    // A copy is playing when it is removed.
    await page.locator('app-shell result-list .row >> text=snare.wav').dblclick();
    await waitCalls(page, 'play_file');
    await page.locator('app-shell result-list .row >> text=snare.wav').click();
    await page.locator('app-shell result-list .row >> text=hat.wav').click({ modifiers: ['Shift'] });
    await page.keyboard.press('Delete');
    const dialog = page.locator('ov-delete-confirm-dialog');
    await dialog.locator('.message >> text=選択した 2 件をスクラッチから外しますか?').waitFor({ timeout: WAIT_MS });
    await shot(page, 'scratch-remove-dark');
    await dialog.locator('.btn.toggle[data-key="confirm"]').click();
    await dialog.locator('footer .btn >> text=キャンセル').click();
    await dialog.waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal((await storedLayout(page)).confirmScratchDelete, false, 'the switch is stored although the removal was cancelled');
    assert.equal((await calls(page, 'scratch_remove')).length, 0);
    // Asked no more: Delete removes at once, through the same path as the list's menu.
    await page.keyboard.press('Delete');
    await waitCalls(page, 'scratch_remove');
    assert.deepEqual(await calls(page, 'scratch_remove'), [{ ids: [12, 13] }]);
    await waitRows(page, ['kick.wav', 'clap.wav']);
    await page.waitForFunction((l) => eval(l).selectedRows.length === 1, LIST, { timeout: WAIT_MS });
    assert.deepEqual(await selected(page), ['clap.wav'], 'the selection sits where the removed rows were');
    await scratchCount(page, 2);
    await waitCalls(page, 'stop_audio');
    assert.deepEqual(await page.evaluate(() => {
      const shell = document.querySelector('app-shell');
      return [shell.playback.playingItem, shell.shadowRoot.querySelector('app-transport').item?.fileName ?? null];
    }), [null, 'clap.wav'], 'the removed copy is no longer loaded; the transport shows the row selected now');
    assert.equal(await page.locator('ov-delete-confirm-dialog').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a confirmed removal through the row menu; a failed one says why and keeps the rows', async () => {
    const page = await harnessPage({ width: 1200, height: 700, theme: 'light' });
    await scratchShell(page);
    await page.locator('app-shell result-list .row >> text=kick.wav').click({ button: 'right' });
    await page.locator('app-shell result-list ov-context-menu [data-testid="remove-items"]').click();
    await page.locator('ov-delete-confirm-dialog .confirm').click();
    await waitCalls(page, 'scratch_remove');
    assert.deepEqual(await calls(page, 'scratch_remove'), [{ ids: [11] }]);
    await waitRows(page, ['snare.wav', 'hat.wav', 'clap.wav']);
    assert.notEqual((await storedLayout(page)).confirmScratchDelete, false, 'the question stays on');
    // The program without the scratch area answers "not available".
    await page.evaluate((text) => window.__fake.fail('scratch_remove', text), UNAVAILABLE('scratch_remove'));
    await page.locator('app-shell result-list .row >> text=hat.wav').click();
    const reads = (await calls(page, 'scratch_list')).length;
    await page.keyboard.press('Delete');
    await page.locator('ov-delete-confirm-dialog .confirm').click();
    await errorToast(page, `スクラッチから外せませんでした: ${UNAVAILABLE('scratch_remove')}`);
    await waitCalls(page, 'scratch_list', reads + 1);
    assert.deepEqual(await shown(page), ['snare.wav', 'hat.wav', 'clap.wav']);
    assert.deepEqual(await selected(page), ['hat.wav'], 'the selection stays on the rows that were not removed');
    await shot(page, 'scratch-remove-error-light');
    await page.close();
  });

  test('clearing asks as a danger, empties the list and the count; a failure says why', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await scratchShell(page, { setup: (f) => {
      // The first clear fails, the second goes through.
      let tries = 0;
      const clear = f.replies.get('scratch_clear');
      f.reply('scratch_clear', (a) => (++tries === 1 ? Promise.reject(new Error('disk busy')) : clear(a)));
    } });
    const clearButton = page.locator('app-shell .coll-bar .rb.clear');
    await clearButton.click();
    await page.locator('ov-confirm-dialog .btn.confirm.danger').click();
    await errorToast(page, 'スクラッチをクリアできませんでした: disk busy');
    assert.equal((await shown(page)).length, 4);
    await clearButton.click();
    await page.locator('ov-confirm-dialog .message >> text=/スクラッチの中身をすべてクリアしますか/').waitFor({ timeout: WAIT_MS });
    await page.locator('ov-confirm-dialog .btn.confirm').click();
    await waitRows(page, []);
    await scratchCount(page, 0);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').item), null, 'no cleared copy stays in the transport');
    // The hint stays while words stand in the search bar: this list is not the
    // search's, and the words are not marked in it.
    await page.evaluate(() => (document.querySelector('app-shell').query = 'boom'));
    await page.locator('app-shell result-list .empty >> text=/スクラッチにコピーしたサウンドがここに表示されます/').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.evaluate((l) => eval(l).query, LIST), '');
    await page.locator('app-shell .coll-bar .rb.clear[disabled]').waitFor({ timeout: WAIT_MS });
    await page.locator('app-shell .coll-bar .rb.order[disabled]').waitFor({ timeout: WAIT_MS });
    await shot(page, 'scratch-empty-dark');
    assert.equal((await calls(page, 'scratch_clear')).length, 2);
    await page.close();
  });

  test('rows dragged by their number are stored in the new order, also in a descending list; a failure reloads the stored order', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await scratchShell(page);
    // Played rows are not dimmed here, and the rows carry drag grips.
    assert.equal(await page.evaluate((l) => eval(l).dimPlayed, LIST), false);
    assert.equal(await page.evaluate((l) => eval(l).manualReorder, LIST), true);
    // The grips sit in the stored order's number column.
    await page.evaluate((l) => (eval(l).intrinsicOrder = true), LIST);
    const drag = async (fromName, toName, below = false) => {
      const grip = await page.locator('app-shell result-list .row').filter({ hasText: fromName }).locator('.grip-cell').boundingBox();
      const to = await page.locator('app-shell result-list .row').filter({ hasText: toName }).boundingBox();
      await page.mouse.move(grip.x + 4, grip.y + grip.height / 2);
      await page.mouse.down();
      await page.mouse.move(grip.x + 4, grip.y + grip.height / 2 + 6, { steps: 2 });
      await page.mouse.move(to.x + 40, below ? to.y + to.height - 2 : to.y + 2, { steps: 6 });
      await page.mouse.up();
    };
    const reads = (await calls(page, 'scratch_list')).length;
    await drag('clap.wav', 'snare.wav');
    await waitCalls(page, 'scratch_reorder');
    assert.deepEqual(await calls(page, 'scratch_reorder'), [{ ids: [11, 14, 12, 13] }]);
    await waitRows(page, ['kick.wav', 'clap.wav', 'snare.wav', 'hat.wav']);
    assert.ok((await calls(page, 'scratch_list')).length > reads, 'the list was read again');
    // Stored order shown descending: dropped below the last row, kick lands at the bottom.
    await page.evaluate((l) => eval(l).dispatchEvent(new CustomEvent('sort-changed', { detail: { key: '__number', direction: 'desc' }, bubbles: true, composed: true })), LIST);
    await waitRows(page, ['hat.wav', 'snare.wav', 'clap.wav', 'kick.wav']);
    await drag('snare.wav', 'kick.wav', true);
    await waitCalls(page, 'scratch_reorder', 2);
    assert.deepEqual((await calls(page, 'scratch_reorder'))[1], { ids: [12, 11, 14, 13] });
    await waitRows(page, ['hat.wav', 'clap.wav', 'kick.wav', 'snare.wav']);
    // A refused reorder: the notice, and the list shows what is stored.
    await page.evaluate((text) => window.__fake.fail('scratch_reorder', text), UNAVAILABLE('scratch_reorder'));
    await drag('hat.wav', 'kick.wav', true);
    await errorToast(page, `スクラッチを並べ替えできませんでした: ${UNAVAILABLE('scratch_reorder')}`);
    await waitRows(page, ['hat.wav', 'clap.wav', 'kick.wav', 'snare.wav']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the order button rewrites the stored order by a column and shows it ascending again', async () => {
    const page = await harnessPage({ width: 1200, height: 700 });
    await scratchShell(page);
    await page.evaluate((l) => eval(l).dispatchEvent(new CustomEvent('sort-changed', { detail: { key: '__number', direction: 'desc' }, bubbles: true, composed: true })), LIST);
    await waitRows(page, ['clap.wav', 'hat.wav', 'snare.wav', 'kick.wav']);
    await page.locator('app-shell .coll-bar .rb.order').click();
    await page.locator('app-shell ov-context-menu [data-testid="filename"]').click();
    await waitCalls(page, 'scratch_reorder');
    assert.deepEqual(await calls(page, 'scratch_reorder'), [{ ids: [14, 13, 11, 12] }]);
    await waitRows(page, ['clap.wav', 'hat.wav', 'kick.wav', 'snare.wav']);
    await page.close();
  });
});
