// Sending to the DAW in headless Chromium against the fake back end: sends in
// order with their progress and outcome notices, the split-at-silence
// confirmation with its number fields, and the DAW settings tab.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, harnessPage, settle, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const ITEMS = [{ libraryId: 1, fileId: 5 }, { libraryId: 1, fileId: 6 }];

async function dawPage(theme = 'dark', size = {}) {
  const page = await harnessPage({ theme, harness: 'dialogs-harness.html', width: 760, height: 560, ...size });
  await page.evaluate(async () => {
    window.__daw = await window.__load('daw');
    document.body.style.cssText = 'margin:0;height:100vh;background:var(--bg-app);color:var(--fg-primary)';
    if (!document.querySelector('ov-toast')) document.body.append(document.createElement('ov-toast'));
  });
  return page;
}

const toasts = (page) => page.evaluate(() =>
  [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')].map((t) => [t.dataset.kind, t.querySelector('.text').textContent.trim()]));

// A daw_send reply that waits until the test releases it.
const holdSends = (page) => page.evaluate(() => {
  window.__release = [];
  window.__fake.reply('daw_send', () => new Promise((resolve) => window.__release.push(resolve)));
});

describe('sending to the DAW', () => {
  test('sends run one after another, each with its own job; a quick one shows only its result', async () => {
    const page = await dawPage();
    await holdSends(page);
    await page.evaluate((items) => {
      window.__results = [];
      for (const n of [1, 2]) window.__daw.sendToDaw(items.slice(0, n), 100).then((r) => window.__results.push(r));
    }, ITEMS);
    await waitCalls(page, 'daw_send');
    await settle(page);
    assert.equal((await calls(page, 'daw_send')).length, 1, 'the second send waits for the first');
    await page.evaluate(() => window.__release[0]({ placed: 1, failed: [], warnings: [], stripNotices: [] }));
    await waitCalls(page, 'daw_send', 2);
    await page.evaluate(() => window.__release[1]({ placed: 2, failed: [], warnings: ['  ', 'Track armed'], stripNotices: [] }));
    await page.waitForFunction(() => window.__results.length === 2, null, { timeout: WAIT_MS });
    const sent = await calls(page, 'daw_send');
    assert.notEqual(sent[0].req.jobId, sent[1].req.jobId);
    assert.deepEqual(sent[1].req.items, ITEMS);
    assert.equal(sent[1].req.rate, 1);
    assert.deepEqual(await page.evaluate(() => window.__results), ['sent', 'sent']);
    const shown = await toasts(page);
    assert.ok(shown.every(([kind]) => kind !== 'progress'), 'no progress toast for quick sends');
    assert.deepEqual(shown.map(([, text]) => text), ['1 件を DAW に配置しました', '2 件を DAW に配置しました', 'DAW からのお知らせ: Track armed']);
    await page.close();
  });

  test('a slow send shows its progress; silence detection can be cancelled; the outcome replaces the progress', async () => {
    const page = await dawPage('dark', { width: 640, height: 300 });
    await holdSends(page);
    await page.evaluate(() => window.__fake.reply('daw_send_cancel', true));
    const done = page.evaluate((items) => window.__daw.sendToDaw(items, 100, { whole: true }), ITEMS);
    await waitCalls(page, 'daw_send');
    const jobId = (await calls(page, 'daw_send'))[0].req.jobId;
    await page.locator('ov-toast .toast.progress').waitFor({ timeout: WAIT_MS });
    await page.evaluate((id) => {
      window.__fake.emit('daw-send-progress', { jobId: 'another-job', phase: 'detect', ratio: 0.9 });
      window.__fake.emit('daw-send-progress', { jobId: id, phase: 'detect', ratio: 0.427 });
    }, jobId);
    await page.locator('ov-toast .toast.progress .cancel').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('ov-toast .toast.progress .text').textContent(), '無音を検出しています… 42%');
    await shot(page, 'daw-send-dark');
    await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
    await shot(page, 'daw-send-light');
    await page.locator('ov-toast .toast.progress .cancel').click();
    await waitCalls(page, 'daw_send_cancel');
    assert.deepEqual(await calls(page, 'daw_send_cancel'), [{ jobId }]);
    await page.evaluate(() => window.__release[0](Promise.reject({ code: 'cancelled', message: 'cancelled' })));
    assert.equal(await done, 'skipped');
    assert.deepEqual(await toasts(page), [['info', 'DAW への送信をキャンセルしました。何も配置していません']]);
    await page.close();
  });

  test('each refusal code gives its outcome and notice', async () => {
    const cases = [
      [{ code: 'extNotConnected', message: 'm' }, 'needsSetup', 'DAW が起動しているか'],
      [{ code: 'extOutdated', message: 'm' }, 'needsSetup', 'コンポーネントが古い'],
      [{ code: 'noSendTarget', message: 'm' }, 'needsSetup', '送信先の DAW が設定されていない'],
      [{ code: 'extTimeout', message: 'm' }, 'failed', '時間内に応答しませんでした'],
      [{ code: 'extFailed', message: 'track locked' }, 'failed', '配置できなかったと報告しました: track locked'],
      [{ code: 'noItems', message: 'm' }, 'skipped', '送信するファイルがありませんでした'],
      [{ code: 'tooLarge', message: 'm' }, 'failed', '2 件は一度に送信できる数を超えている'],
      [{ code: 'io', message: 'disk full' }, 'failed', 'DAW に送信できませんでした: disk full'],
      ['command `daw_send` is not available in this build yet', 'failed', 'DAW に送信できませんでした: command `daw_send` is not available'],
    ];
    const page = await dawPage();
    for (const [error, result, text] of cases) {
      const got = await page.evaluate(async ([e, items]) => {
        window.__fake.fail('daw_send', e);
        return window.__daw.sendToDaw(items, 100);
      }, [error, ITEMS]);
      assert.equal(got, result, JSON.stringify(error));
      const last = (await toasts(page)).at(-1);
      assert.ok(last[1].includes(text), `${JSON.stringify(error)}: ${last[1]}`);
    }
    // Drops the DAW refused, by the reason the drag reports.
    for (const [reason, text] of [['timeout', '時間内に用意できなかった'], ['copyFailed', 'コピーを用意できなかった'], ['armFailed', '準備を始められなかった']]) {
      await page.evaluate((r) => window.__daw.notifyDawDropRefused(r), reason);
      assert.ok((await toasts(page)).at(-1)[1].includes(text), reason);
    }
    await page.close();
  });

  test('partial placement, a drop the DAW kept, a replaced drop discarding its clip, and split notices', async () => {
    const page = await dawPage();
    await page.evaluate(() => window.__fake.reply('discard_dropped_clip', null));
    const send = (reply, options) => page.evaluate(async ([r, o, items]) => {
      window.__fake.reply('daw_send', r);
      return window.__daw.sendToDaw(items, 100, o);
    }, [reply, options, ITEMS]);
    assert.equal(await send({ placed: 1, failed: [{ path: '/a.wav', reason: '  locked  ' }] }, {}), 'partial');
    assert.equal((await toasts(page)).at(-1)[1], '1 件を DAW に配置しました。1 件は配置できませんでした: locked');
    const drop = { arm: 'a1', files: ['/tmp/x.wav'] };
    assert.equal(await send({ placed: 1, failed: [] }, { replaceDrop: drop, clipPath: '/tmp/clip.wav' }), 'skipped');
    assert.ok((await toasts(page)).at(-1)[1].includes('DAW が取り込んだままにしました'));
    assert.equal((await calls(page, 'discard_dropped_clip')).length, 0);
    assert.equal(await send({ placed: 2, failed: [], replaced: true,
      stripNotices: [{ kind: 'allSilent', name: 'a.wav' }, { kind: 'allSilent', name: 'b.wav' }, { kind: 'unreadable', name: 'c.wav' }] },
    { replaceDrop: drop, clipPath: '/tmp/clip.wav' }), 'sent');
    assert.deepEqual(await calls(page, 'discard_dropped_clip'), [{ path: '/tmp/clip.wav' }]);
    assert.deepEqual((await calls(page, 'daw_send')).at(-1).req.replaceDrop, drop);
    const texts = (await toasts(page)).slice(-2).map(([, t]) => t);
    assert.ok(texts[0].includes(': a.wav, b.wav。'), texts[0]);
    assert.ok(texts[1].includes(': c.wav。'), texts[1]);
    await page.close();
  });
});

describe('sends from the window', () => {
  test('the target names the menu; scratch rows are left out; a send needing setup looks at the target again', async () => {
    const page = await dawPage();
    await page.evaluate(() => window.__fake.reply('daw_status', {
      hosts: [{ id: 'reaper', name: 'REAPER', state: 'upToDate', bundled: true }], sendTarget: 'reaper', bundled: true,
    }));
    assert.equal(await page.evaluate(() => window.__daw.dawTargetName()), 'DAW', 'unknown until looked up');
    await page.evaluate(() => window.__daw.refreshDawTarget());
    const row = (libraryId, id) => ({ libraryId, id, fileName: `${id}.wav` });
    const menu = (rows, source) => page.evaluate(([r, s]) => {
      const m = window.__daw.dawContextMenuItem(r, 100, { source: s });
      return m && [m.disabled, ...m.submenu.map((c) => c.label)];
    }, [rows, source]);
    assert.deepEqual(await menu([row(3, 2)], 'list'), [false, '送る : REAPER', '無音で分割して送る : REAPER']);
    assert.equal((await menu([row(0, 1)], 'list'))[0], true, 'scratch rows cannot be sent');
    assert.equal((await menu([], 'list'))[0], true);
    assert.equal(await menu([row(0, 1)], 'transport'), null, 'the transport does not offer it');
    await page.evaluate(() => window.__fake.fail('daw_send', { code: 'extNotConnected', message: 'no DAW' }));
    const result = await page.evaluate(([rows]) => window.__daw.sendRowsToDaw(rows, 50, false), [[row(0, 1), row(3, 2)]]);
    assert.equal(result, 'needsSetup');
    const req = (await calls(page, 'daw_send'))[0].req;
    assert.deepEqual([req.items, req.rate, req.host], [[{ libraryId: 3, fileId: 2 }], 0.5, 'reaper']);
    assert.equal((await calls(page, 'daw_status')).length, 2);
    await page.close();
  });
});

const PREFS = { sendTarget: 'reaper', stripSilence: { thresholdDb: -40, layout: 'interval', segmentsIntervalS: 2 }, keep: 'me' };

async function wholeDialog(page, prefs = PREFS) {
  await page.evaluate((p) => {
    window.__fake.reply('daw_load_prefs', p).reply('daw_save_prefs', null).reply('daw_send', { placed: 2, failed: [] });
    window.__outcome = window.__daw.sendWholeToDaw([{ libraryId: 1, fileId: 5 }, { libraryId: 1, fileId: 6 }], 100, 'REAPER');
  }, prefs);
}
const field = (page, key) => page.locator(`daw-send-whole-dialog input[data-key="${key}"]`);

describe('split-at-silence confirmation', () => {
  test('loads the stored parameters, refuses bad numbers, saves and sends the chosen ones; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await dawPage(theme);
      await wholeDialog(page);
      await page.locator('daw-send-whole-dialog .send').waitFor({ timeout: WAIT_MS });
      await page.waitForFunction(() => document.querySelector('daw-send-whole-dialog').shadowRoot.activeElement?.classList.contains('send'), null, { timeout: WAIT_MS });
      assert.equal(await page.locator('daw-send-whole-dialog h2').textContent(), '無音で分割して送信 : REAPER (2)');
      assert.equal(await field(page, 'thresholdDb').inputValue(), '-40');
      assert.equal(await field(page, 'segmentsIntervalS').inputValue(), '2');
      if (theme === 'dark') {
        await field(page, 'minSilenceMs').fill('1e3');
        assert.equal(await page.locator('daw-send-whole-dialog .field-error').textContent(), '無音の最小の長さ: 数値を入力してください');
        assert.equal(await page.locator('daw-send-whole-dialog .send').isDisabled(), true);
        await field(page, 'minSilenceMs').fill('300');
        await field(page, 'segmentsIntervalS').fill('0');
        assert.ok((await page.locator('daw-send-whole-dialog .field-error').textContent()).includes('0 より大きく 3600 以下'));
        await field(page, 'segmentsIntervalS').fill('０．５');
        await field(page, 'thresholdDb').fill('\u221210');
        await field(page, 'thresholdDb').press('Tab');
        assert.equal(await field(page, 'thresholdDb').inputValue(), '-10', 'the committed text is normalised');
        await page.locator('daw-send-whole-dialog input.ask').uncheck();
      } else {
        await shot(page, 'split-silence-light');
      }
      if (theme === 'dark') await shot(page, 'split-silence-dark');
      await page.locator('daw-send-whole-dialog .send').click();
      assert.equal(await page.evaluate(() => window.__outcome), 'sent');
      const req = (await calls(page, 'daw_send'))[0].req;
      const saved = (await calls(page, 'daw_save_prefs'))[0].prefs;
      assert.equal(saved.keep, 'me', 'other preferences are kept');
      if (theme === 'dark') {
        assert.deepEqual(req.stripSilence, { thresholdDb: -10, minSilenceMs: 300, padPreMs: 10, padPostMs: 100, layout: 'interval', segmentsGapS: 0, segmentsIntervalS: 0.5 });
        assert.equal(saved.wholeSendDialog, false);
        assert.deepEqual(saved.stripSilence, req.stripSilence);
      }
      assert.equal(req.whole, true);
      assert.equal(await page.locator('daw-send-whole-dialog').count(), 0);
      await page.close();
    }
  });

  test('Escape closes without sending; with the confirmation turned off the send goes out without parameters', async () => {
    const page = await dawPage();
    await wholeDialog(page);
    await page.locator('daw-send-whole-dialog .send').waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__outcome), 'skipped');
    assert.equal((await calls(page, 'daw_send')).length, 0);
    await wholeDialog(page, { ...PREFS, wholeSendDialog: false });
    assert.equal(await page.evaluate(() => window.__outcome), 'sent');
    const req = (await calls(page, 'daw_send'))[0].req;
    assert.equal(req.whole, true);
    assert.equal('stripSilence' in req, false);
    await page.close();
  });

  test('unreadable settings show the defaults with a notice and nothing is saved', async () => {
    const page = await dawPage();
    await page.evaluate(() => {
      window.__fake.fail('daw_load_prefs', 'sqlite error: locked').reply('daw_send', { placed: 2, failed: [] });
      const d = document.createElement('daw-send-whole-dialog');
      d.count = 2;
      document.body.append(d);
      d.open = true;
    });
    await page.locator('daw-send-whole-dialog .notice').waitFor({ timeout: WAIT_MS });
    assert.ok((await page.locator('daw-send-whole-dialog .notice').textContent()).includes('sqlite error: locked'));
    assert.equal(await field(page, 'thresholdDb').inputValue(), '-48');
    assert.equal(await page.locator('daw-send-whole-dialog .reset').isDisabled(), true);
    const confirmed = page.evaluate(() => new Promise((r) => document.querySelector('daw-send-whole-dialog')
      .addEventListener('daw-send-whole-confirm', (e) => r(e.detail.stripSilence.thresholdDb))));
    await page.locator('daw-send-whole-dialog .send').click();
    assert.equal(await confirmed, -48);
    assert.equal((await calls(page, 'daw_save_prefs')).length, 0);
    await page.close();
  });
});

const HOSTS = [
  { id: 'reaper', name: 'REAPER', guideKey: 'reaper', state: 'upToDate', configDir: '/home/u/.config/REAPER', bundled: true },
  { id: 'bitwig', name: 'Bitwig', guideKey: 'other', state: 'outdated', configDir: '/home/u/Bitwig', bundled: true },
  { id: 'ardour', name: 'Ardour', guideKey: 'ardour', state: 'notInstalled', configDir: null, bundled: true },
  { id: 'live', name: 'Live', guideKey: 'live', state: 'upToDate', configDir: '/x', bundled: true },
];

async function panelPage(theme = 'dark', { prefs = { sendTarget: 'reaper', sendOptions: { gapS: 0.5 } }, hosts = HOSTS } = {}) {
  const page = await dawPage(theme, { width: 640, height: 720 });
  await page.evaluate(([p, h]) => {
    window.__fake.reply('daw_load_prefs', p).reply('daw_save_prefs', null)
      .reply('daw_status', { hosts: h, sendTarget: 'reaper', bundled: true })
      .reply('daw_install_host', { hostRunning: false });
    const wrap = document.createElement('div');
    wrap.style.cssText = 'padding:16px;max-width:600px;background:var(--bg-elevated);';
    window.__events = [];
    wrap.addEventListener('daw-config-changed', () => window.__events.push('config'));
    wrap.addEventListener('daw-busy-changed', (e) => window.__events.push(`busy:${e.detail.value}`));
    wrap.append(document.createElement('daw-settings-panel'));
    document.body.prepend(wrap);
  }, [prefs, hosts]);
  await page.locator('daw-settings-panel [data-host="reaper"] button').waitFor({ timeout: WAIT_MS });
  return page;
}

describe('DAW settings tab', () => {
  test('hosts are listed without switched-off ones, outdated ones are updated once; screenshots', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await panelPage(theme);
      await waitCalls(page, 'daw_install_host');
      assert.deepEqual(await calls(page, 'daw_install_host'), [{ hostId: 'bitwig', configDir: null }]);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('daw-settings-panel [data-host]')].map((h) => h.dataset.host)),
        ['reaper', 'bitwig', 'ardour']);
      await page.waitForFunction(() => window.__events.includes('config'), null, { timeout: WAIT_MS });
      assert.ok((await toasts(page)).some(([, t]) => t.includes('Bitwig との連携を新しい版に更新しました')));
      assert.equal(await page.locator('daw-settings-panel [data-host="reaper"] button').getAttribute('aria-pressed'), 'true');
      assert.equal(await page.locator('daw-settings-panel [data-host="ardour"] button').getAttribute('aria-pressed'), 'false');
      assert.equal(await page.locator('daw-settings-panel select.target').inputValue(), 'reaper');
      await page.evaluate(() => document.querySelector('ov-toast').remove());
      await shot(page, `daw-settings-${theme}`);
      await page.close();
    }
  });

  test('a missing settings folder is asked for with the guide and the install retried with it', async () => {
    const page = await panelPage();
    await page.evaluate(() => {
      let first = true;
      window.__fake.reply('daw_install_host', (a) => {
        if (a.hostId === 'ardour' && first) {
          first = false;
          return Promise.reject({ code: 'configDirNotFound', message: 'not found' });
        }
        return { hostRunning: true };
      }).reply('daw_pick_folder', '/home/u/.ardour');
    });
    await waitCalls(page, 'daw_install_host');
    await page.locator('daw-settings-panel [data-host="ardour"] button:not([disabled])').click();
    await waitCalls(page, 'daw_install_host', 3);
    assert.deepEqual((await calls(page, 'daw_install_host')).slice(1), [{ hostId: 'ardour', configDir: null }, { hostId: 'ardour', configDir: '/home/u/.ardour' }]);
    assert.deepEqual(await calls(page, 'daw_pick_folder'), [{ title: 'Ardour の設定フォルダを選んでください' }]);
    await page.waitForFunction(() => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.text')]
      .some((t) => t.textContent.includes('Ardour との連携を設定しました。変更を反映するには Ardour を再起動してください')), null, { timeout: WAIT_MS });
    await page.close();
  });

  test('a refused install or removal gives the program\'s reason in the window\'s language', async () => {
    const KANA = /[\u3040-\u30ff]/;
    const cases = [
      ['en', { code: 'configDirInvalid', message: 'reaper.ini が見つかりません: /home/u/picked' },
        'The selected folder does not appear to be the REAPER settings folder (reaper.ini was not found: /home/u/picked)'],
      ['zh-Hans', { code: 'configDirInvalid', message: 'reaper.ini が見つかりません: /home/u/picked' }, '找不到 reaper.ini：/home/u/picked'],
      ['en', { code: 'io', message: '書き込めません (/home/u/.config/REAPER/UserPlugins): symlink のフォルダには書き込みません: /home/u/.config/REAPER/UserPlugins' },
        'Cannot write (/home/u/.config/REAPER/UserPlugins): '],
      ['zh-Hant', { code: 'io', message: 'インストール先がライブラリフォルダの中にあるため書き込みません: /sfx' }, '安裝位置位於音效庫資料夾內，因此不寫入：/sfx'],
    ];
    for (const [locale, refusal, says] of cases) {
      const page = await panelPage('dark', { hosts: HOSTS.map((h) => (h.id === 'reaper' ? { ...h, state: 'notInstalled', configDir: null } : h)) });
      await waitCalls(page, 'daw_install_host');
      await page.evaluate(async ([l, r]) => {
        await (await import('/src/i18n/localization.ts')).switchLocale(l, false);
        window.__fake.reply('daw_install_host', (a) => (a.hostId === 'reaper' ? Promise.reject(r) : { hostRunning: false }));
      }, [locale, refusal]);
      await page.locator('daw-settings-panel [data-host="reaper"] button:not([disabled])').click();
      await page.waitForFunction((text) => [...document.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast.error .text')]
        .some((t) => t.textContent.includes(text)), says);
      const shown = (await toasts(page)).filter(([kind]) => kind === 'error').map(([, t]) => t);
      assert.ok(shown.every((t) => !KANA.test(t)), `${locale}: ${shown.join(' | ')}`);
      await page.close();
    }
  });

  test('choices save the whole preferences in order; a failed save reloads and says so; drafts are kept on close', async () => {
    const page = await panelPage();
    await waitCalls(page, 'daw_install_host');
    await page.waitForFunction(() => window.__events.includes('busy:false'), null, { timeout: WAIT_MS });
    await page.locator('daw-settings-panel select.stack').selectOption('vertical');
    await page.locator('daw-settings-panel input.gap').fill('1e2');
    assert.ok((await page.locator('daw-settings-panel .field-error').textContent()).includes('数値を入力してください'));
    await page.locator('daw-settings-panel input.gap').fill('2');
    await page.locator('daw-settings-panel input.gap').press('Enter');
    await page.locator('daw-settings-panel input.gap').blur();
    await waitCalls(page, 'daw_save_prefs', 2);
    const saved = await calls(page, 'daw_save_prefs');
    assert.deepEqual(saved[0].prefs.sendOptions, { gapS: 0.5, stack: 'vertical' });
    assert.deepEqual(saved[1].prefs.sendOptions, { gapS: 2, stack: 'vertical' });
    assert.equal(saved[1].prefs.sendTarget, 'reaper');
    await page.evaluate(() => window.__fake.fail('daw_save_prefs', 'disk full'));
    await page.locator('daw-settings-panel select.target').selectOption('none');
    await page.locator('daw-settings-panel .err').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('daw-settings-panel .err').textContent(), '設定を保存できませんでした: disk full');
    await page.evaluate(() => window.__fake.reply('daw_save_prefs', null));
    await page.locator('daw-settings-panel input[data-key="thresholdDb"]').fill('-30');
    const before = (await calls(page, 'daw_save_prefs')).length;
    await page.evaluate(() => document.querySelector('daw-settings-panel').remove());
    await waitCalls(page, 'daw_save_prefs', before + 1);
    assert.equal((await calls(page, 'daw_save_prefs')).at(-1).prefs.stripSilence.thresholdDb, -30);
    await page.close();
  });

  test('a build without the DAW side: the background read shows no failure; the tab says why, with one toast for the tab', async () => {
    const page = await dawPage();
    await page.evaluate(async () => {
      for (const name of ['daw_load_prefs', 'daw_status']) window.__fake.fail(name, `command \`${name}\` is not available in this build yet`);
      await window.__daw.prefetchDawSettings();
    });
    assert.deepEqual(await toasts(page), []);
    await page.evaluate(() => document.body.prepend(document.createElement('daw-settings-panel')));
    await page.locator('daw-settings-panel >> text=/daw_load_prefs/').first().waitFor({ timeout: WAIT_MS });
    // The toast is raised before the error line is drawn, so the count is final here.
    assert.deepEqual((await toasts(page)).map(([kind, text]) => [kind, text.match(/`(\w+)`/)[1]]), [['error', 'daw_load_prefs']]);
    await page.close();
  });
});
