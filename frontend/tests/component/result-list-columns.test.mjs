// The result list's columns fill the list and follow the text size, and a
// name cut to its column (in the middle, its end kept) never shows a search
// hit as an empty marked block.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { contrast, harnessPage, shot, waitCalls, WAIT_MS } from './browser-support.mjs';

const row = (id, fileName) => ({
  id, libraryId: 1, libraryName: 'Foley', relativePath: `doors/${fileName}`, fileName, extension: 'wav',
  absolutePath: `/sfx/doors/${fileName}`, sizeBytes: 1000, modifiedAt: 1700000000, formatType: 'wav', sampleRate: 48000,
  bitDepth: 24, isFloat: false, channels: 2, bitRate: null, durationMs: 61500, loopStartSample: null, loopEndSample: null,
  hasLoop: false, analyzedAt: null, rating: 0, ordinal: 0,
});
const LONG = 'door_wooden_heavy_slam_close_interior_reverb_tail_take_03_knock.wav';

async function list(page, props) {
  await page.evaluate(async ([rows, p]) => {
    await import('/src/results/result-list.ts');
    const el = document.createElement('result-list');
    el.style.cssText = 'position:absolute;inset:0;display:flex';
    Object.assign(el, { rows, checkedKeys: new Set(), greyKeys: new Set(), ...p });
    document.body.append(el);
    await el.updateComplete;
  }, [[row(1, 'door_a.wav'), row(2, LONG)], props]);
  await page.locator('result-list .row').first().waitFor({ timeout: WAIT_MS });
}

const widthOf = (page, key) => page.locator(`result-list .header [data-key="${key}"]`).evaluate((e) => e.getBoundingClientRect().width);
const scrollerWidth = (page) => page.locator('result-list .scroller').evaluate((e) => e.clientWidth);

describe('result list columns', () => {
  test('the name column takes the width the others leave, at 100 % and at 130 % text', async () => {
    for (const scale of [1, 1.3]) {
      const page = await harnessPage({ width: 1600, height: 400, harness: 'harness.html' });
      await page.evaluate((s) => document.documentElement.style.setProperty('--text-scale', String(s)), scale);
      await list(page, {});
      await page.waitForFunction(() => {
        const header = document.querySelector('result-list').shadowRoot.querySelector('.header');
        return Math.abs(header.getBoundingClientRect().width - document.querySelector('result-list').shadowRoot.querySelector('.scroller').clientWidth) < 2;
      }, null, { timeout: WAIT_MS });
      const keys = await page.locator('result-list .header [data-key]').evaluateAll((els) => els.map((e) => e.dataset.key));
      let sum = 0;
      for (const k of keys) sum += await widthOf(page, k);
      assert.ok(Math.abs(sum - await scrollerWidth(page)) < 2, `scale ${scale}: columns fill the list (${sum})`);
      assert.equal(Math.round(await widthOf(page, 'duration')), Math.round(72 * scale), 'the length column follows the text size');
      // The length is shown whole: its text is no wider than its cell.
      const cut = await page.locator('result-list .row [data-col="duration"]').first().evaluate((c) => c.scrollWidth > c.clientWidth);
      assert.equal(cut, false, `scale ${scale}: the length is not cut`);
      await shot(page, `result-list-columns-${Math.round(scale * 100)}`);
      await page.close();
    }
  });

  // At the default widths, in every language of the window: a length under a
  // tenth of a second (written in milliseconds) and a collection's `#` past
  // 99 rows with its grip are shown whole, wider than the widths stored for them.
  for (const locale of ['ja', 'en', 'zh-Hans', 'zh-Hant']) {
    test(`a 50 ms length and a three-digit # are whole at the default widths: ${locale}`, async () => {
      const page = await harnessPage({ width: 1600, height: 400, harness: 'harness.html' });
      // The window's own font on this desktop, whose digits are wider than the harness's default.
      await page.evaluate(() => document.documentElement.style.setProperty('--font-sans', '"DejaVu Sans", sans-serif'));
      await page.evaluate(async (l) => (await import('/src/i18n/localization.ts')).switchLocale(l, false), locale);
      await page.evaluate(async ([base]) => {
        await import('/src/results/result-list.ts');
        const rows = Array.from({ length: 120 }, (_, i) => ({ ...base, id: i + 1, fileName: `take_${i + 1}.wav`, durationMs: i === 0 ? 50 : 61500 }));
        const el = document.createElement('result-list');
        el.style.cssText = 'position:absolute;inset:0;display:flex';
        Object.assign(el, { rows, checkedKeys: new Set(), greyKeys: new Set(), intrinsicOrder: true, manualReorder: true, numberRank: null });
        document.body.append(el);
        await el.updateComplete;
      }, [row(1, 'take.wav')]);
      await page.locator('result-list .row').first().waitFor({ timeout: WAIT_MS });
      await page.evaluate(() => document.querySelector('result-list').shadowRoot.querySelector('.scroller').scrollTop = 1e6);
      await page.waitForFunction(() => [...document.querySelector('result-list').shadowRoot.querySelectorAll('.row [data-col="__number"]')]
        .some((c) => c.textContent.includes('120')), null, { timeout: WAIT_MS });
      const cut = (sel) => page.locator(`result-list ${sel}`).evaluateAll((cs) => cs.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent.trim()));
      assert.deepEqual(await cut('.row [data-col="__number"]'), [], 'a # cell is cut');
      await page.evaluate(() => document.querySelector('result-list').shadowRoot.querySelector('.scroller').scrollTop = 0);
      await page.waitForFunction(() => [...document.querySelector('result-list').shadowRoot.querySelectorAll('.row [data-col="duration"]')]
        .some((c) => c.textContent.includes('00:00.050')), null, { timeout: WAIT_MS });
      assert.deepEqual(await cut('.row [data-col="duration"]'), [], 'a length is cut');
      await page.close();
    });
  }

  test('the number column keeps the width it was dragged to, and tells its owner', async () => {
    const page = await harnessPage({ width: 1200, height: 300, harness: 'harness.html' });
    await list(page, { intrinsicOrder: true });
    await page.evaluate(() => {
      window.__widths = [];
      document.querySelector('result-list').addEventListener('system-column-width-changed', (e) => window.__widths.push(e.detail));
    });
    const grip = page.locator('result-list .header [data-key="__number"] .grip');
    const box = await grip.boundingBox();
    await page.mouse.move(box.x + 2, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 30, box.y + 5);
    await page.mouse.move(box.x + 52, box.y + 5);
    await page.mouse.up();
    // The release tells the owner at once; a snap back or a second report
    // would come with the render it asks for, so the check follows that render.
    await page.waitForFunction(() => window.__widths.length > 0, null, { timeout: WAIT_MS });
    await page.evaluate(async () => {
      const el = document.querySelector('result-list');
      while (!(await el.updateComplete));
      await new Promise((r) => requestAnimationFrame(() => r()));
    });
    assert.equal(Math.round(await widthOf(page, '__number')), 98, 'it does not snap back');
    assert.deepEqual(await page.evaluate(() => window.__widths), [{ key: '__number', width: 98 }]);
    await page.close();
  });

  test('a hit in the cut part of a long name draws no empty mark; a visible hit stays marked', async () => {
    const page = await harnessPage({ width: 700, height: 300, harness: 'harness.html' });
    await list(page, { query: 'knock reverb door', columnConfig: { order: [], visibility: {}, widths: { filename: 200 } } });
    const cell = page.locator('result-list .row[data-key="1:2"] [data-col="filename"] .name');
    const text = await cell.textContent();
    assert.ok(text.startsWith('door_') && text.endsWith('knock.wav') && text.includes('…') && text.length < LONG.length, text);
    const marks = await cell.locator('mark.hit').allTextContents();
    assert.deepEqual(marks, ['door', 'knock'], 'the hidden "reverb" is not drawn');
    // Every drawn mark lies inside its cell.
    const outside = await page.locator('result-list .row [data-col="filename"]').evaluateAll((cells) => cells.some((c) => {
      const box = c.getBoundingClientRect();
      return [...c.querySelectorAll('mark')].some((m) => m.getBoundingClientRect().right > box.right + 0.5);
    }));
    assert.equal(outside, false);
    await page.close();
  });

  // A length under a tenth of a second is shown as what it is, whole, in its
  // cell; only a sound whose length is missing shows the text of none.
  test('a very short sound shows its length in milliseconds; a missing length keeps its own text', async () => {
    const page = await harnessPage({ width: 1200, height: 400, harness: 'harness.html' });
    const lengths = [50, 1, 99, 100, 1463, null];
    await page.evaluate(async (rows) => {
      await import('/src/results/result-list.ts');
      const el = document.createElement('result-list');
      el.style.cssText = 'position:absolute;inset:0;display:flex';
      Object.assign(el, { rows, checkedKeys: new Set(), greyKeys: new Set() });
      document.body.append(el);
      await el.updateComplete;
    }, lengths.map((ms, i) => ({ ...row(i + 1, `take_${i + 1}.wav`), durationMs: ms })));
    await page.locator('result-list .row').nth(lengths.length - 1).waitFor({ timeout: WAIT_MS });
    const cells = page.locator('result-list .row [data-col="duration"]');
    assert.deepEqual((await cells.allTextContents()).map((t) => t.trim()),
      ['00:00.050', '00:00.001', '00:00.099', '00:00.1', '00:01.4', '00:00.0']);
    assert.deepEqual(await cells.evaluateAll((els) => els.map((c) => c.scrollWidth > c.clientWidth)), lengths.map(() => false),
      'each length is shown whole');
    await page.close();
  });
});

describe('result list contrast', () => {
  for (const theme of ['light', 'dark']) {
    test(`${theme}: headers, played rows and a hit in a played row read at 4.5:1 at least`, async () => {
      const page = await harnessPage({ width: 1200, height: 300, theme, harness: 'harness.html' });
      await list(page, { query: 'door' });
      await page.evaluate(async () => {
        const el = document.querySelector('result-list');
        el.greyKeys = new Set(['1:1']);
        await el.updateComplete;
      });
      const colours = await page.evaluate(() => {
        const root = document.querySelector('result-list').shadowRoot;
        // What the list is drawn on in the window.
        const probe = document.body.appendChild(document.createElement('div'));
        probe.style.background = 'var(--bg-app)';
        const bodyBg = getComputedStyle(probe).backgroundColor;
        probe.remove();
        // A translucent row fades its text and marks alike.
        const faded = (c, el) => {
          const o = Number(getComputedStyle(el).opacity);
          const [r, g, b, a = 1] = c.match(/[\d.]+/g).map(Number);
          return `rgba(${r}, ${g}, ${b}, ${a * o})`;
        };
        const header = root.querySelector('.header');
        const played = root.querySelector('.row.grey');
        const hit = played?.querySelector('mark.hit');
        return {
          header: [getComputedStyle(header.querySelector('.cell')).color, getComputedStyle(header).backgroundColor],
          played: played && [faded(getComputedStyle(played.querySelector('[data-col="duration"]')).color, played), bodyBg],
          hitBg: hit && [faded(getComputedStyle(hit).backgroundColor, played), bodyBg],
          hitText: hit && faded(getComputedStyle(hit).color, played),
        };
      });
      assert.ok(contrast(...colours.header) >= 4.5, `header ${colours.header} ${contrast(...colours.header)}`);
      assert.ok(colours.played, 'a played row is drawn dimmed');
      assert.ok(contrast(...colours.played) >= 4.5, `played ${colours.played} ${contrast(...colours.played)}`);
      // The mark's translucent background over the list, then its text on that.
      const [mr, mg, mb, ma] = colours.hitBg[0].match(/[\d.]+/g).map(Number);
      const [br, bg, bb] = colours.hitBg[1].match(/[\d.]+/g).map(Number);
      const under = `rgb(${mr * ma + br * (1 - ma)}, ${mg * ma + bg * (1 - ma)}, ${mb * ma + bb * (1 - ma)})`;
      assert.ok(contrast(colours.hitText, under) >= 4.5, `hit ${colours.hitText} on ${under}: ${contrast(colours.hitText, under)}`);
      await page.close();
    });
  }
});

describe('result list waveforms', () => {
  test('the range chosen in the transport is drawn in its row\'s waveform, and only there', async () => {
    const page = await harnessPage({ width: 1200, height: 300, harness: 'harness.html' });
    await page.evaluate(() => window.__fake.reply('get_waveform_peaks', []));
    await list(page, {});
    await page.evaluate(async () => {
      const el = document.querySelector('result-list');
      el.transportSelection = { libraryId: 1, fileId: 2, start: 0.25, end: 0.5 };
      await el.updateComplete;
    });
    const shaded = (key) => page.locator(`result-list .row[data-key="${key}"] canvas.wave`).evaluate((c) => {
      const ctx = c.getContext('2d');
      const alpha = (ratio) => ctx.getImageData(Math.floor(c.width * ratio), 1, 1, 1).data[3];
      return [alpha(0.35) > 0, alpha(0.8) > 0];
    });
    assert.deepEqual(await shaded('1:2'), [true, false], 'inside the range only');
    assert.deepEqual(await shaded('1:1'), [false, false], 'another row has no range');
    await page.close();
  });
});

describe('row waveforms from the background analysis', () => {
  test('rows without a stored waveform are asked again when their library\'s analysis reports, and then drawn', async () => {
    const page = await harnessPage({ width: 1200, height: 300, harness: 'harness.html' });
    await page.evaluate(() => {
      window.__analysed = false;
      const peaks = { channels: [{ min: [-0.5, -0.9, -0.2], max: [0.5, 0.9, 0.2] }], totalSamples: 300, samplesPerPeak: 100 };
      window.__fake.reply('get_waveform_peaks', (a) => (window.__analysed
        ? a.keys.map((k) => ({ libraryId: k.libraryId, fileId: k.fileId, waveform: peaks, spectrum: null })) : []));
    });
    await list(page, {});
    await waitCalls(page, 'get_waveform_peaks');
    const inked = () => page.locator('result-list .row[data-key="1:1"] canvas.wave').evaluate((c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
      return n;
    });
    const flat = await inked();
    await page.evaluate(() => {
      window.__analysed = true;
      window.__fake.emit('similarity-index-progress', { libraryId: 1, done: 2, total: 2, active: false, pending: false, etaSecs: null, failed: 0, lampOnly: false });
    });
    await waitCalls(page, 'get_waveform_peaks', 2);
    await page.waitForFunction((before) => {
      const c = document.querySelector('result-list').shadowRoot.querySelector('.row[data-key="1:1"] canvas.wave');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
      return n > before * 3;
    }, flat, { timeout: WAIT_MS });
    await page.close();
  });
});

describe('list shortcuts', () => {
  test('the paste shortcut, whatever key it is bound to, asks to paste into a collection pane\'s list only', async () => {
    const page = await harnessPage({ width: 1000, height: 300, harness: 'harness.html' });
    await list(page, {});
    const asked = await page.evaluate(async () => {
      const el = document.querySelector('result-list');
      let n = 0;
      el.addEventListener('paste-files-requested', () => n++);
      const inResults = el.runListAction('pasteFiles');
      el.collectionPaneList = true;
      await el.updateComplete;
      const inCollection = el.runListAction('pasteFiles');
      return { inResults, inCollection, n };
    });
    assert.deepEqual(asked, { inResults: false, inCollection: true, n: 1 });
    await page.close();
  });

  test('a held send-to-DAW key sends once: its repeats are taken but send nothing', async () => {
    const page = await harnessPage({ width: 1000, height: 300, harness: 'harness.html' });
    await list(page, { dawTargetName: 'REAPER' });
    const sent = await page.evaluate(async () => {
      const el = document.querySelector('result-list');
      el.selectIndex(0);
      await el.updateComplete;
      let n = 0;
      el.addEventListener('daw-send-requested', () => n++);
      const taken = [el.runListAction('sendToDaw', false), el.runListAction('sendToDaw', true), el.runListAction('sendWholeToDaw', true)];
      return { n, taken };
    });
    assert.deepEqual(sent, { n: 1, taken: [true, true, true] });
    await page.close();
  });
});
