// The window shell's controllers and its top bar, each on a small host of its
// own in the page: the shortcut dispatch, the layout store and its context,
// the Tab walk inside a dialog, and what the top bar reports.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, waitCalls, WAIT_MS } from './browser-support.mjs';

const page = () => harnessPage({ width: 900, height: 500, harness: 'harness' });

describe('shortcut controller', () => {
  // A host that records what the controller asked of it.
  async function keysHost() {
    const p = await page();
    await p.evaluate(async () => {
      const fixture = await import('/tests/component/shell-controllers-fixture.ts');
      const { registerModal, unregisterModal } = await import('/src/core/modal.ts');
      window.__modal = { registerModal, unregisterModal };
      window.__fixture = fixture;
      document.body.append(document.createElement('keys-host'));
    });
    return p;
  }

  const cases = [
    // [name, where the focus is, key, what the host is asked, default prevented]
    ['Space plays from the page', 'body', 'Space', ['playback:play'], true],
    ['Space types in a text field', 'text', 'Space', [], false],
    ['Space in a check box still plays', 'check', 'Space', ['playback:play'], true],
    ['Ctrl+F focuses the search box from a text field too', 'text', 'Control+KeyF', ['global:focusSearch'], true],
    ['Alt+Left walks the history back', 'body', 'Alt+ArrowLeft', ['global:historyBack'], true],
    ['Ctrl+C copies the list\'s files', 'body', 'Control+KeyC', ['other:copyFiles'], true],
    ['an unbound key asks nothing', 'body', 'KeyQ', [], false],
    ['Tab goes to the focus zones', 'body', 'Tab', ['tab:false'], true],
    ['Ctrl+R (reload) is kept from the web view', 'text', 'Control+KeyR', ['global:findSimilar'], true],
    ['F5 (reload) is kept from the web view', 'body', 'F5', [], true],
  ];

  test('keys become the host\'s actions by where the focus is', async () => {
    const p = await keysHost();
    for (const [name, where, key, want, prevented] of cases) {
      const got = await p.evaluate(([w, k]) => {
        window.__fixture.asked.length = 0;
        const host = document.querySelector('keys-host');
        const target = w === 'body' ? document.body : host.shadowRoot.querySelector(`.${w}`);
        target.focus();
        const [mods, code] = k.includes('+') ? [k.split('+').slice(0, -1), k.split('+').at(-1)] : [[], k];
        const e = new KeyboardEvent('keydown', { code, key: code, bubbles: true, composed: true, cancelable: true,
          ctrlKey: mods.includes('Control'), altKey: mods.includes('Alt'), shiftKey: mods.includes('Shift') });
        target.dispatchEvent(e);
        return { asked: [...window.__fixture.asked], prevented: e.defaultPrevented };
      }, [where, key]);
      assert.deepEqual(got, { asked: want, prevented }, name);
    }
    await p.close();
  });

  test('with a dialog open only the global keys are held back too; the mouse\'s back button walks the history', async () => {
    const p = await keysHost();
    const got = await p.evaluate(() => {
      window.__fixture.asked.length = 0;
      window.__modal.registerModal();
      for (const code of ['Space', 'KeyF']) {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ctrlKey: code === 'KeyF' }));
      }
      window.__modal.unregisterModal();
      document.body.dispatchEvent(new MouseEvent('mouseup', { button: 3, bubbles: true, cancelable: true }));
      return [...window.__fixture.asked];
    });
    assert.deepEqual(got, ['history:back']);
    await p.close();
  });
});

describe('layout store', () => {
  test('a change is published to the context at once and saved after the quiet time; a drag waits for the next change', async () => {
    const p = await page();
    await p.evaluate(async () => {
      await import('/tests/component/shell-controllers-fixture.ts');
      document.body.append(document.createElement('store-host'));
    });
    const pressed = () => p.evaluate(() => document.querySelector('store-host').shadowRoot.querySelector('app-topbar')
      .shadowRoot.querySelector('.tb.detail').getAttribute('aria-pressed'));
    assert.equal(await pressed(), 'false');
    await p.evaluate(() => document.querySelector('store-host').store.resize({ leftW: 300 }));
    await p.evaluate(() => document.querySelector('store-host').store.update({ detailOn: true }));
    await p.waitForFunction(() => document.querySelector('store-host').shadowRoot.querySelector('app-topbar')
      .shadowRoot.querySelector('.tb.detail').getAttribute('aria-pressed') === 'true', null, { timeout: WAIT_MS });
    await waitCalls(p, 'save_layout');
    const saved = JSON.parse((await calls(p, 'save_layout')).at(-1).payload);
    assert.equal(saved.detailOn, true);
    assert.equal(saved.leftW, 300, 'the drag went along with the next save');
    assert.equal(JSON.parse(await p.evaluate(() => document.querySelector('store-host').dataset.layout)).detailOn, true);

    // Closing the window flushes a change still waiting for its quiet time.
    const before = (await calls(p, 'save_layout')).length;
    await p.evaluate(async () => {
      document.querySelector('store-host').store.update({ detailOn: false });
      await window.__orvaneBeforeClose();
    });
    assert.equal((await calls(p, 'save_layout')).length, before + 1);
    assert.equal(JSON.parse((await calls(p, 'save_layout')).at(-1).payload).detailOn, false);
    await p.close();
  });
});

describe('Tab inside a dialog', () => {
  test('walks the fields across shadow roots and slots in order, wrapping both ways, skipping disabled and hidden ones', async () => {
    const p = await page();
    const order = await p.evaluate(async () => {
      const { nextTabbable } = await import('/src/shell/focus-walk.ts');
      const dialog = document.createElement('div');
      dialog.setAttribute('role', 'dialog');
      dialog.innerHTML = '<input id="a"><x-part><button id="b">b</button></x-part><button id="off" disabled>x</button>'
        + '<button id="hidden" style="display:none">h</button><button id="c">c</button>';
      customElements.define('x-part', class extends HTMLElement {
        constructor() {
          super();
          this.attachShadow({ mode: 'open' }).innerHTML = '<select id="inner"><option>1</option></select><slot></slot><span tabindex="-1">no</span>';
        }
      });
      document.body.append(dialog);
      const name = (el) => el?.id ?? null;
      const walk = (backwards) => {
        const seen = [];
        let at = null;
        for (let i = 0; i < 5; i++) {
          at = nextTabbable(dialog, at, backwards);
          seen.push(name(at));
        }
        return seen;
      };
      return { forward: walk(false), backward: walk(true) };
    });
    assert.deepEqual(order.forward, ['a', 'inner', 'b', 'c', 'a']);
    assert.deepEqual(order.backward, ['c', 'b', 'inner', 'a', 'c']);
    await p.close();
  });
});

describe('top bar', () => {
  test('reports what was asked: switches as layout changes, the history, the popup and dialog buttons with their place', async () => {
    const p = await page();
    await p.evaluate(async () => {
      await import('/src/shell/app-topbar.ts');
      window.__events = [];
      const bar = document.createElement('app-topbar');
      bar.canBack = true;
      bar.historyEntries = (dir) => (dir === 'back' ? [{ steps: -1, label: 'rain' }, { steps: -2, label: 'wind' }] : []);
      for (const name of ['topbar-layout-patch', 'history-step', 'history-go', 'search-config-toggle-requested', 'theme-toggle', 'settings-open', 'help-open']) {
        bar.addEventListener(name, (e) => window.__events.push([name, e.detail?.anchor ? 'anchor' : e.detail?.rect ? 'rect' : e.detail ?? null]));
      }
      document.body.append(bar);
      await bar.updateComplete;
    });
    for (const button of ['.tb.detail', '.tb.librariesVisible', '.tb.recent', '.tb.back', '.tb.config', '.tb.theme', '.tb.settings', '.tb.help']) {
      await p.click(`app-topbar ${button}`);
    }
    await p.click('app-topbar .tb.back', { button: 'right' });
    await p.click('app-topbar ov-menu.history .item[data-id="history:-2"]');
    assert.deepEqual(await p.evaluate(() => window.__events), [
      ['topbar-layout-patch', { detailOn: true }],
      ['topbar-layout-patch', { librariesVisible: false }],
      ['topbar-layout-patch', { recentOn: true }],
      ['history-step', { dir: 'back' }],
      ['search-config-toggle-requested', 'rect'],
      ['theme-toggle', null],
      ['settings-open', 'anchor'],
      ['help-open', null],
      ['history-go', { steps: -2 }],
    ]);
    assert.equal(await p.locator('app-topbar .tb.forward').isDisabled(), true);
    await p.close();
  });
});
