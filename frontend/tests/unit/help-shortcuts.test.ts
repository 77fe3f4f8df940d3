// The user guide's Shortcuts page names every action's default keys, in every
// language: a key the window answers and the guide leaves out is never found,
// and one the window does not answer (an action switched off) is not offered.
// @ts-expect-error node's own modules are not among the page's types
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { ACTIONS, isVisible, sameBinding, type KeyBinding } from '../../src/core/shortcuts';

const GUIDE = readFileSync(new URL('../../public/help/index.html', import.meta.url), 'utf8');
const LANGUAGES = ['ja', 'en', 'zh-Hans', 'zh-Hant'];
const NAMES: Record<string, string> = {
  Space: 'Space', Escape: 'Esc', Equal: '=', Minus: '-', Tab: 'Tab', Home: 'Home', Slash: '/', Period: '.',
  ArrowLeft: '←', ArrowRight: '→', Enter: 'Enter', F1: 'F1',
};

// As the guide writes a key for Windows and Linux: "Ctrl+Shift+D".
function written(b: KeyBinding): string {
  const key = NAMES[b.code] ?? b.code.replace(/^(Key|Digit)/, '');
  return [b.ctrlOrCmd && 'Ctrl', b.alt && 'Alt', b.shift && 'Shift', key].filter(Boolean).join('+');
}

function section(lang: string, name: string): string {
  const start = GUIDE.indexOf(`<section id="${lang}-${name}">`);
  expect(start).toBeGreaterThan(-1);
  return GUIDE.slice(start, GUIDE.indexOf('</section>', start));
}

const shown = ACTIONS.filter((a) => isVisible(a.id));
const hidden = ACTIONS.filter((a) => !isVisible(a.id));

test.each(LANGUAGES)('the %s Shortcuts page names every default key of the actions the window offers', (lang) => {
  const page = section(lang, 'shortcuts');
  const missing = shown.flatMap((a) => a.defaults.map((b) => [a.id, written(b)] as const))
    .filter(([, keys]) => !page.includes(`<kbd class="os-win">${keys}</kbd>`))
    .map(([id, keys]) => `${id}: ${keys}`);
  expect(missing).toEqual([]);
});

test.each(LANGUAGES)('the %s Shortcuts page names no key of an action that is switched off', (lang) => {
  const page = section(lang, 'shortcuts');
  const offered = hidden.flatMap((a) => a.defaults.map((b) => [a.id, b] as const))
    .filter(([, b]) => !shown.some((a) => a.defaults.some((d) => sameBinding(d, b))))
    .filter(([, b]) => page.includes(`<kbd class="os-win">${written(b)}</kbd>`))
    .map(([id, b]) => `${id}: ${written(b)}`);
  expect(offered).toEqual([]);
});
