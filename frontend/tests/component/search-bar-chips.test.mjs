// The search bar on its own in headless Chromium: what narrows the search
// around the text (scope, tag and seed chips with their overflow), the clear
// and scope buttons, Backspace, and the keys and pointer of the keyword history.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, settle } from './browser-support.mjs';

const lib = (id, name, color = null) => ({ ref: { kind: 'lib', id, libraryId: id }, name, color, libraryIds: [id] });
const dir = (id, libraryId, name) => ({ ref: { kind: 'dir', id, libraryId }, name, color: null, libraryIds: [libraryId], path: name });
const tag = (id, label, color = null) => ({ id, label, color });
const SEED = { libraryId: 1, fileId: 7, fileName: 'door_slam.wav' };

// A bar of the given properties in a page of its own; every event it sends is kept in window.__seen.
async function bar(props = {}, { width = 1000, height = 600, clock = false } = {}) {
  const page = await harnessPage({ width, height, harness: 'harness', clock });
  await page.evaluate(async (p) => {
    await window.__load('shell');
    window.__seen = [];
    const el = document.createElement('search-bar');
    Object.assign(el, p);
    el.style.maxWidth = 'none';
    for (const name of ['query-input', 'query-changed', 'clear-all', 'scope-menu-requested', 'scope-removed', 'tag-removed', 'similar-cleared',
      'similar-seed-play-requested', 'similar-seed-menu-requested']) {
      document.addEventListener(name, (e) => window.__seen.push([name, e.detail ?? null, e.defaultPrevented]));
    }
    document.body.append(el);
    await el.updateComplete;
  }, props);
  return page;
}

const seen = (page) => page.evaluate(() => window.__seen.map(([n, d]) => [n, d]));
const inBar = (page, fn, arg) => page.evaluate(([f, a]) => new Function('root', 'arg', `return (${f})(root, arg)`)(document.querySelector('search-bar').shadowRoot, a), [fn.toString(), arg]);
const set = (page, props) => page.evaluate(async (p) => {
  const el = document.querySelector('search-bar');
  Object.assign(el, p);
  await el.updateComplete;
}, props);

describe('the search bar row', () => {
  test('clear first, then the scope button, the scope chips, the tag chips, the seed chip and the box; clear is disabled with nothing to clear', async () => {
    const page = await bar();
    const order = () => inBar(page, (r) => [...r.querySelector('.box').children].map((c) => c.className || c.localName));
    assert.deepEqual(await order(), ['clear', 'sep', 'scope', 'input']);
    assert.equal(await inBar(page, (r) => r.querySelector('.clear').disabled), true);
    assert.deepEqual(await inBar(page, (r) => [r.querySelector('.scope').getAttribute('aria-label'), r.querySelector('.scope').title]),
      ['ライブラリ / タグを選択', 'ライブラリ / タグを選択']);
    await set(page, { scopeNodes: [lib(1, 'Foley', '#ff0000')], selectedTags: [tag(5, 'Impact / Metal', '#00ff00')], similarSeed: SEED });
    assert.deepEqual(await order(), ['clear', 'sep', 'scope', 'scope-chips', 'tag-chips', 'seed', 'input']);
    assert.equal(await inBar(page, (r) => r.querySelector('.clear').disabled), false);
    for (const [what, props] of [['a typed word', { value: 'x' }], ['a tag', { selectedTags: [tag(1, 'A')] }], ['a seed', { similarSeed: SEED }]]) {
      await set(page, { scopeNodes: [], selectedTags: [], similarSeed: null, value: '', ...props });
      assert.equal(await inBar(page, (r) => r.querySelector('.clear').disabled), false, what);
    }
  });

  test('the scope button asks for the scope menu under itself, a context click on the box at the pointer', async () => {
    const page = await bar({ scopeNodes: [lib(1, 'Foley')] });
    const r = await inBar(page, (root) => root.querySelector('.scope').getBoundingClientRect().toJSON());
    await page.locator('search-bar .scope').click();
    await page.locator('search-bar input').click({ button: 'right', position: { x: 20, y: 5 } });
    const box = await page.locator('search-bar input').boundingBox();
    const asked = await seen(page);
    assert.deepEqual(asked.map(([n]) => n), ['scope-menu-requested', 'scope-menu-requested']);
    assert.deepEqual(asked[0][1], { x: r.left, y: r.bottom + 2 });
    // The pointer's place, to the pixel the page reports.
    assert.ok(Math.abs(asked[1][1].x - (box.x + 20)) < 1 && Math.abs(asked[1][1].y - (box.y + 5)) < 1, JSON.stringify(asked[1][1]));
    assert.equal(await page.evaluate(() => window.__seen[1][2]), false, 'the request itself is not the browser menu');
  });

  test('the seed chip stands in the bar while a similar search is shown, the box without placeholder; its × leaves the search', async () => {
    const page = await bar({ similarSeed: SEED });
    assert.equal(await inBar(page, (r) => r.querySelector('ov-chip.seed').textContent.trim()), 'door_slam.wav');
    assert.equal(await inBar(page, (r) => r.querySelector('ov-chip.seed').getAttribute('kind')), 'similarSeed');
    assert.equal(await inBar(page, (r) => r.querySelector('input').placeholder), '');
    await page.locator('search-bar ov-chip.seed .x').click();
    await page.locator('search-bar ov-chip.seed').dblclick();
    assert.deepEqual((await seen(page)).map(([n]) => n), ['similar-cleared', 'similar-seed-play-requested']);
    await set(page, { similarSeed: null });
    assert.equal(await inBar(page, (r) => r.querySelector('input').placeholder), 'キーワード検索 (Enter で実行)');
  });

  for (const [what, props, want] of [
    ['a seed goes before the tags', { similarSeed: SEED, selectedTags: [tag(1, 'A')], scopeNodes: [lib(1, 'Foley')] }, [['similar-cleared', null]]],
    ['then the last tag', { selectedTags: [tag(1, 'A'), tag(2, 'B')], scopeNodes: [lib(1, 'Foley')] }, [['tag-removed', { id: 2 }]]],
    ['then the last scope node', { scopeNodes: [lib(1, 'Foley'), dir(9, 1, 'doors')] }, [['scope-removed', { key: 'dir:1:9' }]]],
    ['with nothing, nothing', {}, []],
  ]) {
    test(`Backspace in an empty box: ${what}`, async () => {
      const page = await bar(props);
      await page.evaluate(() => document.querySelector('search-bar').shadowRoot.querySelector('input').addEventListener('keydown', (e) => {
        setTimeout(() => window.__seen.push(['prevented', e.defaultPrevented]));
      }));
      await page.locator('search-bar input').press('Backspace');
      await settle(page);
      const events = await page.evaluate(() => window.__seen);
      assert.deepEqual(events.filter(([n]) => n !== 'prevented').map(([n, d]) => [n, d]), want);
      assert.deepEqual(events.find(([n]) => n === 'prevented'), ['prevented', want.length > 0], 'the key is kept only when something went');
    });
  }

  test('Backspace in a box with text only deletes a character', async () => {
    const page = await bar({ selectedTags: [tag(1, 'A')] });
    await page.locator('search-bar input').fill('ab');
    await page.locator('search-bar input').press('Backspace');
    assert.equal(await page.locator('search-bar input').inputValue(), 'a');
    assert.deepEqual((await seen(page)).map(([n]) => n), ['query-input', 'query-input']);
  });
});

describe('the keyword history list', () => {
  const HISTORY = { history: ['snare', 'kick'] };
  const listState = (page) => inBar(page, (r) => {
    const ul = r.querySelector('.history');
    return ul ? { label: ul.getAttribute('aria-label'), hl: [...ul.querySelectorAll('li')].findIndex((li) => li.classList.contains('hl')) } : null;
  });

  test('a printable key on a highlighted entry gives the entry with that key, the caret at its end, and closes the list', async () => {
    const page = await bar(HISTORY);
    const input = page.locator('search-bar input');
    await input.focus();
    await input.press('ArrowDown');
    assert.deepEqual(await listState(page), { label: '検索キーワード履歴', hl: 0 });
    await input.press('k');
    assert.equal(await input.inputValue(), 'snarek');
    assert.equal(await listState(page), null);
    assert.deepEqual(await seen(page), [['query-input', { query: 'snarek' }]]);
    assert.equal(await inBar(page, (r) => r.querySelector('input').selectionStart), 6);
    // An upper-case letter reads through its Shift.
    await input.fill('');
    await input.press('ArrowDown');
    await input.press('ArrowDown');
    await input.press('Shift+K');
    assert.equal(await input.inputValue(), 'kickK');
  });

  for (const [what, keys, want] of [
    ['Up with the list closed opens it on the last entry', ['ArrowUp'], 1],
    ['Down, Down, Down with two entries: first, second, none', ['ArrowDown', 'ArrowDown', 'ArrowDown'], -1],
    ['Up from none goes to the last entry', ['ArrowDown', 'ArrowUp', 'ArrowUp'], 1],
    ['Alt, Ctrl and Meta arrows are not the list\'s', ['Alt+ArrowDown', 'Control+ArrowUp', 'Meta+ArrowDown'], null],
    ['another key takes the highlight away and leaves the list open', ['ArrowDown', 'ArrowLeft'], -1],
  ]) {
    test(`${what}`, async () => {
      const page = await bar(HISTORY);
      const input = page.locator('search-bar input');
      await input.focus();
      for (const k of keys) await input.press(k);
      const state = await listState(page);
      assert.deepEqual(state === null ? null : state.hl, want);
    });
  }

  test('Enter without a highlight runs the box text; with one, runs the entry', async () => {
    const page = await bar(HISTORY);
    const input = page.locator('search-bar input');
    await input.fill('door');
    for (const k of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter', 'ArrowDown', 'ArrowDown', 'Enter']) await input.press(k);
    assert.deepEqual((await seen(page)).filter(([n]) => n === 'query-changed'),
      [['query-changed', { query: 'door', source: 'enter' }], ['query-changed', { query: 'kick', source: 'history' }]]);
  });

  test('a press in the unfocused box opens the list without a highlight; a press elsewhere closes it; a click on an entry runs it', async () => {
    const page = await bar(HISTORY);
    await page.locator('search-bar input').click();
    assert.deepEqual(await listState(page), { label: '検索キーワード履歴', hl: -1 });
    await page.locator('search-bar input').press('Escape');
    assert.equal(await listState(page), null);
    await page.locator('search-bar input').click();
    assert.equal(await listState(page), null, 'a press in the box that has the focus leaves the list closed');
    await page.mouse.click(900, 500);
    await page.locator('search-bar input').click();
    assert.ok(await listState(page));
    await page.evaluate(() => document.querySelector('search-bar').shadowRoot.querySelector('input').focus());
    await page.mouse.click(900, 500);
    assert.equal(await listState(page), null, 'a press outside the bar closes it');
    await page.locator('search-bar input').click();
    await page.locator('search-bar li >> text=kick').click();
    assert.deepEqual((await seen(page)).at(-1), ['query-changed', { query: 'kick', source: 'history' }]);
    assert.equal(await inBar(page, (r) => r.activeElement?.localName), 'input', 'the entry did not take the focus');
  });

  test('the executed query takes the box and closes the list; setValue runs its text as the program\'s, showValue only shows it', async () => {
    const page = await bar(HISTORY);
    const input = page.locator('search-bar input');
    await input.fill('door');
    await input.press('ArrowDown');
    await set(page, { query: 'rain' });
    assert.equal(await input.inputValue(), 'rain');
    assert.equal(await listState(page), null);
    await page.evaluate(async () => {
      const el = document.querySelector('search-bar');
      el.showValue('*');
      await el.updateComplete;
      window.__shown = el.shadowRoot.querySelector('input').value;
      el.setValue('wind');
    });
    assert.equal(await page.evaluate(() => window.__shown), '*');
    assert.deepEqual((await seen(page)).filter(([n]) => n === 'query-changed'), [['query-changed', { query: 'wind', source: 'program' }]]);
  });

  test('text pasted with line breaks becomes one line', async () => {
    const page = await bar();
    await page.locator('search-bar input').focus();
    await page.evaluate(() => {
      const input = document.querySelector('search-bar').shadowRoot.querySelector('input');
      input.value = 'door\nslam';
      input.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true }));
    });
    assert.deepEqual(await seen(page), [['query-input', { query: 'doorslam' }]]);
  });
});

describe('scope and tag chips', () => {
  const chipsIn = (page, sel) => inBar(page, (r, s) => {
    const host = r.querySelector(s);
    return [...host.shadowRoot.children].filter((c) => c.localName === 'ov-chip' || c.classList.contains('more')).map((c) => c.textContent.trim());
  }, sel);

  test('a scope chip shows its kind\'s icon with its colour mark; a tag chip its colour and its path with the ancestors muted', async () => {
    const page = await bar({ scopeNodes: [lib(1, 'Foley', '#ff0000'), dir(9, 1, 'doors')], selectedTags: [tag(5, 'Impact / Metal', '#00ff00')] });
    const scope = await inBar(page, (r) => [...r.querySelector('scope-chips').shadowRoot.querySelectorAll('ov-chip')].map((c) => ({
      key: c.dataset.key, icon: !!c.querySelector('.kind svg'), mark: c.querySelector('.mark')?.style.background ?? null, name: c.textContent.trim() })));
    assert.deepEqual(scope, [
      { key: 'lib:1', icon: true, mark: 'rgb(255, 0, 0)', name: 'Foley' },
      { key: 'dir:1:9', icon: true, mark: null, name: 'doors' },
    ]);
    const t = await inBar(page, (r) => {
      const c = r.querySelector('tag-chips').shadowRoot.querySelector('ov-chip');
      const inner = c.shadowRoot.querySelector('.chip');
      return { muted: c.querySelector('.ancestor').textContent, name: c.querySelector('.name').textContent, bg: inner.style.getPropertyValue('--chip-bg') };
    });
    assert.deepEqual(t, { muted: 'Impact / ', name: 'Metal', bg: 'rgba(0, 255, 0, 0.16)' });
  });

  test('each chip\'s × reports what it stands for', async () => {
    const page = await bar({ scopeNodes: [lib(1, 'Foley'), lib(2, 'Rain')], selectedTags: [tag(5, 'Metal')] });
    await page.locator('search-bar scope-chips ov-chip[data-key="lib:2"] .x').click();
    await page.locator('search-bar tag-chips ov-chip .x').click();
    assert.deepEqual(await seen(page), [['scope-removed', { key: 'lib:2' }], ['tag-removed', { id: 5 }]]);
  });

  test('a reference whose node is gone shows its name in italics with a warning sign, and one without a key cannot be removed', async () => {
    const page = await bar();
    await page.evaluate(async () => {
      const el = document.createElement('scope-chips');
      el.removable = true;
      el.items = [{ kind: 'dir', name: '不明', key: 'dir:1:4', color: null, broken: true }, { kind: 'library', name: 'Kept', color: null }];
      document.body.append(el);
      await el.updateComplete;
    });
    const chips = await page.evaluate(() => [...document.querySelector('scope-chips').shadowRoot.querySelectorAll('ov-chip')].map((c) => {
      const b = c.querySelector('.broken');
      return { text: c.textContent.trim(), italic: b ? getComputedStyle(b).fontStyle : null, removable: c.removable };
    }));
    assert.deepEqual(chips, [{ text: '不明 ⚠', italic: 'italic', removable: true }, { text: 'Kept', italic: null, removable: false }]);
  });

  for (const [what, sel, props, shown, more] of [
    ['six tags with max 5: five chips and +1', 'tag-chips', { selectedTags: [1, 2, 3, 4, 5, 6].map((i) => tag(i, `T${i}`)) }, 5, ['+1', '他 1 件のタグ']],
    ['four scope nodes with max 3: three chips and +1', 'scope-chips', { scopeNodes: [1, 2, 3, 4].map((i) => lib(i, `L${i}`)) }, 3, ['+1', '他 1 件の対象']],
  ]) {
    test(`overflow: ${what}; hovering it shows the rest`, async () => {
      const page = await bar(props);
      const chips = await chipsIn(page, sel);
      assert.equal(chips.length, shown + 1);
      const label = await inBar(page, (r, s) => {
        const m = r.querySelector(s).shadowRoot.querySelector('.more');
        return [m.textContent.trim(), m.getAttribute('aria-label'), m.title, m.tabIndex];
      }, sel);
      assert.deepEqual(label, [...more, more[1], 0]);
      await page.locator(`search-bar ${sel} .more`).hover();
      const rest = await inBar(page, (r, s) => [...r.querySelector(s).shadowRoot.querySelectorAll('.more-panel ov-chip')].map((c) => c.textContent.trim()), sel);
      assert.equal(rest.length, 1);
    });
  }

  test('the +N panel: opened by focus too, at most 320 px wide, kept inside the window, open while the pointer moves into it, closed 150 ms after it leaves', async () => {
    const page = await bar({ selectedTags: [1, 2, 3, 4, 5, 6, 7].map((i) => tag(i, `Long tag name number ${i}`)) }, { width: 700, height: 400, clock: true });
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const panel = () => inBar(page, (r) => {
      const p = r.querySelector('tag-chips').shadowRoot.querySelector('.more-panel');
      if (!p) return null;
      const b = p.getBoundingClientRect();
      return { left: b.left, top: b.top, width: b.width, maxWidth: getComputedStyle(p).maxWidth };
    });
    await page.evaluate(() => document.querySelector('search-bar').shadowRoot.querySelector('tag-chips').shadowRoot.querySelector('.more').focus());
    const more = await inBar(page, (r) => r.querySelector('tag-chips').shadowRoot.querySelector('.more').getBoundingClientRect().toJSON());
    const at = await panel();
    assert.equal(at.maxWidth, '320px');
    assert.ok(at.width <= 320);
    assert.equal(at.left, Math.max(4, Math.min(more.left, 700 - 332)));
    assert.equal(at.top, Math.min(more.bottom + 4, 400 - 60));
    await page.evaluate(() => document.querySelector('search-bar').shadowRoot.querySelector('tag-chips').shadowRoot.querySelector('.more').blur());
    await page.clock.runFor(200);
    assert.equal(await panel(), null, 'closed after the focus left');
    // Hover, then into the panel within 150 ms: it stays.
    await page.locator('search-bar tag-chips .more').hover();
    assert.ok(await panel());
    await page.evaluate(() => {
      const more = document.querySelector('search-bar').shadowRoot.querySelector('tag-chips').shadowRoot.querySelector('.more');
      more.dispatchEvent(new PointerEvent('pointerleave'));
    });
    await page.clock.runFor(100);
    await page.evaluate(() => document.querySelector('search-bar').shadowRoot.querySelector('tag-chips').shadowRoot.querySelector('.more-panel')
      .dispatchEvent(new PointerEvent('pointerenter')));
    await page.clock.runFor(300);
    assert.ok(await panel(), 'the pointer reached the panel in time');
    await page.evaluate(() => document.querySelector('search-bar').shadowRoot.querySelector('tag-chips').shadowRoot.querySelector('.more-panel')
      .dispatchEvent(new PointerEvent('pointerleave')));
    await page.clock.runFor(149);
    assert.ok(await panel(), 'not yet');
    await page.clock.runFor(2);
    assert.equal(await panel(), null);
    assert.deepEqual(page.errors, []);
  });
});

