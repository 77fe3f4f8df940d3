// Steps the window journeys take alike: the shell's roots, a start waited out
// to the front-end's home, a search typed and answered, and a photograph.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, sleep, startDriver, until } from './webdriver.mjs';

export const SR = `const sr = document.querySelector('app-shell').shadowRoot;`;
// The first element matching, through every shadow root below.
export const DEEP = `const deep = (root, sel) => { const hit = root.querySelector(sel); if (hit) return hit;
  for (const el of root.querySelectorAll('*')) if (el.shadowRoot) { const f = deep(el.shadowRoot, sel); if (f) return f; }
  return null; };`;
export const LIST = `const list = sr.querySelector('.pane.result result-list') ?? sr.querySelector('result-list');`;
export const lastSearchId = (session) => session.exec(`return Number(document.querySelector('app-shell').dataset.lastSearchId || 0)`);
export const toasts = (session) => session.exec(`${SR} return [...sr.querySelector('ov-toast').shadowRoot.querySelectorAll('.toast')]
  .map((t) => ({ kind: t.className, text: t.querySelector('.text')?.textContent ?? '' }))`);

// The window of `program` started with `env`, its first-start hint closed.
export async function started(program, env) {
  const s = await Session.create(await startDriver(env), program);
  await until('the front-end takes over from the splash', () =>
    s.exec(`const shell = document.querySelector('app-shell'); return !!shell && shell.dataset.startupHomeDone === '1'`), 60000);
  const hint = await until('the first-start hint, if any', () => s.exec(`return !!document.querySelector('ov-info-popup')`), 5000)
    .catch(() => false);
  if (hint) await s.exec(`document.querySelector('ov-info-popup').shadowRoot.querySelector('button').click()`);
  return s;
}

// `text` typed in the search box and Enter pressed, until the search answers.
export async function search(session, text) {
  const before = await lastSearchId(session);
  await session.exec(`${SR}
    const input = sr.querySelector('search-bar').shadowRoot.querySelector('input');
    input.focus();
    input.value = arguments[0];
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));`, [text]);
  await until(`search "${text}"`, async () => (await lastSearchId(session)) > before, 30000);
}

// The window as it is now, into `shots` (none without).
export async function photograph(session, shots, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await sleep(300);
  writeFileSync(join(shots, `${name}.png`), await session.screenshot());
}
