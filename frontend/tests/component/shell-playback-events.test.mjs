// The program's word on the play requests it prepares and drops, as the
// window's transport follows it: the sound being prepared, from where, and
// nothing older taking it back.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileRow, searchFor, startShell, waitCalls, WAIT_MS } from './shell-support.mjs';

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
