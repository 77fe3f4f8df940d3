// The drops controller on a small host of its own: where an outside drop
// lands decides which part of the shell is asked, the paste and the file
// picker go to Scratch, and a host that has left the page takes no drops.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, waitCalls, WAIT_MS } from './browser-support.mjs';

async function host(setup) {
  const page = await harnessPage({ width: 800, height: 400, harness: 'harness' });
  await page.evaluate(async () => {
    window.__fixture = await import('/tests/component/drops-fixture.ts');
    window.__fixture.asked.length = 0;
  });
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async () => {
    const el = document.createElement('drops-host');
    document.body.append(el);
    await el.updateComplete;
  });
  return page;
}

// An outside drop as the webview delivers it, on the middle of an element of
// the host. Answers whether the page took it.
const dropOn = (page, selector, paths) => page.evaluate(([sel, list]) => {
  const r = document.querySelector('drops-host').shadowRoot.querySelector(sel).getBoundingClientRect();
  const dt = new DataTransfer();
  dt.setData('text/uri-list', list.map((p) => `file://${p}`).join('\r\n'));
  const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
  document.body.dispatchEvent(new DragEvent('dragenter', at));
  document.body.dispatchEvent(new DragEvent('dragover', at));
  return !document.body.dispatchEvent(new DragEvent('drop', at));
}, [selector, paths]);

const asked = (page) => page.evaluate(() => window.__fixture.asked);
// What was asked, in order, each thing once (the Scratch list may be read
// again both when its count comes and when the copy ends).
const askedOnce = async (page) => [...new Set((await asked(page)).map((a) => JSON.stringify(a)))].map((a) => JSON.parse(a));
const waitAsked = (page, count) =>
  page.waitForFunction((n) => window.__fixture.asked.length >= n, count, { timeout: WAIT_MS });

const scratchReplies = (added) => `(f) => f.reply('scratch_add', { added: ${JSON.stringify(added)} }).reply('scratch_count', 3)`;

describe('drops controller', () => {
  const cases = [
    {
      name: 'a folder on the library tree becomes a library',
      setup: "(f) => f.reply('drag_paths_contain_dir', true)", on: 'library-tree', paths: ['/sfx/Foley'],
      want: [['addLibraries', '/sfx/Foley']],
    },
    {
      name: 'files on the shown Scratch list are copied there and its tab opens',
      setup: scratchReplies([11]), shown: ['sys-scratch', 'スクラッチ'], on: 'result-list', paths: ['/tmp/a.wav'],
      command: 'scratch_add', want: [['scratchCount', 3], ['openTab', 'sys-scratch', 'スクラッチ', true]],
    },
    {
      name: 'files Scratch has already: the shown Scratch list is read again',
      setup: scratchReplies([]), shown: ['sys-scratch', 'スクラッチ'], active: 'sys-scratch', on: 'result-list', paths: ['/tmp/a.wav'],
      command: 'scratch_add', want: [['scratchCount', 3], ['activate', 'sys-scratch']],
    },
    {
      name: 'files on a shown collection are added to it and its list is read again',
      setup: `(f) => f.reply('resolve_files_by_paths', { matched: [{ libraryId: 1, fileId: 10 }] }).reply('add_collection_items', { added: 1 })`,
      shown: ['5', 'Hits'], active: '5', on: 'result-list', paths: ['/sfx/foley/door.wav'],
      command: 'add_collection_items', want: [['activate', '5']],
    },
    {
      name: 'in a split centre the collection pane takes the drop while the result pane is the active one',
      setup: `(f) => f.reply('resolve_files_by_paths', { matched: [{ libraryId: 1, fileId: 10 }] }).reply('add_collection_items', { added: 1 })`,
      split: ['5', 'Hits'], active: '5', on: '.pane.collection result-list', paths: ['/sfx/foley/door.wav'],
      command: 'add_collection_items', want: [['activate', '5']],
    },
  ];

  test('an outside drop asks the part of the shell it landed on', async () => {
    for (const c of cases) {
      const page = await host(c.setup);
      await page.evaluate((x) => {
        const h = document.querySelector('drops-host');
        const { collection } = window.__fixture;
        if (x.shown) h.shown = collection(...x.shown);
        if (x.split) Object.assign(h, { splitShown: collection(...x.split), orientation: 'h' });
        h.collectionTabs.active = x.active ?? '';
      }, c);
      assert.equal(await dropOn(page, c.on, c.paths), true, `${c.name}: the drop is taken`);
      if (c.command) await waitCalls(page, c.command);
      await waitAsked(page, c.want.length);
      assert.deepEqual(await askedOnce(page), c.want, c.name);
      if (c.command === 'scratch_add') assert.deepEqual((await calls(page, 'scratch_add'))[0].items.map((i) => [i.path, i.sourceApp]), [['/tmp/a.wav', 'drop']]);
      if (c.command === 'add_collection_items') assert.deepEqual(await calls(page, 'add_collection_items'), [{ listId: 5, keys: [{ libraryId: 1, fileId: 10 }] }], c.name);
      await page.close();
    }
  });

  test('the paste and the file picker copy into the shown Scratch', async () => {
    const page = await host((f) => f.reply('read_files_from_clipboard', ['/tmp/pasted.wav']).reply('pick_scratch_files', ['/tmp/picked.wav'])
      .reply('scratch_add', { added: [1] }).reply('scratch_count', 1));
    await page.evaluate(() => {
      const h = document.querySelector('drops-host');
      h.shown = window.__fixture.collection('sys-scratch', 'スクラッチ');
      h.drops.paste();
    });
    await waitCalls(page, 'scratch_add');
    await page.evaluate(() => document.querySelector('drops-host').drops.pickIntoScratch());
    await waitCalls(page, 'scratch_add', 2);
    const sent = (await calls(page, 'scratch_add')).map((c) => c.items.map((i) => [i.path, i.sourceApp]));
    assert.deepEqual(sent, [[['/tmp/pasted.wav', 'paste']], [['/tmp/picked.wav', 'dialog']]]);
    await page.close();
  });

  test('a host that has left the page takes no drop', async () => {
    const page = await host(() => {});
    const box = await page.evaluate(() => {
      const h = document.querySelector('drops-host');
      const r = h.shadowRoot.querySelector('library-tree').getBoundingClientRect();
      h.remove();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    const taken = await page.evaluate(({ x, y }) => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', 'file:///sfx/Foley');
      const at = { clientX: x, clientY: y, bubbles: true, cancelable: true, composed: true, dataTransfer: dt };
      document.body.dispatchEvent(new DragEvent('dragover', at));
      return !document.body.dispatchEvent(new DragEvent('drop', at));
    }, box);
    // The drop runs its listeners inside dispatchEvent: a listener left behind would have taken it and asked by now.
    assert.equal(taken, false);
    assert.deepEqual(await asked(page), []);
    assert.equal(await page.evaluate(() => document.querySelector('.ov-file-drop-frame')), null, 'no drop frame is left behind');
    await page.close();
  });
});
