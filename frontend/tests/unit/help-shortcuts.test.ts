// The user guide's Shortcuts page names every action's default keys, in every
// language: a key the window answers and the guide leaves out is never found.
// @ts-expect-error node's own modules are not among the page's types
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { ACTIONS, type KeyBinding } from '../../src/core/shortcuts';

const GUIDE = readFileSync(new URL('../../public/help/index.html', import.meta.url), 'utf8');
const NAMES: Record<string, string> = {
  Space: 'Space', Escape: 'Esc', Equal: '=', Minus: '-', Tab: 'Tab', Home: 'Home', Slash: '/', Period: '.',
  ArrowLeft: '←', ArrowRight: '→', Enter: 'Enter', F1: 'F1',
};

// As the guide writes a key for Windows and Linux: "Ctrl+Shift+D".
function written(b: KeyBinding): string {
  const key = NAMES[b.code] ?? b.code.replace(/^(Key|Digit)/, '');
  return [b.ctrlOrCmd && 'Ctrl', b.alt && 'Alt', b.shift && 'Shift', key].filter(Boolean).join('+');
}

test.each(['ja', 'en', 'zh-Hans', 'zh-Hant'])('the %s Shortcuts page names every default key', (lang) => {
  const start = GUIDE.indexOf(`<section id="${lang}-shortcuts">`);
  expect(start).toBeGreaterThan(-1);
  const section = GUIDE.slice(start, GUIDE.indexOf('</section>', start));
  const missing = ACTIONS.flatMap((a) => a.defaults.map((b) => [a.id, written(b)] as const))
    .filter(([, keys]) => !section.includes(`<kbd class="os-win">${keys}</kbd>`))
    .map(([id, keys]) => `${id}: ${keys}`);
  expect(missing).toEqual([]);
});
