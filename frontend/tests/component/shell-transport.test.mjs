// The transport as the window drives it: the program's word on the play
// requests it prepares and drops (the sound being prepared, from where, and
// nothing older taking it back), and the keys its tooltips name following the
// shortcut settings at once.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, fromSettings, lastSearchId, searchFor, startShell, waitCalls, waitSearchDone, WAIT_MS } from './shell-support.mjs';

const preparing = (page) => page.evaluate(() => {
  const t = document.querySelector('app-shell').shadowRoot.querySelector('app-transport');
  // The start second counts only while something is being prepared.
  return [t.preparingGen, t.preparingGen ? t.preparingStartSec : 0];
});

describe('a play request being prepared', () => {
  test('follows audio:playback-preparing and audio:playback-cancelled for the loaded sound', async () => {
    const page = await startShell({ setup: (f) => f.reply('play_file', 4).reply('set_audio_volume', null).reply('set_audio_speed', null) });
    const row = fileRow(1, 'door_a.wav', { sampleRate: 48000 });
    await searchFor(page, 'door', [row]);
    await page.locator('app-shell result-list .row').filter({ hasText: 'door_a.wav' }).dblclick();
    await waitCalls(page, 'play_file');
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').preparingGen === 4, null, { timeout: WAIT_MS });

    const steps = [
      ['the request dropped', 'audio:playback-cancelled', { generation: 4 }, [0, 0]],
      ['a newer one prepared from 2 s', 'audio:playback-preparing', { generation: 6, path: row.absolutePath, startFrame: 96000 }, [6, 2]],
      ['an older announcement that came late', 'audio:playback-preparing', { generation: 5, path: row.absolutePath, startFrame: 0 }, [6, 2]],
      ['an older request dropped', 'audio:playback-cancelled', { generation: 5 }, [6, 2]],
      ['another file prepared', 'audio:playback-preparing', { generation: 7, path: '/elsewhere/x.wav', startFrame: 0 }, [6, 2]],
      ['the one prepared dropped', 'audio:playback-cancelled', { generation: 6 }, [0, 0]],
      ['a dropped generation announced again', 'audio:playback-preparing', { generation: 6, path: row.absolutePath, startFrame: 0 }, [0, 0]],
      ['the next request', 'audio:playback-preparing', { generation: 8, path: row.absolutePath, startFrame: 24000 }, [8, 0.5]],
    ];
    for (const [what, event, payload, want] of steps) {
      await page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
      await page.evaluate(() => document.querySelector('app-shell').updateComplete);
      assert.deepEqual(await preparing(page), want, what);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the similar segment buttons', () => {
  test('name the key the shortcut settings give their action, as soon as it is changed', async () => {
    const page = await startShell({ layout: { locale: 'en' } });
    await page.evaluate((similar) => {
      const f = window.__fake;
      f.reply('search_similar', { files: similar, similarScores: [0.9, 0.8], similarFacets: { libraryMembers: {}, dirMembers: {}, tagMembers: {} }, indexGeneration: 1 });
      f.reply('similar_segments_select', { status: 'ok', segments: [{ startFrame: 9600, endFrame: 14400 }] });
      for (const quiet of ['similar_segments_prefetch', 'play_file', 'play_file_from', 'set_audio_volume', 'set_audio_speed', 'set_audio_loop', 'stop_audio']) f.reply(quiet, null);
    }, [fileRow(7, 'creak_a.wav'), fileRow(8, 'creak_b.wav')]);
    await searchFor(page, 'door', [fileRow(1, 'door_a.wav')]);
    await page.evaluate(() => document.querySelector('app-shell').centre.list.focus());
    const before = await lastSearchId(page);
    await page.keyboard.press('Control+r');
    await waitSearchDone(page, before);
    // Played from the similar tab: the transport offers to step through the
    // segments that resemble the seed.
    await page.locator('app-shell result-list .row').filter({ hasText: 'creak_b.wav' }).dblclick();
    await waitCalls(page, 'play_file');
    const next = page.locator('app-shell app-transport .seg-next');
    await next.waitFor({ timeout: WAIT_MS });
    assert.equal(await next.getAttribute('title'), 'Next similar segment (E)');
    // Stopped, the transport has nothing else to draw again.
    await page.evaluate(() => document.querySelector('app-shell').playback.stop());
    await page.waitForFunction(() => !document.querySelector('app-shell').shadowRoot.querySelector('app-transport').playing, null, { timeout: WAIT_MS });

    await fromSettings(page, 'open-shortcut-settings');
    const key = page.locator('shortcut-settings-dialog [data-action="segmentNext"] .key');
    await key.click();
    await page.keyboard.press('KeyJ');
    await page.locator('shortcut-settings-dialog [data-action="segmentNext"] .key', { hasText: 'J' }).waitFor({ timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector('app-shell').shadowRoot.querySelector('app-transport').shadowRoot
      .querySelector('.seg-next')?.title === 'Next similar segment (J)', null, { timeout: WAIT_MS });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
