// The row waveform in a window split between results and a collection, with
// the detail panel on: it keeps a width that shows its shape (120 px) in both
// panes while the names can still give way (to 144 px, where a cut name still
// shows its take number whole, and on to 88 px, where it still shows its
// end, when that is all the waveform lacks), the numbers beside them keeping
// their values whole (a header gives way before the name's end or the
// waveform's shape does), and neither list scrolls sideways. A collection's
// `#` is no wider than its header and numbers need.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, lastSearchId, shot, startShell, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const found = [1, 2, 3].map((id) => fileRow(id, `door_slam_heavy_take_${id}.wav`));
const members = [11, 12, 13].map((id) => fileRow(id, `hit_metal_long_name_${id}.wav`, { ordinal: id }));
const hits = { id: 7, uuid: 'u7', kind: 'collection', name: 'Hits', parentFolderId: null, color: null, sortOrder: 1, itemCount: 3, locked: false };
const setup = `(f) => {
  f.reply('get_collection_tree', { folders: [], collections: [${JSON.stringify(hits)}] });
  f.reply('collection_list', { files: ${JSON.stringify(members)}, orderHash: 'x' });
}`;

// Each pane's list: its header cells' widths, and whether it scrolls sideways.
const panes = (page) => page.evaluate(() => Object.fromEntries([...document.querySelector('app-shell').shadowRoot.querySelectorAll('.pane')].map((p) => {
  const list = p.querySelector('result-list');
  const scroller = list.shadowRoot.querySelector('.scroller');
  const cols = Object.fromEntries([...list.shadowRoot.querySelectorAll('.header [data-key]')].map((h) => [h.dataset.key, Math.round(h.getBoundingClientRect().width)]));
  // What the `#` column's texts take: its header's and its widest cell's, drawn.
  const drawn = (el) => {
    const r = document.createRange();
    r.selectNodeContents(el);
    return r.getBoundingClientRect().width;
  };
  const numberText = Math.max(0, ...[...list.shadowRoot.querySelectorAll('.row [data-col="__number"], .header [data-key="__number"] .htext')].map(drawn));
  return [p.classList[1], { waveform: cols.waveform, filename: cols.filename, sideways: scroller.scrollWidth > scroller.clientWidth + 1,
    number: cols.__number, numberText: Math.ceil(numberText),
    names: [...list.shadowRoot.querySelectorAll('.row .name')].map((n) => n.textContent.trim()) }];
})));

describe('the row waveform beside a collection pane', () => {
  // `waveform`: its width in both panes.
  const CASES = [
    // The window of the report: the names give way, the waveform keeps 120 px.
    { width: 1200, leftW: 250, locale: 'ja', waveform: 120 },
    { width: 1200, leftW: 250, locale: 'en', waveform: 120 },
    // A wider left pane: the names are cut further, below 144 px, before the
    // waveform goes below 120 px; in Japanese the headers of the numbers are
    // wider and the collection's names are cut furthest, still telling their
    // takes apart.
    { width: 1200, leftW: 333, locale: 'en', waveform: 120 },
    { width: 1200, leftW: 333, locale: 'ja', waveform: 120 },
    // Room enough: the waveform keeps its own width and the name takes the rest.
    { width: 1600, leftW: 250, locale: 'en', waveform: 216 },
  ];
  for (const c of CASES) {
    test(`${c.width} px wide, a ${c.leftW} px left pane, in ${c.locale}: ${c.waveform} px in both panes`, async () => {
      const page = await startShell({ width: c.width, height: 800, setup,
        layout: { locale: c.locale, detailOn: true, leftW: c.leftW, splitOrient: 'h', collectionTabs: { openIds: ['7'], activeId: '7' } } });
      await page.evaluate((f) => window.__fake.reply('search_files', { files: f, indexGeneration: 1 }), found);
      const before = await lastSearchId(page);
      await page.locator('app-shell search-bar input').fill('door');
      await page.keyboard.press('Enter');
      await waitSearchDone(page, before);
      await page.locator('app-shell .pane.result result-list .row').first().waitFor({ timeout: WAIT_MS });
      await page.locator('app-shell .pane.collection result-list .row').first().waitFor({ timeout: WAIT_MS });
      const shown = await panes(page);
      for (const pane of ['result', 'collection']) {
        const p = shown[pane];
        const seen = `${pane}: ${JSON.stringify(shown)}`;
        assert.equal(p.waveform, c.waveform, seen);
        assert.equal(p.sideways, false, `${pane} scrolls sideways`);
        assert.ok(p.filename >= 88, `the name keeps the width that shows its end: ${seen}`);
        assert.equal(new Set(p.names).size, p.names.length, `cut names still tell the takes apart: ${seen}`);
        // 16 px of padding and a pixel to spare: a `#` wider than that keeps room the waveform lacks.
        if (pane === 'collection' && c.waveform === 120) assert.ok(p.number <= p.numberText + 18, `the # is wider than its numbers need: ${seen}`);
      }
      await shot(page, `waveform-room-${c.width}-${c.leftW}-${c.locale}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});
