// The window as it comes back after a restart: the tabs of the last session
// draw their rows' waveforms without a search, though the window was hidden
// behind the splash while they were read; and a collection tab comes back
// only while its collection is the one the user opened.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fileRow, startShell, WAIT_MS } from './shell-support.mjs';

const PEAKS = { channels: [{ min: [-0.9, -0.8, -0.9, -0.7], max: [0.9, 0.8, 0.9, 0.7] }] };
const coll = (id, name, uuid = `u${id}`) => ({ id, uuid, kind: 'collection', name, parentFolderId: null, color: null, sortOrder: id, itemCount: 3, locked: false });

// The window is shown only when the splash hands over, as the program does it.
const hiddenUntilHandedOver = (f) => {
  document.body.style.display = 'none';
  f.reply('close_splashscreen', () => {
    document.body.style.display = '';
    return null;
  });
};

// Each drawn row's key and how many pixels a column its waveform canvas has
// inked: a flat line inks one or two.
const inkedRows = () => [...document.querySelector('app-shell').shadowRoot.querySelectorAll('result-list')]
  .flatMap((l) => [...l.shadowRoot.querySelectorAll('.row')].map((r) => {
    const c = r.querySelector('canvas.wave');
    if (!c || c.width === 0) return [r.dataset.key, 0];
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
    return [r.dataset.key, n / c.width];
  }));
const drawnIn = (page, keys) => page.waitForFunction(([inked, want]) => {
  const drawn = new Set(eval(`(${inked})`)().filter(([, ink]) => ink > 4).map(([key]) => key));
  return want.every((k) => drawn.has(k));
}, [inkedRows.toString(), keys], { timeout: WAIT_MS });

describe('tabs restored at start', () => {
  const pin = { id: '7', label: 'Doors', query: 'door', scope: [], tags: [], similarSeed: null, semanticQuery: null };
  const cases = [
    ['a pin tab', { pinnedTabs: { tabs: [pin], activeId: '7' } }, ['1:1', '1:2', '1:3']],
    ['the Scratch tab', { splitOrient: 'h', collectionTabs: { openIds: ['sys-scratch'], activeId: 'sys-scratch' } }, ['0:31', '0:32']],
    ['a collection tab', { splitOrient: 'h', collectionTabs: { openIds: ['4'], activeId: '4' } }, ['1:1', '1:2', '1:3']],
  ];
  for (const [what, layout, keys] of cases) {
    test(`${what} draws the waveforms of its rows with no search`, async () => {
      const page = await startShell({
        layout: { locale: 'en', ...layout },
        setup: `(f) => {
          (${hiddenUntilHandedOver.toString()})(f);
          const rows = ${JSON.stringify([fileRow(1, 'door_a.wav'), fileRow(2, 'door_b.wav'), fileRow(3, 'door_c.wav')])};
          f.reply('list_pins', [{ id: 7, name: 'Doors' }]);
          f.reply('collection_list', { files: rows, orderHash: 'h' });
          f.reply('get_collection_tree', { folders: [], collections: [${JSON.stringify(coll(4, 'Hits'))}] });
          f.scratch([{ id: 31, fileName: 'take_1.wav' }, { id: 32, fileName: 'take_2.wav' }]);
          f.reply('get_waveform_peaks', (a) => a.keys.map((k) => ({ ...k, waveform: ${JSON.stringify(PEAKS)} })));
        }`,
      });
      await page.waitForFunction((n) => [...document.querySelector('app-shell').shadowRoot.querySelectorAll('result-list')]
        .some((l) => l.shadowRoot.querySelectorAll('.row').length === n), keys.length, { timeout: WAIT_MS });
      await page.waitForFunction((want) => {
        const asked = new Set(window.__fake.callsOf('get_waveform_peaks').flatMap((c) => c.keys.map((k) => `${k.libraryId}:${k.fileId}`)));
        return want.every((k) => asked.has(k));
      }, keys, { timeout: WAIT_MS });
      // Drawn, not a flat line: most of each canvas's height is inked.
      await drawnIn(page, keys).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await page.evaluate(inkedRows))}`));
      assert.equal((await calls(page, 'search_files')).length, 0, 'no search was run');
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('the collection pane restored at start', () => {
  test('closed while a preview was shown, it comes back with its first tab shown and listing its rows', async () => {
    const page = await startShell({
      layout: { locale: 'en', splitOrient: 'h', collectionTabs: { openIds: ['sys-check', 'sys-scratch'], activeId: null } },
      setup: `(f) => {
        f.reply('check_list', ${JSON.stringify([fileRow(5, 'checked_a.wav'), fileRow(6, 'checked_b.wav')])}).reply('check_keys', []);
        f.scratch([]);
      }`,
    });
    const bar = () => page.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar.collection-tabs').shadowRoot
      .querySelectorAll('.tab')].map((t) => `${t.querySelector('.label').textContent}${t.classList.contains('active') ? '!' : ''}`));
    await page.locator('app-shell .pane.collection result-list .row').filter({ hasText: 'checked_b.wav' }).waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await bar(), ['Checked!', 'Scratch']);
    assert.equal(await page.evaluate(() => document.querySelector('app-shell').collectionTabs.active), 'sys-check');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
