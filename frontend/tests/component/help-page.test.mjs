// The user guide page in headless Chromium: the address chooses language and
// theme, the host re-targets it through its two global functions, the floating
// navigation follows the scroll, and nothing reaches for the native bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessPage, SHOTS, WAIT_MS } from './browser-support.mjs';

const SECTIONS = ['getting-started', 'quickstart', 'library', 'search', 'playback-check', 'similar-search', 'tags', 'collections',
  'external', 'daw', 'ai', 'settings', 'portable', 'shortcuts', 'release-notes'];

const LANGUAGES = ['ja', 'en', 'zh-Hans', 'zh-Hant'];
const HELP = fileURLToPath(new URL('../../public/help/', import.meta.url));
// The screenshots every language has; Japanese has two more.
const SCREENSHOTS = ['ai-op-index', 'check', 'collection-io', 'collections', 'daw-strip-dialog', 'detail-panel', 'format-filter', 'library-io',
  'library-locate-portable', 'library-locate', 'library-register', 'library-rescan', 'library-set-dialog', 'library-tree', 'overview',
  'quickstart-check', 'quickstart-play', 'quickstart-register', 'quickstart-search', 'result-bar-actions', 'scratch-list', 'search-config',
  'search', 'settings-about', 'settings-ai', 'settings-appearance', 'settings-controls', 'settings-daw', 'settings-system', 'settings',
  'shortcuts-mouse', 'similar-search', 'similar-segments', 'smart-collection-editor', 'tags', 'transport-range', 'transport-zoom',
  'transport', 'tree-filter', 'ucs-autotag'];
const JAPANESE_ONLY = ['select-playing', 'settings-system-portable'];

// The guide as the help window loads it: its own page, with the given address query.
async function withGuide(query, { width, height }, run) {
  const page = await harnessPage({ width, height, harness: 'dialogs-harness.html' });
  try {
    await page.goto(new URL(`/help/index.html${query}`, page.url()).href);
    await page.waitForFunction(() => typeof window.switchLanguage === 'function', null, { timeout: WAIT_MS });
    await run(page);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
}

// What the page shows now: the languages whose blocks are visible, the theme, the switcher.
const state = (page) => page.evaluate(() => ({
  shown: [...new Set([...document.querySelectorAll('[data-lang]')].filter((e) => e.offsetParent !== null || getComputedStyle(e).position === 'fixed' && getComputedStyle(e).display !== 'none').map((e) => e.dataset.lang))],
  theme: document.documentElement.dataset.theme,
  lang: document.documentElement.lang,
  switcher: document.getElementById('lang-switcher').value,
  logo: document.getElementById('footer-logo').getAttribute('src'),
  bg: getComputedStyle(document.body).backgroundColor,
}));

describe('help page', () => {
  test('every screenshot the guide shows exists, in the language of the block that shows it, and every one is shown', () => {
    const html = readFileSync(join(HELP, 'index.html'), 'utf8');
    for (const lang of LANGUAGES) {
      const block = html.match(new RegExp(`<div class="content[^"]*" data-lang="${lang}">([\\s\\S]*?)\\n\\s*</div>`))?.[1] ?? '';
      const shown = [...block.matchAll(/<img\b[^>]*\bsrc="([^"]+)"[^>]*>/g)].map((m) => [m[1], m[0]]);
      for (const [src, tag] of shown) {
        assert.match(src, new RegExp(`^images/${lang}/[a-z-]+\\.png$`), `${lang}: ${src} is an image of its own language`);
        assert.ok(existsSync(join(HELP, src)), `${lang}: ${src} exists`);
        assert.match(tag, /\balt="[^"]+"/, `${lang}: ${src} has an alternative text`);
      }
      const files = readdirSync(join(HELP, 'images', lang)).sort();
      const expected = [...SCREENSHOTS, ...(lang === 'ja' ? JAPANESE_ONLY : [])].map((n) => `${n}.png`).sort();
      assert.deepEqual(files, expected, `${lang}: the screenshot set`);
      assert.deepEqual([...new Set(shown.map(([src]) => src.slice(src.lastIndexOf('/') + 1)))].sort(), expected, `${lang}: each screenshot is shown`);
    }
  });

  test('opened without a query it shows Japanese in the dark theme; every language has the 15 sections', async () => {
    await withGuide('', { width: 1400, height: 900 }, async (page) => {
      const s = await state(page);
      assert.deepEqual(s.shown, ['ja']);
      assert.equal(s.theme, 'dark');
      assert.equal(s.bg, 'rgb(26, 26, 26)');
      assert.equal(s.logo, 'images/corporate-logo-dark.png');
      for (const lang of ['ja', 'en', 'zh-Hans', 'zh-Hant']) {
        const ids = await page.evaluate((l) => [...document.querySelectorAll(`.content[data-lang="${l}"] section`)].map((e) => e.id), lang);
        assert.deepEqual(ids, SECTIONS.map((sec) => `${lang}-${sec}`));
        const navIds = await page.evaluate((l) => [...document.querySelectorAll(`.floating-nav[data-lang="${l}"] a`)].map((a) => a.dataset.section), lang);
        assert.deepEqual(navIds, ids);
      }
      assert.equal(await page.evaluate(() => typeof window.__orvane), 'undefined');
      // Windows key names are shown; the other platform's stay hidden.
      assert.equal(await page.evaluate(() => [...document.querySelectorAll('.active .os-mac')].every((e) => getComputedStyle(e).display === 'none')), true);
      assert.equal(await page.evaluate(() => [...document.querySelectorAll('.content.active .os-win')].some((e) => e.offsetParent !== null)), true);
    });
  });

  for (const [theme, lang, title] of [['dark', 'en', 'Orvane User Guide'], ['light', 'zh-Hant', 'Orvane 使用者指南']]) {
    test(`lang=${lang}&theme=${theme}: that language alone, that palette; screenshot`, async () => {
      await withGuide(`?lang=${lang}&theme=${theme}`, { width: 1400, height: 900 }, async (page) => {
        const s = await state(page);
        assert.deepEqual(s.shown, [lang]);
        assert.equal(s.lang, lang);
        assert.equal(s.switcher, lang);
        assert.equal(s.bg, theme === 'light' ? 'rgb(255, 255, 255)' : 'rgb(26, 26, 26)');
        assert.equal(s.logo, `images/corporate-logo-${theme}.png`);
        assert.equal(await page.locator(`h1 span[data-lang="${lang}"]`).innerText(), title);
        // The language's screenshots are served and decode.
        await page.waitForFunction((l) => [...document.querySelectorAll(`.content[data-lang="${l}"] img`)].every((i) => i.complete), lang, { timeout: WAIT_MS });
        const broken = await page.evaluate((l) => [...document.querySelectorAll(`.content[data-lang="${l}"] img`)].filter((i) => !i.naturalWidth).map((i) => i.src), lang);
        assert.deepEqual(broken, []);
        await page.evaluate(() => window.scrollTo(0, 1400));
        await page.waitForFunction((l) => !document.querySelector(`.floating-nav[data-lang="${l}"]`).classList.contains('hidden'), lang, { timeout: WAIT_MS });
        // The navigation slides in: photographed once it has come to rest.
        await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: WAIT_MS });
        await page.screenshot({ path: join(SHOTS, `help-${theme}.png`) });
      });
    });
  }

  test('the host re-targets it: switching keeps the scroll, the highlight and navigation follow the new language', async () => {
    await withGuide('?lang=ja', { width: 1400, height: 900 }, async (page) => {
      const nav = (l) => page.locator(`.floating-nav[data-lang="${l}"]`);
      assert.match(await nav('ja').getAttribute('class'), /hidden/, 'hidden above the end of the table of contents');
      await page.evaluate(() => document.getElementById('ja-tags').scrollIntoView());
      await page.waitForFunction(() => document.querySelector('.floating-nav[data-lang="ja"] a.active')?.dataset.section === 'ja-tags', null, { timeout: WAIT_MS });
      const y = await page.evaluate(() => window.scrollY);
      await page.evaluate(() => { window.setTheme('light'); window.switchLanguage('en'); });
      const s = await state(page);
      assert.deepEqual(s.shown, ['en']);
      assert.equal(s.theme, 'light');
      assert.equal(await page.evaluate(() => window.scrollY), y);
      const active = await page.evaluate(() => document.querySelector('.floating-nav[data-lang="en"] a.active')?.dataset.section);
      assert.ok(active?.startsWith('en-'), `an English section is highlighted (${active})`);
      assert.doesNotMatch(await nav('en').getAttribute('class'), /hidden/);
      // The switcher itself switches too.
      await page.selectOption('#lang-switcher', 'zh-Hans');
      assert.deepEqual((await state(page)).shown, ['zh-Hans']);
    });
  });

  test('an unknown language hides every block; a narrow window uses the toggle button', async () => {
    await withGuide('?lang=fr', { width: 900, height: 700 }, async (page) => {
      const s = await state(page);
      assert.deepEqual(s.shown, []);
      assert.equal(s.switcher, '');
      await page.evaluate(() => window.switchLanguage('en'));
      const toggle = page.locator('#navToggle');
      assert.equal(await toggle.isVisible(), true);
      const nav = page.locator('.floating-nav[data-lang="en"]');
      assert.equal(await nav.isVisible(), false);
      await toggle.click();
      assert.equal(await toggle.innerText(), '✕');
      await nav.waitFor({ state: 'visible', timeout: WAIT_MS });
      await page.click('.floating-nav[data-lang="en"] a[data-section="en-daw"]');
      assert.equal(await toggle.innerText(), '☰');
      await nav.waitFor({ state: 'hidden', timeout: WAIT_MS });
      await page.waitForFunction(() => location.hash === '#en-daw', null, { timeout: WAIT_MS });
      // Scrolled past the contents (the wide window's cue to show the list), the
      // closed list stays closed in a narrow one.
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.waitForFunction(() => !document.querySelector('.floating-nav[data-lang="en"]').classList.contains('hidden'), null, { timeout: WAIT_MS });
      assert.equal(await nav.isVisible(), false, 'the closed list stays closed below the contents');
    });
  });
});
