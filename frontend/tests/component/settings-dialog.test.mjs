// The settings dialog in headless Chromium against the fake back end: what it
// reports, the system settings it stores itself, its refusals while the DAW tab
// is busy, and the shell storing and applying a change.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, WAIT_MS, waitCalls } from './browser-support.mjs';

const BASE_REPLIES = {
  get_portable_info: { isPortable: false },
  get_splash_character: 'b',
  get_watch_reconcile_minutes: 20,
  get_startup_root_check: { enabled: true, locked: false },
  get_clip_export_dir: { effective: '/home/me/Documents/Orvane Clips' },
  codex_status: { detected: true, alreadyConfigured: false },
  claude_desktop_status: { detected: false, alreadyConfigured: false },
  set_watch_reconcile_minutes: null,
  set_startup_root_check: null,
};

// Opens a settings dialog with the given replies; every event it sends lands in window.__events.
async function settings(page, replies = {}, props = {}) {
  await page.evaluate(async ([r, p]) => {
    for (const [name, value] of Object.entries(r)) {
      if (value && typeof value === 'object' && value.__fail) window.__fake.fail(name, value.__fail);
      else window.__fake.reply(name, value);
    }
    await window.__load('settings');
    const d = document.createElement('settings-dialog');
    Object.assign(d, { devices: [{ id: 'usb', name: 'USB Audio' }], ...p });
    window.__events = [];
    for (const name of ['theme-changed', 'locale-changed', 'text-scale-changed', 'row-scale-changed', 'continuous-interval-changed',
      'space-key-mode-changed', 'device-changed', 'ai-integration-changed', 'dialog-closed', 'open-shortcut-settings', 'clear-all-tags',
      'ai-rules-change-resolved']) {
      d.addEventListener(name, (e) => window.__events.push([name, e.detail?.value]));
    }
    document.body.append(d);
    d.anchorRect = { top: 4, bottom: 36, left: 1100, right: 1130 };
    d.open = true;
  }, [{ ...BASE_REPLIES, ...replies }, props]);
  await page.locator('settings-dialog .dialog').waitFor({ timeout: WAIT_MS });
  return page;
}

const dialogPage = (theme = 'dark') => harnessPage({ width: 1200, height: 800, theme, harness: 'dialogs-harness.html' });
const events = (page) => page.evaluate(() => window.__events);
const tab = (page, id) => page.click(`settings-dialog .tab[data-tab="${id}"]`);
const toasts = (page) => page.evaluate(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => t.textContent.replace(/\s+/g, ' ').trim()));

describe('settings dialog', () => {
  test('appearance and controls report each change; the interval field reads seconds and clamps', async () => {
    const page = await settings(await dialogPage());
    const box = await page.locator('settings-dialog .dialog').boundingBox();
    assert.equal(Math.round(box.y), 40, 'hangs 4 px under the button');
    assert.equal(Math.round(1200 - box.x - box.width), 70, 'right edge lines up with the button');
    const widths = [];
    for (const t of ['about', 'ai', 'system', 'controls', 'appearance']) {
      await tab(page, t);
      widths.push(Math.round((await page.locator('settings-dialog .dialog').boundingBox()).width));
    }
    assert.deepEqual(widths, widths.map(() => Math.round(box.width)), 'the dialog keeps its width from tab to tab');
    await page.click('settings-dialog .seg[data-value="light"]');
    await page.selectOption('settings-dialog select.language', 'zh-Hant');
    await page.locator('settings-dialog .text-scale input').fill('120');
    await tab(page, 'controls');
    await page.click('settings-dialog .seg[data-value="smart"]');
    const interval = page.locator('settings-dialog input.interval');
    await interval.fill('7.3');
    await interval.press('Tab');
    assert.equal(await interval.inputValue(), '5.0');
    await interval.fill('');
    await interval.press('Tab');
    await page.click('settings-dialog .shortcuts');
    assert.deepEqual(await events(page), [
      ['theme-changed', 'light'], ['locale-changed', 'zh-Hant'], ['text-scale-changed', 120], ['space-key-mode-changed', 'smart'],
      ['continuous-interval-changed', 5000], ['continuous-interval-changed', 0], ['open-shortcut-settings', undefined],
    ]);
    await page.close();
  });

  test('system: reconcile minutes are clamped and stored; a failed root-check save reverts with a toast', async () => {
    const page = await settings(await dialogPage(), { set_startup_root_check: { __fail: 'disk full' } });
    await tab(page, 'system');
    const minutes = page.locator('settings-dialog input.reconcile');
    assert.equal(await minutes.inputValue(), '20');
    for (const [typed, stored] of [['0', 1], ['', 15]]) {
      await minutes.fill(typed);
      await minutes.press('Tab');
      assert.equal(await minutes.inputValue(), String(stored));
    }
    await waitCalls(page, 'set_watch_reconcile_minutes', 2);
    assert.deepEqual((await calls(page, 'set_watch_reconcile_minutes')).map((c) => c.minutes), [1, 15]);
    const check = page.locator('settings-dialog .root-check input');
    await page.waitForFunction(() => !document.querySelector('settings-dialog').shadowRoot.querySelector('.root-check input').disabled, null, { timeout: WAIT_MS });
    await check.click();
    await waitCalls(page, 'set_startup_root_check');
    assert.deepEqual(await calls(page, 'set_startup_root_check'), [{ enabled: false }]);
    await page.waitForFunction(() => document.querySelector('settings-dialog').shadowRoot.querySelector('.root-check input').checked, null, { timeout: WAIT_MS });
    assert.deepEqual(await toasts(page), ['設定の保存に失敗しました ×']);
    assert.equal(await page.locator('settings-dialog .clip-dir').inputValue(), '/home/me/Documents/Orvane Clips');
    await page.close();
  });

  test('the portable edition locks the start-up check; an unreadable setting cannot be changed', async () => {
    for (const [reply, guide, error] of [[{ enabled: true, locked: true }, true, false], [{ __fail: 'locked db' }, false, true]]) {
      const page = await settings(await dialogPage(), { get_startup_root_check: reply });
      await tab(page, 'system');
      await waitCalls(page, 'get_startup_root_check');
      await page.waitForFunction(() => document.querySelector('settings-dialog').shadowRoot.querySelector('.root-check'), null, { timeout: WAIT_MS });
      await settle(page);
      assert.equal(await page.locator('settings-dialog .root-check input').isDisabled(), true);
      assert.equal(await page.locator('settings-dialog .guide').count(), guide ? 1 : 0);
      assert.equal(await page.locator('settings-dialog p.error').count(), error ? 1 : 0);
      await page.close();
    }
  });

  test('only the newest start-up check answer applies', async () => {
    const page = await settings(await dialogPage(), {});
    await page.evaluate(async () => {
      const d = document.querySelector('settings-dialog');
      const answers = [];
      window.__fake.reply('get_startup_root_check', () => new Promise((resolve) => answers.push(resolve)));
      d.open = false;
      await d.updateComplete;
      d.open = true;
      await d.updateComplete;
      d.open = false;
      await d.updateComplete;
      d.open = true;
      await d.updateComplete;
      // The newer load answers first; the older one's late answer must not win.
      // One turn after each answer: it has been handled and drawn.
      answers[1]({ enabled: false, locked: false });
      await new Promise((r) => setTimeout(r, 0));
      answers[0]({ enabled: true, locked: false });
      await new Promise((r) => setTimeout(r, 0));
      await d.updateComplete;
    });
    await tab(page, 'system');
    assert.equal(await page.locator('settings-dialog .root-check input').isChecked(), false);
    await page.close();
  });

  test('while the DAW tab is busy, Escape, the backdrop, × and the other tabs do nothing', async () => {
    const page = await settings(await dialogPage());
    await tab(page, 'daw');
    await page.evaluate(() => document.querySelector('settings-dialog').shadowRoot.querySelector('daw-settings-panel')
      .dispatchEvent(new CustomEvent('daw-busy-changed', { detail: { value: true }, bubbles: true, composed: true })));
    await page.keyboard.press('Escape');
    await page.mouse.click(20, 780);
    await page.locator('settings-dialog .tab[data-tab="system"]').click({ force: true });
    await page.locator('settings-dialog .x').click({ force: true });
    assert.equal(await page.locator('settings-dialog .dialog').count(), 1);
    assert.equal(await page.locator('settings-dialog .tab[aria-selected="true"]').getAttribute('data-tab'), 'daw');
    await page.evaluate(() => document.querySelector('settings-dialog').shadowRoot.querySelector('daw-settings-panel')
      .dispatchEvent(new CustomEvent('daw-busy-changed', { detail: { value: false }, bubbles: true, composed: true })));
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('settings-dialog .dialog').count(), 0);
    assert.deepEqual((await events(page)).filter(([n]) => n === 'dialog-closed').length, 1);
    await page.close();
  });

  test('AI clients: set-up only when detected; success switches integration on and reads the status again', async () => {
    const page = await settings(await dialogPage(), { setup_codex: null });
    await tab(page, 'ai');
    await page.waitForFunction(() => !document.querySelector('settings-dialog').shadowRoot.querySelector('.client-row.codex .setup').disabled, null, { timeout: WAIT_MS });
    assert.equal(await page.locator('settings-dialog .client-row.claude_desktop .setup').isDisabled(), true);
    assert.match(await page.locator('settings-dialog .client-row.claude_desktop .setup').getAttribute('title'), /Claude Desktop/);
    assert.equal(await page.locator('settings-dialog .op-index input').isDisabled(), true, 'needs AI integration on');
    const before = (await calls(page, 'codex_status')).length;
    await page.evaluate(() => window.__fake.reply('codex_status', { detected: true, alreadyConfigured: true }));
    await page.click('settings-dialog .client-row.codex .setup');
    await page.locator('settings-dialog .client-row.codex .configured').waitFor({ timeout: WAIT_MS });
    assert.ok((await calls(page, 'codex_status')).length > before);
    assert.deepEqual((await events(page)).filter(([n]) => n === 'ai-integration-changed'), [['ai-integration-changed', true]]);
    assert.equal(await page.locator('settings-dialog .client-row.codex .teardown').isDisabled(), false);
    await page.close();
  });

  test('AI clients: a client installed while Settings is open can be set up once the AI tab is shown again', async () => {
    const page = await settings(await dialogPage());
    await tab(page, 'ai');
    const claude = page.locator('settings-dialog .client-row.claude_desktop .setup');
    await waitCalls(page, 'claude_desktop_status', 1);
    await settle(page);
    assert.equal(await claude.isDisabled(), true, 'not installed yet');
    await tab(page, 'system');
    await page.evaluate(() => window.__fake.reply('claude_desktop_status', { detected: true, alreadyConfigured: false }));
    await tab(page, 'ai');
    await page.waitForFunction(() => !document.querySelector('settings-dialog').shadowRoot.querySelector('.client-row.claude_desktop .setup').disabled,
      null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('an assistant’s rules edit is marked on the AI tab and shown before and after, with revert and keep', async () => {
    const page = await settings(await dialogPage(), {}, { aiRulesChange: { previous: null, current: 'always foley first' } });
    const mark = page.locator('settings-dialog .tab[data-tab="ai"] .tab-mark');
    assert.equal(await mark.count(), 1, 'the AI tab says a change waits');
    assert.equal(await page.locator('settings-dialog .tab[data-tab="system"] .tab-mark').count(), 0);
    await tab(page, 'ai');
    assert.equal(await page.locator('settings-dialog .rules-before').textContent(), '(ルールなし)');
    assert.equal(await page.locator('settings-dialog .rules-after').textContent(), 'always foley first');
    await page.click('settings-dialog .rules-revert');
    await page.click('settings-dialog .rules-keep');
    assert.deepEqual((await events(page)).filter(([n]) => n === 'ai-rules-change-resolved'),
      [['ai-rules-change-resolved', true], ['ai-rules-change-resolved', false]]);
    await page.evaluate(() => { document.querySelector('settings-dialog').aiRulesChange = null; });
    await page.locator('settings-dialog .rules-change').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await mark.count(), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`looks right in the ${theme} theme`, async () => {
      const page = await settings(await dialogPage(theme));
      await tab(page, 'system');
      await settle(page);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: WAIT_MS });
      await shot(page, `settings-${theme}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

// The shell with the settings commands answered; `layout` is the stored layout document.
async function shellWithSettings(layout = null, more = () => {}, moreArgs = null) {
  const page = await dialogPage();
  await page.evaluate(`(${more.toString()})(window.__fake, ${JSON.stringify(moreArgs)})`);
  await page.evaluate(async (stored) => {
    if (stored) window.__fake.reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], ...stored }));
    window.__fake.reply('list_audio_devices', [{ id: 'usb', name: 'USB Audio', isDefault: false }]).reply('set_audio_device', null);
    for (const [n, v] of Object.entries({ get_portable_info: { isPortable: false }, get_startup_root_check: { enabled: true, locked: false },
      get_watch_reconcile_minutes: 15, get_clip_export_dir: { effective: '' } })) window.__fake.reply(n, v);
    await window.__load('shell');
    document.body.appendChild(document.createElement('app-shell'));
  }, layout);
  await page.waitForFunction(() => document.querySelector('app-shell')?.dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
  await page.click('app-shell .tb.settings');
  await page.locator('app-shell settings-dialog .dialog').waitFor({ timeout: WAIT_MS });
  return page;
}

const shellLayout = (page) => page.evaluate(() => JSON.parse(document.querySelector('app-shell').dataset.layout));

describe('settings in the shell', () => {
  test('resetting the layout asks first, then restores the resettable keys and keeps the theme', async () => {
    const page = await shellWithSettings({ textScale: 130, leftW: 400, theme: 'light', spaceKeyMode: 'smart' });
    await page.click('app-shell settings-dialog .reset-layout');
    await page.locator('ov-confirm-dialog .confirm').click();
    await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).textScale === 100, null, { timeout: WAIT_MS });
    const l = await shellLayout(page);
    assert.deepEqual([l.leftW, l.theme, l.spaceKeyMode], [250, 'light', 'smart']);
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--text-scale')), '1');
    assert.equal(await page.locator('app-shell settings-dialog .dialog').count(), 0, 'the dialog closes on reset');
    await page.close();
  });

  for (const { name, answer, logged } of [
    { name: 'answered', answer: null, logged: [] },
    { name: 'refused', answer: { __fail: 'no window main' }, logged: ['[renderer] reset_window_size: no window main'] },
  ]) {
    test(`resetting the layout brings the window back to its first size only once confirmed (${name})`, async () => {
      const page = await shellWithSettings({ leftW: 400 });
      await page.evaluate((a) => {
        window.__fake.reply('log_message', null);
        if (a && a.__fail) window.__fake.fail('reset_window_size', a.__fail);
        else window.__fake.reply('reset_window_size', a);
      }, answer);
      await page.click('app-shell settings-dialog .reset-layout');
      await page.locator('ov-confirm-dialog .cancel').click();
      await page.locator('ov-confirm-dialog .confirm').waitFor({ state: 'detached', timeout: WAIT_MS });
      assert.deepEqual(await calls(page, 'reset_window_size'), [], 'a cancelled reset leaves the window');
      await page.click('app-shell settings-dialog .reset-layout');
      await page.locator('ov-confirm-dialog .confirm').click();
      await waitCalls(page, 'reset_window_size');
      await page.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).leftW === 250, null, { timeout: WAIT_MS });
      assert.deepEqual(await calls(page, 'reset_window_size'), [{}]);
      const warnings = (await calls(page, 'log_message')).filter((c) => c.level === 'warn').map((c) => c.message);
      assert.deepEqual(warnings.filter((m) => m.includes('reset_window_size')), logged);
      await page.close();
    });
  }

  test('resetting the layout leaves the open tabs as they are', async () => {
    const pin = { id: '41', label: 'Doors', query: 'door', scope: [], tags: [], similarSeed: null, semanticQuery: null };
    const coll = { id: 5, uuid: 'u5', kind: 'collection', name: 'Cars', parentFolderId: null, color: null, sortOrder: 0, itemCount: 0, locked: false };
    const shell = await shellWithSettings({ leftW: 400, splitOrient: 'h', pinnedTabs: { tabs: [pin], activeId: '41' }, collectionTabs: { openIds: ['5'], activeId: '5' } },
      (f, [p, c]) => f.reply('list_pins', [{ id: 41, name: 'Doors' }]).reply('get_collection_tree', { folders: [], collections: [c] })
        .reply('collection_tree_counts', { smart: [], folders: [], collections: [] }).reply('collection_list', { files: [], orderHash: 'x' })
        .reply('reset_window_size', null), [pin, coll]);
    const tabIds = () => shell.evaluate(() => [...document.querySelector('app-shell').shadowRoot.querySelectorAll('result-tab-bar')]
      .flatMap((b) => [...b.shadowRoot.querySelectorAll('.tab')].map((t) => t.dataset.id)));
    await shell.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelectorAll('result-tab-bar')]
      .flatMap((b) => [...b.shadowRoot.querySelectorAll('.tab')]).length === 3, null, { timeout: WAIT_MS });
    const before = await tabIds();
    await shell.click('app-shell settings-dialog .reset-layout');
    await shell.locator('ov-confirm-dialog .confirm').click();
    await shell.waitForFunction(() => JSON.parse(document.querySelector('app-shell').dataset.layout).leftW === 250, null, { timeout: WAIT_MS });
    await settle(shell);
    assert.deepEqual(await tabIds(), before);
    const l = await shellLayout(shell);
    assert.deepEqual([l.pinnedTabs.tabs.map((t) => t.id), l.collectionTabs.openIds], [['41'], ['5']]);
    await shell.close();
  });

  test('typing while the settings or the shortcut dialog is open never reaches the search box behind', async () => {
    const page = await shellWithSettings();
    const search = page.locator('app-shell search-bar input');
    const typeAndCheck = async (what) => {
      await page.keyboard.type('zq');
      assert.equal(await search.inputValue(), '', what);
    };
    await page.keyboard.press('Escape');
    await page.locator('app-shell settings-dialog .dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    await search.focus();
    await page.click('app-shell .tb.settings');
    await page.locator('app-shell settings-dialog .dialog').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.activeElement?.localName === 'settings-dialog', null, { timeout: WAIT_MS });
    await typeAndCheck('settings open');
    await page.click('app-shell settings-dialog .tab[data-tab="controls"]');
    await page.click('app-shell settings-dialog .shortcuts');
    await page.locator('shortcut-settings-dialog .dialog').waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => document.activeElement?.localName === 'shortcut-settings-dialog', null, { timeout: WAIT_MS });
    await typeAndCheck('shortcuts open');
    await page.keyboard.press('Escape');
    await page.locator('shortcut-settings-dialog').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.equal(await page.locator('app-shell settings-dialog .dialog').count(), 1);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.activeElement?.localName === 'settings-dialog', null, { timeout: WAIT_MS });
    await typeAndCheck('back in the settings');
    await page.close();
  });

  test('turning AI integration on and off shows and hides the MCP badge; a refused switch leaves it', async () => {
    const page = await shellWithSettings();
    await page.evaluate(() => window.__fake.reply('set_ai_integration_enabled', null));
    const badge = page.locator('app-shell mcp-status-badge .badge');
    assert.equal(await badge.count(), 0);
    await page.click('app-shell settings-dialog .tab[data-tab="ai"]');
    const toggle = page.locator('app-shell settings-dialog .toggle-row input').first();
    await toggle.click();
    await badge.waitFor({ timeout: WAIT_MS });
    await toggle.click();
    await badge.waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.evaluate(() => window.__fake.fail('set_ai_integration_enabled', 'database is locked'));
    await toggle.click();
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error')]
      .length > 0, null, { timeout: WAIT_MS });
    assert.equal(await badge.count(), 0);
    assert.equal(await toggle.isChecked(), false);
    await page.close();
  });

  test('an assistant’s rules edit: a notice, the change in the AI tab, and a revert that sends the choice', async () => {
    const page = await shellWithSettings();
    await page.evaluate(() => window.__fake.reply('get_ai_rules_change', { previous: 'mine', current: 'theirs' }).reply('resolve_ai_rules_change', null));
    await page.evaluate(() => window.__fake.emit('ai-rules-changed', { by: 'assistant' }));
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
      .some((t) => t.textContent.includes('ユーザールールを変更しました')), null, { timeout: WAIT_MS });
    await page.locator('app-shell settings-dialog .tab[data-tab="ai"] .tab-mark').waitFor({ timeout: WAIT_MS });
    await page.click('app-shell settings-dialog .tab[data-tab="ai"]');
    assert.equal(await page.locator('app-shell settings-dialog .rules-before').textContent(), 'mine');
    assert.equal(await page.locator('app-shell settings-dialog .rules-after').textContent(), 'theirs');
    await page.click('app-shell settings-dialog .rules-revert');
    await page.locator('app-shell settings-dialog .rules-change').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.deepEqual(await calls(page, 'resolve_ai_rules_change'), [{ revert: true }]);
    await page.close();
  });

  test('clearing all tags asks first; declining sends nothing, a failure is a toast', async () => {
    const page = await shellWithSettings();
    await page.evaluate(() => window.__fake.fail('clear_all_tags', 'database is locked'));
    await page.click('app-shell settings-dialog .tab[data-tab="system"]');
    await page.click('app-shell settings-dialog .clear-tags');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('app-shell settings-dialog .dialog').count(), 1, 'Escape answered the confirmation, not the settings');
    assert.deepEqual(await calls(page, 'clear_all_tags'), []);
    await page.click('app-shell settings-dialog .clear-tags');
    await page.locator('ov-confirm-dialog .confirm').click();
    await page.waitForFunction(() => [...document.querySelector('app-shell').shadowRoot.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error')]
      .some((t) => t.textContent.includes('タグを消去できませんでした: database is locked')), null, { timeout: WAIT_MS });
    await page.close();
  });

  test('a theme, a text size and a device chosen in the dialog are applied and saved', async () => {
    const page = await shellWithSettings();
    await page.click('app-shell settings-dialog .seg[data-value="light"]');
    await page.locator('app-shell settings-dialog .text-scale input').fill('130');
    await page.click('app-shell settings-dialog .tab[data-tab="system"]');
    await page.selectOption('app-shell settings-dialog select.device', 'usb');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, { timeout: WAIT_MS });
    assert.match(await page.evaluate(() => document.documentElement.style.cssText), /130|1\.3/);
    assert.deepEqual((await calls(page, 'set_audio_device')).at(-1), { deviceId: 'usb' });
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => {
      const l = JSON.parse(c.payload);
      return l.theme === 'light' && l.textScale === 130 && l.deviceId === 'usb';
    }), null, { timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('app-shell settings-dialog .dialog').count(), 0);
    await page.close();
  });
});
