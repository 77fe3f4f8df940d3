// The views in headless Chromium against the fake back end: the shared controls, shortcut settings, library sets, licences and progress.
// What a person types, sees and hears, and what the native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, harness, row } from './views-support.mjs';
import { shot } from './browser-support.mjs';

describe('shared controls', () => {
  test('tabs reorder by drag within their group; a short press is a click', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('controls');
      const bar = document.createElement('ov-tab-bar');
      bar.reorderable = true;
      bar.innerHTML = '<ov-tab data-group="pin">A</ov-tab><ov-tab data-group="pin">B</ov-tab><ov-tab data-group="pin">C</ov-tab><ov-tab data-group="collection">X</ov-tab>';
      document.body.appendChild(bar);
      window.__events = [];
      bar.addEventListener('tab-reorder', (e) => window.__events.push(['reorder', e.detail]));
      bar.addEventListener('tab-click', (e) => window.__events.push(['click', e.target.textContent]));
    });
    const box = async (i) => page.locator('ov-tab').nth(i).boundingBox();
    const a = await box(0);
    const c = await box(2);
    const x = await box(3);
    // A 3 px wobble is a click.
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(a.x + 8, a.y + 5);
    await page.mouse.up();
    // A onto the right half of C: after C.
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(a.x + 40, a.y + 5, { steps: 4 });
    await page.mouse.move(c.x + c.width - 2, c.y + 5, { steps: 4 });
    await page.mouse.up();
    // A onto the other group's tab: refused.
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(x.x + 3, x.y + 5, { steps: 6 });
    await page.mouse.up();
    const events = await page.evaluate(() => window.__events);
    assert.deepEqual(events.filter((e) => e[0] === 'reorder'), [['reorder', { from: 0, to: 2, group: 'pin' }]]);
    assert.deepEqual(events.filter((e) => e[0] === 'click').map((e) => e[1]), ['A']);
  });

  test('a label longer than a tab is cut with an ellipsis by the box that holds its text', async () => {
    const page = await harness();
    const cut = await page.evaluate(async () => {
      await window.__load('controls');
      const bar = document.createElement('ov-tab-bar');
      bar.innerHTML = '<ov-tab active>Search results (keyword): glass shattering on a concrete floor</ov-tab><ov-tab>Short</ov-tab>';
      document.body.appendChild(bar);
      const tabs = [...bar.querySelectorAll('ov-tab')];
      await Promise.all(tabs.map((t) => t.updateComplete));
      return tabs.map((t) => {
        const text = t.shadowRoot.querySelector('.text');
        const style = getComputedStyle(text);
        return { width: t.getBoundingClientRect().width, cut: text.scrollWidth > text.clientWidth,
                 ellipsis: style.textOverflow === 'ellipsis' && style.overflow === 'hidden' && style.display === 'block' };
      });
    });
    assert.ok(cut[0].width <= 240, `tab ${cut[0].width} px wide`);
    assert.deepEqual(cut.map((c) => [c.cut, c.ellipsis]), [[true, true], [false, true]]);
    await shot(page, 'tab-long-label');
  });

  test('menus: arrows skip disabled items, Right opens a submenu, Enter selects, a press outside closes', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('controls');
      const menu = document.createElement('ov-menu');
      document.body.appendChild(menu);
      window.__sel = [];
      window.__closed = 0;
      menu.addEventListener('menu-select', (e) => window.__sel.push(e.detail.id));
      menu.addEventListener('menu-closed', () => window.__closed++);
      menu.openAt(20, 20, [
        { id: 'a', label: 'A' },
        { id: 'b', label: 'B', disabled: true },
        { id: 'c', label: 'C', children: [{ id: 'c1', label: 'C1', disabled: true }, { id: 'c2', label: 'C2' }] },
      ]);
      await menu.updateComplete;
    });
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight', 'Enter']) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [window.__sel, window.__closed]), [['c2'], 1]);
    await page.evaluate(() => document.querySelector('ov-menu').openAt(20, 20));
    const outside = await page.evaluate(async () => {
      const b = document.createElement('button');
      document.body.appendChild(b);
      b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, composed: true }));
      const m = document.querySelector('ov-menu');
      return [m.open, m.closedBy(b), m.closedBy(b)];
    });
    assert.deepEqual(outside, [false, true, false]);
  });

  // A submenu of a hundred thousand items (collections, a tag's children):
  // only a window of them is in the page, in their order; scrolling and the
  // arrow keys bring the others, and a branch deep in the level opens its own.
  test('a huge submenu draws only the items in view and scrolls through them all', async () => {
    const N = 100_000;
    const page = await harness();
    await page.evaluate(async (n) => {
      await window.__load('controls');
      const menu = document.createElement('ov-menu');
      document.body.appendChild(menu);
      window.__sel = [];
      menu.addEventListener('menu-select', (e) => window.__sel.push(e.detail.id));
      const level = Array.from({ length: n }, (_, i) => ({ id: `c${i}`, label: `Collection ${i}`, disabled: i % 7 === 3, separatorBefore: i === 5 }));
      level[50_000] = { id: 'f', label: 'Folder 50000', children: [{ id: 'f1', label: 'Inside' }] };
      menu.openAt(20, 20, [{ id: 'add', label: 'Add to Collection', children: level }, { id: 'other', label: 'Other' }]);
      await menu.updateComplete;
    }, N);
    await page.hover('ov-menu .item[data-id="add"]');
    const sub = page.locator('ov-menu .panel[data-level="1"]');
    await sub.locator('.item[data-id="c0"]').waitFor({ timeout: WAIT_MS });
    const drawn = () => page.evaluate(() => {
      const panel = document.querySelector('ov-menu').shadowRoot.querySelector('.panel[data-level="1"]');
      const items = [...panel.querySelectorAll('.item')];
      const r = panel.getBoundingClientRect();
      const seen = items.filter((b) => { const q = b.getBoundingClientRect(); return q.bottom > r.top && q.top < r.bottom; });
      return { count: items.length, ids: items.map((b) => b.dataset.id), seen: seen.map((b) => b.dataset.id), height: r.height, inner: innerHeight };
    });
    let now = await drawn();
    assert.ok(now.count < 100, `${now.count} items in the page for ${N}`);
    assert.ok(now.height <= now.inner - 8, 'the panel fits the window');
    assert.deepEqual(now.ids.slice(0, 7), ['c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6']);
    // Scrolled to the end: the last items, in order, where the panel shows.
    await page.evaluate(() => {
      const panel = document.querySelector('ov-menu').shadowRoot.querySelector('.panel[data-level="1"]');
      panel.scrollTop = panel.scrollHeight;
    });
    await page.waitForFunction(() => !!document.querySelector('ov-menu').shadowRoot.querySelector('.item[data-id="c99999"]'), null, { timeout: WAIT_MS });
    now = await drawn();
    assert.ok(now.count < 100, `${now.count} items at the end`);
    assert.equal(now.seen.at(-1), 'c99999');
    assert.deepEqual(now.ids.slice(-3), ['c99997', 'c99998', 'c99999']);
    // Scrolled to the middle: the branch there opens its own panel beside its item.
    await page.evaluate(() => {
      const panel = document.querySelector('ov-menu').shadowRoot.querySelector('.panel[data-level="1"]');
      const y = [...panel.querySelectorAll('.item')][0].getBoundingClientRect().height;
      panel.scrollTop = 50_000 * y + 9 - 100;
    });
    const folder = sub.locator('.item[data-id="f"]');
    await folder.waitFor({ timeout: WAIT_MS });
    await folder.hover();
    const inside = page.locator('ov-menu .panel[data-level="2"] .item[data-id="f1"]');
    await inside.waitFor({ timeout: WAIT_MS });
    const [f, i] = [await folder.boundingBox(), await inside.boundingBox()];
    assert.ok(Math.abs(f.y - i.y) < 6 && i.x >= f.x + f.width - 8, `the folder's panel beside it (${JSON.stringify([f, i])})`);
    await shot(page, 'menu-huge-submenu');
    // Keys: with nothing active, Up starts at the last enabled item and shows it; disabled ones are skipped.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Escape');
    await page.hover('ov-menu .item[data-id="other"]');
    await page.hover('ov-menu .item[data-id="add"]');
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => !!document.querySelector('ov-menu').shadowRoot.querySelector('.panel[data-level="1"] .item.active[data-id="c99999"]'),
      null, { timeout: WAIT_MS });
    now = await drawn();
    assert.ok(now.seen.includes('c99999'), 'the active item is in view');
    for (const key of ['ArrowUp', 'ArrowUp', 'Enter']) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => window.__sel), [`c${N - 4}`]);
    await page.close();
  });

  // Whether a level has icons or checks is found once for the level: a
  // scroll draws the rows it brings into view, not a look at every item.
  test('scrolling a huge submenu reads each item\'s looks once for the level, not at every step', async () => {
    const N = 45_000;
    const page = await harness();
    await page.evaluate(async (n) => {
      await window.__load('controls');
      const menu = document.createElement('ov-menu');
      document.body.appendChild(menu);
      window.__looks = 0;
      const looked = { get() { window.__looks++; return undefined; }, enumerable: true };
      const level = Array.from({ length: n }, (_, i) => Object.defineProperties({ id: `t${i}`, label: `take ${i}` }, { icon: looked, colorMark: looked }));
      menu.openAt(20, 20, [{ id: 'big', label: 'big', children: level }]);
      await menu.updateComplete;
    }, N);
    await page.hover('ov-menu .item[data-id="big"]');
    await page.locator('ov-menu .panel[data-level="1"] .item[data-id="t0"]').waitFor({ timeout: WAIT_MS });
    const opened = await page.evaluate(() => window.__looks);
    for (let step = 1; step <= 10; step++) {
      await page.evaluate(async (s) => {
        const menu = document.querySelector('ov-menu');
        menu.shadowRoot.querySelector('.panel[data-level="1"]').scrollTop = s * 2000;
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        await menu.updateComplete;
      }, step);
    }
    const drawn = await page.evaluate(() => [...document.querySelector('ov-menu').shadowRoot.querySelectorAll('.panel[data-level="1"] .item')].map((b) => b.dataset.id));
    assert.ok(drawn.includes('t800'), `scrolled to the 800th take: ${drawn.slice(0, 3)}`);
    assert.ok(opened <= 2 * N, `${opened} reads to open ${N} items`);
    assert.equal(await page.evaluate(() => window.__looks), opened, 'ten scroll steps looked at every item again');
    await page.close();
  });

  test('a context menu of actions draws what the shared menu draws: icon, colour mark, tag badge, danger, key', async () => {
    const page = await harness();
    const drawn = await page.evaluate(async () => {
      await window.__load('controls');
      await import('/src/menus/ov-context-menu.ts');
      const { folderIcon } = await import('/src/trees/tree-icons.ts');
      const menu = document.createElement('ov-context-menu');
      document.body.appendChild(menu);
      window.__ran = [];
      menu.show([
        { label: 'Folder', testid: 'folder', icon: folderIcon(), colorMark: '#e5484d', action: () => window.__ran.push('folder') },
        { label: 'Sfx / Doors', testid: 'tag', badge: { color: '#0091ff' } },
        { label: 'Delete', testid: 'delete', danger: true, shortcut: 'Del', separatorBefore: true },
      ], 20, 20);
      await menu.updateComplete;
      const at = (id) => menu.shadowRoot.querySelector(`[data-testid="${id}"]`);
      return {
        icon: !!at('folder').querySelector('.icon svg'),
        mark: getComputedStyle(at('folder').querySelector('.mark')).backgroundColor,
        badge: getComputedStyle(at('tag').querySelector('.label.badge')).borderTopColor,
        muted: at('tag').querySelector('.ancestors')?.textContent,
        danger: getComputedStyle(at('delete')).color === getComputedStyle(document.documentElement).getPropertyValue('--fg-error').trim()
          || at('delete').classList.contains('danger'),
        key: at('delete').querySelector('.shortcut')?.textContent,
      };
    });
    assert.deepEqual(drawn, { icon: true, mark: 'rgb(229, 72, 77)', badge: 'rgb(0, 145, 255)', muted: 'Sfx / ', danger: true, key: 'Del' });
    await page.click('ov-context-menu [data-testid="folder"]');
    assert.deepEqual(await page.evaluate(() => [window.__ran, document.querySelector('ov-context-menu').open]), [['folder'], false]);
    await page.close();
  });

  test('the remove button of a chip removes without clicking the chip; a section card toggles by keyboard', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      await window.__load('controls');
      const chip = document.createElement('ov-chip');
      chip.kind = 'tag';
      chip.color = '#e5484d';
      chip.removable = true;
      chip.textContent = 'Impacts';
      const card = document.createElement('ov-section-card');
      card.heading = 'Info';
      card.textContent = 'body';
      document.body.append(chip, card);
      await chip.updateComplete;
      await card.updateComplete;
      const seen = [];
      chip.addEventListener('click', () => seen.push('chip-click'));
      chip.addEventListener('chip-removed', () => seen.push('removed'));
      card.addEventListener('section-toggled', (e) => seen.push(`open=${e.detail.open}`));
      chip.shadowRoot.querySelector('.x').click();
      card.shadowRoot.querySelector('.header').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await card.updateComplete;
      return { seen, hidden: card.shadowRoot.querySelector('.body').hidden, bg: chip.shadowRoot.querySelector('.chip').style.getPropertyValue('--chip-bg') };
    });
    assert.deepEqual(r, { seen: ['removed', 'open=false'], hidden: true, bg: 'rgba(229, 72, 77, 0.16)' });
  });

  test('an inset icon button fills its whole face while hovered, unless inset-hover keeps the inset', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await import('/src/controls/ov-icon-btn.ts');
      document.body.innerHTML = '<ov-icon-btn id="plain" inset-fill>A</ov-icon-btn> <ov-icon-btn id="kept" inset-fill inset-hover>B</ov-icon-btn>';
      await Promise.all([...document.querySelectorAll('ov-icon-btn')].map((b) => b.updateComplete));
    });
    const clip = (id) => page.evaluate((i) => getComputedStyle(document.getElementById(i).shadowRoot.querySelector('button')).backgroundClip, id);
    assert.deepEqual([await clip('plain'), await clip('kept')], ['content-box', 'content-box']);
    const hovered = [];
    for (const id of ['plain', 'kept']) {
      await page.locator(`#${id}`).hover();
      hovered.push(await clip(id));
    }
    assert.deepEqual(hovered, ['border-box', 'content-box']);
    assert.equal(await page.evaluate(() => document.getElementById('kept').insetHover), true);
  });
});

describe('shortcut settings', () => {
  test('a reserved key and a taken key are refused with a notice; a free key replaces the binding', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('shortcutDialog');
      const d = document.createElement('shortcut-settings-dialog');
      window.__changes = 0;
      d.addEventListener('shortcuts-changed', () => window.__changes++);
      document.body.appendChild(d);
      window.__dialog = d;
    });
    const chip = 'shortcut-settings-dialog [data-action="loop"] .key';
    await page.click(chip);
    await page.keyboard.press('ArrowUp');
    const notice = () => page.locator('shortcut-settings-dialog [data-action="loop"] .capturing').textContent();
    assert.equal(await notice(), 'システムで予約されています');
    assert.equal(await page.locator('shortcut-settings-dialog [data-action="loop"] .capturing.conflict').count(), 1, 'a refusal shows in the conflict style');
    await page.keyboard.press('Space');
    assert.equal(await notice(), '「再生」と競合しています');
    await page.keyboard.press('KeyK');
    assert.equal(await page.locator(chip).textContent(), 'K');
    assert.equal(await page.evaluate(() => window.__changes), 1);
    assert.equal(await page.evaluate(() => window.__dialog.shortcuts.findAction({ code: 'KeyK', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false })), 'loop');
    await page.click('shortcut-settings-dialog [data-action="loop"] .reset');
    assert.equal(await page.locator(chip).textContent(), 'L');
  });

  test('two wheel gestures on one modifier set warn and change nothing', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('shortcutDialog');
      document.body.appendChild(document.createElement('shortcut-settings-dialog'));
    });
    await page.click('shortcut-settings-dialog .tab >> nth=1');
    await page.click('shortcut-settings-dialog [data-gesture="waveScroll"] .seg >> nth=0');
    assert.equal(await page.locator('shortcut-settings-dialog .warning').isVisible(), true);
    const stored = await page.evaluate(() => document.querySelector('shortcut-settings-dialog').mouse.current().waveScroll.ctrlOrCmd);
    assert.equal(stored, false);
  });
});

describe('library sets', () => {
  async function opened(replies) {
    const page = await harness();
    await page.evaluate(async (r) => {
      const f = window.__fake;
      f.reply('load_library_set_prefs', null).reply('list_libraries', [{ id: 1, name: 'Foley', rootPath: '/a', fileCount: 1200 }, { id: 2, name: 'Amb', rootPath: '/b', fileCount: 3 }]);
      f.reply('list_library_sets', { sets: [{ uuid: 'u1', name: 'Work', libraryIds: [1] }, { uuid: 'u2', name: 'Home', libraryIds: [2] }] });
      for (const [k, v] of Object.entries(r)) f.reply(k, v);
      if (r.__failApply) f.fail('apply_library_sets', r.__failApply);
      await window.__load('librarySets');
      const dlg = document.createElement('library-set-dialog');
      window.__applied = 0;
      dlg.addEventListener('library-sets-applied', () => window.__applied++);
      document.body.appendChild(dlg);
      await dlg.openDialog();
    }, replies);
    return page;
  }

  test('deleting a stored set sends its uuid; a new set gets a unique name and every library', async () => {
    const page = await opened({ apply_library_sets: null });
    await page.click('library-set-dialog li[data-key="u2"] .row-menu');
    await page.click('library-set-dialog ov-menu .item[data-id="del:u2"]');
    await page.click('library-set-dialog .new');
    await page.click('library-set-dialog .new');
    await page.click('library-set-dialog .apply');
    await page.waitForFunction(() => window.__applied === 1, null, { timeout: WAIT_MS });
    const [call] = await page.evaluate(() => window.__fake.callsOf('apply_library_sets'));
    assert.deepEqual(call.input, {
      deleted: ['u2'],
      sets: [
        { uuid: 'u1', name: 'Work', libraryIds: [1] },
        { uuid: null, name: '新しいライブラリセット', libraryIds: [1, 2] },
        { uuid: null, name: '新しいライブラリセット (1)', libraryIds: [1, 2] },
      ],
      knownLibraryIds: [1, 2],
    });
  });

  test('a failing apply keeps the dialog open with the error text', async () => {
    const page = await opened({ __failApply: 'database is busy' });
    await page.click('library-set-dialog .apply');
    await page.locator('library-set-dialog .error').filter({ hasText: 'database is busy' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__applied), 0);
    assert.equal(await page.locator('library-set-dialog .dialog').isVisible(), true);
  });
});

describe('licences and progress', () => {
  test('the licence text is shown as text; a failure says so; a full bar shows the count past the total', async () => {
    const page = await harness();
    // Each dialog asks for its text as it opens; the check follows its answer's render.
    const open = async (id) => {
      await page.evaluate(async (i) => {
        await window.__load('license');
        const d = document.createElement('license-dialog');
        d.id = i;
        document.body.appendChild(d);
      }, id);
      await page.waitForFunction((i) => document.getElementById(i).shadowRoot?.querySelector('pre, .error'), id, { timeout: WAIT_MS });
    };
    await page.evaluate(() => window.__fake.reply('get_license_text', 'MIT <b>License</b>'));
    await open('licence-ok');
    await page.evaluate(() => window.__fake.fail('get_license_text', 'nope'));
    await open('licence-failed');
    const r = await page.evaluate(async () => {
      const pre = document.getElementById('licence-ok').shadowRoot.querySelector('pre');
      const d2 = document.getElementById('licence-failed');
      const bar = document.createElement('progress-bar');
      bar.current = 7;
      bar.total = 5;
      document.body.appendChild(bar);
      await bar.updateComplete;
      return {
        text: pre?.textContent, bold: pre?.querySelectorAll('b').length, error: !!d2.shadowRoot.querySelector('.error'),
        fill: bar.shadowRoot.querySelector('.fill').style.width, count: bar.shadowRoot.querySelector('.count').textContent,
      };
    });
    assert.deepEqual(r, { text: 'MIT <b>License</b>', bold: 0, error: true, fill: '100%', count: '7 / 5' });
  });
});
