// The result list on its own and in the window, against the fake back end:
// header sorting, moving and sizing columns, check marks and grey rows,
// metadata columns, the row menu, copying, showing files and dragging them out.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, stopClock, WAIT_MS, waitCalls } from './browser-support.mjs';

const row = (id, fileName, extra = {}) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000 * id, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000,
  bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 1500 * id, loopStartSample: null, loopEndSample: null,
  hasLoop: id % 2 === 0, analyzedAt: null, rating: id % 6, ordinal: 0, ...extra,
});
const ROWS = [row(1, 'door_a.wav'), row(2, 'door_b.wav'), row(3, 'door_c.wav'), row(4, 'creak_d.wav'), row(5, 'slam_e.wav')];

// A bare list with the given properties; its events are recorded in window.__events.
async function list(page, props = {}, setup = () => {}) {
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async ([rows, p]) => {
    await import('/src/controls/ov-toast.ts');
    await import('/src/results/result-list.ts');
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t) => window.__copied.push(t) } });
    window.__events = [];
    const el = document.createElement('result-list');
    el.style.cssText = 'position:absolute;inset:0;display:flex';
    const maps = Object.fromEntries(['numberRank', 'collectionOrigins'].filter((k) => p[k]).map((k) => [k, new Map(Object.entries(p[k]))]));
    Object.assign(el, { rows, ...p, ...maps, checkedKeys: new Set(p.checkedKeys ?? []), greyKeys: new Set(p.greyKeys ?? []) });
    for (const name of ['sort-changed', 'column-config-changed', 'check-toggle', 'selection-changed', 'play-requested', 'stop-requested',
      'daw-send-requested', 'add-to-collection-requested', 'create-collection-from-selection', 'remove-items-requested']) {
      el.addEventListener(name, (e) => window.__events.push({ name, detail: JSON.parse(JSON.stringify(e.detail ?? null)) }));
    }
    document.body.append(el, document.createElement('ov-toast'));
    await el.updateComplete;
  }, [ROWS, props]);
  await page.locator('result-list .row').first().waitFor({ timeout: WAIT_MS });
}

const events = (page, name) => page.evaluate((n) => window.__events.filter((e) => e.name === n).map((e) => e.detail), name);
const header = (page, key) => page.locator(`result-list .header [data-key="${key}"]`);
const menuItem = (page, id) => page.locator(`result-list ov-context-menu [data-testid="${id}"]`);

async function dragBy(page, locator, dx, dy = 0) {
  const box = await locator.boundingBox();
  const x = box.x + Math.min(20, box.width / 2);
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2);
  await page.mouse.move(x + dx, y + dy);
  await page.mouse.up();
}

describe('result list header', () => {
  test('a press moved by 4 px still sorts; by 5 px and more it moves the column and does not sort', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page);
    await dragBy(page, header(page, 'duration'), 2, 2);
    assert.deepEqual(await events(page, 'sort-changed'), [{ key: 'duration', direction: 'asc' }]);
    assert.deepEqual(await events(page, 'column-config-changed'), []);
    // Dropped on the right half of the sample-rate header: before the next column (loop).
    const target = await header(page, 'sampleRate').boundingBox();
    const from = await header(page, 'duration').boundingBox();
    await dragBy(page, header(page, 'duration'), target.x + target.width * 0.75 - (from.x + 20));
    const [changed] = await events(page, 'column-config-changed');
    const order = changed.config.order;
    assert.deepEqual(order.slice(0, 6), ['filename', 'folder', 'format', 'channels', 'bitDepth', 'bitRate']);
    assert.ok(order.indexOf('duration') === order.indexOf('sampleRate') + 1, order.join());
    assert.equal((await events(page, 'sort-changed')).length, 1);
    await page.close();
  });

  test('the edge of a header resizes its column within 40-1000 px; the header menu opens the display settings', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page, { columnConfig: { order: [], visibility: {}, widths: { channels: 85 } } });
    const grip = page.locator('result-list .header [data-key="channels"] .grip');
    await dragBy(page, grip, -300);
    const [changed] = await events(page, 'column-config-changed');
    assert.equal(changed.config.widths.channels, 40);
    assert.deepEqual(await events(page, 'sort-changed'), [], 'a resize never sorts');
    await header(page, 'duration').click({ button: 'right' });
    const popup = page.locator('result-list ov-column-settings');
    await popup.locator('.col[data-key="title"]').click();
    const [, toggled] = await events(page, 'column-config-changed');
    assert.equal(toggled.config.visibility.title, true);
    await page.keyboard.press('Escape');
    await popup.waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.close();
  });

  test('a double click on a header edge fits the column to its widest text', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page, { rows: [row(1, 'a.wav'), row(2, 'a_longer_name_of_a_door_slam_07.wav')] });
    await page.locator('result-list .header [data-key="filename"] .grip').dblclick();
    const [changed] = await events(page, 'column-config-changed');
    // The name and the check mark beside it.
    const text = await page.locator('result-list .row[data-key="1:2"] .name').evaluate((el) => el.getBoundingClientRect().right
      - el.parentElement.getBoundingClientRect().left);
    const width = changed.config.widths.filename;
    assert.ok(width > text && width < text + 60 && width < 300, `fitted ${width} for a text of ${text}`);
    assert.deepEqual(await events(page, 'sort-changed'), []);
    await page.close();
  });

  test('sorting is off with disable-sort', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page, { disableSort: true });
    await header(page, 'duration').click();
    assert.deepEqual(await events(page, 'sort-changed'), []);
    await page.close();
  });
});

describe('result list rows', () => {
  test('a check mark toggles its own row only; checked rows are marked and grey rows dimmed while dimming is on', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page, { checkedKeys: ['1:2'], greyKeys: ['1:3'] });
    await page.locator('result-list .row[data-key="1:1"]').click();
    await page.locator('result-list .row[data-key="1:2"] .mark').click();
    await page.locator('result-list .row[data-key="1:4"] .mark').click();
    assert.deepEqual((await events(page, 'check-toggle')).map((d) => [d.items.map((i) => i.id), d.add]), [[[2], false], [[4], true]]);
    assert.equal((await events(page, 'selection-changed')).length, 1, 'pressing a mark does not select');
    assert.equal(await page.locator('result-list .row.checked').count(), 1);
    // A played row is dimmed by its text colour (it must still read at 4.5:1, which half transparency did not).
    const colour = (key) => page.locator(`result-list .row[data-key="${key}"] [data-col="duration"]`).evaluate((el) => getComputedStyle(el).color);
    assert.notEqual(await colour('1:3'), await colour('1:1'));
    assert.equal(await page.locator('result-list .row.grey').count(), 1);
    await page.evaluate(() => (document.querySelector('result-list').dimPlayed = false));
    await page.waitForFunction(() => !document.querySelector('result-list').shadowRoot.querySelector('.row.grey'), null, { timeout: WAIT_MS });
    await page.close();
  });

  test('metadata columns are fetched once for the visible rows and show markup as text, search words marked', async () => {
    const page = await harnessPage({ width: 1400, height: 500, clock: true });
    await list(page, { query: 'wood', columnConfig: { order: [], visibility: { title: true, ucs: true, rating: true, waveform: false }, widths: {} } },
      (f) => f.reply('get_files_metadata_batch', [
        { libraryId: 1, fileId: 1, title: '<img src=x onerror="window.__pwned=1">wood door', artist: null, description: null, genre: null, ucs: 'DOORWood', tags: [], tagIds: [] },
      ]));
    await waitCalls(page, 'get_files_metadata_batch');
    const [asked] = await calls(page, 'get_files_metadata_batch');
    assert.deepEqual(asked.keys.map((k) => k.fileId), [1, 2, 3, 4, 5]);
    const title = page.locator('result-list .row[data-key="1:1"] [data-col="title"]');
    await title.locator('mark.hit').waitFor({ timeout: WAIT_MS });
    assert.equal(await title.textContent(), '<img src=x onerror="window.__pwned=1">wood door');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('result-list .row[data-key="1:2"] [data-col="title"].missing').count(), 1, 'a file without a title is dimmed');
    assert.equal(await page.locator('result-list .row[data-key="1:3"] [data-col="rating"]').getAttribute('aria-label'), '評価 3/5');
    await stopClock(page);
    await page.clock.runFor(2000);
    await settle(page);
    assert.equal((await calls(page, 'get_files_metadata_batch')).length, 1, 'answers are cached, never asked again');
    await page.close();
  });

  // A press on a row moved by `dx` px, with the system drag held until the
  // test answers it; what the drag carried, sent and told.
  async function dragOut(page, { from = '.row[data-key="1:3"]', dx = 6, reply = null, fail = null } = {}) {
    await page.evaluate(() => {
      window.__fake.reply('start_files_drag', () => new Promise((done, refuse) => (window.__endDrag = { done, refuse })));
      window.__dropSends = [];
      document.querySelector('result-list').addEventListener('daw-drop-send', (e) => window.__dropSends.push(e.detail));
    });
    const box = await page.locator(`result-list ${from}`).first().boundingBox();
    // On the row's name, clear of its check mark; on the mark, its middle.
    const x = box.x + Math.min(box.width / 2, 120);
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(x + dx, box.y + box.height / 2);
    await page.mouse.up();
    await settle(page);
    const started = await calls(page, 'start_files_drag');
    const payload = () => page.evaluate(async () => {
      const { dragKind, dragItems } = await import('/src/controls/drag-payload.ts');
      return { kind: dragKind(), items: dragItems().map((i) => i.fileId) };
    });
    const during = await payload();
    if (started.length) {
      await page.evaluate(([r, f]) => (f ? window.__endDrag.refuse(f) : window.__endDrag.done(r)), [reply, fail]);
      await settle(page);
    }
    const shown = await page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast .text')].map((t) => t.textContent.trim()));
    return { started, during, after: (await payload()).kind, sent: await page.evaluate(() => window.__dropSends), shown };
  }

  test('rows dragged out go through the system drag with their paths and keys; a DAW drop is sent, a refusal or failure said', async () => {
    const drop = { arm: 'arm-1', files: ['door #3.wav'] };
    const cases = [
      ['dropped into a DAW', {}, { reply: { dawDrop: drop, dawRefused: null } },
        { dawSend: true, sent: [{ items: [{ libraryId: 1, fileId: 3 }], drop, source: 'list' }], shown: [] }],
      ['refused by the DAW', {}, { reply: { dawDrop: null, dawRefused: 'timeout' } },
        { dawSend: true, sent: [], shown: ['DAW 用のコピーが時間内に用意できなかったため、ドロップを受け付けませんでした (元のファイルは渡していません)。コピーが終わるまで少し待ってから、もう一度ドロップしてください。'] }],
      ['failing', {}, { fail: 'no display' }, { dawSend: true, sent: [], shown: ['ドラッグできませんでした: no display'] }],
      ['from a scratch list', { scratchList: true }, { reply: { dawDrop: null, dawRefused: null } }, { dawSend: false, sent: [], shown: [] }],
    ];
    for (const [what, props, answer, want] of cases) {
      const page = await harnessPage({ width: 1200, height: 500 });
      await list(page, { rows: [...ROWS.slice(0, 2), row(3, 'door #3.wav', { absolutePath: '/sfx/a b/door #3.wav' }), row(4, 'nopath.wav', { absolutePath: '' })], ...props });
      await page.locator('result-list .row[data-key="1:3"]').click();
      await page.locator('result-list .row[data-key="1:4"]').click({ modifiers: ['Control'] });
      const got = await dragOut(page, answer);
      assert.deepEqual(got.started, [{ paths: ['/sfx/a b/door #3.wav'], dawSend: want.dawSend, dawItems: want.dawSend ? [{ libraryId: 1, fileId: 3 }] : [] }], what);
      assert.deepEqual(got.during, { kind: 'files', items: [3] }, `${what}: the window's own targets know the rows while the drag runs`);
      assert.equal(got.after, null, `${what}: the drag's end clears what it carried`);
      assert.deepEqual(got.sent, want.sent, what);
      assert.deepEqual(got.shown, want.shown, what);
      await page.close();
    }
  });

  test('a row not selected becomes the selection it drags; a shorter move, or a press on the check mark, drags nothing', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page);
    await page.locator('result-list .row[data-key="1:1"]').click();
    assert.deepEqual((await dragOut(page, { from: '.row[data-key="1:2"]', dx: 4 })).started, [], 'four pixels are no drag');
    assert.deepEqual((await dragOut(page, { from: '.row[data-key="1:2"] .mark', dx: 12 })).started, [], 'the check mark is no handle');
    const got = await dragOut(page, { from: '.row[data-key="1:2"]', dx: 5, reply: null });
    assert.deepEqual(got.started.map((c) => c.paths), [['/sfx/doors/door_b.wav']]);
    assert.equal(await page.locator('result-list .row.selected').getAttribute('data-key'), '1:2');
    await page.close();
  });
});

describe('result list rows drawn again for other sounds', () => {
  // Rows that leave the list lend their elements to the rows that come. Each
  // case sets the list's properties step by step (or waits for a selector to
  // show); after the last step every row must be exactly what a new list
  // with the same properties draws: no cell, title, mark or state of the
  // sound drawn there before.
  const columns = { order: [], visibility: { title: true, rating: true, folder: true }, widths: {} };
  const long = (word, id) => row(id, `${word}_${'long_'.repeat(12)}${word}_${id}.wav`, { relativePath: `${word}s/x.wav`, absolutePath: `/sfx/${word}s/${word}_${id}.wav` });
  const other = (id, extra = {}) => row(id, `sound_${id}.wav`, { absolutePath: `/sfx/other/sound_${id}.wav`, ...extra });
  const l2 = (id) => row(id, `far_${id}.wav`, { libraryId: 2, libraryName: 'Far' });
  const titles = (f) => f.reply('get_files_metadata_batch', [1, 2, 3, 4].map((id) => ({ libraryId: 1, fileId: id,
    title: id % 3 === 1 ? `Wooden door ${id}` : null, artist: null, description: null, genre: null, ucs: null, tags: [], tagIds: [] })));
  const peaks = (f) => f.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [{ min: [-0.9, -0.2, -0.9], max: [0.9, 0.3, 0.9] }] } }]);
  const cases = [
    // A row kept moves up: the rows drawn before come back at other places.
    ['check marks', [{ rows: [other(1), other(2), other(3)], checkedKeys: ['1:1'] }, { rows: [other(3), other(4), other(5)], checkedKeys: ['1:4'] }]],
    ['names cut or whole, marked by the search words in names and folders, paths as titles', [
      { rows: [long('door', 1), other(2)], query: 'door', columnConfig: columns, searchFields: { folderPath: true } },
      { rows: [other(3), long('slam', 4)], query: 'slam' }]],
    ['loops and ratings', [
      { rows: [other(1, { hasLoop: true, rating: 5 }), other(2, { hasLoop: false, rating: 0 })], columnConfig: columns },
      { rows: [other(3, { hasLoop: false, rating: 0 }), other(4, { hasLoop: true, rating: 2 })] }]],
    ['numbers, reorder grips and similarity scores', [
      { rows: [other(1), other(2)], intrinsicOrder: true, manualReorder: true, sort: { key: '__number', direction: 'asc' } },
      { rows: [other(3), other(4)], manualReorder: false, sort: { key: 'filename', direction: 'asc' }, numberRank: { '1:4': 9 },
        showSimilarScore: true, similarScores: [0.5, 0.25] }]],
    ['numbers losing their scores', [
      { rows: [other(1), other(2)], intrinsicOrder: true, showSimilarScore: true, similarScores: [0.5, 0.25] },
      { rows: [other(3), other(4), other(5)], similarScores: null, numberRank: { '1:3': 4 } }]],
    ['collections of a combined list', [
      { rows: [other(1), other(2)], collectionOrigins: { '1:1': { count: 2, names: ['Hits', 'Doors'], name: 'Hits' } } },
      { rows: [other(3), other(4)], collectionOrigins: { '1:4': { count: 1, names: ['Slams'], name: 'Slams' } } }]],
    ['metadata shown, missing and not fetched yet', [
      { rows: [other(1), other(2), other(3), other(4)], columnConfig: columns },
      { wait: '.row[data-key="1:4"] [data-col="title"]:not(:empty)' },
      { rows: [other(1), other(2)] }, { rows: [other(3), other(4), other(6)] }], titles],
    ['waveforms in place of spinners', [
      { rows: [other(1), other(2), l2(7), l2(8)], embeddingLibraries: [2] }, { wait: '.spinner' },
      { rows: [l2(7), l2(8), other(2)] }, { rows: [other(2), other(1)] }], peaks],
    ['spinners in place of waveforms', [
      { rows: [other(1), other(2), l2(7), l2(8)], embeddingLibraries: [2] }, { wait: '.spinner' },
      { rows: [other(1), other(2), l2(8)] }, { rows: [l2(8), l2(7)] }], peaks],
    ['grey, playing, current and selected rows', [
      { rows: [other(1), other(2), other(3)], greyKeys: ['1:1'], playingKey: '1:2', selection: { selected: ['1:1', '1:2'], current: '1:2', anchor: '1:1' } },
      { rows: [other(4), other(5), other(6)], greyKeys: ['1:6'], playingKey: '1:4', selection: { selected: ['1:5'], current: '1:5', anchor: '1:5' } }]],
  ];

  // The properties as the list takes them (sets and maps from plain values).
  const props = (p) => {
    const out = { ...p };
    for (const k of ['checkedKeys', 'greyKeys']) if (p[k]) out[k] = new Set(p[k]);
    for (const k of ['numberRank', 'collectionOrigins']) if (p[k]) out[k] = new Map(Object.entries(p[k]));
    if (p.embeddingLibraries) out.embeddingLibraries = new Map(p.embeddingLibraries.map((id) => [id, {}]));
    if (p.selection) out.selection = { ...p.selection, selected: new Set(p.selection.selected) };
    return out;
  };
  // Each row as drawn: its attributes and every node below it, a canvas by its picture.
  const drawnRows = (el) => {
    const node = (n) => {
      if (n.nodeType === Node.TEXT_NODE) return n.data;
      const attrs = Object.fromEntries([...n.attributes].map((a) => [a.name, a.value]).sort());
      const children = [];
      for (const c of n.childNodes) {
        const v = node(c);
        if (typeof v === 'string' && typeof children.at(-1) === 'string') children[children.length - 1] += v;
        else if (v !== '') children.push(v);
      }
      return { tag: n.localName, attrs, children, picture: n.localName === 'canvas' ? n.toDataURL() : undefined };
    };
    return [...el.shadowRoot.querySelectorAll('.body .row')].sort((a, b) => a.dataset.index - b.dataset.index).map(node);
  };
  // The list's layout follows its width, seen by a resize observer on a frame
  // and taken in a task after it (a task posted later runs after the list's).
  const sized = (el) => new Promise((resolve) => new ResizeObserver((_, o) => {
    o.disconnect();
    const after = new MessageChannel();
    after.port1.onmessage = () => resolve();
    after.port2.postMessage(null);
  }).observe(el));

  for (const [name, steps, setup] of cases) {
    test(name, async () => {
      // The page's timers wait for the test: nothing is fetched while the two lists are drawn.
      const page = await harnessPage({ width: 900, height: 300, clock: true });
      await list(page, { rows: steps[0].rows }, setup);
      await stopClock(page);
      await page.evaluate(`(${sized})(document.querySelector('result-list'))`);
      await page.evaluate(() => document.querySelector('result-list').updateComplete);
      for (const step of steps) {
        if (step.wait) {
          for (let k = 0; k < 50 && !(await page.locator(`result-list ${step.wait}`).count()); k++) {
            await page.clock.runFor(200);
            await settle(page);
          }
          await page.locator(`result-list ${step.wait}`).first().waitFor({ timeout: WAIT_MS });
        } else {
          await page.evaluate(async ([p, convert]) => {
            const el = document.querySelector('result-list');
            Object.assign(el, eval(convert)(p));
            await el.updateComplete;
          }, [step, props.toString()]);
        }
      }
      const drawn = await page.evaluate(async ([all, convert, rowsOf, sizedOf]) => {
        const el = document.querySelector('result-list');
        const again = eval(rowsOf)(el);
        el.remove();
        const fresh = document.createElement('result-list');
        fresh.style.cssText = 'position:absolute;inset:0;display:flex';
        Object.assign(fresh, eval(convert)(all));
        document.body.append(fresh);
        await fresh.updateComplete;
        await eval(sizedOf)(fresh.shadowRoot.querySelector('.scroller'));
        await fresh.updateComplete;
        return { again, fresh: eval(rowsOf)(fresh) };
      }, [Object.assign({}, ...steps.filter((s) => !s.wait)), props.toString(), drawnRows.toString(), sized.toString()]);
      assert.ok(drawn.fresh.length > 0);
      assert.deepEqual(drawn.again, drawn.fresh);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a row drawn before for another sound checks, seeks and reorders that sound', async () => {
    const page = await harnessPage({ width: 1200, height: 300 });
    await list(page, { rows: [row(1, 'a.wav'), row(2, 'b.wav')], intrinsicOrder: true, manualReorder: true, sort: { key: '__number', direction: 'asc' } });
    await page.evaluate(async (rows) => {
      const el = document.querySelector('result-list');
      el.addEventListener('seek-requested', (e) => window.__events.push({ name: 'seek-requested', detail: e.detail }));
      el.addEventListener('reorder-items-requested', (e) => window.__events.push({ name: 'reorder-items-requested', detail: e.detail }));
      Object.assign(el, { rows, playingKey: '1:4' });
      await el.updateComplete;
    }, [row(3, 'c.wav'), row(4, 'd.wav')]);
    await page.locator('result-list .row[data-key="1:4"] .mark').click();
    assert.deepEqual((await events(page, 'check-toggle')).map((d) => d.items.map((i) => i.id)), [[4]]);
    await page.locator('result-list .row[data-key="1:4"] [data-col="waveform"]').click();
    assert.equal((await events(page, 'seek-requested')).length, 1);
    await page.locator('result-list .row[data-key="1:3"] [data-col="waveform"]').click();
    assert.equal((await events(page, 'seek-requested')).length, 1, 'a row not playing does not seek');
    // The second row's grip dragged above the first: the sound moved is the new one.
    await dragBy(page, page.locator('result-list .row[data-key="1:4"] .rgrip'), 0, -40);
    assert.deepEqual((await events(page, 'reorder-items-requested')).map((d) => d.moved), [[{ libraryId: 1, fileId: 4 }]]);
    await page.close();
  });
});

describe('result list items', () => {
  test('new results select their first row; the same rows again keep selection and scroll without an event', async () => {
    const page = await harnessPage({ width: 1200, height: 300, clock: true });
    const many = Array.from({ length: 60 }, (_, i) => row(i + 1, `s${String(i).padStart(2, '0')}.wav`));
    await list(page, { rows: many });
    await page.waitForFunction(() => window.__events.some((e) => e.name === 'selection-changed' && e.detail.index === 0), null, { timeout: WAIT_MS });
    await page.locator('result-list .row[data-key="1:3"]').click();
    await page.locator('result-list .scroller').evaluate((el) => (el.scrollTop = 200));
    const before = (await events(page, 'selection-changed')).length;
    await page.evaluate(() => {
      const el = document.querySelector('result-list');
      el.rows = el.rows.map((r) => ({ ...r }));
    });
    await page.clock.runFor(1000); // frames and timers the new rows set off have run
    await settle(page);
    assert.equal((await events(page, 'selection-changed')).length, before);
    assert.equal(await page.locator('result-list .scroller').evaluate((el) => el.scrollTop), 200);
    assert.equal(await page.locator('result-list .row.selected').getAttribute('data-key'), '1:3');
    // Another order: back to the top, the selection kept (same rows) and told again.
    await page.evaluate(() => {
      const el = document.querySelector('result-list');
      el.rows = [...el.rows].reverse();
    });
    await page.waitForFunction((n) => window.__events.filter((e) => e.name === 'selection-changed').length > n, before, { timeout: WAIT_MS });
    assert.equal(await page.locator('result-list .scroller').evaluate((el) => el.scrollTop), 0);
    assert.equal((await events(page, 'selection-changed')).at(-1).item.id, 3);
    await page.close();
  });

  test('a new result fills the drawn rows with its own sounds, and its words mark them only once they come', async () => {
    const page = await harnessPage({ width: 1200, height: 400 });
    await list(page, { rows: ROWS.slice(0, 2), query: 'door' }, (f) => f.reply('get_waveform_peaks', [
      { libraryId: 1, fileId: 1, waveform: { channels: [{ min: [-0.9, -0.9, -0.9], max: [0.9, 0.9, 0.9] }] } }]));
    const drawn = () => page.evaluate(() => [...document.querySelector('result-list').shadowRoot.querySelectorAll('.row')]
      .sort((a, b) => a.dataset.index - b.dataset.index)
      .map((r) => ({
        key: r.dataset.key, name: r.querySelector('.name').textContent,
        marks: [...r.querySelectorAll('.name mark.hit')].map((m) => m.textContent), wave: r.querySelector('canvas.wave').toDataURL(),
      })));
    // The first sound's waveform is drawn, the second has none.
    await page.waitForFunction(() => {
      const [a, b] = document.querySelector('result-list').shadowRoot.querySelectorAll('canvas.wave');
      return a && b && a.toDataURL() !== b.toDataURL();
    }, null, { timeout: WAIT_MS });
    // A search for other words runs: the rows there keep the words they were found by.
    await page.evaluate(async () => {
      const el = document.querySelector('result-list');
      Object.assign(el, { query: 'slam', searching: true });
      await el.updateComplete;
    });
    assert.deepEqual((await drawn()).map((r) => r.marks), [['door'], ['door']]);
    await page.evaluate(async (rows) => {
      const el = document.querySelector('result-list');
      Object.assign(el, { rows, searching: false });
      await el.updateComplete;
    }, [row(3, 'slam_x.wav'), row(4, 'slam_y.wav')]);
    const after = await drawn();
    assert.deepEqual(after.map(({ key, name, marks }) => ({ key, name, marks })), [
      { key: '1:3', name: 'slam_x.wav', marks: ['slam'] },
      { key: '1:4', name: 'slam_y.wav', marks: ['slam'] },
    ]);
    // Neither new sound has a waveform: the first row no longer shows the old one's.
    assert.equal(after[0].wave, after[1].wave);
    await page.close();
  });

  test('a hidden list keeps its place: captured while hidden and restored when shown again', async () => {
    const page = await harnessPage({ width: 1200, height: 300 });
    const many = Array.from({ length: 80 }, (_, i) => row(i + 1, `s${String(i).padStart(2, '0')}.wav`));
    await list(page, { rows: many });
    await page.locator('result-list .scroller').evaluate((el) => (el.scrollTop = 660));
    // A row drawn only once the list has seen the scroll.
    await page.locator('result-list .row[data-key="1:35"]').waitFor({ timeout: WAIT_MS });
    const state = await page.evaluate(async () => {
      const el = document.querySelector('result-list');
      el.style.display = 'none';
      const captured = el.captureViewState().scrollTop;
      el.style.display = 'flex';
      el.resumeAfterShown();
      await el.updateComplete;
      return { captured, after: el.shadowRoot.querySelector('.scroller').scrollTop };
    });
    assert.deepEqual(state, { captured: 660, after: 660 });
    await page.close();
  });

  test('resting on a row plays it when hover auto-play is on; passing over does not', async () => {
    const page = await harnessPage({ width: 1200, height: 400, clock: true });
    await list(page, { hoverAutoPlay: true });
    // Passing over rows 2 and 3 on the way to row 4, within one turn of the page.
    await page.evaluate(() => {
      const rows = document.querySelector('result-list').shadowRoot;
      for (const key of ['1:2', '1:3']) {
        rows.querySelector(`.row[data-key="${key}"]`).dispatchEvent(new MouseEvent('mouseenter'));
        rows.querySelector(`.row[data-key="${key}"]`).dispatchEvent(new MouseEvent('mouseleave'));
      }
      rows.querySelector('.row[data-key="1:4"]').dispatchEvent(new MouseEvent('mouseenter'));
    });
    await page.waitForFunction(() => window.__events.some((e) => e.name === 'play-requested'), null, { timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(2000);
    await settle(page);
    assert.deepEqual((await events(page, 'play-requested')).map((d) => d.item.id), [4]);
    await page.close();
  });
});

describe('waveforms of libraries under analysis', () => {
  test('rows without a waveform wait with a spinner while their library is analysed, then are asked again', async () => {
    const page = await harnessPage({ width: 1200, height: 400 });
    await list(page, { rows: ROWS.slice(0, 2) }, (f) => f.reply('get_waveform_peaks', []));
    await waitCalls(page, 'get_waveform_peaks');
    await page.evaluate(() => (document.querySelector('result-list').embeddingLibraries = new Map([[1, { processed: 1 }]])));
    await page.locator('result-list .row[data-key="1:1"] .spinner').waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => {
      window.__fake.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [{ min: [-0.5, -0.2], max: [0.5, 0.3] }] } }]);
      document.querySelector('result-list').embeddingLibraries = new Map();
    });
    // Asked again once the analysis is over (flushes are a few seconds apart).
    await page.locator('result-list .row[data-key="1:1"] canvas.wave').waitFor();
    const asked = await calls(page, 'get_waveform_peaks');
    assert.deepEqual(asked.at(-1).keys, [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 2 }]);
    await page.close();
  });
});

describe('collection order', () => {
  test('numbers carry ranks; dragging selected rows by their numbers asks to move them before the next unmoved row', async () => {
    const page = await harnessPage({ width: 1200, height: 500 });
    await list(page, { intrinsicOrder: true, manualReorder: true, sort: { key: '__number', direction: 'asc' },
      numberRank: { '1:1': 10 }, collectionOrigins: { '1:1': { name: 'Doors', count: 3, names: ['Doors', 'Wood', 'Foley'] } } });
    await page.evaluate(() => document.querySelector('result-list').addEventListener('reorder-items-requested',
      (e) => window.__events.push({ name: 'reorder', detail: e.detail })));
    assert.equal(await page.locator('result-list .row[data-key="1:1"] [data-col="__number"]').textContent().then((t) => t.replace(/\D/g, '')), '10');
    assert.equal(await page.locator('result-list .row[data-key="1:2"] [data-col="__number"]').textContent().then((t) => t.replace(/\D/g, '')), '2');
    assert.equal((await page.locator('result-list .row[data-key="1:1"] [data-col="__collection"]').textContent()).trim(), 'Doors +2');
    await page.locator('result-list .row[data-key="1:1"]').click();
    await page.locator('result-list .row[data-key="1:2"]').click({ modifiers: ['Shift'] });
    // Rows 1 and 2 dragged below row 4 (the gap before row 5).
    const grip = await page.locator('result-list .row[data-key="1:1"] [data-col="__number"]').boundingBox();
    const target = await page.locator('result-list .row[data-key="1:5"]').boundingBox();
    await page.mouse.move(grip.x + 5, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + 5, grip.y + 20);
    await page.mouse.move(grip.x + 5, target.y + 2);
    await page.locator('result-list .row-line').waitFor({ timeout: WAIT_MS });
    await page.mouse.up();
    const [moved] = await events(page, 'reorder');
    assert.deepEqual(moved, { moved: [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 2 }], before: { libraryId: 1, fileId: 5 } });
    assert.equal(await page.locator('result-list .row.selected').count(), 2, 'the drop selects nothing new');
    await page.close();
  });
});

describe('result list menu and copying', () => {
  test('files copied are the real paths, paths copied the display ones, info is a table even without metadata', async () => {
    const page = await harnessPage({ width: 1200, height: 600 });
    await page.evaluate(async () => {
      const { setPathDisplayMappings } = await import('/src/scope/display-path.ts');
      setPathDisplayMappings([{ rootPath: '/sfx', displayPath: '/media/usb/sfx' }]);
    });
    await list(page, {}, (f) => f.reply('copy_files_to_clipboard', null).fail('get_files_metadata_batch', 'database busy')
      .reply('get_tag_tree', []).reply('get_collection_tree', { folders: [], collections: [] }));
    await page.locator('result-list .row[data-key="1:1"]').click();
    await page.locator('result-list .row[data-key="1:2"]').click({ modifiers: ['Shift'] });
    assert.match(await page.locator('result-list .row[data-key="1:1"]').getAttribute('title'), /^\/media\/usb\/sfx\//);
    for (const id of ['copy-files', 'copy-paths', 'copy-info']) {
      await page.locator('result-list .row[data-key="1:2"]').click({ button: 'right' });
      await menuItem(page, id).click();
    }
    await waitCalls(page, 'copy_files_to_clipboard');
    assert.deepEqual(await calls(page, 'copy_files_to_clipboard'), [{ paths: ['/sfx/doors/door_a.wav', '/sfx/doors/door_b.wav'] }]);
    await page.waitForFunction(() => window.__copied.length === 2, null, { timeout: WAIT_MS });
    const [paths, info] = await page.evaluate(() => window.__copied);
    assert.equal(paths, '/media/usb/sfx/doors/door_a.wav\n/media/usb/sfx/doors/door_b.wav');
    const lines = info.split('\n').map((l) => l.split('\t'));
    assert.equal(lines.length, 3);
    assert.equal(lines[1][0], 'door_a.wav');
    assert.equal(lines[2][3], '00:03.0');
    assert.equal(lines[2][18], '/media/usb/sfx/doors/door_b.wav');
    await page.close();
  });

  test('showing 200 rows in the file manager makes a bounded number of calls; a failure is one toast', async () => {
    const page = await harnessPage({ width: 1200, height: 600 });
    const many = Array.from({ length: 200 }, (_, i) => row(i + 1, `s${i}.wav`, { absolutePath: `/sfx/f${i % 30}/s${i}.wav` }));
    await list(page, { rows: many }, (f) => f.fail('reveal_in_file_manager', 'no file manager').reply('get_tag_tree', [])
      .reply('get_collection_tree', { folders: [], collections: [] }));
    await page.locator('result-list .row').first().click();
    await page.locator('result-list .scroller').press('Control+KeyA');
    await page.locator('result-list .row').nth(2).click({ button: 'right' });
    await menuItem(page, 'reveal').click();
    await page.locator('ov-toast .toast.error >> text=/no file manager/').waitFor({ timeout: WAIT_MS });
    const shown = await calls(page, 'reveal_in_file_manager');
    assert.ok(shown.length >= 1 && shown.length <= 10, `bounded: ${shown.length}`);
    assert.equal(await page.locator('ov-toast .toast.error').count(), 1);
    await page.close();
  });

  test('the menu checks the selection, rates it, and on the empty area clears the selection leaving only Stop', async () => {
    const page = await harnessPage({ width: 1200, height: 600 });
    await list(page, { checkedKeys: ['1:1'], indexGeneration: 7, ownCollectionId: 9, itemsRemovable: true },
      (f) => f.reply('get_tag_tree', []).reply('get_collection_tree', { folders: [], collections: [] })
        .reply('set_file_ratings', { failedLibraryIds: [] }).reply('clipboard_has_files', true));
    await page.locator('result-list .row[data-key="1:1"]').click();
    await page.locator('result-list .row[data-key="1:2"]').click({ modifiers: ['Shift'] });
    await page.locator('result-list .row[data-key="1:1"]').click({ button: 'right' });
    assert.equal(await menuItem(page, 'check-toggle').locator('.label').textContent(), 'チェックを外す');
    await menuItem(page, 'check-toggle').click();
    // One of the two was checked: both get checked.
    assert.deepEqual((await events(page, 'check-toggle')).map((d) => [d.items.map((i) => i.id), d.add]), [[[1, 2], true]]);
    await page.locator('result-list .row[data-key="1:1"]').click({ button: 'right' });
    await menuItem(page, 'rating').hover();
    await menuItem(page, 'rating:4').waitFor({ timeout: WAIT_MS });
    await shot(page, 'results-menu-dark');
    await menuItem(page, 'rating:4').click();
    await waitCalls(page, 'set_file_ratings');
    assert.deepEqual(await calls(page, 'set_file_ratings'), [{ items: [{ libraryId: 1, fileId: 1, ordinal: 0 }, { libraryId: 1, fileId: 2, ordinal: 0 }],
      rating: 4, indexGeneration: 7 }]);
    await page.locator('result-list .row[data-key="1:1"] [data-col="filename"]').waitFor({ timeout: WAIT_MS });
    await page.locator('result-list .row[data-key="1:1"]').click({ button: 'right' });
    await menuItem(page, 'remove-items').click();
    await page.locator('result-list .scroller').press('Delete');
    const removeAsked = { keys: [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 2 }] };
    assert.deepEqual(await events(page, 'remove-items-requested'), [removeAsked, removeAsked]);
    const box = await page.locator('result-list .scroller').boundingBox();
    await page.mouse.click(box.x + 100, box.y + box.height - 20, { button: 'right' });
    await menuItem(page, 'stop').waitFor({ timeout: WAIT_MS });
    const enabled = await page.locator('result-list ov-context-menu .item:not(.disabled)').evaluateAll((els) => els.map((e) => e.dataset.testid));
    assert.deepEqual(enabled, ['stop']);
    assert.equal(await page.locator('result-list .row.selected').count(), 0);
    await menuItem(page, 'stop').click();
    assert.equal((await events(page, 'stop-requested')).length, 1);
    await page.close();
  });
});

test('a list given no index generation rates with the current one', async () => {
  const page = await harnessPage({ width: 1200, height: 600 });
  await list(page, {}, (f) => f.reply('get_tag_tree', []).reply('get_collection_tree', { folders: [], collections: [] })
    .reply('get_index_status', { generation: 12, activeRebuilds: 0 }).reply('set_file_ratings', { failedLibraryIds: [3] }));
  await page.locator('result-list .row[data-key="1:3"]').click({ button: 'right' });
  await menuItem(page, 'rating').hover();
  await menuItem(page, 'rating:5').click();
  await page.locator('ov-toast .toast.error >> text=一部のライブラリで評価を更新できませんでした').waitFor({ timeout: WAIT_MS });
  assert.deepEqual(await calls(page, 'set_file_ratings'), [{ items: [{ libraryId: 1, fileId: 3, ordinal: 0 }], rating: 5, indexGeneration: 12 }]);
  await page.close();
});

// The rows show a rating only where the program stored it; the notice says why the rest was not.
test('a rating shows on the rows whose library stored it, and the notice gives the reason for the others', async () => {
  const cause = { kind: 'held', file: 'libs/x/meta.db' };
  const held = 'ライブラリのデータベース (データフォルダの libs/x/meta.db) を別のプログラム';
  const cases = [
    ['both libraries stored it', { failedLibraryIds: [], updatedCount: 2 }, { '1:3': '評価 5/5', '2:6': '評価 5/5' }, null],
    ['one library held', { failedLibraryIds: [2], updatedCount: 1, failedCause: cause }, { '1:3': '評価 5/5', '2:6': '評価 0/5' }, held],
    ['every library held', { failedLibraryIds: [1, 2], updatedCount: 0, failedCause: cause }, { '1:3': '評価 3/5', '2:6': '評価 0/5' }, held],
  ];
  for (const [name, answer, shown, reason] of cases) {
    const page = await harnessPage({ width: 1200, height: 600 });
    const rows = [row(3, 'door_c.wav'), row(6, 'door_f.wav', { libraryId: 2, libraryName: 'Ambience' })];
    await list(page, { rows, indexGeneration: 7, columnConfig: { order: [], visibility: { title: true, rating: true, waveform: false }, widths: {} } },
      (f) => f.reply('get_tag_tree', []).reply('get_collection_tree', { folders: [], collections: [] }).reply('clipboard_has_files', false));
    await page.evaluate((a) => window.__fake.reply('set_file_ratings', a), answer);
    await page.locator('result-list .row[data-key="1:3"]').click();
    await page.locator('result-list .row[data-key="2:6"]').click({ modifiers: ['Shift'] });
    await page.locator('result-list .row[data-key="1:3"]').click({ button: 'right' });
    await menuItem(page, 'rating').hover();
    await menuItem(page, 'rating:5').click();
    await waitCalls(page, 'set_file_ratings');
    // The answer has been read once its notice shows, or the first row's stars.
    if (reason) await page.locator('ov-toast .toast.error').filter({ hasText: reason }).waitFor({ timeout: WAIT_MS });
    else await page.locator('result-list .row[data-key="1:3"] [data-col="rating"][aria-label="評価 5/5"]').waitFor({ timeout: WAIT_MS });
    await settle(page);
    for (const [key, label] of Object.entries(shown))
      assert.equal(await page.locator(`result-list .row[data-key="${key}"] [data-col="rating"]`).getAttribute('aria-label'), label, `${name}: ${key}`);
    if (!reason) assert.equal(await page.locator('ov-toast .toast.error').count(), 0, name);
    await page.close();
  }
});

describe('result list in the window', () => {
  test('a column moved by its header is kept in the saved layout', async () => {
    const page = await harnessPage({ width: 1300, height: 600 });
    await page.evaluate(async (rows) => {
      const f = window.__fake;
      f.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'] }));
      f.reply('search_files', { files: rows, indexGeneration: 1 });
      await window.__load('shell');
      document.body.append(document.createElement('app-shell'));
    }, ROWS);
    const input = page.locator('app-shell search-bar input');
    await input.fill('door');
    await input.press('Enter');
    await page.locator('app-shell result-list .row').first().waitFor({ timeout: WAIT_MS });
    const from = await page.locator('app-shell result-list .header [data-key="sampleRate"]').boundingBox();
    const to = await page.locator('app-shell result-list .header [data-key="duration"]').boundingBox();
    await dragBy(page, page.locator('app-shell result-list .header [data-key="sampleRate"]'), to.x + 5 - (from.x + 20));
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => {
      const order = JSON.parse(c.payload).columnConfig?.order ?? [];
      return order.indexOf('sampleRate') >= 0 && order.indexOf('sampleRate') + 1 === order.indexOf('duration');
    }), null, { timeout: WAIT_MS });
    assert.deepEqual(await page.locator('app-shell result-list .header [role="columnheader"]').evaluateAll((els) => els.slice(0, 3).map((e) => e.dataset.key)),
      ['filename', 'sampleRate', 'duration']);
    await page.close();
  });
});

describe('result list screenshots', () => {
  for (const theme of ['dark', 'light']) {
    test(`${theme}: checked, grey, selected and playing rows with metadata columns`, async () => {
      const page = await harnessPage({ width: 1200, height: 360, theme });
      await list(page, {
        checkedKeys: ['1:2', '1:4'], greyKeys: ['1:3'], playingKey: '1:1', query: 'door',
        columnConfig: { order: [], visibility: { title: true, rating: true, waveform: false, bitDepth: false }, widths: {} },
      }, (f) => f.reply('get_files_metadata_batch', [1, 2, 3, 4, 5].map((id) => ({ libraryId: 1, fileId: id,
        title: id === 4 ? null : `Wooden door ${id}`, artist: null, description: null, genre: null, ucs: null, tags: [], tagIds: [] }))));
      await page.locator('result-list .row[data-key="1:2"]').click();
      await page.locator('result-list [data-col="title"] mark.hit').first().waitFor({ timeout: WAIT_MS });
      await shot(page, `results-${theme}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});
