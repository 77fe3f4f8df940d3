// Rows leaving through the system drag and coming back over the window: the
// native side reports the drag through window functions in screen pixels, the
// page marks and fills its targets from them, adds a drop once although the
// webview reports it too, and lets the transport show the drag's playback.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';
import { activeTab, beginRowDrag, LIST, node, row, SHELL, shell, tab, tagNode } from './row-drag-support.mjs';

// Begins the system drag of the list's first row.
const startDrag = (page) => beginRowDrag(page, '1:1');

// Calls a window function as the native side does: with the screen position
// (physical pixels) of the middle of the element, when one is given.
const native = (page, fn, target = null) => page.evaluate(([name, sel]) => {
  if (!sel) return window[name]();
  const r = eval(sel).getBoundingClientRect();
  const x = (r.left + r.width / 2 + window.screenX) * window.devicePixelRatio;
  const y = (r.top + r.height / 2 + window.screenY) * window.devicePixelRatio;
  return window[name](x, y);
}, [fn, target]);

// The webview's own report of a drop on the window: outside files, with or without their paths.
const webviewDrop = (page, target, uris = '') => page.evaluate(([sel, list]) => {
  const el = eval(sel);
  const r = el.getBoundingClientRect();
  const dataTransfer = new DataTransfer();
  dataTransfer.items.add(new File([''], 'a.wav'));
  if (list) dataTransfer.setData('text/uri-list', list);
  el.dispatchEvent(new DragEvent('drop', { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, dataTransfer, bubbles: true, cancelable: true, composed: true }));
}, [target, uris]);

const marked = (page, sel) => page.evaluate((s) => eval(s).classList.contains('files-target'), sel);
const waitUnmarked = (page, sel) => page.waitForFunction((s) => !eval(s).classList.contains('files-target'), sel, { timeout: WAIT_MS });
const waitMarked = (page, sel) => page.waitForFunction((s) => eval(s).classList.contains('files-target'), sel, { timeout: WAIT_MS });

describe('the system drag of rows over the window', () => {
  for (const scale of [1, 2]) {
    test(`at a pixel ratio of ${scale} the pointer marks a collection node, then a tag node, and the end clears the marks`, async () => {
      const page = await harnessPage({ width: 1200, height: 760, scale });
      await shell(page, []);
      await page.locator('app-shell tag-tree .row[data-tag-id="4"]').waitFor({ timeout: WAIT_MS });
      await startDrag(page);
      await native(page, '__orvaneDragOver', node(6));
      await waitMarked(page, node(6));
      if (scale === 2) await shot(page, 'native-drag-collection-dark');
      await native(page, '__orvaneDragOver', tagNode(4));
      await waitMarked(page, tagNode(4));
      assert.equal(await marked(page, node(6)), false);
      await native(page, '__orvaneDragEnd');
      await waitUnmarked(page, tagNode(4));
      // With the drag over, the pointer reports mark nothing.
      await native(page, '__orvaneDragOver', node(6));
      await page.evaluate(() => new Promise(requestAnimationFrame));
      assert.equal(await marked(page, node(6)), false);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('held over a plain collection tab the tab opens, its list is outlined and takes the drop', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, ['6']);
    await startDrag(page);
    await native(page, '__orvaneDragOver', tab(6));
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-tab-bar').shadowRoot
      .querySelector('.tab.active')?.dataset.id === 'coll@6', null, { timeout: WAIT_MS });
    await native(page, '__orvaneDragOver', LIST);
    assert.equal(await page.evaluate(() => !!document.querySelector('.ov-file-drop-frame')), true);
    await native(page, '__orvaneDragDropSelf', LIST);
    await native(page, '__orvaneDragEnd');
    await waitCalls(page, 'add_collection_items');
    assert.deepEqual(await calls(page, 'add_collection_items'), [{ listId: 6, keys: [{ libraryId: 1, fileId: 1 }] }]);
    assert.deepEqual([await activeTab(page), await page.evaluate(() => !!document.querySelector('.ov-file-drop-frame'))], ['coll@6', false]);
    await page.close();
  });

  test('a drop on the window adds the rows once though the webview reports it too; a late webview drop is the own drop', async () => {
    const page = await harnessPage({ width: 1200, height: 760, scale: 2 });
    await shell(page, []);
    await page.locator('app-shell tag-tree .row[data-tag-id="4"]').waitFor({ timeout: WAIT_MS });
    await startDrag(page);
    await native(page, '__orvaneDragOver', node(6));
    await native(page, '__orvaneDragDropSelf', node(6));
    // The webview's copy, once while the drag still runs and once after its end.
    await webviewDrop(page, node(6));
    await native(page, '__orvaneDragEnd');
    await webviewDrop(page, node(6), 'file:///sfx/a.wav');
    await waitCalls(page, 'add_collection_items');

    // Without the native side seeing the drop on the window, the webview's drop
    // right after the end lands the rows where it happened.
    await startDrag(page);
    await native(page, '__orvaneDragOver', tagNode(4));
    await native(page, '__orvaneDragEnd');
    await webviewDrop(page, tagNode(4));
    await waitCalls(page, 'set_file_tag');
    assert.deepEqual(await calls(page, 'add_collection_items'), [{ listId: 6, keys: [{ libraryId: 1, fileId: 1 }] }]);
    assert.deepEqual(await calls(page, 'set_file_tag'), [{ items: [{ libraryId: 1, fileId: 1, ordinal: 1 }], tagId: 4, attach: true, indexGeneration: 0 }]);
    // Nor was the webview's copy taken for outside files.
    assert.deepEqual(await calls(page, 'resolve_files_by_paths'), []);
    assert.equal(await marked(page, tagNode(4)), false);
    await page.close();
  });

  test('rows dropped into the DAW are sent as a send places them, in place of what the DAW imported', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, []);
    await page.evaluate(() => window.__fake.reply('daw_send', { placed: 1, failed: [], warnings: [], stripNotices: [], replaced: true }));
    await startDrag(page);
    assert.deepEqual(await calls(page, 'start_files_drag'), [{ paths: ['/sfx/a.wav'], dawSend: true, dawItems: [{ libraryId: 1, fileId: 1 }] }]);
    // The DAW took the copies the drag handed it; the drag answers with what it armed.
    await page.evaluate(() => {
      window.__orvaneDragEnd();
      window.__endRowDrag({ dawDrop: { arm: 'arm-7', files: ['a.wav'] }, dawRefused: null });
    });
    await waitCalls(page, 'daw_send');
    const { req } = (await calls(page, 'daw_send'))[0];
    assert.deepEqual([req.items, req.replaceDrop, req.source ?? 'list'], [[{ libraryId: 1, fileId: 1 }], { arm: 'arm-7', files: ['a.wav'] }, 'list']);
    await page.close();
  });

  test('the transport\'s sound dragged out and dropped back on a collection node joins it', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, []);
    // The system drag runs until the test lets it end.
    await page.evaluate(() => window.__fake.reply('start_files_drag', () => new Promise((done) => (window.__finishDrag = done))));
    const name = page.locator('app-shell app-transport .name-block');
    await name.filter({ hasText: 'a.wav' }).waitFor({ timeout: WAIT_MS });
    const box = await name.boundingBox();
    await page.mouse.move(box.x + 10, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 40, box.y + box.height / 2);
    await page.mouse.up();
    await waitCalls(page, 'start_files_drag');
    await native(page, '__orvaneDragOver', node(6));
    await waitMarked(page, node(6));
    await native(page, '__orvaneDragDropSelf', node(6));
    await native(page, '__orvaneDragEnd');
    await page.evaluate(() => window.__finishDrag(null));
    await waitCalls(page, 'add_collection_items');
    assert.deepEqual(await calls(page, 'add_collection_items'), [{ listId: 6, keys: [{ libraryId: 1, fileId: 1 }] }]);
    await page.close();
  });

  test('the playback of the drag moves the transport cursor, and the end hands the transport back', async () => {
    const page = await harnessPage({ width: 1200, height: 760 });
    await shell(page, []);
    const T = `${SHELL}.querySelector('app-transport')`;
    await page.evaluate(([t, item]) => (eval(t).item = item), [T, row(100, 'long.wav')]);
    await page.locator('app-shell app-transport .wave-row').waitFor({ timeout: WAIT_MS });
    await startDrag(page);
    await native(page, '__orvaneDragOver', node(6));
    // The rows crossing the window neither move the hover guide nor start a selection.
    const pointerTakes = () => page.evaluate((t) => {
      const wave = eval(t).shadowRoot.querySelector('.wave-row');
      const r = wave.getBoundingClientRect();
      wave.dispatchEvent(new PointerEvent('pointermove', { clientX: r.left + 40, clientY: r.top + 10, bubbles: true }));
      return eval(t).shadowRoot.querySelector('.hover-guide').style.left === '40px';
    }, T);
    assert.equal(await pointerTakes(), false);

    const polls = (await calls(page, 'get_playback_state')).length;
    // A 100-second sound: the cursor's run from a reported place stays far
    // from the half way mark however slowly the page polls.
    await page.evaluate(() => window.__orvaneDragPlayback(50, true));
    const cursor = () => page.evaluate((t) => {
      const root = eval(t).shadowRoot;
      const c = root.querySelector('.cursor');
      const x = Number(/translateX\(([-\d.]+)px\)/.exec(c.style.transform)?.[1] ?? -1);
      return { shown: !c.hidden, ratio: x / root.querySelector('.wave-row').clientWidth };
    }, T);
    await page.waitForFunction((t) => !eval(t).shadowRoot.querySelector('.cursor').hidden, T, { timeout: WAIT_MS });
    // The cursor runs on from each reported place (a slow machine only moves it further on).
    const first = await cursor();
    assert.ok(first.ratio >= 0.5, `cursor at ${first.ratio}`);
    await page.evaluate(() => window.__orvaneDragPlayback(10, true));
    await page.waitForFunction((t) => {
      const root = eval(t).shadowRoot;
      const x = Number(/translateX\(([-\d.]+)px\)/.exec(root.querySelector('.cursor').style.transform)?.[1] ?? 1e9);
      return x / root.querySelector('.wave-row').clientWidth < 0.5;
    }, T, { timeout: WAIT_MS });
    // The drag reports the position: the engine is not asked meanwhile.
    assert.equal((await calls(page, 'get_playback_state')).length, polls);

    await native(page, '__orvaneDragEnd');
    // Nothing plays in the window itself, so the cursor goes and the pointer counts again.
    await page.waitForFunction((t) => eval(t).shadowRoot.querySelector('.cursor').hidden, T, { timeout: WAIT_MS });
    assert.equal(await pointerTakes(), true);
    await page.close();
  });
});
