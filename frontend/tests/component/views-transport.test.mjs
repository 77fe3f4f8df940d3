// The views in headless Chromium against the fake back end: the transport, its waveform, and pressed toggles in both themes.
// What a person types, sees and hears, and what the native side is asked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, harness, inShell, row, shell, stopClock, typeSearch } from './views-support.mjs';

describe('transport', () => {
  test('polls the engine while playing, moves the cursor and stops when the engine stops', async () => {
    const page = await harness({ clock: true });
    await page.evaluate(async (item) => {
      window.__state = { positionSeconds: 0.5, playing: true };
      window.__fake.reply('get_playback_state', () => window.__state);
      window.__fake.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [{ min: [-0.5, -1, -0.2], max: [0.5, 1, 0.2] }] } }]);
      await window.__load('transport');
      const t = document.createElement('app-transport');
      t.style.cssText = 'display:flex;height:180px';
      document.body.appendChild(t);
      t.item = item;
      t.playing = true;
      t.playSeq = 1;
      window.__ended = 0;
      t.addEventListener('playback-ended', () => window.__ended++);
    }, { ...row(1, 'rain.wav'), durationMs: 2000 });
    await page.waitForFunction(() => window.__fake.callsOf('get_playback_state').length >= 3, null, { timeout: WAIT_MS });
    const width = await page.evaluate(() => parseFloat(document.querySelector('app-transport').shadowRoot.querySelector('.seek-fill').style.width));
    assert.ok(width > 20, `cursor at ${width}% after the engine said 0.5 s of 2 s`);
    await stopClock(page);
    const polls = await page.evaluate(() => window.__fake.callsOf('get_playback_state').length);
    await page.clock.runFor(1000);
    const later = await page.evaluate(() => window.__fake.callsOf('get_playback_state').length);
    assert.ok(later - polls >= 2 && later - polls <= 6, `polled ${later - polls} times in a second: every 200 ms, not every frame`);
    await page.evaluate(() => (window.__state = { positionSeconds: 0, playing: false }));
    await page.clock.runFor(1000);
    await page.waitForFunction(() => window.__ended > 0, null, { timeout: WAIT_MS });
  });

  test('after a stop, another sound shows its own time from zero', async () => {
    const page = await harness();
    await page.evaluate(async (item) => {
      window.__fake.reply('get_playback_state', { positionSeconds: 3, playing: true });
      window.__fake.reply('get_waveform_peaks', []);
      await window.__load('transport');
      const t = document.createElement('app-transport');
      document.body.appendChild(t);
      t.item = item;
      t.playing = true;
      t.playSeq = 1;
    }, { ...row(1, 'drone.wav'), durationMs: 300000 });
    const time = `document.querySelector('app-transport').shadowRoot.querySelector('.time').textContent.replace(/\\s+/g, ' ').trim()`;
    await page.waitForFunction(`${time}.startsWith('00:03')`, null, { timeout: WAIT_MS });
    await page.evaluate((item) => {
      const t = document.querySelector('app-transport');
      t.playing = false;
      t.item = item;
    }, { ...row(2, 'click.wav'), durationMs: 2500 });
    await page.evaluate(() => document.querySelector('app-transport').updateComplete);
    assert.equal(await page.evaluate(time), '00:00.0 / 00:02.5');
  });
});

describe('transport waveform', () => {
  // True once the tallest painted column of the transport's canvas covers `share` of its height.
  const drawnAtLeast = (share) => {
    const c = document.querySelector('app-transport').shadowRoot.querySelector('canvas.wave');
    const { data, width, height } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    let tallest = 0;
    for (let x = 0; x < width; x += 8) {
      let n = 0;
      for (let y = 0; y < height; y++) if (data[(y * width + x) * 4 + 3] > 0) n++;
      tallest = Math.max(tallest, n);
    }
    return tallest >= share * height;
  };
  const flat = (a, n = 50) => ({ channels: [{ min: Array(n).fill(-a), max: Array(n).fill(a) }] });
  for (const [what, stored] of [['no stored overview', []], ['a stored overview', [{ libraryId: 1, fileId: 1, waveform: flat(0.1) }]]]) {
    test(`with ${what}, the transport draws the waveform the program computes from the file`, async () => {
      const page = await harness();
      await page.evaluate(async ({ item, stored, computed }) => {
        window.__fake.reply('get_waveform_peaks', stored);
        window.__fake.reply('extract_transport_waveform', { waveform: computed, zoomBaseBucket: null });
        await window.__load('transport');
        const t = document.createElement('app-transport');
        t.style.cssText = 'display:flex;height:180px';
        document.body.appendChild(t);
        t.item = item;
      }, { item: row(1, 'rain.wav'), stored, computed: flat(0.9) });
      await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length === 1, null, { timeout: WAIT_MS });
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('extract_transport_waveform')[0]),
        { path: '/sfx/doors/rain.wav', targetWidth: 1600 });
      await page.waitForFunction(drawnAtLeast, 0.8, { timeout: WAIT_MS });
    });
  }

  test('zoomed in, the transport asks the program for the visible part and draws its finer peaks', async () => {
    const page = await harness();
    await page.evaluate(async ({ item, coarse }) => {
      const f = window.__fake;
      f.reply('get_waveform_peaks', []);
      f.reply('extract_transport_waveform', { waveform: coarse, zoomBaseBucket: 16 });
      f.reply('get_transport_waveform_range', (a) => ({
        channels: [{ min: Array(a.bins).fill(-0.9), max: Array(a.bins).fill(0.9) }],
        startFrame: a.startFrame, endFrame: a.endFrame, bucketFrames: 16, baseBucket: 16, totalFrames: 480000 }));
      await window.__load('transport');
      const t = document.createElement('app-transport');
      t.style.cssText = 'display:flex;height:180px;width:800px';
      document.body.appendChild(t);
      t.item = item;
    }, { item: { ...row(1, 'rain.wav'), durationMs: 10000 }, coarse: flat(0.1) });
    await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length === 1, null, { timeout: WAIT_MS });
    const box = await page.locator('app-transport canvas.wave').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -300);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.__fake.callsOf('get_transport_waveform_range').length >= 1, null, { timeout: WAIT_MS });
    const [call, view, width] = await page.evaluate(() => {
      const t = document.querySelector('app-transport');
      return [window.__fake.callsOf('get_transport_waveform_range').at(-1), t.viewport, t.shadowRoot.querySelector('canvas.wave').clientWidth];
    });
    assert.deepEqual(call, { path: '/sfx/doors/rain.wav', startFrame: Math.round(view.start), endFrame: Math.round(view.start + view.span), bins: Math.round(width) });
    await page.waitForFunction(drawnAtLeast, 0.8, { timeout: WAIT_MS });
  });

  test('a drag over the waveform selects a range and plays it; Ctrl+wheel zooms around the pointer', async () => {
    const page = await shell(await harness(), (f) => {
      f.reply('play_file_from', null);
      f.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [{ min: Array(100).fill(-0.5), max: Array(100).fill(0.5) }] } }]);
    });
    await page.evaluate((rows) => window.__fake.reply('search_files', { files: rows, indexGeneration: 1 }), [{ ...row(1, 'rain.wav'), durationMs: 10000 }]);
    await typeSearch(page, 'rain');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    const wave = page.locator('app-shell app-transport canvas.wave');
    const box = await wave.boundingBox();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__fake.callsOf('play_file_from').length === 1, null, { timeout: WAIT_MS });
    const [call] = await page.evaluate(() => window.__fake.callsOf('play_file_from'));
    const frames = 48000 * 10;
    assert.ok(Math.abs(call.fileFrame - 0.2 * frames) < frames * 0.01, `start ${call.fileFrame}`);
    assert.ok(Math.abs(call.playEnd - 0.5 * frames) < frames * 0.01, `end ${call.playEnd}`);
    await page.keyboard.down('Control');
    await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2);
    await page.mouse.wheel(0, -300);
    await page.keyboard.up('Control');
    const zoomed = await page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').viewport);
    assert.ok(zoomed && zoomed.span < frames, `viewport ${JSON.stringify(zoomed)}`);
    const anchor = zoomed.start + 0.25 * zoomed.span;
    assert.ok(Math.abs(anchor - 0.25 * frames) < frames * 0.01, 'the frame under the pointer stayed');
  });
});

describe('pressed toggles', () => {
  // WCAG contrast of an element's text against the background it is drawn on
  // (translucent backgrounds laid over their ancestors', across shadow roots).
  function contrastOf(el) {
    const parse = (c) => {
      const n = c.match(/[\d.]+/g).map(Number);
      const scale = c.startsWith('color(') ? 255 : 1;
      return { r: n[0] * scale, g: n[1] * scale, b: n[2] * scale, a: n.length > 3 ? n[3] : 1 };
    };
    const layers = [];
    for (let n = el; n; n = n.parentElement ?? n.getRootNode().host) {
      const bg = parse(getComputedStyle(n).backgroundColor);
      if (bg.a > 0) layers.push(bg);
      if (bg.a >= 1) break;
    }
    let base = { r: 255, g: 255, b: 255 };
    for (const l of layers.reverse()) base = { r: l.r * l.a + base.r * (1 - l.a), g: l.g * l.a + base.g * (1 - l.a), b: l.b * l.a + base.b * (1 - l.a) };
    const lum = ({ r, g, b }) => [r, g, b].map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4))
      .reduce((t, v, i) => t + v * [0.2126, 0.7152, 0.0722][i], 0);
    const [hi, lo] = [lum(parse(getComputedStyle(el).color)), lum(base)].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  }

  for (const theme of ['dark', 'light']) {
    test(`${theme} theme: pressed toggles (search fields, continuous play, dialog choices) stay readable`, async () => {
      const page = await harness();
      await page.evaluate((t) => window.__fake.reply('load_layout', JSON.stringify({
        __schema_version: 39, locale: 'ja', shownPopups: ['user-guide-intro'], theme: t, continuousOn: true })), theme);
      await shell(page);
      await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme, { timeout: WAIT_MS });
      await page.click('app-shell .tb.config');
      await page.locator('app-shell ov-search-config-popup [data-field="title"][aria-pressed="true"]').waitFor({ timeout: WAIT_MS });
      await page.evaluate(() => {
        window.__fake.reply('check_library_containment', { kind: 'ok' });
        void document.querySelector('app-shell').addLibraryFolders(['/sfx/Clicks']);
      });
      await page.click('add-library-dialog .toggle >> nth=0');
      const ratios = await page.evaluate(`({
        chip: (${contrastOf.toString()})(${inShell('ov-search-config-popup')}.shadowRoot.querySelector('[data-field="title"]')),
        continuous: (${contrastOf.toString()})(${inShell('app-transport')}.shadowRoot.querySelector('.toggle.continuous[aria-pressed="true"]')),
        dialogToggle: (${contrastOf.toString()})(document.querySelector('add-library-dialog').shadowRoot.querySelector('.toggle[aria-pressed="true"]')) })`);
      for (const [what, ratio] of Object.entries(ratios)) assert.ok(ratio >= 4.5, `${what}: contrast ${ratio.toFixed(2)}:1`);
    });
  }
});
