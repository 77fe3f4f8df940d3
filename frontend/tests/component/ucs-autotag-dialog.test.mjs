// The UCS auto-tag dialog in headless Chromium against the fake back end, with
// the program's reply and progress shapes: a run with per-library progress, a
// partial failure, a cancel, and the refusals while running.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, stopClock, waitCalls, WAIT_MS } from './browser-support.mjs';

const TARGETS = [
  { libraryId: 1, name: 'Foley', targetCount: 1200, totalCount: 1500 },
  { libraryId: 2, name: 'Ambience', targetCount: 0, totalCount: 40 },
  { libraryId: 3, name: 'Weapons', targetCount: 80, totalCount: 80 },
];

// A progress record as the program sends it.
const rec = (phase, libraryId, processed, total, taggedFiles = 0) =>
  ({ phase, libraryIndex: 0, libraryCount: 2, libraryId, processed, total, taggedFiles });

// Opens the dialog. `apply_ucs_autotag` answers only when the test calls window.__finish(results).
async function opened(theme = 'dark', prefs = null) {
  const page = await harnessPage({ width: 900, height: 640, theme, harness: 'dialogs-harness.html' });
  await page.evaluate(async ([targets, stored]) => {
    const f = window.__fake;
    f.reply('ucs_autotag_targets', targets).reply('load_ucs_autotag_prefs', stored).reply('save_ucs_autotag_prefs', null)
      .reply('reset_ucs_autotag_cancel', null).reply('cancel_ucs_autotag', null);
    f.reply('apply_ucs_autotag', (args) => new Promise((resolve) => {
      window.__channel = args.onProgress;
      window.__finish = resolve;
    }));
    await window.__load('ucs');
    const d = document.createElement('ucs-autotag-dialog');
    window.__events = [];
    for (const n of ['ucs-autotagged', 'dialog-closed']) d.addEventListener(n, () => window.__events.push(n));
    document.body.append(d);
    await d.openDialog();
  }, [TARGETS, prefs]);
  await page.locator('ucs-autotag-dialog .row[data-library="3"]').waitFor({ timeout: WAIT_MS });
  return page;
}

const progress = (page, records) => page.evaluate((r) => r.forEach((payload) =>
  window.__fake.emit('orvane://progress', { channel: window.__channel, payload })), records);
const statusOf = (page, id) => page.locator(`ucs-autotag-dialog .row[data-library="${id}"] .status`).innerText();
const footer = (page) => page.locator('ucs-autotag-dialog .footer-status').innerText();
const run = (page) => page.locator('ucs-autotag-dialog .run');
const cancel = (page) => page.locator('ucs-autotag-dialog .cancel');

describe('UCS auto-tag dialog', () => {
  test('runs the checked libraries with progress, reports a partial failure and stays done until the choice changes', async () => {
    const page = await opened('dark', JSON.stringify({ cols: { name: 240, count: 130 }, autotagOnImport: true }));
    await page.clock.install();
    assert.equal(await statusOf(page, 2), 'UCS メタデータなし');
    assert.equal(await page.locator('ucs-autotag-dialog .row[data-library="1"] .count').innerText(), '1,200 / 1,500');
    assert.equal(await page.locator('ucs-autotag-dialog .select-all').isChecked(), false);
    await run(page).click();
    await waitCalls(page, 'apply_ucs_autotag');
    assert.deepEqual((await calls(page, 'apply_ucs_autotag'))[0].libraryIds, [1, 3]);
    assert.equal((await calls(page, 'reset_ucs_autotag_cancel')).length, 1);
    await progress(page, [rec('tagging', 1, 600, 1200)]);
    await page.locator('ucs-autotag-dialog .row[data-library="1"] progress-bar').waitFor({ timeout: WAIT_MS });
    assert.equal(await statusOf(page, 3), '待機中');
    assert.equal(await page.locator('ucs-autotag-dialog .row[data-library="1"] input').isDisabled(), true, 'choices are locked while running');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('ucs-autotag-dialog .dialog').count(), 1, 'Escape does not close a running dialog');
    await progress(page, [rec('libraryDone', 1, 0, 0, 1190), rec('rebuilding', 0, 0, 0)]);
    await page.waitForFunction(() => document.querySelector('ucs-autotag-dialog').shadowRoot.querySelector('.footer-status.rebuilding'), null, { timeout: WAIT_MS });
    assert.equal(await statusOf(page, 1), '1,190 件にタグ付け');
    await shot(page, 'ucs-autotag-dark');
    await page.evaluate(() => window.__finish([
      { libraryId: 1, taggedFiles: 1190, createdTags: 12, error: null },
      { libraryId: 3, taggedFiles: 0, createdTags: 0, error: 'スキャン中のため自動タグ付けできません。' },
    ]));
    await page.waitForFunction(() => document.querySelector('ucs-autotag-dialog').shadowRoot.querySelector('.footer-status.error'), null, { timeout: WAIT_MS });
    assert.equal(await footer(page), '完了: 1,190 件にタグを付けました(1 件のライブラリで失敗)');
    await page.clock.runFor(6000);
    assert.equal(await footer(page), '完了: 1,190 件にタグを付けました(1 件のライブラリで失敗)', 'a failure stays');
    assert.equal(await statusOf(page, 3), '失敗');
    assert.equal(await page.locator('ucs-autotag-dialog .row[data-library="3"] .failed').getAttribute('title'), 'スキャン中のため自動タグ付けできません。');
    assert.deepEqual(await page.evaluate(() => window.__events), ['ucs-autotagged']);
    assert.equal(await run(page).isDisabled(), true, 'done until a box changes');
    assert.equal(await cancel(page).innerText(), '閉じる');
    await page.locator('ucs-autotag-dialog .row[data-library="2"] input').check();
    assert.equal(await run(page).isDisabled(), false);
    assert.equal(await page.locator('ucs-autotag-dialog .select-all').isChecked(), true);
    await cancel(page).click();
    assert.deepEqual(await page.evaluate(() => window.__events), ['ucs-autotagged', 'dialog-closed']);
    await page.close();
  });

  test('cancelling asks the program to stop, reads "Cancelled" for five seconds and leaves Run enabled', async () => {
    const page = await opened();
    await page.clock.install();
    await stopClock(page); // the five seconds are counted on the page's clock alone, however slow the machine
    await run(page).click();
    await waitCalls(page, 'apply_ucs_autotag');
    assert.equal(await cancel(page).innerText(), 'キャンセル');
    await cancel(page).click();
    await waitCalls(page, 'cancel_ucs_autotag');
    assert.equal(await page.locator('ucs-autotag-dialog .dialog').count(), 1, 'the cancel button does not close a running dialog');
    await page.evaluate(() => window.__finish([{ libraryId: 1, taggedFiles: 10, createdTags: 1, error: null }]));
    await page.waitForFunction(() => document.querySelector('ucs-autotag-dialog').shadowRoot.querySelector('.footer-status').textContent === 'キャンセルしました', null, { timeout: WAIT_MS });
    assert.equal(await run(page).isDisabled(), false);
    assert.equal(await cancel(page).innerText(), 'キャンセル');
    await page.clock.runFor(4900);
    assert.equal(await footer(page), 'キャンセルしました');
    await page.clock.runFor(200);
    assert.equal(await footer(page), '');
    await page.close();
  });

  test('a failed target list shows the error; a rejected run shows its text; column widths are stored with the other keys kept', async () => {
    const page = await opened('light', JSON.stringify({ cols: { name: 100, count: 100 }, autotagOnAdd: true }));
    const handle = await page.locator('ucs-autotag-dialog .handle.name').boundingBox();
    await page.mouse.move(handle.x + 3, handle.y + 5);
    await page.mouse.down();
    await page.mouse.move(handle.x + 63, handle.y + 5, { steps: 4 });
    await page.mouse.up();
    await waitCalls(page, 'save_ucs_autotag_prefs');
    assert.deepEqual(JSON.parse((await calls(page, 'save_ucs_autotag_prefs'))[0].payload), { cols: { name: 160, count: 100 }, autotagOnAdd: true });
    await shot(page, 'ucs-autotag-light');
    await page.evaluate(() => window.__fake.fail('apply_ucs_autotag', 'database is locked'));
    await run(page).click();
    await page.waitForFunction(() => document.querySelector('ucs-autotag-dialog').shadowRoot.querySelector('.footer-status.error'), null, { timeout: WAIT_MS });
    assert.equal(await footer(page), 'database is locked');
    assert.equal(await run(page).isDisabled(), false);
    await page.evaluate(async () => {
      window.__fake.fail('ucs_autotag_targets', 'no catalogue');
      await document.querySelector('ucs-autotag-dialog').openDialog();
    });
    assert.equal(await footer(page), 'no catalogue');
    assert.equal(await page.locator('ucs-autotag-dialog .empty').count(), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
