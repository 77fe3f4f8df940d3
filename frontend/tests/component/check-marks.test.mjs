// The stored check marks end as the user's last action says, whichever order
// the program finishes its commands in. The program runs each command as a
// task of its own, so the fake here holds every check write and read until
// the test lets it land, and lets the newest land first: two commands the
// window has in flight at once come back the wrong way round. After the
// window settles, the stored list, the set the rows draw and the Checked tab
// all agree with what the user did last.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { fileRow, searchFor, startShell, WAIT_MS } from './shell-support.mjs';
import { settle } from './browser-support.mjs';

const found = [1, 2, 3].map((id) => fileRow(id, `door_${id}.wav`));

const setup = (initial) => `(f) => {
  const rows = ${JSON.stringify(found)};
  const key = (k) => k.libraryId + ':' + k.fileId;
  const model = window.__checks = { checked: new Set(${JSON.stringify(initial)}), held: [] };
  // A command takes effect (or reads) only when it is let land.
  const hold = (run) => new Promise((resolve) => model.held.push(() => resolve(run())));
  f.reply('check_add_many', (a) => hold(() => { for (const k of a.keys) model.checked.add(key(k)); return null; }));
  f.reply('check_remove_many', (a) => hold(() => { for (const k of a.keys) model.checked.delete(key(k)); return null; }));
  f.reply('check_clear', () => hold(() => { model.checked.clear(); return null; }));
  f.reply('check_keys', () => hold(() => [...model.checked].map((k) => ({ libraryId: 1, fileId: Number(k.split(':')[1]) }))));
  f.reply('check_list', () => rows.filter((r) => model.checked.has(key({ libraryId: r.libraryId, fileId: r.id }))));
  f.reply('play_file', null).reply('stop_audio', null).reply('get_playback_state', { playing: false });
}`;

const SHELL = "document.querySelector('app-shell')";
const rowOf = (page, index) => page.locator(`app-shell .pane.result result-list .row[data-index="${index}"]`);

// Lets the held commands land, the newest first, until none is left.
async function drain(page) {
  for (;;) {
    await settle(page);
    const left = await page.evaluate(() => {
      const held = window.__checks.held;
      if (held.length === 0) return false;
      held.pop()();
      return true;
    });
    if (!left) return;
  }
}

// The roads by which the user (or a change made elsewhere) moves a check mark.
const ROADS = {
  C: async (page, index) => {
    await rowOf(page, index).click();
    await page.keyboard.press('c');
  },
  Enter: async (page, index) => {
    await rowOf(page, index).click();
    await page.keyboard.press('Enter');
  },
  menu: async (page, index) => {
    await rowOf(page, index).click({ button: 'right' });
    await page.locator('app-shell .pane.result result-list ov-context-menu [data-testid="check-toggle"]').click();
  },
  clear: async (page) => {
    await page.locator('app-shell .pane.collection .coll-bar .rb.clear').click();
    await page.locator('ov-confirm-dialog .btn.confirm').click();
    await page.locator('ov-confirm-dialog .btn.confirm').waitFor({ state: 'detached', timeout: WAIT_MS });
  },
  // A library rescan took door_2 out of the stored list, and says so.
  elsewhere: async (page) => page.evaluate(() => {
    window.__checks.checked.delete('1:2');
    window.__fake.emit('data-changed', { domains: ['check'] });
  }),
};

// [steps (road, row), checked at the start, checked at the end]
const CASES = [
  [[['C', 0], ['clear']], ['1:2'], []],
  [[['C', 0], ['C', 0]], [], []],
  [[['C', 0], ['C', 0], ['C', 0]], [], ['1:1']],
  [[['Enter', 0], ['menu', 0]], [], []],
  [[['menu', 0], ['C', 0]], ['1:3'], ['1:3']],
  [[['C', 0], ['menu', 2]], ['1:3'], ['1:1']],
  [[['clear'], ['C', 0]], ['1:2', '1:3'], ['1:1']],
  [[['C', 0], ['elsewhere']], ['1:2'], ['1:1']],
  [[['elsewhere'], ['C', 1]], ['1:2'], []],
];

describe('check marks', () => {
  test('every pair of roads ends as the last action says, though the program finishes the second first', async () => {
    const seenAll = [];
    const wantAll = [];
    for (const [steps, initial, want] of CASES) {
      const label = steps.map((s) => s.join(' ')).join(', ');
      const page = await startShell({ setup: setup(initial),
        layout: { splitOrient: 'h', collectionTabs: { openIds: ['sys-check'], activeId: 'sys-check' }, openCheckListOnCheck: false } });
      await drain(page);
      await searchFor(page, 'door', found);
      await page.waitForFunction((n) => document.querySelector('app-shell').shadowRoot
        .querySelector('.pane.collection result-list')?.rows.length === n, initial.length, { timeout: WAIT_MS });
      for (const [road, index] of steps) await ROADS[road](page, index);
      await drain(page);
      const names = want.map((k) => `door_${k.split(':')[1]}.wav`);
      // The Checked tab reads its rows after the last read of the marks.
      const seen = await page.evaluate(async (shell) => {
        await eval(shell).collectionTabs.loading;
        await eval(shell).updateComplete;
        const list = (pane) => eval(shell).shadowRoot.querySelector(`.pane.${pane} result-list`);
        const results = list('result');
        return {
          stored: [...window.__checks.checked].sort(),
          shown: [...eval(shell).playback.checkedKeys].sort(),
          marked: [...results.shadowRoot.querySelectorAll('.row.checked')].map((r) => results.rows[Number(r.dataset.index)].fileName).sort(),
          listed: list('collection').rows.map((r) => r.fileName),
        };
      }, SHELL);
      seenAll.push({ label, ...seen, errors: page.errors });
      wantAll.push({ label, stored: want, shown: want, marked: names, listed: names, errors: [] });
      await page.close();
    }
    // Only the cases that went wrong, each whole.
    const wrong = (list) => list.filter((_, i) => !isDeepStrictEqual(seenAll[i], wantAll[i]));
    assert.deepEqual(wrong(seenAll), wrong(wantAll));
  });
});
