// The activity overlays and the MCP badge in headless Chromium, on a fake
// clock: short activities never show, the source picks the text, the badge
// follows AI integration and the connection.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { harnessPage, WAIT_MS } from './browser-support.mjs';

async function overlayPage({ aiState = { enabled: true, connected: false } } = {}) {
  const page = await harnessPage({ harness: 'dialogs-harness.html', width: 600, height: 400 });
  // Time stands still except when the test moves it.
  await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') });
  await page.clock.pauseAt(new Date('2030-01-01T00:00:10Z'));
  await page.evaluate(async (state) => {
    window.__fake.reply('get_ai_integration_state', state);
    await window.__load('overlays');
    for (const tag of ['mcp-mutation-overlay', 'cli-similar-overlay', 'mcp-status-badge']) document.body.append(document.createElement(tag));
  }, aiState);
  return page;
}
const cardText = (page, tag) => page.evaluate((t) => document.querySelector(t).shadowRoot.querySelector('.card')?.textContent.trim() ?? null, tag);

describe('activity overlays', () => {
  test('edits from elsewhere: a pair 100 ms apart shows nothing; a longer one shows, and its source picks the text', async () => {
    const page = await overlayPage();
    const state = (active, source) => page.evaluate(([a, s]) => window.__fake.emit('mcp-mutation-state', { active: a, source: s }), [active, source]);
    await state(true, 'mcp');
    await page.clock.runFor(100);
    await state(false, 'mcp');
    await page.clock.runFor(400);
    assert.equal(await cardText(page, 'mcp-mutation-overlay'), null);
    await state(true, 'mcp');
    await page.clock.runFor(249);
    assert.equal(await cardText(page, 'mcp-mutation-overlay'), null);
    await page.clock.runFor(2);
    assert.equal(await cardText(page, 'mcp-mutation-overlay'), 'AI が編集を適用しています…');
    await state(true, 'cli');
    assert.equal(await cardText(page, 'mcp-mutation-overlay'), 'コマンドラインからの編集を適用しています…');
    await state(false, 'cli');
    assert.equal(await cardText(page, 'mcp-mutation-overlay'), null, 'hidden at once when the edits end');
    await page.close();
  });

  test('a similarity search from the command line shows its phase and can be cancelled; leaving the page hides it', async () => {
    const page = await overlayPage();
    await page.evaluate(() => {
      window.__cancels = 0;
      document.addEventListener('cli-similar-cancel', () => window.__cancels++);
      document.querySelector('cli-similar-overlay').phase = 'copying';
    });
    await page.clock.runFor(300);
    assert.ok((await cardText(page, 'cli-similar-overlay')).includes('コピー中'));
    for (const [phase, text] of [['pending', '解析待ち'], ['analyzing', '解析中'], ['ranking', '検索中']]) {
      await page.evaluate((p) => (document.querySelector('cli-similar-overlay').phase = p), phase);
      assert.ok((await cardText(page, 'cli-similar-overlay')).includes(text), phase);
    }
    await page.locator('cli-similar-overlay button').click();
    assert.equal(await page.evaluate(() => window.__cancels), 1);
    await page.evaluate(() => {
      const o = document.querySelector('cli-similar-overlay');
      o.remove();
      document.body.append(o);
    });
    assert.equal(await cardText(page, 'cli-similar-overlay'), null);
    await page.close();
  });

  test('the badge is absent with AI integration off even while connected; on, it follows the connection and keeps content clear', async () => {
    const page = await overlayPage({ aiState: { enabled: false, connected: true } });
    const badge = () => page.evaluate(() => document.querySelector('mcp-status-badge').shadowRoot.querySelector('.badge')?.className ?? null);
    assert.equal(await badge(), null);
    await page.evaluate(() => (document.querySelector('mcp-status-badge').enabled = true));
    await page.waitForFunction(() => document.querySelector('mcp-status-badge').shadowRoot.querySelector('.badge.on'), null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__fake.emit('mcp-connection-changed', { connected: false }));
    assert.equal(await badge(), 'badge ');
    const clearance = await page.evaluate(() => document.documentElement.style.getPropertyValue('--mcp-badge-clearance'));
    assert.match(clearance, /^\d+px$/);
    assert.ok(Number.parseInt(clearance, 10) > 20);
    await page.close();
  });

  test('the window turns the badge on with AI integration, and off when a portable copy turns the integration off', async () => {
    const page = await overlayPage({ aiState: { enabled: true, connected: true } });
    // The shell's controller on a stand-in host that hands its state to the badge, as the shell's render does.
    await page.evaluate(async () => {
      const { AiIntegrationController } = await import('/src/shell/ai-integration-controller.ts');
      const badge = document.querySelector('mcp-status-badge');
      const host = { addController() {}, removeController() {}, requestUpdate() { badge.enabled = window.__ai.enabled; }, updateComplete: Promise.resolve(true) };
      window.__ai = new AiIntegrationController(host);
      window.__ai.hostConnected();
    });
    await page.waitForFunction(() => document.querySelector('mcp-status-badge').enabled === true, null, { timeout: WAIT_MS });
    await page.evaluate(() => window.__fake.emit('portable-ai-adjusted', { disabled: true, failed: false }));
    assert.equal(await page.evaluate(() => document.querySelector('mcp-status-badge').enabled), false);
    // The settings switch turns it on again.
    await page.evaluate(() => window.__ai.set(true));
    assert.equal(await page.evaluate(() => document.querySelector('mcp-status-badge').enabled), true);
    await page.close();
  });
});
