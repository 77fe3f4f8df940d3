// The views in headless Chromium against the fake back end: toasts, the locale switch and the shared dialogs.
// What a person types, sees and hears, and what the native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, harness, shell } from './views-support.mjs';

describe('toasts and locale', () => {
  test('toasts show texts literally and go away by themselves', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('toasts');
      document.body.appendChild(document.createElement('ov-toast'));
      const { notify } = await window.__load('notify');
      notify.info('<b>saved</b>');
      notify.error('failed');
    });
    const kinds = () => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((e) => e.dataset.kind));
    const t = await page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((e) => [e.dataset.kind, e.querySelector('.text').textContent, e.querySelectorAll('b').length]));
    assert.deepEqual(t, [['info', '<b>saved</b>', 0], ['error', 'failed', 0]]);
    // Info stays 3 s, an error 5 s.
    await page.waitForFunction(() => document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await kinds(), ['error']);
    await page.waitForFunction(() => document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length === 0, null, { timeout: WAIT_MS });
  });

  test('a progress toast stays until finished and then becomes its result', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('toasts');
      document.body.appendChild(document.createElement('ov-toast'));
      const { notify } = await window.__load('notify');
      window.__p = notify.progress();
      window.__p.update('Scanning: Foley', 0.25);
      window.__p.update('Scanning: Foley', 0.5);
    });
    const toasts = () => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((e) => [e.dataset.kind, e.querySelector('.text').textContent]));
    assert.deepEqual(await toasts(), [['progress', 'Scanning: Foley']]);
    await page.click('ov-toast .toast');
    assert.equal((await toasts()).length, 1, 'a click does not dismiss a running progress');
    await page.evaluate(() => {
      window.__p.finish('error', 'Failed to scan "Foley": disk gone');
      window.__p.update('late', 1);
    });
    assert.deepEqual(await toasts(), [['error', 'Failed to scan "Foley": disk gone']]);
  });

  test('the same playback failure within two seconds raises one toast', async () => {
    const page = await harness();
    const count = await page.evaluate(async () => {
      await window.__load('toasts');
      document.body.appendChild(document.createElement('ov-toast'));
      const { notifications } = await window.__load('notify');
      notifications.playbackError('rain.wav', 'device busy');
      notifications.playbackError('rain.wav', 'device busy');
      notifications.playbackError('rain.wav', 'other reason');
      await new Promise((r) => setTimeout(r, 0));
      return document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast').length;
    });
    assert.equal(count, 2);
  });

  test('switching to English and back before the catalogue arrives leaves Japanese', async () => {
    const page = await shell(await harness());
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
    const placeholder = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot.querySelector('input').placeholder);
    await page.evaluate(async () => {
      const { switchLocale } = await window.__load('i18n');
      void switchLocale('en');
      await switchLocale('ja');
      // The abandoned switch's catalogue arrives (the same module the runtime
      // asked for, so the runtime has seen it first): it must not switch now.
      await import('/src/i18n/generated/locales/en.ts');
      await new Promise((r) => setTimeout(r, 0));
      await document.querySelector('app-shell').updateComplete;
      await document.querySelector('app-shell').shadowRoot.querySelector('search-bar').updateComplete;
    });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    assert.equal(await placeholder(), 'キーワード検索 (Enter で実行)');
    await page.evaluate(async () => (await window.__load('i18n')).switchLocale('zh-Hans'));
    await page.waitForFunction(() => document.documentElement.lang === 'zh-Hans', null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('search-bar').shadowRoot
      .querySelector('input').placeholder === '关键词搜索（按 Enter 执行）', null, { timeout: WAIT_MS });
    const told = await page.evaluate(() => window.__fake.callsOf('set_effective_locale').map((c) => c.locale));
    assert.ok(!told.includes('en'), `the abandoned switch was never announced: ${told}`);
    assert.equal(told.at(-1), 'zh-Hans');
  });
});

describe('dialogs', () => {
  test('a confirmation without a cancel text shows one button; Escape still says no; two Enters answer once', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      const answers = [];
      // The newest dialog has rendered (and taken the focus).
      const shown = () => [...document.querySelectorAll('ov-confirm-dialog')].at(-1).updateComplete;
      const first = confirmDialog({ message: 'Sure?', cancelText: '' }).then((a) => answers.push(a));
      await shown();
      const buttons = document.querySelector('ov-confirm-dialog').shadowRoot.querySelectorAll('button').length;
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await first;
      const second = confirmDialog({ message: 'Again?' }).then((a) => answers.push(a));
      await shown();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await second;
      return { buttons, answers, left: document.querySelectorAll('ov-confirm-dialog').length };
    });
    assert.deepEqual(r, { buttons: 1, answers: [false, true], left: 0 });
  });

  test('the option confirmation takes the focus (Cancel while its button is refused) and gives it back', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      const { deleteConfirmDialog } = await window.__load('dialogs');
      const input = document.createElement('input');
      document.body.append(input);
      const focused = () => {
        const d = document.querySelector('ov-delete-confirm-dialog');
        return d && document.activeElement === d ? d.shadowRoot.activeElement?.textContent : document.activeElement === input ? 'input' : document.activeElement?.localName;
      };
      const shown = () => document.querySelector('ov-delete-confirm-dialog').updateComplete;
      const seen = [];
      for (const refused of [false, true]) {
        input.focus();
        const done = deleteConfirmDialog({ title: 'Rescan', messageFor: () => 'Sure?', confirmText: 'Go', danger: false, confirmDisabledFor: () => refused });
        await shown();
        seen.push(focused());
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
        await done;
        seen.push(focused());
      }
      return seen;
    });
    assert.deepEqual(r, ['Go', 'input', 'キャンセル', 'input']);
  });

  test('with a confirmation opened over another, Escape answers the newest one only', async () => {
    const page = await harness();
    const r = await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      const answers = [];
      const shown = () => [...document.querySelectorAll('ov-confirm-dialog')].at(-1).updateComplete;
      const under = confirmDialog({ message: 'Under' }).then((a) => answers.push(['under', a]));
      await shown();
      const over = confirmDialog({ message: 'Over' }).then((a) => answers.push(['over', a]));
      await shown();
      // Key listeners run inside dispatchEvent and a dialog leaves the page as
      // it answers: once it returns, a wrongly answered "under" would be gone.
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      const left = [...document.querySelectorAll('ov-confirm-dialog')].map((d) => d.options.message);
      // Enter answers whatever is still open, so a wrong answer shows as one.
      while (document.querySelector('ov-confirm-dialog')) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await Promise.all([under, over]);
      return { answers, left };
    });
    assert.deepEqual(r, { answers: [['over', false], ['under', true]], left: ['Under'] });
  });

  test('a press inside dragged out onto the overlay does not cancel', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      window.__answer = 'open';
      confirmDialog({ message: 'Keep?' }).then((a) => (window.__answer = a));
    });
    const box = await page.locator('ov-confirm-dialog .dialog').boundingBox();
    await page.mouse.move(box.x + 20, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__answer), 'open');
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => window.__answer === false, null, { timeout: WAIT_MS });
  });

  test('the input dialog trims, and refuses a blank text', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      const { inputDialog } = await window.__load('dialogs');
      window.__answer = 'open';
      inputDialog({ title: 'Name', initialValue: '  Drums  ' }).then((a) => (window.__answer = a));
    });
    const input = page.locator('ov-input-dialog input');
    await input.fill('   ');
    assert.equal(await page.locator('ov-input-dialog .confirm').isDisabled(), true);
    await input.press('Enter');
    assert.equal(await page.evaluate(() => window.__answer), 'open');
    await input.fill('  Drums  ');
    await input.press('Enter');
    await page.waitForFunction(() => window.__answer === 'Drums', null, { timeout: WAIT_MS });
  });

  test('the deletion message follows the contents toggle without closing', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      const { deleteConfirmDialog, folderDeleteCase, folderDeleteMessage } = await window.__load('dialogs');
      window.__answer = 'open';
      deleteConfirmDialog({
        title: 'Delete',
        toggles: [{ key: 'contents', label: 'Delete contents', initial: false, warning: true }],
        messageFor: (t) => folderDeleteMessage(folderDeleteCase({ hasContents: true, deleteContents: t.contents, hasLibraries: true, allowLibrary: false }), 'Drums'),
      }).then((a) => (window.__answer = a));
    });
    const lines = () => page.evaluate(() => [...document.querySelector('ov-delete-confirm-dialog').shadowRoot.querySelectorAll('.line')].map((l) => l.textContent));
    assert.deepEqual(await lines(), ['フォルダ「Drums」を削除しますか?', '中の項目は 1 つ上の階層に移動します']);
    await page.click('ov-delete-confirm-dialog [data-key="contents"]');
    assert.deepEqual(await lines(), ['フォルダ「Drums」とその中身をすべて削除しますか?', '中のライブラリは削除されず、1 つ上の階層に移動します']);
    await page.click('ov-delete-confirm-dialog .confirm');
    assert.deepEqual(await page.evaluate(() => window.__answer), { ok: true, toggles: { contents: true } });
  });

  test('closing a dialog whose opener has gone sends ov-focus-orphaned', async () => {
    const page = await harness();
    const orphaned = await page.evaluate(async () => {
      const { confirmDialog } = await window.__load('dialogs');
      const opener = document.createElement('button');
      document.body.appendChild(opener);
      opener.focus();
      let seen = 0;
      window.addEventListener('ov-focus-orphaned', () => seen++);
      const done = confirmDialog({ message: 'x' });
      opener.remove();
      await document.querySelector('ov-confirm-dialog').updateComplete;
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await done;
      return seen;
    });
    assert.equal(orphaned, 1);
  });
});
