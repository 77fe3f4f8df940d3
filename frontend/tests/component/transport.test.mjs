// The transport panel and the playback orchestrator in headless Chromium
// against the fake back end: compact form, zoom slider and scrollbar, loop
// markers, the peaks asked again when a zoomed range has none, check marks
// and the play history; screenshots of both forms in both themes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { harnessPage, settle, SHOTS, stopClock, WAIT_MS } from './browser-support.mjs';

const harness = ({ width = 900, height = 600, theme = 'dark', clock = false } = {}) =>
  harnessPage({ width, height, theme, clock, harness: 'transport-harness.html' });

const row = (id, fileName, extra = {}) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000 * id, modifiedAt: 1700000000, formatType: 'wav',
  sampleRate: 48000, bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 10000, loopStartSample: null,
  loopEndSample: null, hasLoop: false, rating: 0, ordinal: 0, ...extra,
});
const stereo = (n, a = 0.8) => ({ channels: [0, 1].map(() => ({ min: Array.from({ length: n }, (_, i) => -a * Math.abs(Math.sin(i / 9))),
  max: Array.from({ length: n }, (_, i) => a * Math.abs(Math.sin(i / 7))) })) });
const spectrum = (n) => ({ channels: [0, 1].map(() => ({ centroid: Array.from({ length: n }, (_, i) => i / n) })) });

// A transport of the given item, added to the page; `setup` adjusts the fake first.
async function transport(page, item, { style = 'display:flex;height:220px;width:860px', setup = () => {}, props = {} } = {}) {
  await page.evaluate(`(${setup.toString()})(window.__fake)`);
  await page.evaluate(async ({ item, style, props, wave, spec }) => {
    const f = window.__fake;
    if (!f['replies'].has('get_waveform_peaks')) f.reply('get_waveform_peaks', []);
    if (!f['replies'].has('extract_transport_waveform')) f.reply('extract_transport_waveform', { waveform: wave, spectrum: spec, zoomBaseBucket: 16 });
    await window.__load('transport');
    const t = document.createElement('app-transport');
    t.style.cssText = style;
    Object.assign(t, props);
    document.body.appendChild(t);
    t.item = item;
    await t.updateComplete;
  }, { item, style, props, wave: stereo(800), spec: spectrum(800) });
  await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length >= 1, null, { timeout: WAIT_MS });
}

const inT = (sel) => `document.querySelector('app-transport').shadowRoot.querySelector('${sel}')`;

describe('the transport\'s DAW menu', () => {
  // A right click on the waveform; what the menu then offers (null: no menu).
  async function rightClick(page) {
    const box = await page.locator('app-transport .wave-row').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
    await settle(page);
    return page.evaluate(() => {
      const m = document.querySelector('app-transport').shadowRoot.querySelector('ov-context-menu.daw');
      return m.open ? [...m.shadowRoot.querySelectorAll('[data-testid]')].map((e) => e.dataset.testid) : null;
    });
  }
  const cases = [
    ['no DAW to send to', { target: null, libraryId: 1 }, null],
    ['a scratch item', { target: 'REAPER', libraryId: 0 }, null],
    ['a library sound with a DAW to send to', { target: 'REAPER', libraryId: 1 }, ['daw-menu']],
  ];
  for (const [what, { target, libraryId }, offered] of cases) {
    test(`a right click on the waveform: ${what}`, async () => {
      const page = await harness();
      await transport(page, row(7, 'door.wav', { libraryId }), { props: { dawTargetName: target } });
      await page.evaluate(() => {
        window.__asked = [];
        document.querySelector('app-transport').addEventListener('daw-transport-send-requested', (e) => window.__asked.push(e.detail));
      });
      assert.deepEqual(await rightClick(page), offered);
      if (offered) {
        const entry = (id) => page.locator(`app-transport ov-context-menu.daw [data-testid="${id}"]`);
        await entry('daw-menu').hover();
        assert.deepEqual((await page.locator('app-transport ov-context-menu.daw .sub .item').allTextContents()).map((t) => t.trim()),
          ['送る : REAPER', '無音で分割して送る : REAPER'], 'the entries name the DAW and show no keys');
        await entry('daw-send').click();
        await rightClick(page);
        await entry('daw-menu').hover();
        await entry('daw-send-whole').click();
        assert.deepEqual(await page.evaluate(() => window.__asked), [{ whole: false }, { whole: true }]);
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('transport zoom', () => {
  test('the zoom slider zooms to its deepest level, the scrollbar moves the view, a double click returns to the whole file', async () => {
    const page = await harness();
    await transport(page, row(1, 'rain.wav'));
    await page.waitForFunction(`!${inT('.zoom-slider')}.disabled`, null, { timeout: WAIT_MS });
    const width = await page.evaluate(`${inT('.wave-row')}.clientWidth`);
    await page.evaluate(`${inT('.zoom-slider')}.dispatchEvent(new CustomEvent('value-changed', { detail: { value: 1000 }, bubbles: true, composed: true }))`);
    const v = await page.evaluate(() => document.querySelector('app-transport').viewport);
    assert.equal(v.span, 16 * width, 'the deepest zoom shows one base bucket per pixel');
    assert.ok(Math.abs(v.start + v.span / 2 - 240000) <= 1, `centred on the middle, got ${JSON.stringify(v)}`);
    await page.waitForFunction(() => window.__fake.callsOf('get_transport_waveform_range').length >= 1, null, { timeout: WAIT_MS });
    assert.match(await page.evaluate(`${inT('.zoom .bubble')}.textContent`), /^x 3\d$/);

    // Dragging the thumb by a pixel moves the view; the span stays.
    const bar = await page.evaluate(`(() => { const b = ${inT('wave-scrollbar')}.shadowRoot.querySelector('.thumb').getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; })()`);
    await page.mouse.move(bar.x, bar.y);
    await page.mouse.down();
    await page.mouse.move(bar.x + 100, bar.y, { steps: 4 });
    await page.mouse.up();
    const moved = await page.evaluate(() => document.querySelector('app-transport').viewport);
    assert.equal(moved.span, v.span);
    assert.ok(moved.start > v.start, `the view moved right: ${v.start} -> ${moved.start}`);

    // Pressing the track beyond the thumb pages by one view.
    const track = await page.evaluate(`${inT('wave-scrollbar')}.getBoundingClientRect().toJSON()`);
    await page.mouse.click(track.x + track.width - 4, track.y + track.height / 2);
    const paged = await page.evaluate(() => document.querySelector('app-transport').viewport);
    assert.equal(paged.start, Math.min(480000 - moved.span, moved.start + moved.span));

    await page.evaluate(`${inT('.zoom-slider')}.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }))`);
    assert.equal(await page.evaluate(() => document.querySelector('app-transport').viewport), null);
    await page.waitForFunction(`!${inT('wave-scrollbar')}`, null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
  });

  test('selecting past the edge of a zoomed view scrolls it and the selection follows', async () => {
    const page = await harness();
    await transport(page, row(1, 'rain.wav'), { setup: (f) => f.reply('get_transport_waveform_range', null) });
    await page.waitForFunction(`!${inT('.zoom-slider')}.disabled`, null, { timeout: WAIT_MS });
    await page.evaluate(`${inT('.zoom-slider')}.dispatchEvent(new CustomEvent('value-changed', { detail: { value: 700 }, bubbles: true, composed: true }))`);
    const v0 = await page.evaluate(() => document.querySelector('app-transport').viewport);
    const wave = await page.evaluate(`${inT('.wave-row')}.getBoundingClientRect().toJSON()`);
    await page.mouse.move(wave.x + wave.width / 2, wave.y + 20);
    await page.mouse.down();
    await page.mouse.move(wave.x + wave.width + 60, wave.y + 20, { steps: 4 });
    await page.waitForFunction((start) => document.querySelector('app-transport').viewport.start > start + 1000, v0.start, { timeout: WAIT_MS });
    await page.mouse.up();
    const [v, sel] = await page.evaluate(() => {
      const t = document.querySelector('app-transport');
      return [t.viewport, t.selectionFor({ libraryId: 1, id: 1 })];
    });
    assert.equal(sel.end, v.start + v.span, 'the selection reaches the edge of the moved view');
  });

  test('a zoomed range without multi-level peaks asks for the file once more, never again', async () => {
    const page = await harness({ clock: true });
    await transport(page, row(1, 'rain.wav'), { setup: (f) => f.reply('get_transport_waveform_range', null) });
    const wave = await page.evaluate(`${inT('.wave-row')}.getBoundingClientRect().toJSON()`);
    await page.mouse.move(wave.x + wave.width / 2, wave.y + wave.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -200);
    await page.waitForFunction(() => window.__fake.callsOf('get_transport_waveform_range').length >= 1, null, { timeout: WAIT_MS });
    await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length === 2, null, { timeout: WAIT_MS });
    // The new extraction asks for the zoomed part again; that answer is null too.
    await page.waitForFunction(() => window.__fake.callsOf('get_transport_waveform_range').length >= 2, null, { timeout: WAIT_MS });
    await page.mouse.wheel(0, -200);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.__fake.callsOf('get_transport_waveform_range').length >= 3, null, { timeout: WAIT_MS });
    await stopClock(page);
    await page.clock.runFor(2000);
    await settle(page);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('extract_transport_waveform').length), 2);
  });
});

describe('transport position', () => {
  test('while a play is prepared, polls of an older generation or not yet moving are ignored; the first moving one is audible', async () => {
    const page = await harness();
    await transport(page, row(1, 'rain.wav'), { setup: (f) => {
      window.__state = { positionSeconds: 3, playing: true, confirmedGeneration: 4 };
      f.reply('get_playback_state', () => window.__state);
    } });
    await page.evaluate(() => {
      window.__audible = [];
      document.addEventListener('playback-audible', (e) => window.__audible.push(e.detail.generation));
      const t = document.querySelector('app-transport');
      Object.assign(t, { preparingStartSec: 1, preparingGen: 5, playing: true, playSeq: 1 });
    });
    const polls = () => page.evaluate(() => window.__fake.callsOf('get_playback_state').length);
    const settle = async () => {
      const n = await polls();
      await page.waitForFunction((k) => window.__fake.callsOf('get_playback_state').length >= k + 2, n, { timeout: WAIT_MS });
    };
    await settle();
    await page.evaluate(() => (window.__state = { positionSeconds: 1, playing: true, confirmedGeneration: 5 }));
    await settle();
    assert.deepEqual(await page.evaluate(() => window.__audible), [], 'older generation or not moved yet');
    assert.equal(await page.evaluate(`${inT('.seek-fill')}.style.width`), '0%', 'no cursor while preparing');
    await page.evaluate(() => (window.__state = { positionSeconds: 1.2, playing: true, confirmedGeneration: 5 }));
    await page.waitForFunction(() => window.__audible.length > 0, null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__audible[0]), 5);
    // The shell clears the generation: the cursor runs from the confirmed position.
    await page.evaluate(() => (document.querySelector('app-transport').preparingGen = 0));
    await page.waitForFunction(`parseFloat(${inT('.seek-fill')}.style.width) >= 12`, null, { timeout: WAIT_MS });
  });
});

describe('transport colours', () => {
  // True when some painted pixel of the waveform is clearly coloured (not the grey idle fill).
  const coloured = `(() => {
    const c = ${inT('canvas.wave')};
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 16) if (d[i + 3] > 0 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) return true;
    return false;
  })()`;

  test('the program\'s overview carries no colours: the stored spectrum colours it; a spectrum of other channels is ignored', async () => {
    const page = await harness();
    await transport(page, row(1, 'rain.wav'), { setup: (f) => {
      const n = 200;
      const lane = { min: Array(n).fill(-0.7), max: Array(n).fill(0.7) };
      f.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [lane, lane] },
        spectrum: { channels: [0, 1].map(() => ({ centroid: Array.from({ length: n }, (_, i) => i / n) })) } }]);
      f.reply('extract_transport_waveform', { waveform: { channels: [lane, lane] }, spectrum: { channels: [] }, zoomBaseBucket: 16 });
    } });
    await page.waitForFunction(coloured, null, { timeout: WAIT_MS });

    const other = await harness({ clock: true });
    await transport(other, row(1, 'rain.wav'), { setup: (f) => {
      const lane = { min: Array(50).fill(-0.7), max: Array(50).fill(0.7) };
      f.reply('get_waveform_peaks', [{ libraryId: 1, fileId: 1, waveform: { channels: [lane, lane] }, spectrum: { channels: [{ centroid: Array(50).fill(0.9) }] } }]);
      f.reply('extract_transport_waveform', { waveform: { channels: [lane, lane] }, spectrum: null, zoomBaseBucket: 16 });
    } });
    // Every frame and timer of the next two seconds has drawn by then.
    await stopClock(other);
    await other.clock.runFor(2000);
    await settle(other);
    assert.equal(await other.evaluate(coloured), false);
  });
});

describe('transport size', () => {
  // The canvas holds one pixel per device pixel of the waveform row.
  const fitsRow = `(() => { const c = ${inT('canvas.wave')}; const r = ${inT('.wave-row')}; const dpr = window.devicePixelRatio || 1;
    return c.width === Math.round(r.clientWidth * dpr) && c.height === Math.round(r.clientHeight * dpr); })()`;

  test('the waveform is drawn at the row\'s size, again at its new size after a resize, and a new sound at that size', async () => {
    const page = await harness();
    await transport(page, row(1, 'rain.wav'));
    await page.waitForFunction(fitsRow, null, { timeout: WAIT_MS });
    await page.evaluate(() => (document.querySelector('app-transport').style.width = '520px'));
    await page.waitForFunction(fitsRow, null, { timeout: WAIT_MS });
    await page.evaluate(async (item) => {
      const t = document.querySelector('app-transport');
      t.item = item;
      await t.updateComplete;
    }, row(2, 'wind.wav'));
    await page.waitForFunction(() => window.__fake.callsOf('extract_transport_waveform').length >= 2, null, { timeout: WAIT_MS });
    await page.waitForFunction(fitsRow, null, { timeout: WAIT_MS });
    assert.ok(await page.evaluate(`${inT('.wave-row')}.clientWidth`) <= 520, 'the row follows the panel');
    assert.deepEqual(page.errors, []);
  });
});

describe('transport forms', () => {
  test('the loop shows as markers on the waveform and on the compact seek bar', async () => {
    const page = await harness();
    const item = row(1, 'loop.wav', { loopStartSample: 120000, loopEndSample: 360000, hasLoop: true });
    await transport(page, item);
    await page.evaluate(() => document.documentElement.style.setProperty('--wave-loop', 'rgb(255, 0, 255)'));
    await page.evaluate(() => window.dispatchEvent(new Event('ov-theme-applied')));
    // The top square of each marker is painted in the loop colour.
    const painted = await page.evaluate(`(() => {
      const c = ${inT('canvas.wave')};
      const ctx = c.getContext('2d');
      const dpr = window.devicePixelRatio || 1;
      const at = (x) => Array.from(ctx.getImageData(Math.round(x * dpr), Math.round(2 * dpr), 1, 1).data).join();
      const w = c.clientWidth;
      return { start: at(Math.round(0.25 * w) + 2), end: at(Math.round(0.75 * w) - 3), between: at(0.5 * w) };
    })()`);
    assert.equal(painted.start, '255,0,255,255');
    assert.equal(painted.end, '255,0,255,255');
    assert.notEqual(painted.between, '255,0,255,255');

    await page.evaluate(() => (document.querySelector('app-transport').compact = true));
    const marks = await page.evaluate(`[...${inT('.seek')}.querySelectorAll('.loop-mark')].map((m) => m.style.left)`);
    assert.deepEqual(marks, ['min(25%, 100% - 6px)', '75%']);
    assert.equal(await page.evaluate(`${inT('canvas.wave')}`), null);
  });

  test('compact form is one line with name, time and seek bar; turning compact drops the selection', async () => {
    const page = await harness();
    await transport(page, row(1, 'door.wav'), { setup: (f) => f.reply('play_file_from', 3) });
    const wave = await page.evaluate(`${inT('.wave-row')}.getBoundingClientRect().toJSON()`);
    await page.evaluate(() => {
      window.__events = [];
      for (const n of ['range-play-requested', 'range-playback-cleared', 'selection-committed', 'compact-toggled', 'seek-requested']) {
        document.addEventListener(n, (e) => window.__events.push([n, e.detail ?? null]));
      }
    });
    await page.mouse.move(wave.x + wave.width * 0.2, wave.y + 20);
    await page.mouse.down();
    await page.mouse.move(wave.x + wave.width * 0.6, wave.y + 20, { steps: 4 });
    await page.mouse.up();
    const sel = await page.evaluate(() => document.querySelector('app-transport').selectionFor({ libraryId: 1, id: 1 }));
    assert.ok(sel && Math.abs(sel.start - 96000) < 1000 && Math.abs(sel.end - 288000) < 1000, JSON.stringify(sel));
    await page.click('app-transport .compact-toggle');
    assert.deepEqual(await page.evaluate(() => window.__events.filter(([n]) => n === 'compact-toggled')), [['compact-toggled', { value: true }]]);
    await page.evaluate(() => (document.querySelector('app-transport').compact = true));
    await page.evaluate(() => document.querySelector('app-transport').updateComplete);
    assert.equal(await page.evaluate(() => document.querySelector('app-transport').selectionFor({ libraryId: 1, id: 1 })), null);
    const names = await page.evaluate(() => window.__events.map(([n]) => n));
    assert.ok(names.includes('range-playback-cleared'), names.join());
    assert.deepEqual(await page.evaluate(() => window.__events.filter(([n]) => n === 'selection-committed').at(-1)), ['selection-committed', null]);
    const height = await page.evaluate(`${inT('.controls')}.getBoundingClientRect().height`);
    assert.ok(height <= 32, `one line, ${height} px`);
    assert.equal(await page.evaluate(`${inT('.centre .name')}.textContent`), 'door.wav');
    // A click on the compact seek bar seeks there.
    const seek = await page.evaluate(`${inT('.seek')}.getBoundingClientRect().toJSON()`);
    await page.mouse.click(seek.x + seek.width / 2, seek.y + seek.height / 2);
    const [, detail] = await page.evaluate(() => window.__events.filter(([n]) => n === 'seek-requested').at(-1));
    assert.ok(Math.abs(detail.ratio - 0.5) < 0.02, JSON.stringify(detail));
  });

  // A sound, or a selection, under a tenth of a second reads its length in
  // milliseconds, as the list does, never as the text of a missing length.
  test('a 50 ms sound and a selection in it read their lengths in milliseconds', async () => {
    const page = await harness();
    await transport(page, row(1, 'tick.wav', { durationMs: 50 }));
    assert.equal(await page.evaluate(`${inT('.time')}.textContent.replace(/\\s+/g, ' ').trim()`), '00:00.0 / 00:00.050');
    const wave = await page.evaluate(`${inT('.wave-row')}.getBoundingClientRect().toJSON()`);
    await page.mouse.move(wave.x + wave.width * 0.1, wave.y + 20);
    await page.mouse.down();
    await page.mouse.move(wave.x + wave.width * 0.9, wave.y + 20, { steps: 4 });
    await page.mouse.up();
    const length = await page.evaluate(`${inT('.selection .label.length')}.textContent`);
    assert.match(length, /^00:00\.0(39|40|41)$/, 'about 40 ms');
    await page.close();
  });

  test('a click after a selection drag seeks there and removes the selection; a selection under one frame gives the old one back', async () => {
    const page = await harness();
    await transport(page, row(1, 'door.wav'));
    const wave = await page.evaluate(`${inT('.wave-row')}.getBoundingClientRect().toJSON()`);
    await page.evaluate(() => {
      window.__seeks = [];
      document.addEventListener('seek-requested', (e) => window.__seeks.push(e.detail.ratio));
    });
    const drag = async (from, to) => {
      await page.mouse.move(wave.x + wave.width * from, wave.y + 20);
      await page.mouse.down();
      await page.mouse.move(wave.x + wave.width * to, wave.y + 20, { steps: 4 });
      await page.mouse.up();
    };
    const selection = () => page.evaluate(() => document.querySelector('app-transport').selectionFor({ libraryId: 1, id: 1 }));
    await drag(0.2, 0.4);
    const first = await selection();
    assert.ok(first, 'selected');
    // Dragging back onto the anchor leaves nothing: the earlier selection returns.
    await page.mouse.move(wave.x + wave.width * 0.7, wave.y + 20);
    await page.mouse.down();
    await page.mouse.move(wave.x + wave.width * 0.75, wave.y + 20, { steps: 2 });
    await page.mouse.move(wave.x + wave.width * 0.7, wave.y + 20, { steps: 2 });
    await page.mouse.up();
    assert.deepEqual(await selection(), first);
    await page.mouse.click(wave.x + wave.width * 0.8, wave.y + 20);
    assert.equal(await selection(), null);
    const seeks = await page.evaluate(() => window.__seeks);
    assert.equal(seeks.length, 1);
    assert.ok(Math.abs(seeks[0] - 0.8) < 0.01, String(seeks[0]));
  });

  test('the speed slider is logarithmic and a double click gives 100 %; format line and time read as a person expects', async () => {
    const page = await harness();
    await transport(page, row(1, 'door.wav', { sampleRate: 44100, bitDepth: 32, isFloat: true, durationMs: 61050 }), { props: { pitchPercent: 200 } });
    assert.equal(await page.evaluate(`${inT('.meta')}.textContent`), 'WAV / 44,100 Hz / 32f / 2 ch');
    assert.equal(await page.evaluate(`${inT('.time')}.textContent.replace(/\\s+/g, ' ').trim()`), '00:00.0 / 01:01.0');
    assert.equal(await page.evaluate(`${inT('ov-compact-slider.pitch')}.value`), 75);
    await page.evaluate(() => {
      window.__pitch = [];
      document.addEventListener('pitch-changed', (e) => window.__pitch.push(e.detail.value));
    });
    await page.evaluate(`${inT('ov-compact-slider.pitch')}.dispatchEvent(new CustomEvent('value-changed', { detail: { value: 0 }, bubbles: true, composed: true }))`);
    await page.evaluate(`${inT('ov-compact-slider.pitch')}.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, composed: true }))`);
    assert.deepEqual(await page.evaluate(() => window.__pitch), [25, 100]);
  });
});

describe('playback orchestration', () => {
  // An orchestrator on a stub shell whose list shows `rows`.
  async function orchestrator(page, rows, layout = {}) {
    await page.evaluate(async ({ rows, layout }) => {
      const { PlaybackOrchestrator } = await window.__load('orchestrator');
      window.__rows = rows;
      window.__layout = { volumePercent: 100, pitchPercent: 100, ...layout };
      window.__shown = [];
      window.__o = new PlaybackOrchestrator({
        getLayout: () => window.__layout,
        updateLayout: (p) => Object.assign(window.__layout, p),
        changed: () => {},
        activeRows: () => window.__rows,
        showAsCurrent: (r) => window.__shown.push(r.fileName),
        setListProgress: () => {},
        shownItem: () => null,
        transportSelection: (r) => (window.__sel && window.__sel.id === r.id ? window.__sel.range : null),
        clearTransportSelection: () => (window.__sel = null),
        activeSeed: () => window.__seed ?? null,
        resultPaneActive: () => true,
        currentRow: () => window.__current ?? null,
        selectSegment: async (r) => {
          window.__selected.push(r);
          return 'selected';
        },
        segmentHint: () => {},
        dawSend: async (req) => window.__sends.push(req),
        confirmWholeSend: async (count, name) => {
          window.__asked.push([count, name]);
          return { stripSilence: true };
        },
      });
      window.__sends = [];
      window.__asked = [];
      window.__selected = [];
      window.__o.connect();
    }, { rows, layout });
  }
  const rows = [row(1, 'a.wav'), row(2, 'b.wav'), row(3, 'c.wav')];
  const ended = { type: 'Stopped', payload: { reason: { type: 'EndOfFile' } } };

  test('checking three rows and unchecking one before the first reply: shown at once, written in turn, read once after the last', async () => {
    const page = await harness();
    await page.evaluate(() => {
      const f = window.__fake;
      window.__pending = [];
      const later = () => new Promise((r) => window.__pending.push(r));
      f.reply('check_add_many', later).reply('check_remove_many', later).reply('check_keys', [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 3 }]);
    });
    await orchestrator(page, rows);
    await page.waitForFunction(() => window.__fake.callsOf('check_keys').length === 1, null, { timeout: WAIT_MS });
    await page.evaluate((r) => {
      void window.__o.toggleCheck(r, true);
      void window.__o.toggleCheck([r[1]], false);
    }, rows);
    assert.deepEqual(await page.evaluate(() => [...window.__o.checkedKeys]), ['1:1', '1:3'], 'shown at once');
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('check_add_many')[0].keys.map((k) => k.fileId)), [1, 2, 3]);
    await settle(page);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('check_remove_many').length), 0, 'the removal waits for the addition');
    await page.evaluate(() => window.__pending.shift()(null));
    await page.waitForFunction(() => window.__pending.length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('check_remove_many')[0].keys.map((k) => k.fileId)), [2]);
    assert.deepEqual(await page.evaluate(() => [...window.__o.checkedKeys]), ['1:1', '1:3'], 'nothing read between the writes');
    assert.equal(await page.evaluate(() => window.__fake.callsOf('check_keys').length), 1);
    await page.evaluate(() => window.__pending.shift()(null));
    await page.waitForFunction(() => window.__fake.callsOf('check_keys').length >= 2, null, { timeout: WAIT_MS });
    await settle(page);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('check_keys').length), 2, 'one reload, after the newest write');
  });

  test('a play marks the sound played and grey once it sounded; a trimmed history reloads both; the history list does not record', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('play_file', 0).reply('history_record', true)
      .reply('history_played_keys', [{ libraryId: 1, fileId: 1 }, { libraryId: 1, fileId: 9 }]));
    await orchestrator(page, rows, { grayResetAt: 1700000000 });
    await page.waitForFunction(() => window.__fake.callsOf('history_played_keys').length === 1, null, { timeout: WAIT_MS });
    await page.evaluate((r) => window.__o.play(r), rows[0]);
    await page.evaluate((r) => window.__o.onEngineEvent(
      { type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: r.absolutePath } }), rows[0]);
    await page.waitForFunction(() => window.__fake.callsOf('history_record').length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('history_record')), [{ libraryId: 1, fileId: 1 }]);
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('history_played_keys_since').at(-1)), { sinceSecs: 1700000000 });
    await page.waitForFunction(() => window.__fake.callsOf('history_played_keys').length === 2, null, { timeout: WAIT_MS });
    await page.waitForFunction(() => window.__o.playedKeys.has('1:9'), null, { timeout: WAIT_MS });
    await page.evaluate((r) => window.__o.play(r, null, { fromHistory: true }), rows[1]);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('history_record').length), 1);
    // A scratch sound has no history.
    await page.evaluate((r) => window.__o.play({ ...r, libraryId: 0 }), rows[2]);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('history_record').length), 1);
  });

  // What a play came to, as the play toggle, the history and the row's mark
  // see it: the engine says it started only once audio came, so it counts at
  // once, a later failure too (it sounded); one that fails before it started
  // is no play; a record the store refused counts nowhere.
  for (const c of [
    { name: 'it starts and sounds on', events: ['started'], record: 'stored', want: { failed: false }, recorded: 1, played: true },
    { name: 'it starts, then fails 300 ms later', events: ['started', 'error300'], record: 'stored',
      want: { failed: false }, recorded: 1, played: true },
    { name: 'it fails before it starts', events: ['error0'], record: 'stored',
      want: { failed: true, message: 'ファイル破損: 音声フレームを一つもデコードできません' }, recorded: 0, played: false },
    { name: 'it starts and ends', events: ['started', 'ended'], record: 'stored', want: { failed: false }, recorded: 1, played: true },
    { name: 'it sounds on, but the disk is full', events: ['started'], record: 'full', want: { failed: false }, recorded: 1, played: false },
  ]) {
    test(`a play counts only once it sounded and was stored: ${c.name}`, async () => {
      const page = await harness();
      await page.evaluate((record) => {
        const f = window.__fake.reply('play_file', 0).reply('history_played_keys', []).reply('history_played_keys_since', []);
        if (record === 'full') f.fail('history_record', 'database or disk is full');
        else f.reply('history_record', false);
      }, c.record);
      await orchestrator(page, rows);
      await page.waitForFunction(() => window.__fake.callsOf('history_played_keys').length === 1, null, { timeout: WAIT_MS });
      await page.evaluate(({ r, events }) => {
        const engine = (e) => window.__fake.emit('audio:playback-event', e);
        window.__fake.reply('play_file', () => {
          for (const e of events) {
            if (e === 'started') setTimeout(() => engine({ type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: r.absolutePath } }), 0);
            if (e === 'ended') setTimeout(() => engine({ type: 'Stopped', payload: { reason: { type: 'EndOfFile' } } }), 0);
            if (e === 'error300') setTimeout(() => engine({ type: 'Error', payload: { message: 'デコードエラー: broken frame' } }), 300);
            if (e === 'error0') setTimeout(() => engine({ type: 'Error', payload: { message: 'ファイル破損: 音声フレームを一つもデコードできません' } }), 0);
          }
          return 0;
        });
        window.__touched = 0;
        void window.__o.play(r);
        window.__fate = window.__o.requestFate();
      }, { r: rows[0], events: c.events });
      assert.deepEqual(await page.evaluate(() => window.__fate), c.want);
      if (c.recorded > 0) await page.waitForFunction((n) => window.__fake.callsOf('history_record').length === n, c.recorded, { timeout: WAIT_MS });
      // A record is asked for at once when the play counts; let an answer come.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      assert.equal(await page.evaluate(() => window.__fake.callsOf('history_record').length), c.recorded);
      assert.deepEqual(await page.evaluate(() => [window.__o.playedKeys.has('1:1'), window.__o.greyKeys.has('1:1')]), [c.played, c.played]);
    });
  }

  // The engine's events for the play of `path`: it starts, and later ends.
  const started = (path) => ({ type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: path } });
  const emitAll = (page, events) => page.evaluate((es) => es.forEach((e) => window.__fake.emit('audio:playback-event', e)), events);
  const playedNames = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.name.startsWith('play_file')).map((c) => c.args.path.split('/').pop()));

  test('continuous play moves on at the end of a sound, not at the end of a range, not after the last row, not after a new search', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('play_file', 0).reply('play_file_from', 0).reply('seek_audio', null));
    await orchestrator(page, rows, { continuousOn: true, continuousIntervalMs: 0 });
    const playAndEnd = async (r) => {
      await page.evaluate((r) => window.__o.play(r), r);
      await emitAll(page, [started(r.absolutePath), ended]);
    };
    await playAndEnd(rows[0]);
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 2, null, { timeout: WAIT_MS });
    assert.deepEqual(await playedNames(page), ['a.wav', 'b.wav']);
    assert.deepEqual(await page.evaluate(() => window.__shown), ['b.wav']);

    // A range that reaches its end does not move on.
    await page.evaluate(() => window.__o.playRange(1000, 2000));
    await emitAll(page, [started(rows[1].absolutePath), ended]);
    // A new search replaced the list: the chain ends after this sound.
    await page.evaluate((r) => window.__o.play(r), rows[1]);
    await page.evaluate(() => (window.__rows = [...window.__rows]));
    await emitAll(page, [started(rows[1].absolutePath), ended]);
    // The last row ends the chain. A move-on would be a timer of interval 0
    // set at the end: one timer turn later it would have asked to play.
    await playAndEnd(rows[2]);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.deepEqual(await playedNames(page), ['a.wav', 'b.wav', 'b.wav', 'c.wav']);
  });

  // A short sound ends about when it starts: its Stopped can come before the
  // play command's answer, or before the position poll has heard it. Every
  // order of the engine's events must move on exactly once; an end before the
  // Started of the new play belongs to the sound it replaced.
  const short = [row(1, 'tick_a.wav', { durationMs: 50 }), row(2, 'tick_b.wav', { durationMs: 50 })];
  for (const [order, steps] of [
    ['answer, Started, Stopped (the poll never ran)', ['answer', 'started', 'ended']],
    ['Started, answer, Stopped', ['started', 'answer', 'ended']],
    ['Started and Stopped before the answer', ['started', 'ended', 'answer']],
    ['the previous sound\'s end while the new one prepares', ['ended', 'answer', 'started', 'ended']],
  ]) {
    test(`a 50 ms sound moves on at its end: ${order}`, async () => {
      const page = await harness();
      await page.evaluate(() => {
        window.__answers = [];
        window.__fake.reply('play_file', () => new Promise((r) => window.__answers.push(r)));
      });
      await orchestrator(page, short, { continuousOn: true, continuousIntervalMs: 0 });
      await page.evaluate((r) => void window.__o.play(r), short[0]);
      await page.waitForFunction(() => window.__answers.length === 1, null, { timeout: WAIT_MS });
      for (const step of steps) {
        if (step === 'answer') {
          // The engine's generation of this play: the orchestrator prepares it until heard.
          await page.evaluate(() => window.__answers[0](5));
          await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
        } else {
          await emitAll(page, [step === 'started' ? started(short[0].absolutePath) : ended]);
        }
      }
      await page.waitForFunction(() => window.__answers.length === 2, null, { timeout: WAIT_MS });
      assert.deepEqual(await playedNames(page), ['tick_a.wav', 'tick_b.wav']);
      assert.deepEqual(await page.evaluate(() => window.__shown), ['tick_b.wav']);
      // The next play is the one preparing now; the finished one left nothing behind.
      await page.evaluate(() => window.__answers[1](6));
      await page.waitForFunction(() => window.__o.preparingGen === 6, null, { timeout: WAIT_MS });
      await emitAll(page, [started(short[1].absolutePath)]);
      assert.deepEqual(await page.evaluate(() => [window.__o.preparing, window.__o.isPlaying]), [false, true]);
    });
  }

  test('E on a row not loaded computes its segments, loads it at the first and selects it; E again steps without asking, and wraps', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('play_file', 0).reply('play_file_from', 0).reply('similar_segments_prefetch', null)
      .reply('similar_segments_select', { status: 'ok', segments: [{ startFrame: 100, endFrame: 200 }, { startFrame: 500, endFrame: 400 }, { startFrame: 700, endFrame: 900 }] }));
    await orchestrator(page, rows);
    await page.evaluate((r) => {
      window.__seed = { libraryId: 1, fileId: 42, fileName: 'seed.wav' };
      window.__current = r;
    }, rows[1]);
    await page.evaluate(() => window.__o.stepSegments(1));
    await page.waitForFunction(() => window.__selected.length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('similar_segments_select')),
      [{ req: { seed: { libraryId: 1, fileId: 42 }, target: { libraryId: 1, fileId: 2 } } }]);
    const [load] = await page.evaluate(() => window.__fake.callsOf('play_file_from'));
    assert.deepEqual([load.path, load.fileFrame, load.playEnd], ['/sfx/doors/b.wav', 100, 200]);
    // The segment whose end is not after its start is dropped: two remain.
    const pick = (r) => [r.fileId, r.start, r.end, r.n, r.total, r.alreadyPlaying];
    assert.deepEqual(pick(await page.evaluate(() => window.__selected[0])), [2, 100, 200, 1, 2, true]);
    await page.evaluate(() => window.__o.stepSegments(1));
    await page.waitForFunction(() => window.__selected.length === 2, null, { timeout: WAIT_MS });
    assert.deepEqual(pick(await page.evaluate(() => window.__selected[1])), [2, 700, 900, 2, 2, false]);
    assert.deepEqual(await page.evaluate(() => window.__o.segmentPosition), { n: 2, total: 2 });
    await page.evaluate(() => window.__o.stepSegments(1));
    await page.waitForFunction(() => window.__selected.length === 3, null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__selected[2].n), 1, 'after the last it wraps to the first');
    assert.equal(await page.evaluate(() => window.__fake.callsOf('similar_segments_select').length), 1);
    // Moving through the list asks ahead for the next rows once the stepper has been used.
    await page.evaluate((r) => { window.__o.onResultRowSelected(r); window.__o.onResultRowSelected(r); }, rows[2]);
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('similar_segments_prefetch')),
      [{ req: { seed: { libraryId: 1, fileId: 42 }, targets: [{ libraryId: 1, fileId: 3 }] } }]);
  });

  test('a failed segment request names the file; an unknown failure code shows nothing', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('transport');
      document.body.appendChild(document.createElement('ov-toast'));
    });
    await page.evaluate(() => window.__fake.reply('similar_segments_select', { status: 'failed', failure: { code: 'NOT_ANALYZED', subject: 'target' } }));
    await orchestrator(page, rows);
    await page.evaluate((r) => {
      window.__seed = { libraryId: 1, fileId: 42, fileName: 'seed.wav' };
      window.__o.play(r);
    }, rows[0]);
    await page.evaluate((r) => window.__o.stepSegments(1, r), rows[0]);
    const toast = page.locator('ov-toast .toast');
    await toast.first().waitFor({ timeout: WAIT_MS });
    assert.match(await toast.first().textContent(), /「a\.wav」/);
    assert.equal(await page.evaluate(() => window.__selected.length), 0);
    const shown = await toast.count();
    await page.evaluate(() => window.__fake.reply('similar_segments_select', { status: 'failed', failure: { code: 'SOMETHING_NEW', subject: 'seed' } }));
    await page.evaluate((r) => window.__o.stepSegments(1, r), rows[1]);
    await page.waitForFunction(() => window.__fake.callsOf('similar_segments_select').length === 2, null, { timeout: WAIT_MS });
    await settle(page);
    assert.equal(await toast.count(), shown);
  });

  test('DAW sends carry the transport selection for the loaded sound only; whole sends ask first unless switched off; a partial drop of another sound is kept', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('transport');
      document.body.appendChild(document.createElement('ov-toast'));
      window.__fake.reply('play_file', 0).reply('daw_status', { hosts: [{ id: 'reaper', name: 'REAPER' }], sendTarget: 'reaper' })
        .reply('daw_load_prefs', { wholeSendDialog: true });
    });
    await orchestrator(page, rows);
    await page.evaluate((r) => {
      window.__sel = { id: 1, range: { start: 48000, end: 96000 } };
      return window.__o.play(r);
    }, rows[0]);
    await page.evaluate((r) => window.__o.daw.sendRequested(r.map((x) => ({ libraryId: 1, fileId: x.id })), false, 'list'), rows.slice(0, 2));
    assert.deepEqual(await page.evaluate(() => window.__sends[0]), { items: [{ libraryId: 1, fileId: 1, startS: 1, endS: 2 }, { libraryId: 1, fileId: 2 }],
      whole: false, source: 'list' });
    await page.evaluate(() => window.__o.sendLoadedToDaw(true));
    await page.waitForFunction(() => window.__sends.length === 2, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__asked), [[1, 'REAPER']]);
    assert.deepEqual(await page.evaluate(() => window.__sends[1]), { items: [{ libraryId: 1, fileId: 1 }], whole: true, stripSilence: true, source: 'transport' });
    await page.evaluate(() => window.__fake.reply('daw_load_prefs', { wholeSendDialog: false }));
    await page.evaluate(() => window.__o.daw.sendRequested([{ libraryId: 1, fileId: 3 }], true, 'list'));
    assert.equal(await page.evaluate(() => window.__asked.length), 1, 'no question when switched off');
    await page.evaluate(() => window.__o.daw.dropSend({ items: [{ libraryId: 1, fileId: 2 }], drop: { arm: 'a', files: ['x'] }, source: 'transport',
      selection: { start: 0, end: 10 } }));
    assert.equal(await page.evaluate(() => window.__sends.length), 3, 'a partial clip of another sound is not replaced');
    await page.locator('ov-toast .toast').first().waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => window.__o.daw.dropSend({ items: [{ libraryId: 1, fileId: 1 }], drop: { arm: 'a', files: ['x'], clipPath: '/tmp/c.wav' },
      source: 'transport', selection: { start: 48000, end: 96000 } }));
    assert.deepEqual(await page.evaluate(() => window.__sends[3]), { items: [{ libraryId: 1, fileId: 1, startS: 1, endS: 2 }], whole: false,
      source: 'transport', replaceDrop: { arm: 'a', files: ['x'] }, clipPath: '/tmp/c.wav' });
  });

  test('playing the seed looks it up afresh: a gone seed is a failure toast, only the newest request plays', async () => {
    const page = await harness();
    await page.evaluate(async () => {
      await window.__load('transport');
      document.body.appendChild(document.createElement('ov-toast'));
      window.__fake.reply('play_file', 0).reply('get_file_detail', (a) => (a.fileId === 7 ? { file: null, metadata: [] }
        : new Promise((r) => setTimeout(() => r({ file: { id: a.fileId, libraryId: 1, fileName: `s${a.fileId}.wav`, absolutePath: `/sfx/s${a.fileId}.wav` } }), 30))));
    });
    await orchestrator(page, rows);
    await page.evaluate(() => window.__o.playSeed({ libraryId: 1, fileId: 7, fileName: 'gone.wav' }));
    const toast = page.locator('ov-toast .toast');
    await toast.first().waitFor({ timeout: WAIT_MS });
    assert.match(await toast.first().textContent(), /gone\.wav/);
    await page.evaluate(() => Promise.all([window.__o.playSeed({ libraryId: 1, fileId: 8, fileName: 's8.wav' }),
      window.__o.playSeed({ libraryId: 1, fileId: 9, fileName: 's9.wav' })]));
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('play_file').map((c) => c.path)), ['/sfx/s9.wav']);
  });

  test('the play key by its mode: play-stop stops, smart stops only on the loaded row, always-play plays the current row', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('play_file', 0));
    await orchestrator(page, rows);
    const cases = [['alwaysPlay', 0, 'play'], ['alwaysPlay', 1, 'play'], ['playStop', 1, 'stop'], ['smart', 0, 'stop'], ['smart', 1, 'play']];
    for (const [mode, current, want] of cases) {
      const got = await page.evaluate(async ({ mode, current, rows }) => {
        window.__layout.spaceKeyMode = mode;
        await window.__o.play(rows[0]);
        const before = { play: window.__fake.callsOf('play_file').length, stop: window.__fake.callsOf('stop_audio').length };
        window.__o.playKey(rows[current]);
        await new Promise((r) => setTimeout(r, 0)); // one turn: the request has been sent
        return window.__fake.callsOf('stop_audio').length > before.stop ? 'stop'
          : window.__fake.callsOf('play_file').length > before.play ? 'play' : 'nothing';
      }, { mode, current, rows });
      assert.equal(got, want, `${mode} with row ${current + 1} current`);
    }
    // Stop with nothing playing is not taken, so Escape reaches others.
    assert.equal(await page.evaluate(() => window.__o.runAction('stop', null)), true);
    assert.equal(await page.evaluate(() => window.__o.runAction('stop', null)), false);
  });

  test('seek keys: stopped with a selection they play within it, playing they move the play position by 5 %', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('play_file', 0).reply('play_file_from', 0).reply('seek_audio', null));
    await orchestrator(page, rows);
    await page.evaluate(async (r) => {
      await window.__o.play(r);
      await window.__o.stop();
      window.__sel = { id: 1, range: { start: 48000, end: 96000 } };
    }, rows[0]);
    const last = (name) => page.evaluate((n) => {
      const { playEndSeq, path, ...a } = window.__fake.callsOf(n).at(-1);
      return a;
    }, name);
    for (const [action, want] of [['seekForward', 72000], ['seekBackward', 48000], ['seekToStart', 48000]]) {
      await page.evaluate(async (a) => {
        await window.__o.stop();
        window.__o.runAction(a, null);
        await new Promise((r) => setTimeout(r, 0)); // one turn: the request has been sent
      }, action);
      assert.deepEqual(await last('play_file_from'), { fileFrame: want, playEnd: 96000 }, action);
    }
    // Playing, without a selection: from the shown progress.
    await page.evaluate(() => {
      window.__sel = null;
      window.__o.setProgress(0.5);
      window.__o.runAction('seekForward', null);
    });
    assert.deepEqual(await last('seek_audio'), { fileFrame: 264000, playEnd: null });
  });

  test('with loop on, only the overlap of the loop and the range loops; a row without loop points plays once', async () => {
    const page = await harness();
    await page.evaluate(() => window.__fake.reply('play_file', 0).reply('play_file_from', 0).reply('seek_audio', null));
    await orchestrator(page, rows, { loopOn: true });
    const looped = row(1, 'a.wav', { loopStartSample: 1000, loopEndSample: 5000 });
    await page.evaluate((r) => window.__o.play(r), looped);
    await page.evaluate((e) => window.__fake.emit('audio:playback-event', e),
      { type: 'Started', payload: { total_file_frames: 480000, file_sample_rate: 48000, file_path: '/sfx/doors/a.wav' } });
    await page.evaluate(() => window.__o.playRange(3000, 9000));
    const loops = await page.evaluate(() => window.__fake.callsOf('set_audio_loop').map(({ playEndSeq, ...a }) => a));
    assert.deepEqual(loops, [
      { start: 1000, end: 5000, enabled: true, playEnd: null },
      { start: 3000, end: 5000, enabled: true, playEnd: 9000 },
    ]);
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('seek_audio').map(({ playEndSeq, ...a }) => a)), [{ fileFrame: 3000, playEnd: 9000 }]);
    // A click on the transport seeks within the whole file again.
    await page.evaluate(() => window.__o.seekRatio(0.5, 'transport'));
    assert.equal(await page.evaluate(() => window.__fake.callsOf('seek_audio').at(-1).fileFrame), 240000);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('set_audio_loop').at(-1).keepLoop), true, 'leaving the range keeps the loop, drops the play end');

    await page.evaluate((r) => window.__o.play(r), rows[1]);
    await page.evaluate((e) => window.__fake.emit('audio:playback-event', e),
      { type: 'Started', payload: { total_file_frames: 480000, file_sample_rate: 48000, file_path: '/sfx/doors/b.wav' } });
    const last = await page.evaluate(() => window.__fake.callsOf('set_audio_loop').at(-1));
    assert.equal(last.enabled, false);
  });
});

describe('transport in the shell', () => {
  // The whole window, its search for "a" answered with two rows; `setup`
  // (run in the page with the fake back end) scripts more replies first.
  const ROWS = [row(1, 'a.wav'), row(2, 'b.wav')];
  async function searchedShell({ locale = 'ja', setup = () => {} } = {}) {
    const page = await harness({ width: 1200, height: 800 });
    await page.evaluate(`(${setup.toString()})(window.__fake)`);
    await page.evaluate(async ({ rows, lang }) => {
      const f = window.__fake;
      f.reply('is_startup_index_ready', true).reply('close_splashscreen', null).reply('list_libraries', []).reply('play_file', 0)
        .reply('load_layout', JSON.stringify({ __schema_version: 39, locale: lang, splitOrient: 'none', shownPopups: ['user-guide-intro'] }))
        .reply('search_files', { files: rows, indexGeneration: 1 });
      await window.__load('shell');
      document.body.appendChild(document.createElement('app-shell'));
    }, { rows: ROWS, lang: locale });
    const input = page.locator('app-shell search-bar input');
    await input.fill('a');
    await input.press('Enter');
    await page.waitForFunction(() => document.querySelector('app-shell').dataset.lastSearchId === '1', null, { timeout: WAIT_MS });
    return page;
  }

  test('the compact switch is saved; a row chosen after a stop stays shown when the marks reload', async () => {
    const page = await searchedShell();
    const shown = () => page.evaluate(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').item?.fileName ?? null);
    await page.locator('app-shell result-list').focus();
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 1, null, { timeout: WAIT_MS });
    const played = await shown();
    await page.evaluate(() => window.__fake.emit('audio:playback-event', { type: 'Stopped', payload: { reason: { type: 'EndOfFile' } } }));
    await page.keyboard.press('ArrowDown');
    const chosen = await shown();
    assert.notEqual(chosen, played);
    await page.evaluate(() => window.__fake.emit('data-changed', { domains: ['check'] }));
    await page.waitForFunction(() => window.__fake.callsOf('check_keys').length >= 2, null, { timeout: WAIT_MS });
    await page.evaluate(() => document.querySelector('app-shell').updateComplete);
    assert.equal(await shown(), chosen);

    await page.click('app-shell app-transport .compact-toggle');
    await page.waitForFunction(() => window.__fake.callsOf('save_layout').some((c) => JSON.parse(c.payload).transportCompact === true), null, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').hasAttribute('compact'), null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
  });

  test('the waveform\'s DAW menu follows the DAW chosen in the settings, without a restart', async () => {
    const status = (target) => ({ bundled: true, sendTarget: target, hosts: [{ id: 'reaper', name: 'REAPER', state: 'installed' }] });
    const page = await searchedShell({ locale: 'en', setup: `(f) => f.reply('daw_status', ${JSON.stringify(status('none'))})` });
    await page.locator('app-shell result-list .row').filter({ hasText: 'a.wav' }).click();
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').item?.fileName === 'a.wav', null, { timeout: WAIT_MS });
    // The settings tell the window the DAW changed; what a right click on the waveform then offers (null: no menu).
    const afterSettings = async (target) => {
      const asked = await page.evaluate(() => window.__fake.callsOf('daw_status').length);
      await page.evaluate((reply) => {
        window.__fake.reply('daw_status', reply);
        document.querySelector('app-shell').shadowRoot.querySelector('app-transport')
          .dispatchEvent(new CustomEvent('daw-config-changed', { bubbles: true, composed: true }));
      }, status(target));
      await page.waitForFunction((n) => window.__fake.callsOf('daw_status').length > n, asked, { timeout: WAIT_MS });
      // The menu left open by the last right click closes first.
      await page.evaluate(() => {
        document.querySelector('app-shell').shadowRoot.querySelector('app-transport').shadowRoot.querySelector('ov-context-menu.daw')?.close();
        return document.querySelector('app-shell').updateComplete;
      });
      const box = await page.locator('app-shell app-transport .wave-row').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
      await settle(page);
      return page.evaluate(() => {
        const m = document.querySelector('app-shell').shadowRoot.querySelector('app-transport').shadowRoot.querySelector('ov-context-menu.daw');
        return m?.open ? [...m.shadowRoot.querySelectorAll('[data-testid]')].map((e) => e.dataset.testid) : null;
      });
    };
    assert.deepEqual(await afterSettings('reaper'), ['daw-menu'], 'REAPER switched on');
    await page.locator('app-shell app-transport ov-context-menu.daw [data-testid="daw-menu"]').hover();
    assert.deepEqual((await page.locator('app-shell app-transport ov-context-menu.daw .sub .item').allTextContents()).map((t) => t.trim()),
      ['Send : REAPER', 'Split at silence and send : REAPER']);
    assert.equal(await afterSettings('none'), null, 'None chosen: no DAW offered');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a play that never sounded goes into no history and dims no row; one that started does', async () => {
    const page = await searchedShell({ locale: 'en' });
    const rowOf = (name) => page.locator('app-shell result-list .row').filter({ hasText: name });
    const engine = (e) => page.evaluate((ev) => window.__fake.emit('audio:playback-event', ev), e);
    const started = (r) => ({ type: 'Started', payload: { total_file_frames: 2400, file_sample_rate: 48000, file_path: r.absolutePath } });
    const cases = [
      ['refused by the engine', 'a.wav', async () => page.evaluate(() => window.__fake.fail('play_file', 'the file cannot be decoded')), async () => {}],
      ['failing once under way (a damaged file)', 'b.wav', async () => page.evaluate(() => window.__fake.reply('play_file', 0)),
        () => engine({ type: 'Error', payload: { message: 'decode failed' } })],
    ];
    for (const [what, name, before, after] of cases) {
      const plays = await page.evaluate(() => window.__fake.callsOf('play_file').length);
      await before();
      await rowOf(name).dblclick();
      await page.waitForFunction((n) => window.__fake.callsOf('play_file').length > n, plays, { timeout: WAIT_MS });
      await after();
      await page.locator('ov-toast .toast').filter({ hasText: name }).first().waitFor({ timeout: WAIT_MS });
      await settle(page);
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('history_record')), [], `${what}: nothing recorded`);
      assert.equal(await rowOf(name).evaluate((r) => r.classList.contains('grey')), false, `${what}: the row is not dimmed as played`);
    }
    // Played again, it sounds this time: recorded once, dimmed.
    await page.evaluate(() => window.__fake.reply('play_file', 0));
    await rowOf('b.wav').dblclick();
    await page.waitForFunction(() => window.__fake.callsOf('play_file').length === 3, null, { timeout: WAIT_MS });
    await engine(started(row(2, 'b.wav')));
    await page.waitForFunction(() => window.__fake.callsOf('history_record').length === 1, null, { timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('history_record')), [{ libraryId: 1, fileId: 2 }]);
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('result-list').shadowRoot
      .querySelector('.row.grey')?.textContent.includes('b.wav'), null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('check marks in the shell', () => {
  test('checking rows from the list opens the check list once, unless switched off; grey marks count from the restored reset time', async () => {
    for (const [openOn, want] of [[undefined, 1], [false, 0]]) {
      const page = await harness({ width: 1200, height: 800 });
      await page.evaluate(async ({ rows, openOn }) => {
        const f = window.__fake;
        f.reply('is_startup_index_ready', true).reply('close_splashscreen', null).reply('list_libraries', [])
          .reply('load_layout', JSON.stringify({ __schema_version: 39, locale: 'ja', splitOrient: 'none', shownPopups: ['user-guide-intro'], grayResetAt: 1700000123,
            ...(openOn === false ? { openCheckListOnCheck: false } : {}) }))
          .reply('check_add_many', null).reply('check_list', rows).reply('check_keys', rows.map((r) => ({ libraryId: 1, fileId: r.id })));
        await window.__load('shell');
        document.body.appendChild(document.createElement('app-shell'));
      }, { rows: [row(1, 'a.wav')], openOn });
      await page.waitForFunction(() => document.querySelector('app-shell').dataset.startupHomeDone === '1', null, { timeout: WAIT_MS });
      // Grey marks count from the restored reset time, not from before the layout was read.
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('history_played_keys_since').at(-1)), { sinceSecs: 1700000123 });
      for (let i = 0; i < 2; i++) {
        await page.evaluate((r) => document.querySelector('app-shell').shadowRoot.querySelector('result-list')
          .dispatchEvent(new CustomEvent('check-toggle', { detail: { items: [r], add: true }, bubbles: true, composed: true })), row(1, 'a.wav'));
      }
      await page.waitForFunction(() => window.__fake.callsOf('check_add_many').length === 2, null, { timeout: WAIT_MS });
      if (want > 0) await page.waitForFunction(() => window.__fake.callsOf('check_list').length > 0, null, { timeout: WAIT_MS });
      await settle(page);
      const opened = await page.evaluate(() => window.__fake.callsOf('check_list').length);
      assert.equal(opened > 0, want > 0, `openCheckListOnCheck ${openOn}: check list read ${opened} times`);
      const tabs = await page.evaluate(() => document.querySelector('app-shell').collectionTabs.tabSpecs().filter((t) => t.id === 'sys-check').length);
      assert.equal(tabs, want);
      await page.close();
    }
  });
});

describe('transport screenshots', () => {
  for (const theme of ['dark', 'light']) {
    test(`${theme}: full and compact forms`, async () => {
      const page = await harness({ width: 1000, height: 330, theme });
      const item = row(1, 'Door_Wood_Creak_Slow_01.wav', { loopStartSample: 96000, loopEndSample: 384000, hasLoop: true });
      await transport(page, item, { style: 'display:flex;height:230px;width:1000px', props: { loopOn: true, continuousOn: true, pitchPercent: 150,
        segmentNav: true, segmentPosition: { n: 2, total: 5 } } });
      await page.evaluate(async (it) => {
        const c = document.createElement('app-transport');
        c.style.cssText = 'display:flex;width:1000px;margin-top:16px';
        c.compact = true;
        document.body.appendChild(c);
        c.item = it;
        await c.updateComplete;
      }, item);
      const wave = await page.evaluate(`${inT('.wave-row')}.getBoundingClientRect().toJSON()`);
      await page.mouse.move(wave.x + wave.width * 0.3, wave.y + 30);
      await page.mouse.down();
      await page.mouse.move(wave.x + wave.width * 0.55, wave.y + 30, { steps: 3 });
      await page.mouse.up();
      await page.mouse.move(wave.x + wave.width * 0.8, wave.y + 30);
      await settle(page);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: WAIT_MS });
      await page.screenshot({ path: join(SHOTS, `transport-${theme}.png`) });
    });
  }
});
